// The exports of the system-capabilities record.
#include "runtime/system_caps.h"
#include "vekglib/system.h"

// Publishes three runtime queries under exported names, each passing straight through to its
// vek::rt function without added logic.
VEK_API SystemCapabilities* DetectSystemCapabilities(void) { return vek::rt::detectSystemCapabilities(); }

VEK_API uint32_t GetSystemFlags(void) { return vek::rt::systemFlags(); }

VEK_API int32_t IsWindowsMe(void) { return vek::rt::isWindowsMe(); }
