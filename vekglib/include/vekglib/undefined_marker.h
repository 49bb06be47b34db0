// The undefined marker: the text that stands for a value that was never set, in both widths, and
// conversion between the widths that keeps it.
#pragma once

#include <string>
#include <string_view>

#include "vekglib/export.h"

/// The narrow undefined marker: "\x85" on single-byte systems, "``" on double-byte systems; empty
/// until the library has started.
VEK_API const char* VEKintp_UndefinedAttr;
/// The wide undefined marker U+2026.
VEK_API const char16_t* VEKintp_UndefinedAttrW;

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

}  // namespace vek::intp
