// The exports of the text utilities: yes/no texts, white space, tabs, wildcards and narrow
// strings; texts come back in result slot 1.
#include "vekglib/text.h"

#include <cstring>
#include <string>

#include "runtime/assert.h"
#include "runtime/tls_manager.h"
#include "text/text_utils.h"
#include "vekglib/codepages.h"
#include "vekglib/tls.h"

namespace {

// Carries pointer arguments from the exported functions to the text helpers and brings the results
// back as numbers or texts. The templates packed and expanded hold the null check once for both
// character widths, so packing and tab expansion never run on null. Packing changes the caller's
// own buffer, expanded and converted texts go through the result slot, and VEKlibNewCStrFromVbStr
// hands out a heap copy that is given back through VEKlibDeleteCStr.
template <class C>
int32_t packed(C* text, const char* misuse, int32_t (*pack)(C*)) {
  if (text) return pack(text);
  vek::rt::internalAssert(misuse);
  return 0;
}

const char* result(std::string_view text) { return vek::rt::setResultA(1, text); }
const char16_t* result(std::u16string_view text) { return vek::rt::setResultW(1, text); }

template <class C>
const C* expanded(const C* text) {
  if (!text) {
    vek::rt::internalAssert("Parameterfel VEKlibExpandTabs");
    return nullptr;
  }
  vek::rt::syncThread();
  return result(vek::expandTabs(std::basic_string_view<C>(text)));
}

// Turns 1 into -1 and passes other values on. A fallback of 1 taken from the flags becomes -1 too,
// while 2 and 3 stay as they are.
int32_t logic(int r) { return r == 1 ? -1 : r; }

}  // namespace

// The literals live for the whole run, so this result needs no slot and no release.
VEK_API const char* VEKlibBoolToString(int32_t value) { return value ? "Yes" : "No"; }
VEK_API const char16_t* VEKlibBoolToStringW(int32_t value) { return value ? u"Yes" : u"No"; }

VEK_API int32_t VEKlibStringToBool(const char* text, int32_t flags, int32_t) { return vek::stringToBool(text, flags); }
VEK_API int32_t VEKlibStringToBoolW(const char16_t* text, int32_t flags, int32_t) {
  return vek::stringToBool(text, flags);
}
VEK_API int32_t VEKlibStringToLogic(const char* text, int32_t flags, int32_t) {
  return logic(vek::stringToBool(text, flags));
}
VEK_API int32_t VEKlibStringToLogicW(const char16_t* text, int32_t flags, int32_t) {
  return logic(vek::stringToBool(text, flags));
}

VEK_API int32_t VEKlibPackWhites(char* text) { return packed(text, "Parameterfel VEKlibPackWhites", vek::packWhites); }
VEK_API int32_t VEKlibPackWhitesW(char16_t* text) {
  return packed(text, "Parameterfel VEKlibPackWhites", vek::packWhites);
}
VEK_API int32_t VEKlibPackWhitesHard(char* text) {
  return packed(text, "Parameterfel VEKlibPackWhitesHard", vek::packWhitesHard);
}
VEK_API int32_t VEKlibPackWhitesHardW(char16_t* text) {
  return packed(text, "Parameterfel VEKlibPackWhitesHardW", vek::packWhitesHard);
}

VEK_API const char* VEKlibExpandTabs(const char* text) { return expanded(text); }
VEK_API const char16_t* VEKlibExpandTabsW(const char16_t* text) { return expanded(text); }

// Unlike the tab export, null is accepted without an assertion and gives an empty text.
VEK_API const char* VEKlibAnsiToUTF8(const char* text) {
  vek::rt::syncThread();
  return vek::rt::setResultA(1, text ? vek::cp::ansiToUtf8(text) : std::string());
}

VEK_API const char* VEKlibUTF8ToAnsi(const char* text) {
  vek::rt::syncThread();
  return vek::rt::setResultA(1, text ? vek::cp::utf8ToAnsi(text) : std::string());
}

VEK_API const char* VEKlibOemToAnsi(const char* text) {
  vek::rt::syncThread();
  return vek::rt::setResultA(1, text ? vek::cp::oemToAnsi(text) : std::string());
}

VEK_API char* VEKlibNewCStrFromVbStr(const char* text) {
  if (!text) return nullptr;
  const size_t n = std::strlen(text);
  // The extra byte holds the terminator, which memcpy takes along. Memory from new[] has to go
  // back through delete[], hence the matching export below.
  char* copy = new char[n + 1];
  std::memcpy(copy, text, n + 1);
  return copy;
}

VEK_API void VEKlibDeleteCStr(char* text) { delete[] text; }

VEK_API int32_t VEKlibCStringAssign(char* destination, const char* source, int32_t count) {
  if (!destination || !source) return 0;
  // A negative count means up to the terminator, which is itself not copied; otherwise exactly
  // count bytes are copied. The destination needs room for n bytes.
  const size_t n = count < 0 ? std::strlen(source) : size_t(count);
  std::memcpy(destination, source, n);
  const unsigned page = vek::cp::ansiCodePage();
  const unsigned size = vek::cp::maxCharSize(page);
  if (size == 1) return int32_t(n);
  int32_t characters = 0;
  if (size == 2) {
    // A lead byte and the byte after it count as one character: with n = 3 and a lead byte first,
    // i runs 0, 2, 3 and the result is 2.
    for (size_t i = 0; i < n; ++characters) i += vek::cp::isLeadByte(page, (unsigned char)destination[i]) ? 2 : 1;
  } else {
    // Counts the bytes that do not have the form 10xxxxxx, so the UTF-8 bytes 61 C3 A9 give 2.
    for (size_t i = 0; i < n; ++i) characters += ((unsigned char)destination[i] & 0xC0) != 0x80;
  }
  return characters;
}

namespace {

int32_t misuse(const char* text) {
  vek::rt::internalAssert(text);
  return VEK_FALSE;
}

}  // namespace

VEK_API int32_t VEKCompareString(const char* pattern, const char* text, int32_t* flags) {
  if (!pattern) return misuse("Parameter error VEKCompareString 1");
  if (!text) return misuse("Parameter error VEKCompareString 2");
  if (!flags) return misuse("Parameter error VEKCompareString 3");
  return vek::wildcardMatch(pattern, text, *flags & 4) ? VEK_TRUE : VEK_FALSE;
}

VEK_API int32_t VEKFindString(const char* pattern, const char* text, int32_t* flags, int32_t* position,
                              int32_t* second) {
  if (!pattern) return misuse("Parameter error VEKFindString 1");
  if (!text) return misuse("Parameter error VEKFindString 2");
  if (!flags) return misuse("Parameter error VEKFindString 3");
  // Positions start at 1, which lets 0 mean not found; position receives that 0 as well.
  const int at = vek::wildcardFind(pattern, text, *flags & 4);
  if (position) *position = at;
  if (second) *second = 0;
  return at ? VEK_TRUE : VEK_FALSE;
}
