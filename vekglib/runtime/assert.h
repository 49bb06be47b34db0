// Reporting internal misuse and broken invariants from inside the library.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vek::rt {

/// Reports through VEKmsgAssert; `attributes` is 0, or 3 for a critical condition.
void internalAssert(std::string_view text, uint32_t attributes = 0);

/// "Input error in '<function>'. <fault>"
std::string inputErrorText(std::string_view function, std::string_view fault);
/// "Internal error in '<where>'. <fault>"
std::string internalErrorText(std::string_view where, std::string_view fault);

}  // namespace vek::rt
