// The VEKline frame layer: request bodies and answer checks.
#include "lines/frame_layer.h"

#include <atomic>
#include <cstring>

#include "vekglib/line_escapes.h"
#include "vekglib/messages.h"

namespace vek::server {
namespace {

// Builds the body of a request frame and judges the answer frame that comes back. buildRequestBody
// appends an XOR check byte, enciphers if the cipher is on and escapes last; checkAnswer undoes
// this in reverse order, then tests length, check byte and, for command 200, the items. Both
// directions advance one cipher state, so bodies must be built and answers checked in the order in
// which the bytes travel. A failure sets an error and leaves the request in the block; success
// overwrites it with the answer. gatherSerialAnswer comes before the check and finds the start and
// end of a frame in what a serial port delivers.
constexpr uint8_t kMultiItemRead = 200;
constexpr uint8_t kItemKeyType = 74;

// Indexed by the command without its top bit, so command 200 lands on entry 72 and takes any
// length. Entries not set here stay 0, which admits only an empty answer; a one-byte answer is
// handled before lengths are compared.
struct LengthTable {
  uint8_t values[128] = {};
  constexpr LengthTable() {
    values[0] = 13;
    for (uint8_t c : {6, 7, 43, 44, 51, 52, 60, 61, 70}) values[c] = 2;
    for (uint8_t c : {8, 45, 53, 55, 62}) values[c] = 3;
    values[74] = 4;
    for (uint8_t c : {9, 46, 54, 63}) values[c] = 5;
    values[22] = 11;
    values[25] = 12;
    for (uint8_t c : {10, 13, 16, 32, 33, 34, 35, 36, 64, 65, 66, 67, 72}) values[c] = 255;
    for (int c = 75; c < 128; ++c) values[c] = 255;
  }
};
constexpr LengthTable kExpectedLengths;

void putMessage(const char* text, uint32_t attributes) { VEKmsgPut(text, attributes); }
std::atomic<FrameReport> g_report{putMessage};

uint8_t* escapeByte(uint8_t* out, uint8_t b) {
  if (com::isLineEscaped(b)) {
    *out++ = com::kLineEscape;
    *out++ = uint8_t(~b);
  } else {
    *out++ = b;
  }
  return out;
}

// A one-byte answer that is not data: a line code (192 and above) or a module error.
void takeOneByteCode(FrameBlock& block, uint8_t b) {
  if (b >= 192) {
    const uint16_t code = uint16_t(b - 192);
    // 206 gives code 14 and so error 64, 207 gives 15 and so 128, while 197 is passed on as plain
    // 5.
    block.communicationError = code == 14 ? kComErrLine14 : code == 15 ? kComErrTooLong : code;
  } else {
    block.moduleError = b;
    block.communicationError = kComErrModule;
  }
  // Left as set above, 192 would give communication error 0 and read as success, and 0 would be a
  // module error without a number.
  if (b == 0 || b == 192) {
    g_report.load()("\"Module Error 0\" detected. Transformed to \"Wrong checksum or length\"", 0x40000002);
    block.moduleError = 0;
    block.communicationError = kComErrFrame;
  }
}

}  // namespace

uint8_t expectedAnswerLength(uint8_t command) { return kExpectedLengths.values[command & 0x7F]; }

FrameReport setFrameReportForTesting(FrameReport report) { return g_report.exchange(report ? report : putMessage); }

LineFrames::LineFrames() {
  const uint8_t key = 0;
  cipher_.Initialize(&key, 1);
}

uint8_t* LineFrames::buildRequestBody(uint8_t* out, const uint8_t* message, size_t length) {
  if (length > kMessageArea) length = kMessageArea;
  uint8_t check = 0;
  // XOR over the message and its check byte together gives 0, the same test checkAnswer makes: 05,
  // 0A, 03 give the check byte 0C.
  for (size_t i = 0; i < length; ++i) check ^= message[i];
  if (!cipherOn_) {
    out += com::insertEscapes(out, message, length);
    return escapeByte(out, check);
  }
  uint8_t enciphered[kMessageArea + 1];
  cipher_.EncryptBuffer(enciphered, message, length);
  enciphered[length] = cipher_.Encrypt(check);
  // Escaping comes after the cipher, because enciphered bytes can take any value, the frame marks
  // included.
  return out + com::insertEscapes(out, enciphered, length + 1);
}

uint16_t checkMultiItemAnswer(const uint8_t* request, size_t requestLength, const uint8_t* answer,
                              size_t answerLength) {
  // Request items: [n][type][n - 1 bytes], from the fourth byte; a type-74 item keys its answer.
  struct Item {
    bool keyed;
    uint8_t key[4];
  };
  // An item takes at least two bytes, so a request of up to kMessageArea bytes cannot fill this
  // array; checkAnswer holds the length to that.
  Item items[kMessageArea];
  size_t itemCount = 0;
  size_t p = 3;
  while (p < requestLength) {
    const uint8_t n = request[p];
    // An item of length 0 would make the walk step onto its own type byte: malformed.
    if (n == 0 || p + 1 + n > requestLength) return kComErrFrame;
    Item& item = items[itemCount++];
    item.keyed = request[p + 1] == kItemKeyType;
    if (item.keyed) {
      if (n != 5) return kComErrFrame;
      std::memcpy(item.key, request + p + 2, 4);
    }
    p += 1 + size_t(n);
  }
  // The walk itself ends exactly on the length, so this catches a request shorter than its three
  // leading bytes.
  if (p != requestLength) return kComErrFrame;

  // Answer items: [m][m bytes], up to the check byte.
  if (answerLength == 0) return kComErrFrame;
  const size_t end = answerLength - 1;
  size_t q = 0;
  size_t answered = 0;
  while (q < end) {
    const uint8_t m = answer[q];
    if (q + 1 + m > end || answered == itemCount) return kComErrFrame;
    const Item& item = items[answered++];
    // A keyed item may be answered by the single byte 0. Otherwise one byte stands before the four
    // key bytes, hence the minimum of 5.
    if (item.keyed && !(m == 1 && answer[q + 1] == 0)) {
      if (m < 5 || std::memcmp(answer + q + 2, item.key, 4) != 0) return kComErrFrame;
    }
    q += 1 + size_t(m);
  }
  if (q != end || answered != itemCount) return kComErrFrame;
  return 0;
}

void LineFrames::checkAnswer(FrameBlock& block, uint8_t* bytes, size_t count) {
  if (count > 0 && bytes[0] == kAnswerStart) {
    ++bytes;
    --count;
  }
  block.answerLength = 0;
  block.moduleError = 0;
  block.communicationError = 0;
  // Read now, because a good answer later overwrites the request.
  const uint8_t command = block.data[2];
  const uint8_t expected = expectedAnswerLength(command);

  if (!com::packEscapes(bytes, count)) {
    block.communicationError = kComErrFrame;
    return;
  }
  if (cipherOn_) cipher_.DecryptBuffer(bytes, bytes, count);

  if (count == 1) {
    const uint8_t b = bytes[0];
    // These two bytes are complete answers without a check byte, so they skip the tests below.
    const bool data =
        ((b == 21 && command == 138) || (b == 35 && command == 16)) && (block.flags & kOneByteAnswerIsCode) == 0;
    if (!data) {
      takeOneByteCode(block, b);
      return;
    }
  } else {
    if (expected != 255 && expected != count) {
      block.communicationError = kComErrFrame;
      return;
    }
    if (count > 0) {
      uint8_t sum = 0;
      for (size_t i = 0; i < count; ++i) sum ^= bytes[i];
      if (sum != 0) {
        block.communicationError = kComErrFrame;
        return;
      }
      // Tested after the check byte, so a long answer that is also damaged gives error 4, not 128.
      if (count > kLongestAnswer) {
        block.communicationError = kComErrTooLong;
        return;
      }
    }
    if (command == kMultiItemRead) {
      block.communicationError = checkMultiItemAnswer(
          block.data, block.requestLength < kMessageArea ? block.requestLength : kMessageArea, bytes, count);
      if (block.communicationError) return;
    }
  }
  // Every failure has returned by now, so a request that is to be repeated is still whole in the
  // block.
  if (count) std::memcpy(block.data, bytes, count);
  block.answerLength = uint16_t(count);
}

AnswerGathering gatherSerialAnswer(uint8_t* buffer, size_t& have, size_t got, bool readGood, bool& started,
                                   size_t& end) {
  if (!started) {
    const uint8_t* at = static_cast<const uint8_t*>(std::memchr(buffer, kAnswerStart, have));
    const size_t drop = at ? size_t(at - buffer) : have;
    std::memmove(buffer, buffer + drop, have - drop);
    have -= drop;
    started = have > 0;
  }
  if (!readGood) return AnswerGathering::More;
  if (got == 0) return AnswerGathering::Silent;
  if (!started) return AnswerGathering::More;
  if (have > kLongestStartedAnswer) return AnswerGathering::TooLong;
  // Search what this read brought (all that is buffered when the start came with it).
  const size_t from = have - (got < have ? got : have);
  const uint8_t* stop = static_cast<const uint8_t*>(std::memchr(buffer + from, kFrameEnd, have - from));
  if (!stop) return AnswerGathering::More;
  end = size_t(stop - buffer);
  return AnswerGathering::Ended;
}

}  // namespace vek::server
