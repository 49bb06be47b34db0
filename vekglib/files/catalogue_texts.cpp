// The file layer's catalogues are message files of the product's System folder.
#include "files/catalogue_texts.h"

#include "runtime/client_messages.h"

namespace vek::files {

std::string catalogueText(std::string_view catalogue, uint32_t number) {
  return rt::clientMessageA("Prod:\\System\\" + std::string(catalogue), number, 0, nullptr);
}

std::string bakeString(std::string_view text, const std::vector<std::pair<std::string, std::string>>& values) {
  return rt::bakeMessageText(text, values);
}

}  // namespace vek::files
