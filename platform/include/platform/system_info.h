// What the machine and the process are: processor, operating system, session.
#pragma once

#include "platform/export.h"

#include <cstddef>
#include <cstdint>
#include <string>

VEK_PLATFORM_API_BEGIN
namespace vek::platform {

struct ProcessorInfo {
  uint32_t type = 0;               ///< 8664 on x86-64, 586 on 32-bit x86, 0 elsewhere
  uint32_t count = 0;              ///< processors online
  uint32_t architecture = 0xFFFF;  ///< 0 x86, 9 x86-64, 12 ARM64, 0xFFFF unknown
  bool hasCpuid = false;
  uint32_t cpuidEdx = 0;  ///< leaf 1
  uint32_t cpuidEcx = 0;  ///< leaf 1
  bool osSupportsSse = false;
};
ProcessorInfo queryProcessor();

/// Whether the process runs as a service: `VEK_SERVICE` = 1 or 0 decides; otherwise a process
/// that systemd started as a system service (INVOCATION_ID set, no login session) is one.
bool runsAsService();

/// The value of an environment variable, "" when unset.
std::string environmentVariable(const char* name);

/// Whether the process is attached to an interactive remote session (ssh).
bool inRemoteSession();

/// Whether windows can be shown: a display (DISPLAY or WAYLAND_DISPLAY) or a platform named in
/// QT_QPA_PLATFORM (offscreen, say) is given.
bool windowsCanBeShown();

/// The machine's name as other machines of a Windows network would know it: the host name's
/// first label, upper-cased, at most 15 characters; "" when the system gives none.
std::string computerName();

/// The operating system's own name and release ("Linux", "6.1.0-18-amd64"); "" where it gives none.
struct SystemRelease {
  std::string name;
  std::string release;
};
SystemRelease systemRelease();

/// Milliseconds on a clock that only goes forward (wraps after 49 days like the system's tick
/// count).
uint32_t tickCountMs();

/// Fills `buffer` with `count` bytes from the kernel's random source; false when it gives fewer.
bool randomBytes(void* buffer, size_t count);

}  // namespace vek::platform
VEK_PLATFORM_API_END
