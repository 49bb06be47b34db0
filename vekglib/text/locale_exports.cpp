// The exports of the locale: tests of the code page and of texts against it, and the filling of a
// caller's table of string functions.
#include "runtime/assert.h"
#include "text/locale_engine.h"
#include "vekglib/codepages.h"
#include "vekglib/locale_table.h"

namespace {

// Tests texts against 7-bit ASCII or a code page and guards the filling of a caller's function
// table. The double-byte tests ask for the ANSI code page on each call, so one text can give
// another answer once that page changes; the 7-bit test does not depend on it. Exports of the
// double-byte tests only turn the engine's bool into VEK_TRUE or VEK_FALSE.
bool multiByte() { return vek::cp::maxCharSize(vek::cp::ansiCodePage()) > 1; }

bool plainAscii(char16_t c) { return c < 0x80 || c == 0xFEFF || c == 0xFFFE; }

}  // namespace

VEK_API int32_t VEKlibIsCurrentDBCS(void) { return multiByte() ? VEK_TRUE : VEK_FALSE; }

VEK_API int32_t VEKlibIsDBCInString(const char* text) {
  return vek::locale::hasDoubleByteText(text) ? VEK_TRUE : VEK_FALSE;
}

bool vek::locale::hasDoubleByteText(const char* text) {
  if (!text || !multiByte()) return false;
  for (const char* p = text; *p; ++p)
    if ((unsigned char)*p >= 0x80) return true;
  return false;
}

VEK_API int32_t VEKlibIsDBCInStringW(const char16_t* text) {
  return vek::locale::hasDoubleByteText(text) ? VEK_TRUE : VEK_FALSE;
}

bool vek::locale::hasDoubleByteText(const char16_t* text) {
  if (!text || !multiByte()) return false;
  for (const char16_t* p = text; *p; ++p)
    if (!plainAscii(*p)) return true;
  return false;
}

VEK_API int32_t VEKlibIs7BitAsciiW(const char16_t* text) {
  // A null pointer ends the loop at once and so counts as 7-bit text.
  for (const char16_t* p = text; p && *p; ++p)
    if (!plainAscii(*p)) return VEK_FALSE;
  return VEK_TRUE;
}

VEK_API int32_t VEKlibIsConvertableToCodepageW(const char16_t* text, uint32_t codePage) {
  if (codePage == vek::cp::kUtf16 || codePage == vek::cp::kUtf16BigEndian) return VEK_TRUE;
  const std::u16string_view t(text ? text : u"");
  if (t == u"\u2026" || t == u"\u0085") return VEK_TRUE;  // the undefined marker
  if (codePage < 50001) {
    bool usedDefault = false;
    // The flag decides, since the output alone cannot tell a genuine '?' from a substituted one.
    vek::cp::toNarrow(t, codePage, '?', &usedDefault);
    return usedDefault ? VEK_FALSE : VEK_TRUE;
  }
  // From 50001 up, a lossless round trip decides instead.
  return vek::cp::toWide(vek::cp::toNarrow(t, codePage), codePage) == t ? VEK_TRUE : VEK_FALSE;
}

VEK_API int32_t VEKlibReplaceCharacterBSTR(BSTR* text, int32_t character, int32_t replacement) {
  if (!text || !*text) return 0;
  const int32_t length = int32_t(vek::bstrLength(*text));
  // Stays the full length when nothing matches, else ends as the number of units behind the last
  // replacement: for both dashes of a-b-c, 5 - 3 - 1 = 1.
  int32_t after = length;
  for (int32_t i = 0; i < length; ++i) {
    if ((*text)[i] != char16_t(character)) continue;
    (*text)[i] = char16_t(replacement);
    after = length - i - 1;
  }
  return after;
}

VEK_API int32_t VEKlibInitUserLocaleStringFunctions(VEKLocaleTable* table) {
  // The caller must set sz before the call. Both paths return 0, so the result does not tell a
  // refusal from a filled table.
  if (!table || table->sz < 29 || table->sz > 65535) {
    vek::rt::internalAssert("VEKlibInitUserLocaleStringFunctions parameter garbage or p->sz not set.");
    return 0;
  }
  vek::locale::fillTable(table);
  return 0;
}
