// File times as TSA values behind VEKGetFileTime and VEKSetFileTime.
#pragma once

#include <cstdint>

namespace vek::files {

/// The modification time of the file `path` (library form) in local standard time; false when
/// the file has no status.
bool getFileTime(const char* path, uint32_t& t);
/// Sets it; a time from 0x80000000 on is refused with a message.
bool setFileTime(const char* path, uint32_t t);

}  // namespace vek::files
