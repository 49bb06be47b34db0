// Window messages between processes: a post to a window of another process whose callback posts
// it straight back, one round trip per iteration, from one and from eight sending threads,
// beside the same round trip as plain Unix datagrams to an echo process. The ratio of the two is
// printed at the end. Run through vek-isolate so that the endpoints are the benchmark's own:
//   build/default/bin/vek-isolate build/default/bin/window_messages_bench
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "platform/process.h"
#include "ratio_reporter.h"
#include "testkit/datagram_echo.h"
#include "vekglib/loops.h"

namespace {

constexpr uint32_t kEchoMessage = VEK_WM_USER + 0x123;
constexpr uintptr_t kAnnounce = ~uintptr_t(0) - 1;
constexpr uintptr_t kStop = ~uintptr_t(0);

std::atomic<uint32_t> g_echoWindow{0};
std::unique_ptr<vek::testkit::DatagramEcho> g_datagramEcho;

thread_local uintptr_t t_received = 0;
thread_local uint32_t t_window = 0;

intptr_t onReply(uint32_t, uintptr_t wParam, intptr_t lParam) {
  if (wParam == kAnnounce)
    g_echoWindow = uint32_t(lParam);
  else
    t_received = wParam;
  return 0;
}

uint32_t threadWindow() {
  if (!t_window) VEKlibCallbackForMsg(&t_window, kEchoMessage, onReply);
  return t_window;
}

void CrossProcessPostRoundTrip(benchmark::State& state) {
  const uint32_t window = threadWindow();
  uintptr_t value = uintptr_t(state.thread_index()) << 40;
  for (auto _ : state) {
    ++value;
    if (VEKlibPostMessage(g_echoWindow, kEchoMessage, value, intptr_t(window)) != -1) {
      state.SkipWithError("post refused");
      break;
    }
    while (t_received != value) VEKlibWaitDoMsgQueue();
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void DatagramPingPong(benchmark::State& state) {
  vek::testkit::DatagramEcho::Client client(*g_datagramEcho);
  uint64_t value = uint64_t(state.thread_index()) << 40;
  for (auto _ : state) {
    if (!client.roundTrip(++value)) {
      state.SkipWithError("datagram round trip failed");
      break;
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

// Prints, after the runs, how many times the reference's time a round trip takes.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && !r.error_occurred) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* threads : {"threads:1", "threads:8"}) {
      const auto ours = times_.find(std::string("CrossProcessPostRoundTrip/real_time/") + threads);
      const auto reference = times_.find(std::string("DatagramPingPong/real_time/") + threads);
      if (ours == times_.end() || reference == times_.end() || reference->second <= 0) continue;
      std::printf("ratio %s: window-message round trip %sx the plain datagram round trip\n", threads,
                  vek::bench::ratioText(ours->second / reference->second).c_str());
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

BENCHMARK(CrossProcessPostRoundTrip)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(DatagramPingPong)->Threads(1)->Threads(8)->UseRealTime();

int main(int argc, char** argv) {
  const std::string self = argv[0];
  const std::string testHost = self.substr(0, self.rfind('/') + 1) + "vek-testhost";
  benchmark::Initialize(&argc, argv);

  // The echo window: a second process that posts every message back to its sender.
  const uint32_t window = threadWindow();
  vek::platform::ChildProcess echo;
  vek::platform::ChildProcess::Options options;
  options.pipeStdin = options.pipeStdout = true;
  if (vek::platform::ChildProcess::start({testHost}, options, echo)) {
    std::fprintf(stderr, "cannot start %s\n", testHost.c_str());
    return 1;
  }
  echo.writeStdin("echoserve " + std::to_string(window) + " " + std::to_string(kEchoMessage) + "\n");
  for (int i = 0; i < 2000 && !g_echoWindow; ++i) VEKlibIdleMsgQueue();
  if (!g_echoWindow) {
    std::fprintf(stderr, "the echo window did not announce itself\n");
    return 1;
  }
  g_datagramEcho = std::make_unique<vek::testkit::DatagramEcho>();

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  VEKlibPostMessage(g_echoWindow, kEchoMessage, kStop, 0);
  echo.closeStdin();
  int code = 0;
  echo.wait(10000, code);
  g_datagramEcho.reset();
  return 0;
}
