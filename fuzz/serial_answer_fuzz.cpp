// Fuzzing how a serial line gathers an answer from its reads: any bytes a controller sends, cut
// into reads of varying sizes, some of them failing, gathered as the line's read loop does and
// checked by the frame layer. The buffer always begins with the answer's start once it has
// started; an answer that ends is the stream from its start byte up to the first end byte after
// it; one that fits never comes out too long; nothing is read beyond the line's buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lines/frame_layer.h"

using namespace vek::server;

namespace {

void quiet(const char*, uint32_t) {}

const uint8_t kRequest[] = {1, 2, 0xB5, 3, 2, 10};  // an int16 read

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool once = (setFrameReportForTesting(quiet), true);
  (void)once;
  if (size < 2) return 0;
  // Read sizes come from the first byte, failed reads from the bits of the second.
  const size_t piece = size_t(data[0] % 64) + 1;
  const uint8_t failing = data[1];
  const uint8_t* bytes = data + 2;
  const size_t count = size - 2;

  uint8_t buffer[4096];
  size_t have = 0;
  bool started = false;
  std::string stream;  // every byte that came, for the reference
  size_t startAt = std::string::npos;
  int reads = 0;
  for (size_t at = 0; at < count; ++reads) {
    const size_t want = piece + size_t(bytes[at] & 3);
    const size_t got = at + want < count ? want : count - at;
    if (have + got > sizeof buffer) std::abort();
    std::memcpy(buffer + have, bytes + at, got);
    stream.append(reinterpret_cast<const char*>(bytes + at), got);
    at += got;
    have += got;
    const bool good = !((failing >> (reads % 8)) & 1);
    size_t end = 0;
    const AnswerGathering step = gatherSerialAnswer(buffer, have, got, good, started, end);
    if (startAt == std::string::npos) {
      startAt = stream.find(char(kAnswerStart));
      if (startAt != std::string::npos && stream.size() - startAt != have) std::abort();
    }
    if (started != (startAt != std::string::npos)) std::abort();
    if (started && buffer[0] != kAnswerStart) std::abort();
    if (!started && have != 0) std::abort();
    if (!good) {
      if (step != AnswerGathering::More) std::abort();
      if (started) return 0;  // the line gives up on a failed read once the answer has started
      continue;
    }
    if (step == AnswerGathering::Silent) std::abort();  // every read here brought bytes
    if (step == AnswerGathering::TooLong) {
      if (have <= kLongestStartedAnswer) std::abort();
      return 0;
    }
    if (step == AnswerGathering::Ended) {
      const size_t close = stream.find(char(kFrameEnd), startAt);
      if (close == std::string::npos || close - startAt != end || buffer[end] != kFrameEnd) std::abort();
      LineFrames frames;
      uint8_t area[kMessageArea] = {};
      std::memcpy(area, kRequest, sizeof kRequest);
      FrameBlock block;
      block.data = area;
      block.requestLength = uint16_t(sizeof kRequest);
      frames.checkAnswer(block, buffer, end);
      if (block.answerLength > kLongestAnswer) std::abort();
      return 0;
    }
    // No end yet: none may be in what was gathered.
    if (started && std::memchr(buffer, kFrameEnd, have)) std::abort();
  }
  // A silent read at the end.
  size_t end = 0;
  if (gatherSerialAnswer(buffer, have, 0, true, started, end) != AnswerGathering::Silent) std::abort();
  return 0;
}
