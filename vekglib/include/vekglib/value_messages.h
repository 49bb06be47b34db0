// Typed value messages: the VEKline requests that read or write one controller variable of a
// given data type, built from a variable address record.
#pragma once

#include <cstdint>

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
