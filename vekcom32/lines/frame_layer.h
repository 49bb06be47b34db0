// The VEKline frame layer of a line: request bodies with their check byte, the optional stream
// cipher, and the checks of an answer frame with the communication errors they give.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vekglib/sapphire.h"

namespace vek::server {

constexpr uint8_t kRequestStart = 0x3C;  ///< "<"
constexpr uint8_t kAnswerStart = 0x3D;   ///< "="
constexpr uint8_t kFrameEnd = 0x3E;      ///< ">"

/// Longest message of a request block, and longest answer (check byte included).
constexpr size_t kMessageArea = 128;
constexpr size_t kLongestAnswer = 121;
/// Request flags bit 24: a one-byte answer 21 (or 35) is module error 21 (35), never data.
constexpr uint32_t kOneByteAnswerIsCode = 0x1000000;

/// Communication errors the frame layer sets.
constexpr uint16_t kComErrFrame = 4;      ///< escape, length, check or item error; module error 0
constexpr uint16_t kComErrModule = 32;    ///< the controller answered a module error
constexpr uint16_t kComErrLine14 = 64;    ///< line code 14
constexpr uint16_t kComErrTooLong = 128;  ///< line code 15, or an answer above 121 bytes

/// The part of a request block the frame layer reads and fills: the message area holds the
/// request (PLA, ELA, command, data) when a check begins and the answer when it succeeds.
struct FrameBlock {
  uint8_t* data = nullptr;  ///< the block's 128-byte message area
  uint16_t requestLength = 0;
  uint32_t flags = 0;
  uint16_t answerLength = 0;
  uint16_t moduleError = 0;
  uint16_t communicationError = 0;
};

/// The unescaped answer length a command expects, check byte included: 255 for any length, 0 for
/// only an empty answer. Only the low 7 bits of the command count.
uint8_t expectedAnswerLength(uint8_t command);

/// Where the frame layer reports a module error 0 (text and message attributes); VEKmsgPut unless
/// a test stands in. Answers the one it replaced.
using FrameReport = void (*)(const char* text, uint32_t attributes);
FrameReport setFrameReportForTesting(FrameReport report);

/// The frame state of one line: its cipher flag and Sapphire II state. One state serves both
/// directions, in the order in which bytes are sent and received. Used on the line's own thread.
class LineFrames {
 public:
  /// Cipher off; the state keyed with the one-byte key 0.
  LineFrames();

  bool cipherOn() const { return cipherOn_; }
  void setCipherOn(bool on) { cipherOn_ = on; }
  /// The state, for the lines that key a session.
  CSapphire& cipherState() { return cipher_; }

  /// The longest body `buildRequestBody` writes for a message of `length` bytes.
  static constexpr size_t bodyCapacity(size_t length) { return 2 * (length + 1); }
  /// Writes the escaped body of `message` (the message bytes and their check byte, enciphered
  /// first when the cipher is on) at `out`, behind the start byte the caller placed; answers the
  /// position behind it, where the caller puts the end byte. `length` is at most 128.
  uint8_t* buildRequestBody(uint8_t* out, const uint8_t* message, size_t length);

  /// Checks the answer frame `bytes` (from its start byte up to, not including, its end byte;
  /// changed in place) against the request in `block`, and fills the block's answer length,
  /// module and communication errors and, on success, its answer bytes.
  void checkAnswer(FrameBlock& block, uint8_t* bytes, size_t count);

 private:
  bool cipherOn_ = false;
  CSapphire cipher_;
};

/// The longest a serial answer may grow, in bytes read from its start on, without its end.
constexpr size_t kLongestStartedAnswer = 300;

/// What one read makes of a serial answer being gathered.
enum class AnswerGathering {
  More,     ///< no end yet: read on
  Silent,   ///< the read brought nothing
  TooLong,  ///< more than kLongestStartedAnswer bytes and no end
  Ended,    ///< the answer's end byte is at the offset given
};
/// Gathers a serial answer in `buffer`, whose `have` bytes end with the `got` bytes of the latest
/// read. Until the answer has started, the bytes before its start byte are dropped (`have`
/// shrinks) and `started` is set once the start is there. A read that failed (`readGood` false)
/// does only that and gives More; a good one says what the bytes make, with the offset of the
/// end byte in `end` for Ended.
AnswerGathering gatherSerialAnswer(uint8_t* buffer, size_t& have, size_t got, bool readGood, bool& started,
                                   size_t& end);

/// The item check of a multi-item read (command 200): the request items from the message's fourth
/// byte against the answer items; 0 when they agree, else communication error 4.
uint16_t checkMultiItemAnswer(const uint8_t* request, size_t requestLength, const uint8_t* answer, size_t answerLength);

}  // namespace vek::server
