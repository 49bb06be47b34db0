// Putting messages and assertions, in their first form: a message that routes goes to standard
// error, any other is shown in a box through the installed provider. Assertions are shown in a
// box whose default is Ignore, so that an unattended process goes on.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/assert.h"
#include "vekglib/codepages.h"
#include "vekglib/message_box.h"
#include "vekglib/messages.h"

namespace vek::rt {

// A string_view need not end in a zero, which the C export relies on; the copy supplies it.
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

namespace {

// Takes the low four bits of a message's attributes; categories other than 2 and 3 get the
// exclamation mark.
uint32_t categoryIcon(uint32_t category) {
  switch (category) {
    case 3: return vek::kMbIconHand;
    case 2: return vek::kMbIconInformation;
    default: return vek::kMbIconExclamation;
  }
}

}  // namespace

VEK_API int32_t VEKmsgPutWithPrompt(const char* text, uint32_t attributes, const char* prompt, uint32_t promptAttributes) {
  // With the top bit set nothing is put, and the answer is 0.
  if (attributes & 0x80000000u) return 0;
  std::string full = text ? text : "";
  if (prompt && *prompt) full += std::string("\r\n\r\n") + prompt;
  // 0x20000000 overrides both routing bits: 0x40000000 alone routes, 0x60000000 shows a box.
  const bool routes = (attributes & (0x40000000u | 0x02000000u)) && !(attributes & 0x20000000u);
  if (routes) {
    std::fprintf(stderr, "%s\n", vek::cp::ansiToUtf8(full).c_str());
    // Nobody was asked, so the default button is returned raised by 16, which keeps it apart from
    // a pressed one. Prompt attributes 0x104 choose set 4, button 1, and give kIdNo + 16.
    return vek::defaultAnswer(promptAttributes) + 16;
  }
  const uint32_t set = promptAttributes & 0xF;
  // Sets 3 and 4 are the ones with Yes and No, so they ask a question; for others the message's
  // category picks the icon.
  const uint32_t icon = (set == 3 || set == 4) ? vek::kMbIconQuestion : categoryIcon(attributes & 0xF);
  const uint32_t type = ((attributes & 0x1000u) ? vek::kMbSystemModal : vek::kMbTaskModal) | icon | promptAttributes;
  return vek::showMessageBox(full, "Unregistered message client", type);
}

// 0x2000 leaves the button set and the default button at 0: a single OK.
VEK_API int32_t VEKmsgPut(const char* text, uint32_t attributes) {
  return VEKmsgPutWithPrompt(text, attributes, "", 0x2000);
}

VEK_API int32_t VEKmsgPutW(const char16_t* text, uint32_t attributes) {
  return VEKmsgPut(vek::cp::wideToAnsi(text ? text : u"").c_str(), attributes);
}

// The attributes are ignored. Abort ends the process; after Retry or Ignore the caller simply goes
// on.
VEK_API void VEKmsgAssert(const char* text, uint32_t) {
  int answer = vek::showMessageBox(text ? text : "", "Internal Error",
                                   vek::kMbAbortRetryIgnore | vek::kMbIconHand | vek::kMbSystemModal |
                                       vek::kMbDefButton3);
  if (answer == vek::kIdAbort) std::abort();
}

VEK_API void VEKmsgAssertW(const char16_t* text, uint32_t attributes) {
  VEKmsgAssert(vek::cp::wideToAnsi(text ? text : u"").c_str(), attributes);
}
