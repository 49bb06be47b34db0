// The default printer of the print system.
#pragma once

#include "platform/export.h"

#include <string>

VEK_PLATFORM_API_BEGIN
namespace vek::platform {

struct PrinterInfo {
  std::string name;    ///< UTF-8
  std::string driver;  ///< the printer's make and model
  std::string port;    ///< the device it prints to
};

/// The print system's default printer; false (and `out` empty) when it has none or cannot be
/// asked.
bool defaultPrinter(PrinterInfo& out);

}  // namespace vek::platform
VEK_PLATFORM_API_END
