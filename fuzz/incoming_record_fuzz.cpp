// Fuzzing the reader of incoming session records: any bytes a master sends, cut into frames
// and read with and without the cipher. Every frame taken starts with "<", ends with ">" and is
// no longer than the limit; nothing taken is lost or read twice; a request always passes its
// own check byte and fits a request block.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "lines/frame_layer.h"
#include "sessions/incoming_sessions.h"
#include "vekglib/sapphire.h"

using namespace vek::server;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool cipher = data[0] & 1;
  // The bytes arrive in pieces of this size, as TCP may cut them.
  const size_t piece = size_t(data[0] >> 1) + 1;
  vek::CSapphire state;
  const uint8_t key[] = {'k', 'e', 'y'};
  state.Initialize(key, sizeof key);

  std::vector<uint8_t> buffer;
  std::vector<uint8_t> frame;
  size_t taken = 0;
  for (size_t at = 1; at < size; at += piece) {
    const size_t end = at + piece < size ? at + piece : size;
    buffer.insert(buffer.end(), data + at, data + end);
    bool bad = false;
    for (;;) {
      const size_t before = buffer.size();
      if (!takeIncomingFrame(buffer, frame, bad)) break;
      if (frame.size() < 2 || frame.front() != kRequestStart || frame.back() != kFrameEnd ||
          frame.size() > kLongestIncomingFrame || buffer.size() + frame.size() != before) {
        std::abort();
      }
      taken += frame.size();
      const ParsedRecord r = parseIncomingFrame(frame, cipher ? &state : nullptr);
      if (r.kind == SessionRecord::Request) {
        if (r.request.size() >= kMessageArea) std::abort();
      }
    }
    if (bad) return 0;  // the session would end here
    if (buffer.size() >= kLongestIncomingFrame) std::abort();
  }
  if (taken + buffer.size() != size - 1) std::abort();
  return 0;
}
