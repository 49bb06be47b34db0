// Which file a piece of loaded code came from.
#pragma once

#include "platform/export.h"

#include <string>

VEK_PLATFORM_API_BEGIN
namespace vek::platform {

/// The path of the program or shared library that holds `address`; "" when none is known.
std::string moduleFileOf(const void* address);

}  // namespace vek::platform
VEK_PLATFORM_API_END
