// Message texts by catalogue and number, and filling their placeholders. The file layer takes
// every user text through here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vek::files {

/// The text of message `number` of the catalogue `catalogue` ("VekFile", "Shell": the message
/// files "Prod:\System\<catalogue>") in the client's language (ANSI code page). A message the
/// catalogue lacks gives a text that names it.
std::string catalogueText(std::string_view catalogue, uint32_t number);

/// `text` with every placeholder ("@Object") replaced by its value. Values are not searched for
/// placeholders again.
std::string bakeString(std::string_view text, const std::vector<std::pair<std::string, std::string>>& values);

}  // namespace vek::files
