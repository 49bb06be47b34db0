// The machine's own log of system events, for what a library reports before its own message
// system runs.
#pragma once

#include "platform/export.h"

#include <string>

VEK_PLATFORM_API_BEGIN
namespace vek::platform {

/// Writes an error event with `text` under `source` to the system log.
void writeSystemErrorEvent(const std::string& source, const std::string& text);

}  // namespace vek::platform
VEK_PLATFORM_API_END
