// The undefined marker for the library's own C++ code: the markers in both widths, the tests for
// them, conversion between the widths that keeps them, and choosing the narrow marker. The C
// exports of the markers are in vekglib/undefined_marker.h.
#pragma once

#include <string>
#include <string_view>

#include "vekglib/undefined_marker.h"

namespace vek::intp {

/// The markers themselves.
const char* undefinedAttr();
const char16_t* undefinedAttrW();

/// The marker of the width T (char or char16_t).
template <class T>
const T* undefinedMarker();
template <>
inline const char* undefinedMarker<char>() {
  return undefinedAttr();
}
template <>
inline const char16_t* undefinedMarker<char16_t>() {
  return undefinedAttrW();
}

/// A narrow text is undefined when it equals the narrow marker (ignoring case); a wide one when
/// it is the single character U+2026 or U+0085. A null text counts as undefined.
bool isUndefined(const char* text);
bool isUndefined(std::string_view text);
bool isUndefinedW(std::u16string_view text);
bool isUndefinedW(const char16_t* text);

/// A code-page argument as a real page: 0 and 3 are the ANSI code page, 1 the OEM code page.
unsigned resolveCodePage(unsigned codePage);

/// Conversion between the widths, marker to marker; other texts in `codePage` (0: ANSI).
std::u16string toWide(std::string_view text, unsigned codePage = 0);
std::string toNarrow(std::u16string_view text, unsigned codePage = 0);

/// True when the machine's ANSI code page has characters of more than one byte.
bool isDoubleByteSystem();

/// Chooses the narrow marker for the machine's ANSI code page; run at start-up (and by tests
/// that change the code page).
void chooseUndefinedMarker();

}  // namespace vek::intp
