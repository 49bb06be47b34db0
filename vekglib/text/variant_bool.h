// The automation conversion of a text to a boolean, as the variant wrapper does it.
#pragma once

#include <string_view>

namespace vek::files {

/// Converts `text` in the user's default locale: the words for true and false, or a number
/// (non-zero is true). False when the text converts to neither.
bool textToBool(std::u16string_view text, bool& value);

}  // namespace vek::files
