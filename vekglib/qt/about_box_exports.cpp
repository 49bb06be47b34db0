// The exports of the about box, wide and in a code page.
#include <string>

#include "vekglib/codepages.h"
#include "vekglib/qt/about_box.h"

// Passes C-style arguments on to aboutBox(); the narrow variant converts its texts and then goes
// through the wide one. A null caption or text stays null on the whole way instead of turning into
// an empty string.
VEK_API int32_t VEKlibAboutBoxW(const char16_t* caption, const char16_t* text, void* pictureOrIcon, void* parent,
                                uint32_t flags, int32_t* out) {
  return vek::qt::aboutBox(caption ? QString::fromStdU16String(caption) : QString(),
                           text ? QString::fromStdU16String(text) : QString(), pictureOrIcon,
                           static_cast<QWidget*>(parent), flags, out);
}

VEK_API int32_t VEKlibAboutBox(const char* caption, const char* text, void* pictureOrIcon, void* parent, uint32_t flags,
                               int32_t* out) {
  const unsigned page = (flags & vek::qt::kAboutAnsi) ? vek::cp::ansiCodePage() : 1252;
  const std::u16string wideCaption = caption ? vek::cp::ansiToWide(caption) : std::u16string();
  const std::u16string wideText = text ? vek::cp::toWide(text, page) : std::u16string();
  // The wide strings live until this call returns. kAboutAnsi is cleared because the text is no
  // longer in a code page.
  return VEKlibAboutBoxW(caption ? wideCaption.c_str() : nullptr, text ? wideText.c_str() : nullptr, pictureOrIcon,
                         parent, flags & ~uint32_t(vek::qt::kAboutAnsi), out);
}
