// The console's message boxes print their texts in UTF-8; the code pages, which lie above the
// core runtime, install the conversion when the library starts (until then the texts go out as
// they are).
#pragma once

#include <string>
#include <string_view>

namespace vek::rt {

void installMessageBoxText(std::string (*ansiToUtf8)(std::string_view text));

}  // namespace vek::rt
