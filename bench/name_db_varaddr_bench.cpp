// Variable names to addresses through VEKnameObjNameToVarAddr on a generated project of 250
// controllers (a module-scope VPac of 3 pages, a BPac table and a task each): look-ups per
// second in steady state beside a std::unordered_map of the same names, and the first
// resolution of one name in every controller (the register, load lists and tables read) beside
// reading the same files with the plain readers into std::unordered_map. The ratios of the
// times (ours / the reference) are printed after the table. Run with:
//   build/default/bin/vek-isolate build/default/bin/name_db_varaddr_bench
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
#include "veknam/veknam.h"

namespace {

constexpr int kControllers = 250;
constexpr int kVariables = 20;
constexpr uint32_t kQuiet = 0x80000000u;

std::string controllerName(int i) { return "Ctl" + std::to_string(1000 + i); }

void write(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

struct Project {
  std::filesystem::path folder;
  std::vector<std::string> names;  // one variable name per controller and variable
  Project() {
    folder = std::filesystem::temp_directory_path() /
             ("veknam-varaddr-" + std::to_string(vek::platform::currentProcessId()));
    std::filesystem::create_directories(folder);
    std::string reg(74, '\0');
    reg[10] = 74;
    write(folder / "Modules.Dir", reg);
    std::string profile;
    for (int i = 0; i < kControllers; ++i) {
      const std::string c = controllerName(i);
      profile += "[Module]\r\nName=\"" + c + "\"\r\nPLA=\"" + std::to_string(1 + i / 50) + "\"\r\nELA=\"" +
                 std::to_string(1 + i % 50) + "\"\r\n\r\n";
      const auto dir = folder / c;
      std::filesystem::create_directories(dir);
      write(dir / "Load.Mdl", "{ Task\r\n  Main /LN=1\r\n}\r\n{ DPac\r\n  Setp /MS /LN=12\r\n  Table /LN=14\r\n}\r\n");
      std::string vars = "{ VPac\r\n  Pages = 3\r\n}\r\n{ Variables\r\n";
      for (int v = 0; v < kVariables; ++v) vars += "  R Var" + std::to_string(v) + "\r\n";
      write(dir / "Setp.Dpe", vars + "}\r\n");
      write(dir / "Table.Dpe",
            "{ BPac\r\n  BlkSize = 10\r\n}\r\n{ Values\r\n        ( No :I Flow:X Mode )\r\nPump1   #0 1 2\r\n}\r\n");
      write(dir / "Main.Tse", "{ Task\r\n}\r\n{ Local\r\n  I Count\r\n}\r\n");
      for (int v = 0; v < kVariables; ++v) names.push_back(c + ".Var" + std::to_string(v));
    }
    write(folder / "Modules.Vek", profile);
  }
  ~Project() { std::filesystem::remove_all(folder); }
};

Project& project() {
  static Project p;
  return p;
}

int32_t resolve(VEKnameClient* client, const std::string& name) {
  int16_t pla, ela, segment, cell;
  int32_t type, kind;
  return VEKnameObjNameToVarAddr(client, name.c_str(), &pla, &ela, &segment, &cell, &type, &kind, kQuiet, nullptr);
}

void ObjNameToVarAddr(benchmark::State& state) {
  VEKnameClient* client = nullptr;
  VEKnameRegClient(project().folder.string().c_str(), &client, 0, nullptr, kQuiet);
  const auto& names = project().names;
  for (const std::string& n : names)
    if (resolve(client, n) != -1) state.SkipWithError(("not resolved: " + n).c_str());
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(resolve(client, names[i++ % names.size()]));
  state.SetItemsProcessed(int64_t(state.iterations()));
  VEKnameUnRegClient(&client);
}
BENCHMARK(ObjNameToVarAddr);

struct Address {
  int16_t pla, ela, segment, cell;
  int32_t type, kind;
};

// The reference: the same names, case-folded as the database compares them, in one map.
void PlainMapLookup(benchmark::State& state) {
  std::unordered_map<std::string, Address> map;
  const auto& names = project().names;
  for (size_t n = 0; n < names.size(); ++n) {
    std::string key = names[n];
    vek::locale::upperInPlace(key.data());
    map[key] = Address{int16_t(1 + n / kVariables / 50), 1, 12, int16_t(3 * (n % kVariables)), 4, 1};
  }
  size_t i = 0;
  for (auto _ : state) {
    std::string key = names[i++ % names.size()];
    vek::locale::upperInPlace(key.data());
    auto it = map.find(key);
    benchmark::DoNotOptimize(it == map.end() ? nullptr : &it->second);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(PlainMapLookup);

// One name in each controller of a project no client holds yet.
void FirstResolution(benchmark::State& state) {
  const std::string folder = project().folder.string();
  for (auto _ : state) {
    VEKnameClient* client = nullptr;
    VEKnameRegClient(folder.c_str(), &client, 0, nullptr, kQuiet);
    for (int c = 0; c < kControllers; ++c) benchmark::DoNotOptimize(resolve(client, controllerName(c) + ".Var7"));
    VEKnameUnRegClient(&client);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kControllers);
}
BENCHMARK(FirstResolution)->Unit(benchmark::kMillisecond);

// The reference: the register, each load list and each VPac read with the plain readers, the
// variables put into one map.
void PlainFirstReading(benchmark::State& state) {
  const std::string folder = project().folder.string();
  for (auto _ : state) {
    std::unordered_map<std::string, int32_t> cells;
    VEKINTPHANDLE reg = nullptr;
    uint32_t status = 0;
    VEKintpOpenReadModDirFile((folder + "/Modules.Dir").c_str(), &reg, kQuiet, &status, nullptr);
    VEKINTPPOS position = nullptr;
    const char *name = nullptr, *description = nullptr, *title = nullptr, *model = nullptr;
    uint16_t pla = 0, ela = 0;
    while (VEKintpGetNextController(reg, &name, &pla, &ela, &description, &title, &model, &position)) {
      const std::string dir = folder + "/" + name + "/";
      VEKINTPHANDLE list = nullptr;
      VEKintpOpenReadLoadMdlFile((dir + "Load.Mdl").c_str(), &list, kQuiet, &status, nullptr);
      if (list) VEKintpDeleteIntpHandle(&list);
      VEKINTPHANDLE vars = nullptr;
      VEKintpOpenReadVEKLVarDefFile((dir + "Setp.Dpe").c_str(), &vars, 0x218u | kQuiet, &status, nullptr);
      VEKINTPPOS sections = nullptr;
      const char* sectionName = nullptr;
      while (VEKINTPHANDLE s = vars ? VEKintpGetNextVEKLSection(vars, &sectionName, &sections) : nullptr) {
        VEKINTPPOS p = nullptr;
        const char *var = nullptr, *value = nullptr, *comment = nullptr, *type = nullptr;
        int32_t cell = 0, length = 0;
        while (VEKintpGetNextVEKLVarDef(s, &var, &value, &comment, &type, &cell, &length, &p))
          cells[std::string(name) + "." + var] = cell;
      }
      if (vars) VEKintpDeleteIntpHandle(&vars);
    }
    if (reg) VEKintpDeleteIntpHandle(&reg);
    benchmark::DoNotOptimize(cells.size());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kControllers);
}
BENCHMARK(PlainFirstReading)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  project();
  return vek::bench::runWithRatios(argc, argv,
                                   {{"ObjNameToVarAddr", "PlainMapLookup"}, {"FirstResolution", "PlainFirstReading"}});
}
