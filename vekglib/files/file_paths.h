// The file layer's own path steps: full paths of the files it opens and the host path of an open
// ("NUL" is the null device). The text rules of paths are those of vekglib/paths.h.
#pragma once

#include <string>
#include <string_view>

namespace vek::files {

/// A rooted path as it is, a relative one joined to the current folder.
std::string fullPathOf(std::string_view path);
/// The host path for a file open: "NUL" is the null device, any other path goes through the
/// OS-boundary path step.
std::string hostPathOf(std::string_view path);
/// Whether the path names the null device "NUL".
bool isNullDevice(std::string_view path);

}  // namespace vek::files
