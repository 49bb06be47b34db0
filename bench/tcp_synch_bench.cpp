// VEKcomSynch of one tool through VEKcom32 (started from the build's product folder) over a TCP/IP
// line to the controller simulator on 127.0.0.1, on a thread with a window and on one without.
// Beside them, a plain TCP ping-pong of the same frames to the same simulator, and the ratios are
// printed (medians of interleaved repetitions):
//   VEK_TEST_PRODUCT_DIR=$PWD/build/default/product build/default/bin/vek-isolate
//       build/default/bin/tcp_synch_bench
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comclient/request_queue.h"
#include "platform/process.h"
#include "platform/system_info.h"
#include "testkit/line_simulator.h"
#include "vekglib/comclient.h"
#include "vekglib/comsynch.h"
#include "vekglib/loops.h"

#include "ratio_reporter.h"
#include "simulator_ping_pong.h"

namespace {

/// The identification of the controller: 11 characters back.
const uint8_t kIdentification[3] = {1, 2, 25};
constexpr size_t kIdentLength = 11;

bool oneRequest() {
  uint8_t answer[128];
  uint16_t length = sizeof answer, com = 0, mod = 0;
  int32_t combined = 0;
  return VEKcomSynch(kIdentification, 3, 1, answer, &length, &com, &mod, 0x80000000u, &combined, "") == VEK_TRUE &&
         length == kIdentLength;
}

/// The simulator as a TCP slave that needs no pacing, and the settings that route 1:2 to it; the
/// server is stopped at the end.
class Setup {
 public:
  Setup() {
    if (!vek::testkit::LineSimulator::available()) return;
    const std::vector<std::string> slave = {"slave", "--address", "1:2",          "--caps", "0x0E",
                                            "--log", "/dev/null", "--time-limit", "600"};
    sim_ = std::make_unique<vek::testkit::LineSimulator>(slave);
    // The simulator serves one connection at a time: the reference talks to a twin of it.
    twin_ = std::make_unique<vek::testkit::LineSimulator>(slave);
    link_ = std::make_unique<vek::bench::SimulatorLink>(twin_->port());
    const std::string machine = vek::platform::environmentVariable("VEK_MACHINE_FOLDER");
    std::ofstream(machine + "/VEKcom.ini") << "[Device]\nName=Net\nType=*TCP/IP\n";
    std::ofstream(machine + "/VEKcomRouting.ini")
        << "[Routing Entry]\nDevice=Net\nMinPLA=1\nMaxPLA=9\nAddress=127.0.0.1:" << sim_->port() << "\n";
    ok_ = oneRequest();
  }
  ~Setup() {
    const uint32_t pid = vek::com::recordedServer().pid;
    if (pid) (void)vek::platform::signalProcess(pid, 15);
    for (int i = 0; pid && i < 500 && vek::platform::isProcessAlive(pid, 0); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  bool ok() const { return ok_; }
  vek::bench::SimulatorLink& link() { return *link_; }

 private:
  std::unique_ptr<vek::testkit::LineSimulator> sim_;
  std::unique_ptr<vek::testkit::LineSimulator> twin_;
  std::unique_ptr<vek::bench::SimulatorLink> link_;
  bool ok_ = false;
};

Setup* g_setup = nullptr;

bool ready(benchmark::State& state) {
  if (g_setup->ok()) return true;
  state.SkipWithError("no simulator or no server (is VEK_TEST_PRODUCT_DIR the build's product folder?)");
  return false;
}

intptr_t ignore(uint32_t, uintptr_t, intptr_t) { return 0; }

/// The thread has a window: a help window with a message of its own.
void SynchWithWindow(benchmark::State& state) {
  if (!ready(state)) return;
  uint32_t window = 0, message = 0;
  VEKlibCallbackForNewMsg(&window, &message, ignore);
  for (auto _ : state)
    if (!oneRequest()) state.SkipWithError("request failed");
  VEKlibUnRegCallbackForMsg(message);
  state.SetItemsProcessed(int64_t(state.iterations()));
}

/// The same requests from a thread that never made a window: one thread for a run of them, so
/// that starting threads is not measured.
void SynchOnThreadWithoutWindow(benchmark::State& state) {
  if (!ready(state)) return;
  const int64_t rounds = state.range(0);
  for (auto _ : state) {
    bool ok = true;
    std::thread([&ok, rounds] {
      for (int64_t i = 0; i < rounds && ok; ++i) ok = oneRequest();
    }).join();
    if (!ok) state.SkipWithError("request failed");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * rounds);
}

/// The reference: the same frames over a plain connection to a twin of the simulator (the same
/// program with the same settings).
void PlainTcpToSimulator(benchmark::State& state) {
  if (ready(state)) g_setup->link().run(state, kIdentification, sizeof kIdentification);
}

constexpr int kRepetitions = 5;

BENCHMARK(SynchWithWindow)->UseRealTime()->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(SynchOnThreadWithoutWindow)
    ->Arg(2000)
    ->UseRealTime()
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(PlainTcpToSimulator)->UseRealTime()->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  vek::bench::interleaveRepetitions(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Setup setup;
  g_setup = &setup;
  vek::bench::RateRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatio("SynchWithWindow/repeats:5/real_time", "requests/s", "PlainTcpToSimulator/repeats:5/real_time",
                      "round trips/s");
  reporter.printRatio("SynchOnThreadWithoutWindow/2000/repeats:5/real_time", "requests/s",
                      "PlainTcpToSimulator/repeats:5/real_time", "round trips/s");
  benchmark::Shutdown();
  return 0;
}
