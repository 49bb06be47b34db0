// Names compared without case by the locale's rules, as the shared string maps key them. The text
// layer defines these (text/locale.cpp, declared for callers there in vekglib/locale.h); the core
// runtime reaches them only through this header.
#pragma once

#include <cstdint>

namespace vek::locale {

/// Equal ignoring case, under the user's collation.
bool equal(const char* a, const char* b);
/// Equal for texts that `equal` finds equal.
uint32_t hash(const char* text);

}  // namespace vek::locale
