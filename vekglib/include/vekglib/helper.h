// The station process table (the library's processes of this machine) and the helper process
// VEKhap32, which hosts libraries that must live in one process of the machine.
#pragma once

#include <cstdint>

#include "vekglib/export.h"
#include "vekglib/loops.h"

// ---- station process table ----

/// The number of library processes entered in the table.
VEK_API int32_t VEKlibGetNoOfVekProcessesInStation(void);
/// Ends every other library process of the machine (only one whose pid and start time still
/// match its entry), then starts `program` when given, and ends this process unless `keepAlive`.
VEK_API void TerminateStationProcesses(int32_t keepAlive, const char* program, const char* parameters,
                                       const char* startFolder, uint32_t startOptions);
VEK_API void TerminateStationProcessesW(int32_t keepAlive, const char16_t* program, const char16_t* parameters,
                                        const char16_t* startFolder, uint32_t startOptions);
VEK_API void TerminateStationProcessesWtoA(int32_t keepAlive, const char16_t* program, const char16_t* parameters,
                                           const char16_t* startFolder, uint32_t startOptions);

// ---- helper process ----

/// A procedure the helper calls: (module handle of its library, argument) → its result.
typedef int32_t (*VEKHapProcedure)(void* module, int32_t argument);

/// Has the helper process load `library` and call `procedure`(module, argument) in its main
/// thread; the procedure's result, 0 on failure. Starts the helper when none runs.
VEK_API int32_t VEKlibLoadInHap32(const char* library, const char* procedure, int32_t argument, uint32_t reserved1,
                                  uint32_t reserved2, uint32_t reserved3);
/// The body of the helper program.
VEK_API int32_t _VEKhap32EntryPoint(void);
/// The helper's main loop in the helper process, null elsewhere.
VEK_API IVEKMainLoopHelper* VEKlibGetHap32(void);
/// As VEKlibAddISMPT ... VEKlibRemoveISM, on the idle list of the helper's main thread.
VEK_API uintptr_t VEKhapAddISMPT(VEKISMDispatch dispatch, uintptr_t first, uintptr_t second, uint32_t reserved1,
                                 uint32_t reserved2, const char* name);
VEK_API uintptr_t VEKhapAddISMP(VEKISMRoutine routine, uintptr_t argument, uint32_t reserved1, uint32_t reserved2,
                                const char* name);
VEK_API uintptr_t VEKhapAddISMT(VEKISMRoutine routine, uintptr_t argument, uint32_t reserved1, uint32_t reserved2,
                                const char* name);
VEK_API uintptr_t VEKhapAddISM0(VEKISMRoutine0 routine, uint32_t reserved1, uint32_t reserved2, const char* name);
VEK_API int32_t VEKhapRemoveISM(uintptr_t position, uint32_t reserved1, uint32_t reserved2, uint32_t reserved3);
