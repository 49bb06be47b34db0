// Values of package images and parameter templates: each written with a one-byte type tag in
// front into an array of 16-bit words.
#pragma once

#include <cstdint>

namespace vek::vekl {

// Each writes at byte offset 2 * n of `image`; the caller keeps n inside the image and
// advances it by the words used.

/// A logic value (low byte): 0xC4 or 0xC5, then 0x00. One word.
void PutPrefixedByteC4(uint16_t* image, uint32_t n, uint32_t value);
/// A byte: 0xA4, the byte. One word.
void PutPrefixedByteA4(uint16_t* image, uint32_t n, uint8_t value);
/// A 16-bit integer: 0x8C, the value little-endian, 0x00. Two words.
void Put8CWord(uint16_t* image, uint32_t n, int16_t value);
/// A 32-bit value (a real's bits): 0x94, the value little-endian, 0x00. Three words.
void Put94Dword(uint16_t* image, uint32_t n, uint32_t value);

}  // namespace vek::vekl
