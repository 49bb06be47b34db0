// Assertions of the library. Until the message system routes them they are shown in a box whose
// default is Ignore, so that an unattended process goes on.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/assert.h"
#include "vekglib/message_box.h"
#include "vekglib/messages.h"

namespace vek::rt {

void internalAssert(std::string_view text, uint32_t attributes) {
  std::string copy(text);
  VEKmsgAssert(copy.c_str(), attributes);
}

std::string inputErrorText(std::string_view function, std::string_view fault) {
  return "Input error in '" + std::string(function) + "'. " + std::string(fault);
}

std::string internalErrorText(std::string_view where, std::string_view fault) {
  return "Internal error in '" + std::string(where) + "'. " + std::string(fault);
}

}  // namespace vek::rt

VEK_API void VEKmsgAssert(const char* text, uint32_t) {
  int answer = vek::showMessageBox(text ? text : "", "Internal Error",
                                   vek::kMbAbortRetryIgnore | vek::kMbIconHand | vek::kMbSystemModal |
                                       vek::kMbDefButton3);
  if (answer == vek::kIdAbort) std::abort();
}

VEK_API void VEKmsgAssertW(const char16_t* text, uint32_t attributes) {
  std::string narrow;
  for (const char16_t* p = text; p && *p; ++p) narrow.push_back(*p < 0x100 ? char(*p) : '?');
  VEKmsgAssert(narrow.c_str(), attributes);
}
