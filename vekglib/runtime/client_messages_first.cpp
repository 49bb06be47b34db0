// Message texts in their first form: no message file is read yet, so every text is missing.
#include "runtime/client_messages.h"

#include "vekglib/codepages.h"

namespace vek::rt {

std::u16string clientMessageW(std::u16string_view basePath, uint32_t code, uint32_t, int32_t* resultKind) {
  if (resultKind) *resultKind = 1;
  return u"The message with the code " + cp::utf8ToUtf16(std::to_string(code)) + u" does not exist in the file " +
         std::u16string(basePath) + u".ENU";
}

std::string clientMessageA(std::string_view basePath, uint32_t code, uint32_t flags, int32_t* resultKind) {
  return cp::wideToAnsi(clientMessageW(cp::ansiToWide(basePath), code, flags, resultKind));
}

}  // namespace vek::rt
