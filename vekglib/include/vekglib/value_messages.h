// Typed value messages: the VEKline requests that read or write one controller variable of a
// given data type, built from a variable address record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "vekglib/export.h"

/// A controller variable: where it lives and what type it has. Read only for the calls below.
struct VEKVarAddress {
  uint16_t pla;      ///< low byte used
  uint16_t ela;      ///< low byte used
  uint32_t segment;  ///< low byte used
  int32_t kind;      ///< address kind 1 one-byte index, 2 paged index, 3 16-bit index, 4 no index
  int32_t type;      ///< 1 logic, 2 byte, 3 16-bit integer, 4 real, 5 text
  int16_t index;
};
static_assert(sizeof(VEKVarAddress) == 20);

/// Request flags bit: read a kind-2 variable in the extended envelope (multi-item read).
constexpr uint32_t VEK_REQ_ENVELOPE = 0x2000000;

/// Builds the read message of `address` into the calling thread's message buffer and stores the
/// buffer's address in `*message`: the message length, 0 when the record is refused (then
/// `*message` is not written).
VEK_API int16_t VEKlineReadMsg(const VEKVarAddress* address, uint8_t** message);
/// The write message of `value` (by type: a 16-bit integer, a byte, a 16-bit integer, 32 bits, a
/// zero-terminated text of at most 120 characters); 0 when the record or the text is refused.
VEK_API int16_t VEKlineSendMsg(const VEKVarAddress* address, const void* value, uint8_t** message);

/// Reads the variable on `port` (0: routed by address) and stores it at `value` (a 16-bit
/// integer for types 1 to 3, 32 bits for type 4, a text pointer for type 5, valid until the
/// thread's next use of its first result slot). -1 when both error codes are 0.
VEK_API int32_t VEKcomGetValueOnPort(int32_t port, const VEKVarAddress* address, void* value, uint32_t flags,
                                     int32_t* combinedError, const char* addressText);
VEK_API int32_t VEKcomSetValueOnPort(int32_t port, const VEKVarAddress* address, const void* value, uint32_t flags,
                                     int32_t* combinedError, const char* addressText);
VEK_API int32_t VEKcomGetValue(const VEKVarAddress* address, void* value, uint32_t flags, int32_t* combinedError,
                               const char* addressText);
VEK_API int32_t VEKcomSetValue(const VEKVarAddress* address, const void* value, uint32_t flags, int32_t* combinedError,
                               const char* addressText);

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

}  // namespace vek::com
