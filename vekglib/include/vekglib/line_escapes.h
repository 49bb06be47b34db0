// Escaping of VEKline frame bodies: the frame bytes "<", "=", ">" and the escape byte 0x1B never
// appear inside a body; each is sent as 0x1B followed by its complement.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vekglib/export.h"

/// Writes the escaped form of `length` source bytes to `destination`, which holds 2 x `length`
/// bytes; the number of bytes written (0 for a length of 0). The source is left as it was.
VEK_API int32_t VEKlibInsertEscapes(uint8_t* destination, uint8_t* source, int32_t length);
/// Undoes the escaping of `*length` bytes in place and sets `*length` to the new length: -1. A
/// buffer that ends in an escape byte with nothing after it: 0, and `*length` is left alone (the
/// bytes may already be partly rewritten).
VEK_API int32_t VEKlibPackEscapes(uint8_t* buffer, int32_t* length);

namespace vek::com {

constexpr uint8_t kLineEscape = 0x1B;
/// True for the four bytes a frame body carries escaped.
constexpr bool isLineEscaped(uint8_t b) { return b == 0x1B || b == 0x3C || b == 0x3D || b == 0x3E; }

/// The C++ forms of the two exports.
VEK_CXX_API size_t insertEscapes(uint8_t* destination, const uint8_t* source, size_t length);
VEK_CXX_API bool packEscapes(uint8_t* buffer, size_t& length);

}  // namespace vek::com
