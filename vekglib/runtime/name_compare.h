// Names compared without case by the locale's rules, as the shared string maps key them. The text
// layer, above the core runtime, installs its comparison when the library starts.
#pragma once

#include <cstdint>

namespace vek::rt {

/// Equal ignoring case, under the user's collation (before the text layer installs it: ASCII
/// case).
bool namesEqual(const char* a, const char* b);
/// Equal for names that `namesEqual` finds equal.
uint32_t nameHash(const char* text);

struct NameCompare {
  bool (*equal)(const char* a, const char* b) = nullptr;
  uint32_t (*hash)(const char* text) = nullptr;
};
void installNameCompare(const NameCompare& compare);

}  // namespace vek::rt
