// Text conversion between encodings the C library knows by name.
#pragma once

#include "platform/export.h"

#include <string>
#include <string_view>

VEK_PLATFORM_API_BEGIN
namespace vek::platform {

/// Converts `input` from encoding `from` to `to` (iconv names, e.g. "CP932", "UTF-16LE").
/// False when the converter is missing or the input holds a sequence it cannot convert.
bool convertEncoding(const char* from, const char* to, std::string_view input, std::string& output);

}  // namespace vek::platform
VEK_PLATFORM_API_END
