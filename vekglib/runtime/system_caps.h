// The system-capabilities record and the kernel-object prefix for the library's own C++ code. The
// C exports over them are in vekglib/system.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vekglib/system.h"

namespace vek {

/// "Service_VEKlib" in a service process, otherwise "Local\VEKlib".
std::string kernelObjectPrefix();
/// The prefix followed by an object's own name, e.g. "Local\VEKlibSharedArea".
std::string kernelObjectName(std::string_view name);

}  // namespace vek

namespace vek::rt {

/// Fills the process's record afresh and returns it.
SystemCapabilities* detectSystemCapabilities();
/// The record's flags (kSys...), detected first when the record is still empty.
uint32_t systemFlags();
/// VEK_TRUE for the old 9x family from version 4.90 on, which this system never reports.
int32_t isWindowsMe();

}  // namespace vek::rt
