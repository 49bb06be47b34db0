// Fuzzing the answer check of the frame layer: any bytes a controller or a peer sends, checked
// against a few kinds of request, with and without the cipher. A successful check never gives
// more than the longest answer, and its bytes pass their own check byte; escaping any body and
// unpacking it again gives the body back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lines/frame_layer.h"
#include "vekglib/line_escapes.h"

using namespace vek::server;

namespace {

void quiet(const char*, uint32_t) {}

const std::vector<uint8_t> kRequests[] = {
    {1, 2, 0xB5, 3, 2, 10},                             // int16 read
    {1, 2, 0x8A, 3},                                    // text read
    {1, 2, 0x01, 3, 10, 1},                             // logic write
    {1, 2, 0xC8, 5, 74, 1, 2, 3, 4, 4, 0x34, 3, 0, 5},  // envelope read
    {1, 2, 0xC8, 2, 0x34, 3, 0, 5},                     // malformed items
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool once = (setFrameReportForTesting(quiet), true);
  (void)once;
  if (size < 2) return 0;
  const std::vector<uint8_t>& request = kRequests[data[0] % (sizeof(kRequests) / sizeof(kRequests[0]))];
  const bool cipher = data[1] & 1;
  const uint32_t flags = (data[1] & 2) ? kOneByteAnswerIsCode : 0;
  std::vector<uint8_t> frame(data + 2, data + size);

  LineFrames line;
  line.setCipherOn(cipher);
  uint8_t area[kMessageArea] = {};
  std::memcpy(area, request.data(), request.size());
  FrameBlock block;
  block.data = area;
  block.requestLength = uint16_t(request.size());
  block.flags = flags;
  line.checkAnswer(block, frame.data(), frame.size());
  if (block.communicationError == 0) {
    if (block.answerLength > kLongestAnswer) abort();
    if (block.answerLength > 1) {
      uint8_t sum = 0;
      for (size_t i = 0; i < block.answerLength; ++i) sum ^= area[i];
      if (sum != 0) abort();
    }
  } else if (block.answerLength != 0) {
    abort();
  }

  std::vector<uint8_t> body(data + 2, data + size);
  std::vector<uint8_t> escaped(2 * body.size() + 1);
  size_t n = vek::com::insertEscapes(escaped.data(), body.data(), body.size());
  if (!vek::com::packEscapes(escaped.data(), n) || n != body.size() ||
      (n > 0 && std::memcmp(escaped.data(), body.data(), n) != 0))
    abort();
  return 0;
}
