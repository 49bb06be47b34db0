// The messages that read and write one controller variable, and the clock request, for the
// library's own C++ code and the server's tests. The C exports over them are in
// vekglib/value_messages.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "vekglib/value_messages.h"

namespace vek::com {

/// The longest text a write carries, and the longest message (a 6-byte header and its text).
constexpr size_t kLongestValueText = 120;
constexpr size_t kValueMessageCapacity = 127;

/// Command byte with bit 7 set when its low seven bits hold an even number of one bits.
uint8_t withParity(uint8_t code);
/// The read code of a write code (before parity): + 5 below 6, else + 4.
constexpr uint8_t readCodeOf(uint8_t writeCode) { return uint8_t(writeCode < 6 ? writeCode + 5 : writeCode + 4); }

/// A built message: its length (0 when refused) and where its command byte stands (2, or 10 in
/// the envelope).
struct ValueMessage {
  size_t length = 0;
  size_t commandAt = 2;
  bool envelope = false;
};

/// The read message of `address` into `out` (at least 14 bytes); the envelope when `flags` asks
/// for it and the kind is 2. Refused: kinds and types outside the tables, kind-2 indexes whose
/// page does not fit its byte, and kind-4 numeric reads, whose codes are other commands'.
ValueMessage buildReadMessage(const VEKVarAddress& address, uint32_t flags, std::span<uint8_t> out);
/// The write message of `value` into `out` (at least 127 bytes). Refused as above, a text longer
/// than 120 characters, and kind-4 byte, integer and real writes.
ValueMessage buildWriteMessage(const VEKVarAddress& address, const void* value, std::span<uint8_t> out);

/// Fills the clock-setting fields of a request block (`block`: its 172 bytes): the clock
/// controller, segment, offset and the local time shifted by the offset, from the reading of
/// the caller's local clock. The block's port, message thread and address text are left alone.
struct ClockReading {
  int32_t year, month, day, hour, minute, second, milliseconds;
};
struct ClockRequest {
  uint8_t pla, ela, segment;
  int32_t offsetSeconds;
  uint32_t window;
  uint32_t wParam;
  uint32_t lParam;
  uint32_t flags;
};
void fillClockRequest(std::span<uint8_t, 172> block, const ClockRequest& request, const ClockReading& now);

/// The read or write message of `address` in the calling thread's message buffer, whose address
/// goes to `*message`: the length, 0 when refused (`*message` then left alone).
int16_t readMessageOf(const VEKVarAddress* address, uint8_t** message);
int16_t writeMessageOf(const VEKVarAddress* address, const void* value, uint8_t** message);
/// Reads or writes the variable on `port` (0: routed by address), waiting for the answer; -1
/// when both error codes are 0. As VEKcomGetValueOnPort and VEKcomSetValueOnPort.
int32_t getValueOnPort(int32_t port, const VEKVarAddress* address, void* value, uint32_t flags, int32_t* combinedError,
                       const char* addressText);
int32_t setValueOnPort(int32_t port, const VEKVarAddress* address, const void* value, uint32_t flags,
                       int32_t* combinedError, const char* addressText);

}  // namespace vek::com
