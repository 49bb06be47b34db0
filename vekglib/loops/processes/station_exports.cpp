// The exports of the station process table.
#include "loops/processes/station.h"
#include "vekglib/helper.h"

// Gives the station functions their exported names and passes arguments through unchanged. The
// wide call takes the longest way: its implementation calls the WtoA export, whose implementation
// narrows the texts and calls the narrow export, so both wide forms end in the same code as the
// narrow one.
VEK_API int32_t VEKlibGetNoOfVekProcessesInStation(void) { return vek::loops::getNoOfVekProcessesInStation(); }

VEK_API void TerminateStationProcesses(int32_t keepAlive, const char* program, const char* parameters,
                                       const char* startFolder, uint32_t startOptions) {
  vek::loops::terminateStationProcesses(keepAlive, program, parameters, startFolder, startOptions);
}

VEK_API void TerminateStationProcessesW(int32_t keepAlive, const char16_t* program, const char16_t* parameters,
                                        const char16_t* startFolder, uint32_t startOptions) {
  vek::loops::terminateStationProcessesW(keepAlive, program, parameters, startFolder, startOptions);
}

VEK_API void TerminateStationProcessesWtoA(int32_t keepAlive, const char16_t* program, const char16_t* parameters,
                                           const char16_t* startFolder, uint32_t startOptions) {
  vek::loops::terminateStationProcessesWtoA(keepAlive, program, parameters, startFolder, startOptions);
}
