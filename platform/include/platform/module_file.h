// Which file a piece of loaded code came from.
#pragma once

#include "platform/export.h"

#include <string>

namespace vek {
namespace VEK_PLATFORM_API platform {

/// The path of the program or shared library that holds `address`; "" when none is known.
std::string moduleFileOf(const void* address);

}  // namespace platform
}  // namespace vek
