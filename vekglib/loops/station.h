// The station process table: the library's processes of this machine.
#pragma once

#include <cstdint>

namespace vek::loops {

constexpr int kStationEntries = 200;

/// Enters this process (start-up) and takes it out again (unload).
void RegisterStationProcess();
void UnregisterStationProcess();

/// Writes an entry as if process `pid` with `startTime` had registered; for tests of pid reuse.
void setStationEntry(int index, uint32_t pid, uint64_t startTime);

}  // namespace vek::loops
