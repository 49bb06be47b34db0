// HaldaTool's requests: ReadCellI of the request module (a block allocated, bound, started,
// polled every 1 ms and freed) through VEKcom32 to the controller simulator on a pty, beside the
// communication client's own VEKcomSynch of the same bytes; and the processor time of a wait of
// three seconds that keeps the loop running, beside a plain sleep of three seconds:
//   VEK_TEST_PRODUCT_DIR=$PWD/build/default/product build/default/bin/vek-isolate
//       build/default/bin/halda_requests_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "haldacomm/com_sub.h"
#include "ratio_reporter.h"
#include "testkit/line_simulator.h"
#include "toolcommon/vekcom.h"
#include "vekglib/comsynch.h"
#include "vekglib/loops.h"

namespace {

namespace V = vek::toolcommon::VEKCOM;

bool synchOnce() {
  const uint8_t request[5] = {1, 2, 8, 241, 36};
  uint8_t answer[128];
  uint16_t length = 0, com = 0, mod = 0;
  int32_t combined = 0;
  return VEKcomSynch(request, 5, 0, answer, &length, &com, &mod, 0x80000000u, &combined, "") != 0 && length == 2;
}

bool moduleOnce() {
  int16_t value = 0;
  int32_t error = 0;
  return V::ReadCellI(0, 1, 2, 241, 0, 36, value, 0x80000000u, error, u"") && value == 471;
}

/// The simulator on a pty and the settings that route 1:2 to it; the server the first request
/// starts ends by itself 5 s after the last one, and the simulator after the server.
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
    ok_ = synchOnce();
  }
  bool ok() const { return ok_; }

 private:
  std::unique_ptr<vek::testkit::LineSimulator> sim_;
  bool ok_ = false;
};

Setup* g_setup = nullptr;

void ReadCellIThroughModule(benchmark::State& state) {
  if (!g_setup->ok()) return state.SkipWithError("no simulator or no server (VEK_TEST_PRODUCT_DIR?)");
  // Between two requests the thread runs its loop, as the tool's window thread does: a polled
  // block's completion leaves a wake-up message in the thread's queue, and a queue that is never
  // read fills until each completion waits for room.
  for (auto _ : state) {
    if (!moduleOnce()) state.SkipWithError("request failed");
    VEKlibDoMsgQueue();
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void SynchOfTheSameBytes(benchmark::State& state) {
  if (!g_setup->ok()) return state.SkipWithError("no simulator or no server (VEK_TEST_PRODUCT_DIR?)");
  for (auto _ : state)
    if (!synchOnce()) state.SkipWithError("request failed");
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void WaitSecondsThree(benchmark::State& state) {
  for (auto _ : state) vek::halda::ComSub::WaitSeconds(3);
}

void PlainSleepThree(benchmark::State& state) {
  for (auto _ : state) std::this_thread::sleep_for(std::chrono::seconds(3));
}

BENCHMARK(ReadCellIThroughModule)->UseRealTime();
BENCHMARK(SynchOfTheSameBytes)->UseRealTime();
BENCHMARK(WaitSecondsThree)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(PlainSleepThree)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Setup setup;
  g_setup = &setup;
  vek::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatio("ReadCellIThroughModule/real_time", "SynchOfTheSameBytes/real_time");
  reporter.printRatio("WaitSecondsThree/iterations:2/real_time", "PlainSleepThree/iterations:2/real_time");
  benchmark::Shutdown();
  return 0;
}
