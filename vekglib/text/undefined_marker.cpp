// The undefined marker: choosing it for the machine, recognising it, converting across widths.
#include "text/undefined_marker.h"

#include <cstring>

#include "runtime/startup_steps.h"
#include "vekglib/codepages.h"
#include "vekglib/locale.h"
#include "vekglib/undefined_marker.h"

namespace {

// Holds the text that stands for undefined in both widths: a narrow form picked from the ANSI code
// page at start-up and a fixed wide one. toWide and toNarrow test for the marker before they
// convert, so marker maps to marker whatever the code page. chooseUndefinedMarker has to run
// before the narrow side is used, as the buffer is empty until then.
char g_narrowMarker[3] = {};
constexpr char16_t kWideMarker[] = u"\u2026";

}  // namespace

// Points at the buffer itself, so it stays valid when the marker is chosen again.
const char* VEKintp_UndefinedAttr = g_narrowMarker;
const char16_t* VEKintp_UndefinedAttrW = kWideMarker;

namespace vek::intp {

void chooseUndefinedMarker() {
  // The thread's code page is the ANSI code page here.
  if (isDoubleByteSystem()) {
    std::memcpy(g_narrowMarker, "``", 3);
  } else {
    g_narrowMarker[0] = '\x85';
    g_narrowMarker[1] = '\0';
  }
}

const char* undefinedAttr() { return g_narrowMarker; }
const char16_t* undefinedAttrW() { return kWideMarker; }

// Also true for code pages with more than two bytes to a character.
bool isDoubleByteSystem() { return cp::maxCharSize(cp::ansiCodePage()) > 1; }

bool isUndefined(const char* text) { return !text || locale::equal(text, g_narrowMarker); }

bool isUndefined(std::string_view text) {
  // Comparing sizes first keeps a text with an embedded zero from matching on its beginning alone.
  if (text.size() != std::strlen(g_narrowMarker)) return false;
  return locale::equal(std::string(text).c_str(), g_narrowMarker);
}

bool isUndefinedW(std::u16string_view text) { return text.size() == 1 && (text[0] == 0x2026 || text[0] == 0x0085); }

bool isUndefinedW(const char16_t* text) { return !text || isUndefinedW(std::u16string_view(text)); }

unsigned resolveCodePage(unsigned codePage) {
  switch (codePage) {
    case 0:
    case 3: return cp::ansiCodePage();
    case 1: return cp::oemCodePage();
    default: return codePage;
  }
}

std::u16string toWide(std::string_view text, unsigned codePage) {
  if (isUndefined(text)) return kWideMarker;
  return cp::toWide(text, resolveCodePage(codePage));
}

std::string toNarrow(std::u16string_view text, unsigned codePage) {
  if (isUndefinedW(text)) return g_narrowMarker;
  return cp::toNarrow(text, resolveCodePage(codePage));
}

}  // namespace vek::intp

namespace vek::startup {

void undefinedAttributeText() { intp::chooseUndefinedMarker(); }

}  // namespace vek::startup
