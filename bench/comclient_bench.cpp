// Requests per second through the request queue: a tool issues a request block, the stand-in
// server (vek-comserver, another process) completes it, the tool reads the result; with one tool
// and with eight tool processes at once. Beside each, the same number of round trips of a
// 192-byte message through a pipe to a child process and back, and the ratio of the medians of
// interleaved repetitions is printed. The eight tools are timed twice: with their start (the
// processes load the library and attach the heap) and without it, started before the clock runs:
//   build/default/bin/vek-isolate build/default/bin/comclient_bench
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "testkit/plain_io.h"
#include "vekglib/comclient.h"
#include "vekglib/comsynch.h"

#include "ratio_reporter.h"
#include "tool_processes.h"

namespace {

constexpr int kRequestsPerTool = 400;
std::string g_self;

const uint8_t kRequest[8] = {1, 2, 0x11, 0, 0, 0, 0, 9};  // completes with success and 8 answer bytes

bool oneRequest() {
  uint8_t answer[128];
  uint16_t length = 0, com = 0, mod = 0;
  int32_t combined = 0;
  return VEKcomSynch(kRequest, 8, 0, answer, &length, &com, &mod, 0x80000000u, &combined, "") == VEK_TRUE;
}

// A tool process: `count` requests one after the other.
int runTool(int count) {
  for (int i = 0; i < count; ++i)
    if (!oneRequest()) return 1;
  return 0;
}

void RequestsOneTool(benchmark::State& state) {
  vek::bench::StandInServer server(g_self, "vek-comserver", {{"VEK_COMSERVER_IDLE", "10"}});
  if (!server.ok()) {
    state.SkipWithError("cannot start vek-comserver");
    return;
  }
  for (auto _ : state)
    if (!oneRequest()) state.SkipWithError("request failed");
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void RequestsEightTools(benchmark::State& state) {
  vek::bench::StandInServer server(g_self, "vek-comserver", {{"VEK_COMSERVER_IDLE", "10"}});
  if (!server.ok()) {
    state.SkipWithError("cannot start vek-comserver");
    return;
  }
  for (auto _ : state)
    if (!vek::bench::runToolProcesses(g_self, 8, kRequestsPerTool, 60000)) state.SkipWithError("a tool failed");
  state.SetItemsProcessed(int64_t(state.iterations()) * 8 * kRequestsPerTool);
}

// The same requests with the eight tools started (each with a first request made) before the
// clock runs: the request path alone, without the start of eight processes of the library.
void RequestsEightStartedTools(benchmark::State& state) {
  vek::bench::StandInServer server(g_self, "vek-comserver", {{"VEK_COMSERVER_IDLE", "10"}});
  if (!server.ok()) {
    state.SkipWithError("cannot start vek-comserver");
    return;
  }
  for (auto _ : state) {
    vek::bench::ReadyTools tools(g_self, 8, kRequestsPerTool);
    const double seconds = tools.run();
    if (seconds < 0) {
      state.SkipWithError("a tool failed");
      break;
    }
    state.SetIterationTime(seconds);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 8 * kRequestsPerTool);
}

// The reference: a 192-byte message to a child process (cat) and back through two pipes.
bool pipeRoundTrips(vek::platform::ChildProcess& echo, int count) {
  char message[192] = {1, 2, 0x11};
  for (int i = 0; i < count; ++i)
    if (!vek::testkit::plainWriteAll(echo.stdinFd(), message, sizeof message) ||
        !vek::testkit::plainReadExactly(echo.stdoutFd(), message, sizeof message))
      return false;
  return true;
}

bool startEcho(vek::platform::ChildProcess& echo) {
  vek::platform::ChildProcess::Options options;
  options.pipeStdin = options.pipeStdout = true;
  return !vek::platform::ChildProcess::start({"cat"}, options, echo);
}

void PipeRoundTripOne(benchmark::State& state) {
  vek::platform::ChildProcess echo;
  if (!startEcho(echo)) {
    state.SkipWithError("cannot start cat");
    return;
  }
  for (auto _ : state)
    if (!pipeRoundTrips(echo, 1)) state.SkipWithError("pipe failed");
  state.SetItemsProcessed(int64_t(state.iterations()));
}

// Eight echo children, each driven by a thread of its own, as eight tools each with the server:
// the seconds of the round trips alone (without the start of the children), or -1 when a pipe
// failed.
double eightPipes() {
  std::vector<vek::platform::ChildProcess> echoes(8);
  std::vector<std::thread> drivers;
  std::atomic<bool> ok{true};
  for (auto& e : echoes)
    if (!startEcho(e)) ok = false;
  const auto start = std::chrono::steady_clock::now();
  for (auto& e : echoes)
    drivers.emplace_back([&e, &ok] {
      if (!pipeRoundTrips(e, kRequestsPerTool)) ok = false;
    });
  for (auto& d : drivers) d.join();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  for (auto& e : echoes) e.closeStdin();
  return ok ? took.count() : -1;
}

void PipeRoundTripEight(benchmark::State& state) {
  for (auto _ : state)
    if (eightPipes() < 0) state.SkipWithError("pipe failed");
  state.SetItemsProcessed(int64_t(state.iterations()) * 8 * kRequestsPerTool);
}

// The same with the echo children started before the clock runs.
void PipeRoundTripEightStarted(benchmark::State& state) {
  for (auto _ : state) {
    const double seconds = eightPipes();
    if (seconds < 0) {
      state.SkipWithError("pipe failed");
      break;
    }
    state.SetIterationTime(seconds);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 8 * kRequestsPerTool);
}

constexpr int kRepetitions = 5;

BENCHMARK(RequestsOneTool)->UseRealTime()->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(PipeRoundTripOne)->UseRealTime()->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(RequestsEightTools)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK(PipeRoundTripEight)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK(RequestsEightStartedTools)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK(PipeRoundTripEightStarted)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  g_self = argv[0];
  if (argc == 3 && std::string(argv[1]) == "--tool") return runTool(std::atoi(argv[2]));
  if (argc == 4 && std::string(argv[1]) == "--tool" && std::string(argv[3]) == "--ready") {
    const int count = std::atoi(argv[2]);
    if (!oneRequest()) return 1;
    return vek::bench::ReadyTools::serve([count] { return runTool(count) == 0; });
  }
  vek::bench::interleaveRepetitions(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vek::bench::RateRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatio("RequestsOneTool/repeats:5/real_time", "requests/s", "PipeRoundTripOne/repeats:5/real_time",
                      "round trips/s");
  reporter.printRatio("RequestsEightTools/repeats:5/real_time", "requests/s", "PipeRoundTripEight/repeats:5/real_time",
                      "round trips/s");
  reporter.printRatio("RequestsEightStartedTools/repeats:5/manual_time", "requests/s",
                      "PipeRoundTripEightStarted/repeats:5/manual_time", "round trips/s");
  benchmark::Shutdown();
  return 0;
}
