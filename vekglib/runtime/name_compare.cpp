// The comparison of shared names, installed by the text layer.
#include "runtime/name_compare.h"

namespace vek::rt {
namespace {

// Constant-initialised, so a name compared during start-up finds null pointers and takes the ASCII
// path.
constinit NameCompare g_compare{};

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

}  // namespace

void installNameCompare(const NameCompare& compare) { g_compare = compare; }

bool namesEqual(const char* a, const char* b) {
  if (g_compare.equal) return g_compare.equal(a, b);
  for (; *a && lowerAscii(*a) == lowerAscii(*b); ++a, ++b) {
  }
  // Equal only if both ended together: "ab" against "abc" compares 0 with 'c'.
  return lowerAscii(*a) == lowerAscii(*b);
}

// Without an installed hash, "Ab" and "AB" both give 97 * 31 + 98 = 3105.
uint32_t nameHash(const char* text) {
  if (g_compare.hash) return g_compare.hash(text);
  uint32_t h = 0;
  for (; *text; ++text) h = h * 31 + uint8_t(lowerAscii(*text));
  return h;
}

}  // namespace vek::rt
