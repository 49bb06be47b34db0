// Fuzzing what a TCP line and the incoming side read from a slave: the answers to the probe, to
// the options and to the log-on, a reversing slave's answers to its identification, and a request's
// answer gathered from receives of varying sizes and checked by the frame layer. Whatever is taken
// has the form it was taken for; a slave is never identified by neither name nor id; a gathered
// answer ends with its only end byte and never outgrows the line's buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lines/frame_layer.h"
#include "lines/tcp_lines.h"
#include "sessions/incoming_sessions.h"

using namespace vek::server;

namespace {

void quiet(const char*, uint32_t) {}

constexpr size_t kAnswerBuffer = 260;        // as the line's
const uint8_t kRequest[] = {1, 2, 0x8A, 3};  // a text read

void handshakeAnswers(const uint8_t* data, size_t size) {
  uint16_t caps = 0;
  if (readProbeAnswer(data, size, caps) && (size != 4 || data[0] != kAnswerStart)) std::abort();
  if (readOptionsAnswer(data, size) && (size != 2 || data[0] != kAnswerStart)) std::abort();
  std::vector<uint8_t> reply(data, data + size);
  uint8_t slave[4];
  if (readLogOnAnswer(reply.data(), reply.size(), slave) && (size < 6 || data[0] != kAnswerStart)) std::abort();
}

void identification(const uint8_t* data, size_t size) {
  if (size < 1) return;
  const size_t cut = 1 + (data[0] < size - 1 ? data[0] : size - 1);
  std::vector<uint8_t> body;
  SlaveIdentity who;
  if (!readControlAnswer(data + 1, cut - 1, body)) return;
  if (body.size() + 2 != cut - 1) std::abort();
  if (!readIdentityCaps(body, who)) return;
  const uint16_t caps = who.caps;
  const bool byName = identifiesByName(caps);
  if (!readControlAnswer(data + cut, size - cut, body) || !readIdentityAnswer(body, who)) return;
  if (byName) {
    if (who.name.empty() || who.id != 0 || who.caps != caps) std::abort();
  } else if (who.id == 0 || !who.name.empty() || !(who.caps & 0x80) || (who.caps & 0x100)) {
    std::abort();
  }
}

void gathering(const uint8_t* data, size_t size) {
  if (size < 1) return;
  const size_t piece = size_t(data[0] % 32) + 1;
  uint8_t answer[kAnswerBuffer];
  size_t have = 0;
  for (size_t at = 1; at < size;) {
    const size_t room = sizeof answer - have;
    size_t got = piece < size - at ? piece : size - at;
    if (got > room) got = room;
    std::memcpy(answer + have, data + at, got);
    at += got;
    have += got;
    const TcpAnswerGathering step = gatherTcpAnswer(answer, have, got, sizeof answer);
    if (step == TcpAnswerGathering::Broken) return;
    if (answer[0] != kAnswerStart) std::abort();
    const void* stop = std::memchr(answer, kFrameEnd, have);
    if (step == TcpAnswerGathering::Ended) {
      if (stop != answer + have - 1) std::abort();
      LineFrames frames;
      uint8_t area[kMessageArea] = {};
      std::memcpy(area, kRequest, sizeof kRequest);
      FrameBlock block;
      block.data = area;
      block.requestLength = uint16_t(sizeof kRequest);
      frames.checkAnswer(block, answer, have - 1);
      if (block.answerLength > kLongestAnswer) std::abort();
      return;
    }
    if (stop) std::abort();
    if (step == TcpAnswerGathering::TooLong) {
      if (have != sizeof answer) std::abort();
      return;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool once = (setFrameReportForTesting(quiet), true);
  (void)once;
  handshakeAnswers(data, size);
  identification(data, size);
  gathering(data, size);
  return 0;
}
