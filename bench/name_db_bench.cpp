// The project name database on a generated project of 250 controllers with 50 tasks each:
// building it (the register and every load list) beside reading the same files with the plain
// readers into a std::unordered_map, and look-ups of a controller's task by controller name and
// of a controller by address beside the same look-ups in std::unordered_map. The ratios of the
// times (ours / the reference) are printed after the table. Run with:
//   build/default/bin/vek-isolate build/default/bin/name_db_bench
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/process.h"
#include "ratio_reporter.h"
#include "vekglib/intp_api.h"
#include "vekglib/intp_moddir.h"
#include "vekglib/intp_vekl.h"
#include "vekglib/locale.h"
#include "veknam/name_db.h"

namespace {

// The register header stores this count in two bytes and every loop below runs to it, so the
// files, the look-ups and the reported items change together with it.
constexpr int kControllers = 250;
constexpr int kTasks = 50;

// Names run from Ctl1000 to Ctl1249, all seven characters long, which keeps them well inside the
// 74-byte register record.
std::string controllerName(int i) { return "Ctl" + std::to_string(1000 + i); }
// Together with elaOf this gives each index its own address: index 0 becomes 1/1, index 51 becomes
// 2/2 and index 249 becomes 5/50. The 50 here is controllers per PLA and has nothing to do with
// kTasks.
uint32_t plaOf(int i) { return uint32_t(1 + i / 50); }
uint32_t elaOf(int i) { return uint32_t(1 + i % 50); }

// The project folder, made once and removed at the end.
struct Project {
  std::filesystem::path folder;
  Project() {
    // The process id in the folder name keeps two runs at the same time from writing into, or
    // removing, each other's project.
    folder =
        std::filesystem::temp_directory_path() / ("veknam-bench-" + std::to_string(vek::platform::currentProcessId()));
    std::filesystem::create_directories(folder);
    std::string reg(74, '\0');
    reg[10] = 74;
    // The count goes in low byte first: 250 is stored as 0xFA here and 0 in the next byte.
    reg[12] = char(kControllers & 0xFF);
    reg[13] = char(kControllers >> 8);
    for (int i = 0; i < kControllers; ++i) {
      // Blanks pad whatever the name does not fill, and replacing as many characters as the name
      // has leaves the record at 74 bytes, so the next one starts where it should.
      std::string record(74, ' ');
      record[0] = 1;
      record[1] = char(plaOf(i));
      record[2] = char(elaOf(i));
      record.replace(3, controllerName(i).size(), controllerName(i));
      reg += record;
      std::filesystem::create_directories(folder / controllerName(i));
      // Binary mode keeps the written line ends as they are. The stream closes at the end of each
      // pass, so the list is complete on disk before anything reads it.
      std::ofstream list(folder / controllerName(i) / "Load.Mdl", std::ios::binary);
      list << "{ Task\r\n";
      for (int t = 0; t < kTasks; ++t) list << "  Task" << t << " /LN=" << t << "\r\n";
      list << "}\r\n";
    }
    // The temporary stream is flushed and closed at the end of this statement, before the
    // constructor returns.
    std::ofstream(folder / "Modules.Dir", std::ios::binary) << reg;
  }
  ~Project() { std::filesystem::remove_all(folder); }
};

// Built on the first call and destroyed after main returns, so the folder outlives all benchmarks.
Project& project() {
  static Project p;
  return p;
}

void BuildDatabase(benchmark::State& state) {
  const std::string folder = project().folder.string();
  for (auto _ : state) {
    // Constructed and destroyed inside the timed loop, so attaching and letting go of the project
    // both count towards the build time.
    vek::nam::VEKnameClient client(0x80000000u);
    // SetProject reports success as -1; any other value ends the benchmark with an error.
    if (client.SetProject(folder.c_str()) != -1) {
      state.SkipWithError("the project cannot be attached");
      return;
    }
    // Asking each controller for a task brings in its load list too; attaching alone would not
    // show that cost.
    for (int i = 0; i < kControllers; ++i)
      benchmark::DoNotOptimize(client.Project()->FindControllerByName(controllerName(i).c_str())->FindTask("Task7"));
  }
  // One iteration handles all 250 controllers, so the rate is per controller, as in PlainReaders.
  state.SetItemsProcessed(int64_t(state.iterations()) * kControllers);
}
BENCHMARK(BuildDatabase)->Unit(benchmark::kMillisecond);

// The same files through the readers into a process-local map.
void PlainReaders(benchmark::State& state) {
  const std::string folder = project().folder.string() + "/";
  for (auto _ : state) {
    std::unordered_map<std::string, std::unordered_map<std::string, int>> tasks;
    VEKINTPHANDLE reg = nullptr;
    uint32_t status = 0;
    VEKintpOpenReadModDirFile((folder + "modules.dir").c_str(), &reg, 0x80000018u, &status, nullptr);
    // A null position starts a walk and the reader moves it on. The section and file walks below
    // therefore declare theirs anew for each list and each section.
    VEKINTPPOS position = nullptr;
    const char *name, *description, *title, *model;
    uint16_t pla, ela;
    while (VEKintpGetNextController(reg, &name, &pla, &ela, &description, &title, &model, &position)) {
      // Creates the entry even if the list turns out to hold no files. The reference stays valid
      // because nothing else is inserted into the outer map during this pass.
      auto& controller = tasks[name];
      VEKINTPHANDLE list = nullptr;
      VEKintpOpenReadLoadMdlFile((folder + name + "/load.mdl").c_str(), &list, 0x80000018u, &status, nullptr);
      VEKINTPPOS sections = nullptr;
      const char* section = nullptr;
      while (VEKINTPHANDLE s = VEKintpGetNextVEKLSection(list, &section, &sections)) {
        VEKINTPPOS p = nullptr;
        const char *file, *options, *comment;
        while (VEKintpGetNextVEKLFile(s, &file, &options, &comment, &p)) controller[file] = 0;
      }
      VEKintpDeleteIntpHandle(&list);
    }
    // Released only after the walk, which still reads controllers through this handle.
    VEKintpDeleteIntpHandle(&reg);
    benchmark::DoNotOptimize(tasks.size());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kControllers);
}
BENCHMARK(PlainReaders)->Unit(benchmark::kMillisecond);

void LookupByName(benchmark::State& state) {
  vek::nam::VEKnameClient client(0x80000000u);
  client.SetProject(project().folder.string().c_str());
  std::vector<std::string> names;
  for (int i = 0; i < kControllers; ++i) names.push_back(controllerName(i));
  // Loads every list before timing starts, so that the loop measures look-ups and no file reading.
  for (const std::string& n : names) client.Project()->FindControllerByName(n.c_str())->EnsureLoaded();
  size_t i = 0;
  for (auto _ : state) {
    vek::nam::CNameController* c = client.Project()->FindControllerByName(names[i++ % names.size()].c_str());
    benchmark::DoNotOptimize(c->FindTask("Task17"));
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(LookupByName);

// The reference: the same two look-ups, by case-folded names, in process-local maps.
void PlainLookupByName(benchmark::State& state) {
  std::unordered_map<std::string, std::unordered_map<std::string, int>> tasks;
  std::vector<std::string> names;
  for (int i = 0; i < kControllers; ++i) {
    names.push_back(controllerName(i));
    for (int t = 0; t < kTasks; ++t) tasks[names.back()]["TASK" + std::to_string(t) + ".TSE"] = t;
  }
  size_t i = 0;
  for (auto _ : state) {
    std::string key = names[i++ % names.size()];
    vek::locale::upperInPlace(key.data());
    std::string task = "Task17.tse";
    vek::locale::upperInPlace(task.data());
    auto c = tasks.find(key);
    benchmark::DoNotOptimize(c == tasks.end() ? nullptr : &c->second.find(task)->second);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(PlainLookupByName);

void LookupByAddress(benchmark::State& state) {
  vek::nam::VEKnameClient client(0x80000000u);
  client.SetProject(project().folder.string().c_str());
  int i = 0;
  for (auto _ : state) {
    // Cycles through 0 to 249, so every address asked for belongs to a generated controller.
    const int n = i++ % kControllers;
    benchmark::DoNotOptimize(client.Project()->FindControllerByAddress(plaOf(n), elaOf(n)));
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(LookupByAddress);

void PlainLookupByAddress(benchmark::State& state) {
  std::unordered_map<uint32_t, int> controllers;
  // PLA and ELA are packed into one integer key: index 51, address 2/2, gives 0x20200. ELA stays
  // at 50 or below, so it cannot run into the PLA bits, and the look-up must pack the same way.
  for (int n = 0; n < kControllers; ++n) controllers[plaOf(n) << 16 | elaOf(n) << 8] = n;
  int i = 0;
  for (auto _ : state) {
    const int n = i++ % kControllers;
    benchmark::DoNotOptimize(controllers.find(plaOf(n) << 16 | elaOf(n) << 8));
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(PlainLookupByAddress);

}  // namespace

int main(int argc, char** argv) {
  // Generates the files before any benchmark runs; otherwise the first one to call project() would
  // do it during its own run.
  project();
  // Each pair names our benchmark first and its reference second. The names carry no suffix
  // because no repetitions or thread counts are set on these benchmarks.
  return vek::bench::runWithRatios(argc, argv,
                                   {{"BuildDatabase", "PlainReaders"},
                                    {"LookupByName", "PlainLookupByName"},
                                    {"LookupByAddress", "PlainLookupByAddress"}});
}
