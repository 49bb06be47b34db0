// The random generator's C++ functions, for its exports and for its tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vek::product {

constexpr size_t kEntropyBlockSize = 352;
constexpr size_t kStoredValueSize = 32;

/// Folds the tail of the entropy block onto its first 255 bytes.
void foldEntropyBlock(uint8_t* block);
/// Symbol `number` (0..56) of the human-writeable texts.
char humanSymbol(unsigned number);
/// Base64 with "=" padding and no line breaks.
std::string encodeStoredValue(const uint8_t* bytes, size_t count);
/// Decodes into `out` at most 32 bytes; the number written (0 for text that is not Base64).
size_t decodeStoredValue(const std::string& text, uint8_t* out);
/// The machine's stored random value, decoded; the number of bytes written.
size_t readStoredValue(uint8_t* out);
/// 16 random bytes in the form of a version-4 GUID.
void createRandomGuid(uint8_t* out);
/// `count` bytes of the generator's key stream.
void randomBytes(uint8_t* out, uint32_t count);
/// `count` symbols of the human-writeable alphabet.
std::string humanWriteableText(uint32_t count);
std::u16string humanWriteableTextW(uint32_t count);
/// Stirs the generator with `count` bytes of `buffer`, which it encrypts in place; with none, with
/// the timer's readings.
void stir(uint8_t* buffer, uint32_t count);
/// Renews the stored value now, as at process exit (nothing when the generator is not seeded).
void saveStoredValueNow();

}  // namespace vek::product
