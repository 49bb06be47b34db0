// The library's locale functions: case-insensitive comparison, hashing, search and case change
// of 8-bit texts in the machine's ANSI code page.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vekglib/export.h"

// Shared with the system's other libraries (the compiler matches names and reserved words with them).
namespace vek::locale {

/// Equal ignoring case, under the user's collation.
VEK_CXX_API bool equal(const char* a, const char* b);
/// The first n bytes equal in the same sense (texts that end together before n are equal).
VEK_CXX_API bool equalN(const char* a, const char* b, size_t n);
/// a sorts before b, ignoring case.
VEK_CXX_API bool less(const char* a, const char* b);
/// Equal for texts that `equal` finds equal.
VEK_CXX_API uint32_t hash(const char* text);
/// The same promise, with every character spread over all the bits: for the library's own hash
/// tables, where names that differ only in a few characters (Module1, Module2 ...) must still
/// fall into different buckets. `hash` keeps the value that callers store and compare.
VEK_CXX_API uint32_t indexHash(const char* text);
/// Offset of the first place where `pattern` occurs in `text` ignoring case; -1 when none, 0 for an
/// empty pattern.
VEK_CXX_API int find(const char* text, const char* pattern);
/// One byte value upper-cased / lower-cased.
VEK_CXX_API int toUpper(int c);
VEK_CXX_API int toLower(int c);
VEK_CXX_API void upperInPlace(char* text);
VEK_CXX_API void lowerInPlace(char* text);
/// The last character boundary at or before text + n; null when the text ends before n bytes.
VEK_CXX_API const char* boundary(const char* text, size_t n);
/// Hash of a wide text, ignoring case.
VEK_CXX_API uint32_t wideHash(const char16_t* text);

}  // namespace vek::locale
