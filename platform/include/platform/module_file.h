// Which file a piece of loaded code came from.
#pragma once

#include <string>

namespace vek::platform {

/// The path of the program or shared library that holds `address`; "" when none is known.
std::string moduleFileOf(const void* address);

}  // namespace vek::platform
