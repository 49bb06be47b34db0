// The exports of start-up screens: creating them from a picture file or an embedded picture,
// their message lines, and removing them.
#include <string>

#include "vekglib/codepages.h"
#include "vekglib/messages.h"
#include "vekglib/qt/startup_screen.h"

using vek::qt::CStartupScreen;

// The parent must have been turned into void* from a QWidget*, because the cast back does not
// adjust the address. A null path gives error 1 and no screen.
VEK_API void* VEKlibScreenFromFile(const char* path, void* parent, uint32_t flags, int32_t* error, const char* title) {
  if (!path) {
    VEKmsgAssert("VEKlibScreenFromFile: sFile is NULL!", 0);
    if (error) *error = 1;
    return nullptr;
  }
  return vek::qt::screenFromFile(path, static_cast<QWidget*>(parent), flags, error, title);
}

VEK_API void* VEKlibScreenFromFileW(const char16_t* path, void* parent, uint32_t flags, int32_t* error,
                                    const char16_t* title) {
  // Passing the null on lets the narrow version raise the assertion and set the error, so both
  // report alike.
  if (!path) return VEKlibScreenFromFile(nullptr, parent, flags, error, nullptr);
  // Kept in a local so its characters last through the call. Null is passed on as null, not as an
  // empty string, because only null makes the path the title.
  const std::string narrowTitle = title ? vek::cp::wideToAnsi(title) : std::string();
  return VEKlibScreenFromFile(vek::cp::wideToAnsi(path).c_str(), parent, flags, error,
                              title ? narrowTitle.c_str() : nullptr);
}

VEK_API void* VEKlibScreenFromEmbeddedPict(vek::CEmbeddedPicture* picture, void* parent, uint32_t flags, int32_t* error,
                                           const char* title) {
  return vek::qt::screenFromPicture(picture, static_cast<QWidget*>(parent), flags, error, title);
}

// The screen argument must be a pointer returned by one of the creating functions, and not yet
// removed; the cast cannot check this.
VEK_API void VEKlibSetScreenMsgW(void* screen, const char16_t* text) {
  if (!screen) return VEKmsgAssert("VEKlibSetScreenMsg: cookie is NULL", 0);
  if (!text) return VEKmsgAssert("VEKlibSetScreenMsg: msg is NULL", 0);
  static_cast<CStartupScreen*>(screen)->setMessage(text);
}

VEK_API void VEKlibSetScreenMsgA(void* screen, const char* text) {
  if (!screen) return VEKmsgAssert("VEKlibSetScreenMsg: cookie is NULL", 0);
  if (!text) return VEKmsgAssert("VEKlibSetScreenMsg: msg is NULL", 0);
  static_cast<CStartupScreen*>(screen)->setMessage(vek::cp::ansiToWide(text));
}

VEK_API void VEKlibForceScreenUpdate(void* screen) {
  if (!screen) return VEKmsgAssert("VEKlibSetScreenMsg: cookie is NULL", 0);
  static_cast<CStartupScreen*>(screen)->forceUpdate();
}

// Gives -1 once the user has closed the screen and 0 before that. A null screen gives 1, so a loop
// waiting for a nonzero result ends there too.
VEK_API int32_t VEKlibIsScreenClosed(void* screen) {
  if (!screen) {
    VEKmsgAssert("VEKlibIsScreenClosed: cookie is NULL", 0);
    return 1;
  }
  return static_cast<CStartupScreen*>(screen)->closed() ? -1 : 0;
}

// Null is accepted silently here. The close request has to precede the delete, since it uses the
// screen's window, and is left out if the user closed the screen. Afterwards the pointer is
// invalid.
VEK_API void VEKlibRemoveScreen(void* screen) {
  if (!screen) return;
  auto* s = static_cast<CStartupScreen*>(screen);
  if (!s->closed()) s->requestClose();
  delete s;
}
