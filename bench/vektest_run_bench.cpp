// A VEKtest run: lines per second of a document of ten polls run once through the run engine
// (each line's request posted through the document's block, the answer message taken by the
// result window and the next line started from it) through VEKcom32 to the controller simulator
// on a pty, beside the same ten requests sent one after another with VEKcomSynch:
//   VEK_TEST_PRODUCT_DIR=$PWD/build/default/product build/default/bin/vek-isolate
//       build/default/bin/vektest_run_bench
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ratio_reporter.h"
#include "testkit/line_simulator.h"
#include "vekglib/comsynch.h"
#include "vekglib/loops.h"
#include "vektest/document.h"
#include "vektest/forms.h"
#include "vektest/run.h"

namespace {

using namespace vek::vektest;

constexpr int kLines = 10;

bool synchOnce() {
  const uint8_t request[3] = {1, 2, 0x98};
  uint8_t answer[128];
  uint16_t length = 0, com = 0, mod = 0;
  int32_t combined = 0;
  return VEKcomSynch(request, 3, 0, answer, &length, &com, &mod, 0x80000000u, &combined, "") != 0 && com == 0;
}

/// The simulator on a pty, the settings that route 1:2 to it, and a document of ten polls.
class Setup {
 public:
  Setup() {
    if (!vek::testkit::LineSimulator::available()) return;
    ::setenv("VEK_COMSERVER_IDLE", "5", 1);
    sim_ = std::make_unique<vek::testkit::LineSimulator>(
        std::vector<std::string>{"serial", "--address", "1:2", "--log", "/dev/null", "--time-limit", "600"});
    const char* machine = std::getenv("VEK_MACHINE_FOLDER");
    if (!machine) return;
    std::ofstream(std::string(machine) + "/VEKcom.ini") << "[Device]\nName=Lines\nPort=COM1\n";
    std::ofstream(std::string(machine) + "/VEKcomRouting.ini")
        << "[Routing Entry]\nDevice=Lines\nMinPLA=1\nMaxPLA=1\nAddress=" << sim_->ptyPath() << "\n";
    doc.Key = u"1";
    doc.vaSpread1().SetMaxRows(kLines);
    for (int row = 1; row <= kLines; ++row) {
      doc.vaSpread1().SetText(ColCommand, row, u"POLL");
      doc.vaSpread1().SetText(ColModule, row, u"1:2");
    }
    doc.SetUpLines();
    run = std::make_unique<cRun>(doc);
    Form1::instance().SetDocumentFinder([this](const std::u16string& key) { return key == u"1" ? &doc : nullptr; });
    ok_ = synchOnce();
  }
  ~Setup() { Form1::instance().SetDocumentFinder({}); }
  bool ok() const { return ok_; }
  /// One pass over the document; False when a line failed.
  bool runOnce() {
    run->Execute(0, 1, {}, 1, false);
    for (int turns = 0; run->lngRunMode != 0 && turns < 100000; ++turns) VEKlibWaitDoMsgQueue();
    for (int row = 1; row <= kLines; ++row)
      if (doc.vaSpread1().Text(ColResult, row) != u"Ok!") return false;
    return run->lngRunMode == 0;
  }

  frmDocument doc;
  std::unique_ptr<cRun> run;

 private:
  std::unique_ptr<vek::testkit::LineSimulator> sim_;
  bool ok_ = false;
};

Setup* g_setup = nullptr;

void DocumentRun(benchmark::State& state) {
  if (!g_setup->ok()) return state.SkipWithError("no simulator or no server (VEK_TEST_PRODUCT_DIR?)");
  for (auto _ : state)
    if (!g_setup->runOnce()) state.SkipWithError("a line failed");
  state.SetItemsProcessed(int64_t(state.iterations()) * kLines);
}

void SynchOneAfterAnother(benchmark::State& state) {
  if (!g_setup->ok()) return state.SkipWithError("no simulator or no server (VEK_TEST_PRODUCT_DIR?)");
  for (auto _ : state)
    for (int i = 0; i < kLines; ++i)
      if (!synchOnce()) state.SkipWithError("request failed");
  state.SetItemsProcessed(int64_t(state.iterations()) * kLines);
}

BENCHMARK(DocumentRun)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SynchOneAfterAnother)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Setup setup;
  g_setup = &setup;
  vek::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatio("DocumentRun/real_time", "SynchOneAfterAnother/real_time");
  benchmark::Shutdown();
  return 0;
}
