// What the network-call front needs of the helper process, and the functions behind the helper's
// exports.
#pragma once

#include <cstdint>

#include "vekglib/helper.h"

namespace vek::loops {

/// Loads `library` in this process and calls `procedure`(module, argument); 0 when either is
/// missing (the library is then not kept).
int32_t callInThisProcess(const char* library, const char* procedure, int32_t argument);
/// Serves the helper's request list (in the helper's main thread).
void processRequests();
/// The requests that wait in the helper's request list, not yet taken by the helper.
uint32_t queuedHelperRequests();
/// Starts the helper program; false with the message reported when it cannot be started.
bool startHelper();

/// Behind the exports of vekglib/helper.h (VEKlibLoadInHap32: loadInHelper, VEKhapAddISMP: helperAddISMP), documented
// there.
int32_t loadInHelper(const char* library, const char* procedure, int32_t argument);
int32_t helperEntryPoint();
IVEKMainLoopHelper* helperLoop();
uintptr_t helperAddISMPT(VEKISMDispatch dispatch, uintptr_t first, uintptr_t second, const char* name);
uintptr_t helperAddISMP(VEKISMRoutine routine, uintptr_t argument, const char* name);
uintptr_t helperAddISMT(VEKISMRoutine routine, uintptr_t argument, const char* name);
uintptr_t helperAddISM0(VEKISMRoutine0 routine, const char* name);
int32_t helperRemoveISM(uintptr_t position);

}  // namespace vek::loops
