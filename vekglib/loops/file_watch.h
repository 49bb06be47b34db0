// What the file-watch tests reach of its insides.
#pragma once

#include <cstdint>
#include <string>

namespace vek::loops {

/// A routine that hears every report of the file watch (null: none); returns the one it replaces.
using WatchReportHook = void (*)(const std::string& text, uint32_t attributes);
WatchReportHook setWatchReportHookForTesting(WatchReportHook hook);

/// How many times a declaration looked a file up in the table of watched files.
uint64_t watchedFileLookups();

/// How many clients the machine's table holds.
int32_t watchClientCount();

/// Sets the kick id of a watch's file, for tests of its wrap.
void setKickIdForTesting(uint32_t watch, uint32_t kickId);

}  // namespace vek::loops
