// Three-letter language codes and locale identifiers (LCIDs), and the user's own, behind the
// exports of vekglib/locale_table.h.
#pragma once

#include <cstdint>
#include <string>

namespace vek::locale {

/// The LCID of a three-letter code (any case); 0 for none.
int32_t lcidOfLanguageCode(const char16_t* code);
/// The same for a narrow code, whose first four characters count.
int32_t lcidOfLanguageCode(const char* code);
/// The code of an LCID, or of its primary language with the default sublanguage (0x400 and
/// 0x800 are the user's); null for none.
const char* languageCodeOf(int32_t lcid);
const std::u16string* wideLanguageCodeOf(int32_t lcid);
/// The user's locale, from the POSIX locale of the process (LC_ALL, else LANG).
int32_t userLcid();
int32_t userCountry();

}  // namespace vek::locale
