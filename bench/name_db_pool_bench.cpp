// The variable pool with a table it cannot serve: a task of 34 000 variables looked up with a pool
// of 32 768 entries (the first look-up, which reads the file, and a later one), beside reading the
// same task with a pool that holds it. The ratios of the times (ours / the fitting read) are
// printed after the table. Run with:
//   build/default/bin/vek-isolate build/default/bin/name_db_pool_bench
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/process.h"
#include "ratio_reporter.h"
#include "veknam/name_db.h"

namespace {

constexpr int kVariables = 34000;
constexpr int32_t kSmallPool = 32768;
constexpr int32_t kLargePool = 40000;

// A project of one controller whose task "Big" declares kVariables variables.
struct Project {
  std::filesystem::path folder;
  Project() {
    folder = std::filesystem::temp_directory_path() /
             ("veknam-pool-bench-" + std::to_string(vek::platform::currentProcessId()));
    std::filesystem::create_directories(folder / "Plant1");
    std::ofstream(folder / "Modules.Dir", std::ios::binary) << std::string(74, '\0').replace(10, 1, 1, char(74));
    std::ofstream(folder / "Modules.Vek", std::ios::binary)
        << "[Module]\r\nName=\"Plant1\"\r\nPLA=\"5\"\r\nELA=\"1\"\r\nTitle=\"Plant\"\r\nModel=\"M16\"\r\n\r\n";
    std::ofstream(folder / "Plant1" / "Exists.Mod", std::ios::binary) << "[Module]\r\nModel=\"M16\"\r\n";
    std::ofstream(folder / "Plant1" / "Load.Mdl", std::ios::binary) << "{ Task\r\n  Big /LN=2\r\n}\r\n";
    std::ofstream task(folder / "Plant1" / "Big.Tse", std::ios::binary);
    task << "{ Task\r\n  Cycle = 1 s\r\n}\r\n{ Local\r\n";
    for (int i = 0; i < kVariables; ++i) task << "  L V" << i << "\r\n";
    task << "}\r\n";
  }
  ~Project() { std::filesystem::remove_all(folder); }
};

Project& project() {
  static Project p;
  return p;
}

struct Attached {
  vek::nam::VEKnameClient client{0x80000000u};
  vek::nam::CNameTask* task = nullptr;
  bool attach(benchmark::State& state) {
    if (client.SetProject(project().folder.string().c_str()) == -1)
      if (vek::nam::CNameController* c = client.Project()->FindControllerByName("Plant1"))
        task = c->FindTask("Big.tse");
    if (!task) state.SkipWithError("the project cannot be attached");
    return task != nullptr;
  }
};

// Reading the table with a pool that holds it: released before each look-up.
void ReadFittingTable(benchmark::State& state) {
  Attached a;
  if (!a.attach(state)) return;
  vek::nam::SetVariablePoolLimit(kLargePool);
  vek::nam::VarInfo v;
  for (auto _ : state) {
    a.task->ReleaseVariables();
    if (!a.task->FindVariable("V1", v)) state.SkipWithError("the table was not read");
  }
  a.task->ReleaseVariables();
}
BENCHMARK(ReadFittingTable)->Unit(benchmark::kMillisecond);

// The first look-up after the file changed (a release stands for the change): it reads the file
// and fails.
void FirstLookUpTooLarge(benchmark::State& state) {
  Attached a;
  if (!a.attach(state)) return;
  vek::nam::SetVariablePoolLimit(kSmallPool);
  vek::nam::VarInfo v;
  for (auto _ : state) {
    a.task->ReleaseVariables();
    if (a.task->FindVariable("V1", v)) state.SkipWithError("the table was served");
  }
}
BENCHMARK(FirstLookUpTooLarge)->Unit(benchmark::kMillisecond);

// Later look-ups of the same table: it stays empty without being read.
void LaterLookUpTooLarge(benchmark::State& state) {
  Attached a;
  if (!a.attach(state)) return;
  vek::nam::SetVariablePoolLimit(kSmallPool);
  vek::nam::VarInfo v;
  a.task->ReleaseVariables();
  a.task->FindVariable("V1", v);
  for (auto _ : state) benchmark::DoNotOptimize(a.task->FindVariable("V1", v));
}
BENCHMARK(LaterLookUpTooLarge)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  project();
  return vek::bench::runWithRatios(
      argc, argv, {{"FirstLookUpTooLarge", "ReadFittingTable"}, {"LaterLookUpTooLarge", "ReadFittingTable"}});
}
