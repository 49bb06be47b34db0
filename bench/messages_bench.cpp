// Puts per second: into a job's collecting message thread (reset every 1000 messages, as a job
// reads what it collected) in one thread and in four at once, with the ratio of the four threads'
// total to the one thread's, to a message buffer (warnings, which do not start the viewer), and to
// the console with standard output sent to /dev/null so that the terminal is not flooded. The two
// collecting runs are repeated in random interleaving, so that a busy machine disturbs both alike,
// and their medians compared; a second line compares their CPU time per put and shows how many
// cores the threads had, since a busy machine may give four threads fewer than four. Run through
// vek-isolate so that the heap is the benchmark's own:
//   build/default/bin/vek-isolate build/default/bin/messages_bench
#include <benchmark/benchmark.h>

#include "platform/std_streams.h"
#include "ratio_reporter.h"
#include "vekglib/messages.h"

namespace {

// Each benchmark thread runs a job of its own.
void PutIntoCollectingThread(benchmark::State& state) {
  const uint32_t job = VEKmsgCloneThread(VEKmsgGetCurThread(0, 0));
  VEKmsgSetThreadAttrs(job, MsgAttrRoute | MsgAttrCollect | 0x20);
  VEKmsgSetCurThread(0, job, 0, 0);
  int64_t n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(VEKmsgPut("Variable 'Temp1' of task 'Heating' is not declared", 0x20));
    if (++n % 1000 == 0) VEKmsgResetThread(job);
  }
  VEKmsgRemoveCurThread(0, 0);
  VEKmsgReleaseThread(job);
  state.SetItemsProcessed(state.iterations());
}

void PutToBuffer(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(VEKmsgPut("Controller 12:3 answers late", 0x40000031));
  state.SetItemsProcessed(state.iterations());
}

void PutToConsole(benchmark::State& state) {
  vek::platform::StandardOutputRedirect quiet("/dev/null");
  for (auto _ : state) benchmark::DoNotOptimize(VEKmsgPut("Loading module 'Boiler'\r\n", MsgAttrConsole | 2));
  state.SetItemsProcessed(state.iterations());
}

void SuppressedPut(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(VEKmsgPut("never shown", 0x80000000u));
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(PutIntoCollectingThread)->Threads(1)->UseRealTime()->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(PutIntoCollectingThread)->Threads(4)->UseRealTime()->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(PutToBuffer);
BENCHMARK(PutToConsole);
BENCHMARK(SuppressedPut);

}  // namespace

int main(int argc, char** argv) {
  VEKmsgRegProcClient("Benchmark", 0, nullptr, 0, 0);  // so that pushed job threads become current
  vek::bench::interleaveRepetitions(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vek::bench::RateRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatio("PutIntoCollectingThread/repeats:9/real_time/threads:4", "puts/s in total",
                      "PutIntoCollectingThread/repeats:9/real_time/threads:1", "puts/s");
  reporter.printCpuPerItem("PutIntoCollectingThread/repeats:9/real_time/threads:4",
                           "PutIntoCollectingThread/repeats:9/real_time/threads:1");
  benchmark::Shutdown();
  VEKmsgUnRegProcClient(0, 0);
  return 0;
}
