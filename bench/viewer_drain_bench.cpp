// Rows per second that the message viewer's list takes from its buffer (a burst of 10 000
// messages drained through its callback into the list, painting off, as a drain runs), beside
// the message system's own puts per second into a buffer whose view only reads them; the ratio
// of the medians is printed after the table. The producer is the benchmark's own thread. Run
// through vek-isolate so that the heap is the benchmark's own:
//   build/default/bin/vek-isolate build/default/bin/viewer_drain_bench
#include <benchmark/benchmark.h>

#include "../vekvmsg/tests/fake_window.h"
#include "ratio_reporter.h"
#include "vekglib/messages.h"
#include "vekglib/vmsg.h"
#include "viewer_sub.h"

namespace {

constexpr int kBurst = 10000;

void ViewerDrainsABurst(benchmark::State& state) {
  vek::vekvmsg::testing::FakeWindow window;
  vek::vekvmsg::testing::RecordingSounds sounds;
  vek::vekvmsg::VEKviewMessageSub viewer(window, sounds);
  viewer.ViewerStartUp(u"/B=3 /Info=All");
  for (auto _ : state) {
    for (int i = 0; i < kBurst; ++i) VEKmsgPut("Controller 12:3 answers no more", 0x40000030);
    viewer.ViewCallback();
  }
  viewer.Shutdown();
  state.SetItemsProcessed(state.iterations() * kBurst);
}

void PutsIntoAReadView(benchmark::State& state) {
  uint32_t view = 0;
  VEKVMsgRegViewW(nullptr, 3, &view, 0, VEK_VIEW_EXCLUSIVE, 0, nullptr);
  const char *text = nullptr, *thread = nullptr, *client = nullptr, *from = nullptr;
  int16_t category = 0, code = 0;
  int32_t time = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBurst; ++i) {
      VEKmsgPut("Controller 12:3 answers no more", 0x40000030);
      if (i % 100 == 99)
        while (VEKVMsgGetNextMsg(view, &category, &text, &thread, &client, &from, &time, &code, 0, 0, 0)) {
        }
    }
  }
  VEKVMsgUnRegView(view, 0, 0, 0);
  state.SetItemsProcessed(state.iterations() * kBurst);
}

}  // namespace

BENCHMARK(ViewerDrainsABurst)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(PutsIntoAReadView)->Unit(benchmark::kMillisecond)->Repetitions(3);

int main(int argc, char** argv) {
  return vek::bench::runWithRatios(argc, argv, {{"ViewerDrainsABurst/repeats:3", "PutsIntoAReadView/repeats:3"}});
}
