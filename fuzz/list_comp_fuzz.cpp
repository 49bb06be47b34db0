// Fuzzing the list and compound-name splitters: any bytes as a value list (comma, line break or
// another separator, blanks kept or not, 8-bit or UTF-16) or as a compound name. Each call must
// move the cursor on or end the loop, and every component must lie inside the text.
#include "quiet_reporting.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "vekglib/intp_vekl.h"

namespace {

template <class T>
void within(const std::basic_string<T>& text, const T* p) {
  if (p && (p < text.data() || p > text.data() + text.size())) std::abort();
}

template <class T, class Next>
void splitList(std::basic_string<T> text, Next next) {
  T* cursor = text.data();
  const T* end = text.data() + text.size();
  for (size_t calls = 0; cursor < end && *cursor; ++calls) {
    if (calls > text.size() + 1) std::abort();  // no progress
    T* before = cursor;
    T* component = nullptr;
    next(&cursor, &component);
    within(text, component);
    within(text, cursor);
    if (cursor <= before) std::abort();
  }
}

template <class T, class Next>
void splitName(std::basic_string<T> text, Next next) {
  T* cursor = text.data();
  const T* end = text.data() + text.size();
  for (size_t calls = 0; cursor < end && *cursor; ++calls) {
    if (calls > text.size() + 1) std::abort();
    T* before = cursor;
    T *component = nullptr, *arguments = nullptr;
    if (!next(&cursor, &component, &arguments)) break;  // an unmatched bracket ends the loop
    within(text, component);
    within(text, arguments);
    within(text, cursor);
    if (cursor <= before) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietBoxes::install();
  if (size < 2) return 0;
  const uint8_t choice = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  const uint32_t flags = 0x80000000u | ((choice & 8) ? VEKINTP_LIST_KEEP_BLANKS : 0u);
  std::u16string wide;
  for (unsigned char c : text) wide.push_back(char16_t(c));
  switch (choice & 7) {
    case 0: splitList(text, [&](char** c, char** o) { VEKintpGetNextCommaListComp(c, o, flags); }); break;
    case 1: splitList(text, [&](char** c, char** o) { VEKintpGetNextLBreakListComp(c, o, flags); }); break;
    case 2: splitList(text, [&](char** c, char** o) { VEKintpGetNextListComp(c, o, flags | data[1]); }); break;
    case 3: splitList(wide, [&](char16_t** c, char16_t** o) { VEKintpGetNextCommaListCompW(c, o, flags); }); break;
    case 4: splitList(wide, [&](char16_t** c, char16_t** o) { VEKintpGetNextLBreakListCompW(c, o, flags); }); break;
    case 5:
      splitName(text, [&](char** c, char** o, char** a) { return VEKintpGetNextCompoundVarComp(c, o, a, flags); });
      break;
    default:
      splitName(wide, [&](char16_t** c, char16_t** o, char16_t** a) {
        return VEKintpGetNextCompoundVarCompW(c, o, a, flags);
      });
      break;
  }
  return 0;
}
