// VEKtest's evaluation of a document of 5000 named "RV" lines (each naming a task variable of
// one of 250 controllers of a generated project) with the real name service, in a run's two
// passes, beside the same 5000 names looked up with VEKnameObjNameToVarAddr alone. The ratio of
// the times (evaluation / look-ups) is printed after the table. Run with:
//   build/default/bin/vek-isolate build/default/bin/vektest_eval_bench
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/process.h"
#include "ratio_reporter.h"
#include "veknam/veknam.h"
#include "vektest/app_context.h"
#include "vektest/document.h"
#include "vektest/module1.h"

namespace {

constexpr int kControllers = 250;
constexpr int kLocals = 20;
constexpr int kLines = kControllers * kLocals;

std::string controllerName(int i) { return "Unit" + std::to_string(100 + i); }

/// A project of 250 controllers, each with one task of 20 integer locals; its folder goes with it.
struct TaskProject {
  std::filesystem::path folder;
  TaskProject() {
    folder =
        std::filesystem::temp_directory_path() / ("vektest-eval-" + std::to_string(vek::platform::currentProcessId()));
    std::filesystem::create_directories(folder);
    std::string reg(74, '\0');
    reg[10] = 74;
    std::ofstream(folder / "Modules.Dir", std::ios::binary) << reg;
    std::string modules;
    for (int i = 0; i < kControllers; ++i) {
      const std::string c = controllerName(i);
      modules += "[Module]\r\nName=\"" + c + "\"\r\nPLA=\"" + std::to_string(10 + i / 25) + "\"\r\nELA=\"" +
                 std::to_string(1 + i % 25) + "\"\r\n\r\n";
      std::filesystem::create_directories(folder / c);
      std::ofstream(folder / c / "Load.Mdl", std::ios::binary) << "{ Task\r\n  Loop /LN=4\r\n}\r\n";
      std::string task = "{ Task\r\n  Cycle = 1 s\r\n}\r\n{ Local\r\n";
      for (int v = 0; v < kLocals; ++v) task += "  I Count" + std::to_string(v) + "\r\n";
      std::ofstream(folder / c / "Loop.Tse", std::ios::binary) << task << "}\r\n";
    }
    std::ofstream(folder / "Modules.Vek", std::ios::binary) << modules;
  }
  ~TaskProject() { std::filesystem::remove_all(folder); }
};

TaskProject& project() {
  static TaskProject p;
  return p;
}

struct Client {
  VEKnameClient* handle = nullptr;
  Client() { VEKnameRegClient(project().folder.string().c_str(), &handle, 0, nullptr, VEKNAME_NO_PROMPT); }
  ~Client() { VEKnameUnRegClient(&handle); }
};

void EvaluateRVLines(benchmark::State& state) {
  using namespace vek::vektest;
  Client client;
  VEKnameService names(client.handle);
  App().nameService = &names;
  frmDocument doc(std::make_unique<MemoryGrid>(kLines, 10));
  Grid& grid = doc.vaSpread1();
  for (int row = 1; row <= kLines; ++row) {
    const int c = (row - 1) / kLocals, v = (row - 1) % kLocals;
    grid.SetText(ColCommand, row, u"RV");
    grid.SetText(ColModule, row, Utf16(controllerName(c)));
    grid.SetText(ColFile, row, u"Loop");
    grid.SetText(ColVariable, row, Utf16("Count" + std::to_string(v)));
  }
  doc.SetUpLines();
  if (grid.Text(ColSend, kLines).empty() || !grid.Text(ColResult, kLines).empty())
    state.SkipWithError("the lines do not evaluate");
  for (auto _ : state) {
    // A run's two passes: every line, then the IF lines again.
    doc.Lines().SetDirty(1, kLines);
    doc.Executer().Evaluate(1, kLines);
    doc.Lines().SetAllBasicIfDirty();
    doc.Executer().Evaluate(1, kLines);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kLines);
  App().nameService = nullptr;
}
BENCHMARK(EvaluateRVLines)->Unit(benchmark::kMillisecond);

// The reference: the same 5000 names through the name service alone.
void NameLookups(benchmark::State& state) {
  Client client;
  std::vector<std::string> names;
  for (int c = 0; c < kControllers; ++c)
    for (int v = 0; v < kLocals; ++v) names.push_back(controllerName(c) + ".Loop.Count" + std::to_string(v));
  for (auto _ : state) {
    for (const std::string& name : names) {
      int16_t pla, ela, segment, cell;
      int32_t type, kind, status = 0;
      benchmark::DoNotOptimize(VEKnameObjNameToVarAddr(client.handle, name.c_str(), &pla, &ela, &segment, &cell, &type,
                                                       &kind, VEKNAME_NO_PROMPT, &status));
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kLines);
}
BENCHMARK(NameLookups)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  project();
  return vek::bench::runWithRatios(argc, argv, {{"EvaluateRVLines", "NameLookups"}});
}
