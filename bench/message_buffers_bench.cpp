// Puts per second into a message buffer with one view attached (the viewer drains it every 100
// messages, as its callback would), beside puts into a job's collecting message thread (reset
// every 1000 messages), in the same run, each repeated and in random interleaving; the ratio of
// the medians is printed after the table. Run through
// vek-isolate so that the heap is the benchmark's own:
//   build/default/bin/vek-isolate build/default/bin/message_buffers_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "vekglib/messages.h"
#include "vekglib/vmsg.h"

#include "ratio_reporter.h"

namespace {

void drain(uint32_t view) {
  const char *text = nullptr, *thread = nullptr, *client = nullptr, *from = nullptr;
  int16_t category = 0, code = 0;
  int32_t time = 0;
  while (VEKVMsgGetNextMsg(view, &category, &text, &thread, &client, &from, &time, &code, 0, 0, 0)) {
  }
}

void PutToBufferWithView(benchmark::State& state) {
  uint32_t view = 0;
  VEKVMsgRegViewW(nullptr, 3, &view, 0, VEK_VIEW_EXCLUSIVE, 0, nullptr);
  int64_t n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(VEKmsgPut("Controller 12:3 answers no more", 0x40000030));
    if (++n % 100 == 0) drain(view);
  }
  VEKVMsgUnRegView(view, 0, 0, 0);
  state.SetItemsProcessed(state.iterations());
}

void PutIntoCollectingThread(benchmark::State& state) {
  const uint32_t job = VEKmsgCloneThread(VEKmsgGetCurThread(0, 0));
  VEKmsgSetThreadAttrs(job, MsgAttrRoute | MsgAttrCollect | 0x30);
  VEKmsgSetCurThread(0, job, 0, 0);
  int64_t n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(VEKmsgPut("Controller 12:3 answers no more", 0x30));
    if (++n % 1000 == 0) VEKmsgResetThread(job);
  }
  VEKmsgRemoveCurThread(0, 0);
  VEKmsgReleaseThread(job);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(PutToBufferWithView)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(PutIntoCollectingThread)->Repetitions(7)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  VEKmsgRegProcClient("Benchmark", 0, nullptr, 0, 0);
  vek::bench::interleaveRepetitions(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vek::bench::RateRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatio("PutToBufferWithView/repeats:7", "puts/s", "PutIntoCollectingThread/repeats:7", "puts/s");
  benchmark::Shutdown();
  VEKmsgUnRegProcClient(0, 0);
  return 0;
}
