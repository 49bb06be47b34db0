// Tagged values of package images.
#include "vekl/encoders.h"

#include <cstddef>

namespace vek::vekl {

namespace {

// Writes tagged values into an image, a tag byte first and the value low byte first, at offsets
// counted in 16-bit words, so n = 3 is byte 6.
uint8_t* At(uint16_t* image, uint32_t n) { return reinterpret_cast<uint8_t*>(image) + 2 * static_cast<size_t>(n); }

void PutLittle(uint8_t* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

void PutPrefixedByteC4(uint16_t* image, uint32_t n, uint32_t value) {
  uint8_t* out = At(image, n);
  // The value shares the tag's byte: 3 gives 0xC7.
  out[0] = static_cast<uint8_t>(0xC4 | (value & 0xFF));
  out[1] = 0;
}

void PutPrefixedByteA4(uint16_t* image, uint32_t n, uint8_t value) {
  uint8_t* out = At(image, n);
  out[0] = 0xA4;
  out[1] = value;
}

void Put8CWord(uint16_t* image, uint32_t n, int16_t value) {
  uint8_t* out = At(image, n);
  out[0] = 0x8C;
  PutLittle(out + 1, static_cast<uint16_t>(value), 2);
  // Fills up the second word.
  out[3] = 0;
}

void Put94Dword(uint16_t* image, uint32_t n, uint32_t value) {
  uint8_t* out = At(image, n);
  out[0] = 0x94;
  PutLittle(out + 1, value, 4);
  // Tag, value and this zero take three words.
  out[5] = 0;
}

}  // namespace vek::vekl
