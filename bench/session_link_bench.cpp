// Records per second over a session link: a tool writes 10-byte records (AddRefPort) into its
// ring and the stand-in server (vek-session-host, another process) takes and decodes each; an
// echo at the end of each batch tells the tool that all were taken. Beside it the reference: the
// same 12 bytes a record (its length word and payload) written one by one into a pipe to a child
// process (cat) and read back from its output, and the ratio is printed:
//   build/default/bin/vek-isolate build/default/bin/session_link_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "comclient/session_rings.h"
#include "platform/process.h"
#include "testkit/plain_io.h"
#include "vekglib/comclient.h"
#include "vekglib/comsynch.h"
#include "vekglib/session_link.h"

#include "ratio_reporter.h"
#include "tool_processes.h"

namespace {

constexpr int kBatch = 20000;
std::string g_self;

// Waits for the echo that closes a batch.
struct BatchEnd final : CScanCallbacksIgnored {
  volatile bool echoed = false;
  void Echo(uint32_t, uint32_t) override { echoed = true; }
};

void LinkRecords(benchmark::State& state) {
  vek::bench::StandInServer server(g_self, "vek-session-host",
                                   {{"VEK_SESSION_HOST_IDLE", "10"}, {"VEK_SESSION_HOST_QUIET", "1"}});
  if (!server.ok()) {
    state.SkipWithError("cannot start vek-session-host");
    return;
  }
  BatchEnd end;
  IVEKscanAPI* link = VEKcomConnectFromTool(&end);
  if (!link) {
    state.SkipWithError("the link was refused");
    return;
  }
  for (auto _ : state) {
    end.echoed = false;
    for (int i = 0; i < kBatch; ++i) link->AddRefPort(uint32_t(i));
    link->Echo(1, 0);
    for (uint32_t round = 0; !end.echoed; ++round) vek::link::pumpWhileWaiting(round);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
  link->EndSession();
  link->Release();
}

void PipeRecords(benchmark::State& state) {
  vek::platform::ChildProcess echo;
  vek::platform::ChildProcess::Options options;
  options.pipeStdin = options.pipeStdout = true;
  if (vek::platform::ChildProcess::start({"cat"}, options, echo)) {
    state.SkipWithError("cannot start cat");
    return;
  }
  for (auto _ : state) {
    bool ok = true;
    std::thread reader([&] {
      uint8_t record[12];
      for (int i = 0; i < kBatch && ok; ++i) ok = vek::testkit::plainReadExactly(echo.stdoutFd(), record, 12);
    });
    uint8_t record[12] = {10, 0, 11, 0};
    for (int i = 0; i < kBatch && ok; ++i) {
      std::memcpy(record + 4, &i, 4);
      ok = vek::testkit::plainWriteAll(echo.stdinFd(), record, 12);
    }
    reader.join();
    if (!ok) state.SkipWithError("pipe failed");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
  echo.closeStdin();
}

BENCHMARK(LinkRecords)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PipeRecords)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  g_self = argv[0];
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vek::bench::RateRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatio("LinkRecords/real_time", "records/s", "PipeRecords/real_time", "records/s");
  benchmark::Shutdown();
  return 0;
}
