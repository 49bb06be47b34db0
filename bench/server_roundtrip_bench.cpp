// Round trips through the communication server: a tool asks a controller for its identification
// with VEKcomSynch; the library hands the request to VEKcom32 (started from the build's product
// folder), which sends the frame on a pty to the controller simulator and brings the answer
// back. With one tool and with eight tool processes at once. Beside each, the same bytes (the
// request frame out, the answer frame back) through raw pty pairs with a thread answering at the
// far end, and the ratio is printed; and each against the floor that the serial line's pacing
// sets: a line waits until 6 ms have passed since the end of its last exchange and, when the
// exchange ended less than 10 ms after the last one, sleeps 21 ms after it, so on a pty, whose
// wire time is nil, back-to-back exchanges take at least 27 ms each, on one line whatever the
// number of tools (the product folder is where tools find VEKcom32):
//   VEK_TEST_PRODUCT_DIR=$PWD/build/default/product build/default/bin/vek-isolate
//       build/default/bin/server_roundtrip_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comclient/request_queue.h"
#include "platform/process.h"
#include "platform/system_info.h"
#include "pty_ping_pong.h"
#include "testkit/line_simulator.h"
#include "testkit/plain_io.h"
#include "testkit/pty_pair.h"
#include "vekglib/comclient.h"
#include "vekglib/comsynch.h"

#include "ratio_reporter.h"
#include "tool_processes.h"

namespace {

constexpr int kRequestsPerTool = 200;
constexpr char kIdent[] = "SIMC 43-2  ";
/// The frames of one identification on the line: "<", PLA, ELA, 25, check, ">" out and "=",
/// the 11 characters, check, ">" back.
constexpr size_t kAnswerFrame = 14;

/// An identification request to 1:2 as a line frames it.
std::string identificationFrame() { return std::string{'<', 1, 2, 25, 0, '>'}; }
/// The least time of one exchange of a paced serial line: the 6 ms gap, then the 21 ms sleep.
constexpr double kPacingFloorMs = 6 + 21;
constexpr double kPacingFloorRate = 1000 / kPacingFloorMs;
std::string g_self;

bool oneRequest() {
  const uint8_t request[3] = {1, 2, 25};
  uint8_t answer[128];
  uint16_t length = sizeof answer, com = 0, mod = 0;
  int32_t combined = 0;
  return VEKcomSynch(request, 3, 1, answer, &length, &com, &mod, 0x80000000u, &combined, "") == VEK_TRUE &&
         length == sizeof kIdent - 1;
}

int runTool(int count) {
  for (int i = 0; i < count; ++i)
    if (!oneRequest()) return 1;
  return 0;
}

/// The simulator on a pty and the settings that route 1:2 to it; the server stops when it goes.
class Setup {
 public:
  Setup() {
    if (!vek::testkit::LineSimulator::available()) return;
    sim_ = std::make_unique<vek::testkit::LineSimulator>(
        std::vector<std::string>{"serial", "--address", "1:2", "--log", "/dev/null", "--time-limit", "600"});
    const std::string machine = vek::platform::environmentVariable("VEK_MACHINE_FOLDER");
    std::ofstream(machine + "/VEKcom.ini") << "[Device]\nName=Lines\nPort=COM1\n";
    std::ofstream(machine + "/VEKcomRouting.ini")
        << "[Routing Entry]\nDevice=Lines\nMinPLA=1\nMaxPLA=9\nAddress=" << sim_->ptyPath() << "\n";
    ok_ = oneRequest();
  }
  ~Setup() {
    const uint32_t pid = serverPid();
    if (pid) (void)vek::platform::signalProcess(pid, 15);
    for (int i = 0; pid && i < 500 && vek::platform::isProcessAlive(pid, 0); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  bool ok() const { return ok_; }

 private:
  static uint32_t serverPid();
  std::unique_ptr<vek::testkit::LineSimulator> sim_;
  bool ok_ = false;
};

Setup* g_setup = nullptr;

void ServerRoundTripOne(benchmark::State& state) {
  if (!g_setup->ok()) {
    state.SkipWithError("no simulator or no server (is VEK_TEST_PRODUCT_DIR the build's product folder?)");
    return;
  }
  for (auto _ : state)
    if (!oneRequest()) state.SkipWithError("request failed");
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void ServerRoundTripEight(benchmark::State& state) {
  if (!g_setup->ok()) {
    state.SkipWithError("no simulator or no server (is VEK_TEST_PRODUCT_DIR the build's product folder?)");
    return;
  }
  for (auto _ : state)
    if (!vek::bench::runToolProcesses(g_self, 8, kRequestsPerTool, 120000)) state.SkipWithError("a tool failed");
  state.SetItemsProcessed(int64_t(state.iterations()) * 8 * kRequestsPerTool);
}

void PtyRoundTripOne(benchmark::State& state) {
  vek::bench::PtyPingPong line(identificationFrame(), kAnswerFrame);
  if (!line.ok()) {
    state.SkipWithError("no pty");
    return;
  }
  for (auto _ : state)
    if (!line.roundTrips(1)) state.SkipWithError("pty failed");
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void PtyRoundTripEight(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<std::unique_ptr<vek::bench::PtyPingPong>> lines;
    for (int i = 0; i < 8; ++i)
      lines.push_back(std::make_unique<vek::bench::PtyPingPong>(identificationFrame(), kAnswerFrame));
    std::vector<std::thread> drivers;
    bool ok = true;
    for (auto& l : lines) drivers.emplace_back([&l, &ok] { ok = l->roundTrips(kRequestsPerTool) && ok; });
    for (auto& d : drivers) d.join();
    if (!ok) state.SkipWithError("pty failed");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 8 * kRequestsPerTool);
}

BENCHMARK(ServerRoundTripOne)->UseRealTime();
BENCHMARK(PtyRoundTripOne)->UseRealTime();
BENCHMARK(ServerRoundTripEight)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(PtyRoundTripEight)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

uint32_t Setup::serverPid() { return vek::com::recordedServer().pid; }

int main(int argc, char** argv) {
  g_self = argv[0];
  if (argc == 3 && std::string(argv[1]) == "--tool") return runTool(std::atoi(argv[2]));
  vek::bench::interleaveRepetitions(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Setup setup;
  g_setup = &setup;
  vek::bench::RateRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatio("ServerRoundTripOne/real_time", "requests/s", "PtyRoundTripOne/real_time", "round trips/s");
  reporter.printRatio("ServerRoundTripEight/iterations:3/real_time", "requests/s",
                      "PtyRoundTripEight/iterations:3/real_time", "round trips/s");
  reporter.printAgainstFloor("ServerRoundTripOne/real_time", "requests/s", "the pacing floor", kPacingFloorRate);
  reporter.printAgainstFloor("ServerRoundTripEight/iterations:3/real_time", "requests/s", "the pacing floor",
                             kPacingFloorRate);
  benchmark::Shutdown();
  return 0;
}
