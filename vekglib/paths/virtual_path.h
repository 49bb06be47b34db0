// Translating virtual drives ("Prod:\System\x") to real paths for the file operations that
// translate by themselves.
#pragma once

#include <string>
#include <string_view>

namespace vek::paths {

/// The path with its virtual drive replaced through the process domain; a path without one
/// stays as it is, and relative names stay relative.
std::string translateVirtualPath(std::string_view path);

}  // namespace vek::paths
