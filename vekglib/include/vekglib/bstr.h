// BSTR: the length-prefixed UTF-16 text that automation callers pass. The 32-bit byte count
// stands in the four bytes before the first character; the text is terminated too, but may
// hold null characters.
#pragma once

#include <cstdint>
#include <string_view>

#include "vekglib/export.h"

typedef char16_t* BSTR;

namespace vek {

/// Characters of a BSTR; 0 for a null one.
VEK_CXX_API uint32_t bstrLength(const char16_t* text);
/// The characters of a BSTR, null characters included.
inline std::u16string_view bstrView(const char16_t* text) {
  return text ? std::u16string_view(text, bstrLength(text)) : std::u16string_view();
}
/// A new BSTR holding `text`; free it with bstrFree.
/// Exported: a component and its host allocate and free with the same allocator.
VEK_CXX_API BSTR bstrAlloc(std::u16string_view text);
VEK_CXX_API void bstrFree(BSTR text);

}  // namespace vek
