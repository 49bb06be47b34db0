// The station process table: the library's processes of this machine, and the functions behind
// its exports.
#pragma once

#include <cstdint>

#include "vekglib/helper.h"

namespace vek::loops {

constexpr int kStationEntries = 200;

/// Enters this process (start-up) and takes it out again (unload).
void RegisterStationProcess();
void UnregisterStationProcess();

/// Writes an entry as if process `pid` with `startTime` had registered; for tests of pid reuse.
void setStationEntry(int index, uint32_t pid, uint64_t startTime);

/// Behind the exports of the same names in vekglib/helper.h (TerminateStationProcesses: terminateStationProcesses),
// documented there.
int32_t getNoOfVekProcessesInStation();
void terminateStationProcesses(int32_t keepAlive, const char* program, const char* parameters, const char* startFolder,
                               uint32_t startOptions);
void terminateStationProcessesW(int32_t keepAlive, const char16_t* program, const char16_t* parameters,
                                const char16_t* startFolder, uint32_t startOptions);
void terminateStationProcessesWtoA(int32_t keepAlive, const char16_t* program, const char16_t* parameters,
                                   const char16_t* startFolder, uint32_t startOptions);

}  // namespace vek::loops
