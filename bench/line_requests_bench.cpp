// Read requests per second over one serial line against the controller simulator on a pty (no
// bit-rate delay), beside the pacing limit of a line: one exchange per 6 ms.
//   build/default/bin/vek-isolate build/default/bin/line_requests_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "lines/lines.h"
#include "ratio_reporter.h"
#include "testkit/line_simulator.h"

namespace {

using namespace vek::server;

// One request is in flight at a time: the loop posts an item, then sleeps until the line's
// callback reports that it has finished.
void LineReadRequests(benchmark::State& state) {
  if (!vek::testkit::LineSimulator::available()) {
    state.SkipWithError("no simulator");
    return;
  }
  vek::testkit::LineSimulator sim({"serial", "--address", "1:2", "--time-limit", "120", "--log", "/dev/null"});
  // The callback holds references to these variables, so they are declared before line and outlive
  // it.
  std::mutex mutex;
  std::condition_variable changed;
  int finished = 0;
  uint16_t lastError = 0;
  uint16_t error = 0;
  std::unique_ptr<CFixedLine> line = CFixedLine::open(
      sim.ptyPath(), "\\\\.\\COM3", LineSettings{},
      [&](GLibComReq& item) {
        if (item.code != kItemRequest) return;
        // The error and the count change under one lock, so the waiting loop reads the error that
        // belongs to the request it counted.
        std::lock_guard lock(mutex);
        lastError = loadBlock(item).ComErr;
        ++finished;
        changed.notify_all();
      },
      error);
  if (!line) {
    state.SkipWithError("no line");
    return;
  }
  line->start();
  VEKcrtb block{};
  block.Kind = 4;
  block.Tries = 1;
  // Must equal the size of message below, which is 5 bytes.
  block.ReqLen = 5;
  const uint8_t message[] = {1, 2, 0x2c, 241, 1};  // the byte at cell 1 of the system segment
  std::memcpy(block.Data, message, sizeof(message));
  GLibComReq item{};
  item.code = kItemRequest;
  storeBlock(item, block);
  int posted = 0;
  for (auto _ : state) {
    line->post(item);
    ++posted;
    std::unique_lock lock(mutex);
    // Comparing counts also covers a callback that ran before the wait began: in the third pass
    // posted is 3, and the wait ends at once if finished is already 3.
    changed.wait(lock, [&] { return finished == posted; });
    if (lastError) {
      state.SkipWithError("request failed");
      break;
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void PacingLimit(benchmark::State& state) {
  // A pass of at least 6 ms caps this reference at about 166 exchanges per second.
  for (auto _ : state) std::this_thread::sleep_for(std::chrono::milliseconds(6));
  state.SetItemsProcessed(int64_t(state.iterations()));
}

// MinTime and UseRealTime become part of the benchmark's name, so a change here must be repeated
// in main's pair of names.
BENCHMARK(LineReadRequests)->UseRealTime()->MinTime(2.0);
BENCHMARK(PacingLimit)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  return vek::bench::runWithRatios(
      argc, argv, {{"LineReadRequests/min_time:2.000/real_time", "PacingLimit/min_time:2.000/real_time"}});
}
