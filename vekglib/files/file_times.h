// File times as TSA values for the library's own C++ code. The C exports over them are in
// vekglib/tsa.h.
#pragma once

#include <cstdint>
#include <string_view>

namespace vek::files {

/// The modification time of the file at the library path `path` as a TSA (local standard time);
/// false when its status cannot be read.
bool getFileTime(std::string_view path, uint32_t& tsa);
/// Sets the modification time to `tsa` (below 0x80000000); false when the file's status cannot
/// be read or set.
bool setFileTime(std::string_view path, uint32_t tsa);

}  // namespace vek::files
