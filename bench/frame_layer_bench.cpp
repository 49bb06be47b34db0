// A typical typed read through the frame layer: the request message built, escaped and framed,
// the controller's answer frame unpacked and checked; beside a plain copy of the same bytes
// (the request message, its frame and the answer frame). Frames per second are the items; the
// ratio is printed after the run:
//   build/default/bin/frame_layer_bench
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "comclient/value_message_format.h"
#include "lines/frame_layer.h"
#include "ratio_reporter.h"
#include "vekglib/line_escapes.h"

namespace {

using namespace vek::server;

// An int16 read of a paged variable, and an answer that holds a frame byte to escape.
const VEKVarAddress kVariable{1, 2, 3, 2, 3, 130};
const uint8_t kAnswer[] = {0x3C, 0x12, 0x3C ^ 0x12};

std::vector<uint8_t> answerFrame() {
  std::vector<uint8_t> frame(1 + 2 * sizeof(kAnswer));
  frame[0] = kAnswerStart;
  frame.resize(1 + vek::com::insertEscapes(frame.data() + 1, kAnswer, sizeof(kAnswer)));
  return frame;
}

void FrameRoundTrip(benchmark::State& state) {
  LineFrames line;
  const std::vector<uint8_t> reply = answerFrame();
  uint8_t area[kMessageArea];
  uint8_t out[2 + LineFrames::bodyCapacity(kMessageArea)];
  uint8_t in[64];
  for (auto _ : state) {
    const vek::com::ValueMessage m = vek::com::buildReadMessage(kVariable, 0, area);
    out[0] = kRequestStart;
    uint8_t* end = line.buildRequestBody(out + 1, area, m.length);
    *end++ = kFrameEnd;
    benchmark::DoNotOptimize(out);
    std::memcpy(in, reply.data(), reply.size());  // what the line reads
    FrameBlock block;
    block.data = area;
    block.requestLength = uint16_t(m.length);
    line.checkAnswer(block, in, reply.size());
    if (block.communicationError || block.answerLength != sizeof(kAnswer)) {
      state.SkipWithError("answer refused");
      break;
    }
    benchmark::DoNotOptimize(block);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void FramePlainCopy(benchmark::State& state) {
  const std::vector<uint8_t> reply = answerFrame();
  uint8_t area[kMessageArea];
  const std::vector<uint8_t> message{1, 2, 0xB5, 3, 2, 10};
  const std::vector<uint8_t> request{0x3C, 1, 2, 0xB5, 3, 2, 10, 0xBD, 0x3E};
  uint8_t out[32];
  uint8_t in[64];
  for (auto _ : state) {
    std::memcpy(area, message.data(), message.size());
    benchmark::DoNotOptimize(area);
    std::memcpy(out, request.data(), request.size());
    benchmark::DoNotOptimize(out);
    std::memcpy(in, reply.data(), reply.size());
    benchmark::DoNotOptimize(in);
    std::memcpy(area, in + 1, sizeof(kAnswer));
    benchmark::DoNotOptimize(area);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

BENCHMARK(FrameRoundTrip)->UseRealTime();
BENCHMARK(FramePlainCopy)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return vek::bench::runWithRatios(argc, argv, {{"FrameRoundTrip/real_time", "FramePlainCopy/real_time"}});
}
