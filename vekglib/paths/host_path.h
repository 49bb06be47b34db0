// Host paths for the library's own C++ code: the wide form of the drive map and its reverse. The
// narrow form, which the system's libraries share, is in vekglib/host_path.h.
#pragma once

#include <string>
#include <string_view>

#include "vekglib/host_path.h"

namespace vek::paths {

/// The same for a UTF-16 path; it needs no code page, so it serves while the library starts.
std::string toHostPathW(std::u16string_view libraryPath);

/// The reverse of the drive map for paths shown to or stored by the library: a host path stays a
/// POSIX path (which the library takes as rooted), converted from UTF-8 to the ANSI code page.
std::string fromHostPath(std::string_view hostPath);

}  // namespace vek::paths
