// Message texts in their first form: the English message files beside the library's sources
// (or in $VEK_MESSAGE_FOLDER), one profile per catalogue with its section "Message List".
#include <cstring>

#include "files/bootstrap_settings.h"
#include "files/message_text_seam.h"
#include "platform/system_info.h"

#ifndef VEK_FIRST_MESSAGE_FOLDER
#define VEK_FIRST_MESSAGE_FOLDER "."
#endif

namespace vek::files {

std::string catalogueText(std::string_view catalogue, uint32_t number) {
  std::string folder = platform::environmentVariable("VEK_MESSAGE_FOLDER");
  if (folder.empty()) folder = VEK_FIRST_MESSAGE_FOLDER;
  std::string value;
  const std::string key = std::to_string(number);
  if (readProfileValue(folder + "/" + std::string(catalogue) + ".Enu", "Message List", key.c_str(), value))
    return value;
  return "Message " + key + " of the catalogue '" + std::string(catalogue) + "' is missing.";
}

std::string bakeString(std::string_view text, const std::vector<std::pair<std::string, std::string>>& values) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    bool replaced = false;
    if (text[at] == '@') {
      for (const auto& [name, value] : values) {
        if (!name.empty() && text.substr(at, name.size()) == name) {
          out += value;
          at += name.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += text[at++];
  }
  return out;
}

}  // namespace vek::files
