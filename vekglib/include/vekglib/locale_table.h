// The locale table: string functions chosen once for the user's ANSI code page, and the
// code-page and language-code exports beside it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vekglib/bstr.h"
#include "vekglib/export.h"

typedef int32_t (*VEKLocaleEqualFn)(const char* a, const char* b);
typedef int32_t (*VEKLocaleEqualNFn)(const char* a, const char* b, int32_t n);
typedef int32_t (*VEKLocaleLessFn)(const char* a, const char* b);
typedef uint32_t (*VEKLocaleHashFn)(const char* text);
typedef int32_t (*VEKLocaleFindFn)(const char* text, const char* pattern);
/// x below 256: that character changed; otherwise x is the address of a text changed in place,
/// and x is returned.
typedef uintptr_t (*VEKLocaleCaseFn)(uintptr_t x);
typedef const char* (*VEKLocaleBoundaryFn)(const char* text, int32_t n);
typedef uint32_t (*VEKLocaleWideHashFn)(const char16_t* text);
typedef int32_t (*VEKLocaleSwapFn)(uint32_t codePage, char16_t* units, int32_t count);

/// The table a caller hands to VEKlibInitUserLocaleStringFunctions. `sz` counts in the table's
/// logical form of 32-bit slots: slot k of the list below sits at logical offset 4 + 4k and is
/// filled only when sz > 4 + 4k (sz 44 fills all ten; 29 to 65535 are accepted). In this build the
/// slots are pointers: the size word and a reserved word take the first 8 bytes and slot k lies
/// at byte 8 + 8k, so a caller's table must reach at least that far for every slot its sz names.
struct VEKLocaleTable {
  uint32_t sz;
  uint32_t reserved;
  VEKLocaleEqualFn equal;        ///< logical 4: equal ignoring case
  VEKLocaleEqualNFn equalN;      ///< logical 8: first n bytes equal ignoring case
  VEKLocaleLessFn less;          ///< logical 12: a sorts before b ignoring case
  VEKLocaleHashFn hash;          ///< logical 16: equal for texts `equal` finds equal
  VEKLocaleFindFn find;          ///< logical 20: offset of pattern in text ignoring case, -1 none
  VEKLocaleCaseFn toUpper;       ///< logical 24
  VEKLocaleCaseFn toLower;       ///< logical 28
  VEKLocaleBoundaryFn boundary;  ///< logical 32: last character boundary at or before text + n
  VEKLocaleWideHashFn wideHash;  ///< logical 36: hash of a wide text ignoring case
  VEKLocaleSwapFn swap;          ///< logical 40: swaps the bytes of count units unless page 1200 or 0
};
static_assert(offsetof(VEKLocaleTable, equal) == 8);
static_assert(offsetof(VEKLocaleTable, swap) == 80);
static_assert(sizeof(VEKLocaleTable) == 88);

/// The logical size of a full table.
constexpr uint32_t kVEKLocaleTableSize = 44;

VEK_API int32_t VEKlibInitUserLocaleStringFunctions(VEKLocaleTable* table);
VEK_API int32_t VEKlibIsCurrentDBCS(void);
VEK_API int32_t VEKlibIsDBCInString(const char* text);
VEK_API int32_t VEKlibIsDBCInStringW(const char16_t* text);
VEK_API int32_t VEKlibIs7BitAsciiW(const char16_t* text);
VEK_API int32_t VEKlibIsConvertableToCodepageW(const char16_t* text, uint32_t codePage);
VEK_API int32_t VEKlibReplaceCharacterBSTR(BSTR* text, int32_t character, int32_t replacement);
VEK_API int32_t VEKlibThreeLetterCodeToLCID(const char* code);
VEK_API int32_t VEKlibThreeLetterCodeToLCIDW(const char16_t* code);
VEK_API const char* VEKlibLCIDToThreeLetterCode(int32_t lcid);
VEK_API const char16_t* VEKlibLCIDToThreeLetterCodeW(int32_t lcid);
VEK_API int32_t VEKlibGetCurrentCountry(void);
VEK_API const char* VEKlibGetCurrentLanguage(void);
