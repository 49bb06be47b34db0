// The exports of the helper process: calls in the helper and its idle list.
#include "loops/processes/helper_process.h"
#include "vekglib/helper.h"

// Passes calls on to the helper functions and drops the unnamed numbers, which have no effect.
// Loading a library may be asked from any process, while the loop and idle-list calls work on
// variables of the calling process that are set only while it runs the helper's entry point.
VEK_API int32_t VEKlibLoadInHap32(const char* library, const char* procedure, int32_t argument, uint32_t, uint32_t,
                                  uint32_t) {
  return vek::loops::loadInHelper(library, procedure, argument);
}

VEK_API int32_t _VEKhap32EntryPoint(void) { return vek::loops::helperEntryPoint(); }

// Null in a process that is not running the helper's loop.
VEK_API IVEKMainLoopHelper* VEKlibGetHap32(void) { return vek::loops::helperLoop(); }

// Returns 0 outside the helper, where there is no list to add to.
VEK_API uintptr_t VEKhapAddISMPT(VEKISMDispatch dispatch, uintptr_t first, uintptr_t second, uint32_t, uint32_t,
                                 const char* name) {
  return vek::loops::helperAddISMPT(dispatch, first, second, name);
}

VEK_API uintptr_t VEKhapAddISMP(VEKISMRoutine routine, uintptr_t argument, uint32_t, uint32_t, const char* name) {
  return vek::loops::helperAddISMP(routine, argument, name);
}

VEK_API uintptr_t VEKhapAddISMT(VEKISMRoutine routine, uintptr_t argument, uint32_t, uint32_t, const char* name) {
  return vek::loops::helperAddISMT(routine, argument, name);
}

VEK_API uintptr_t VEKhapAddISM0(VEKISMRoutine0 routine, uint32_t, uint32_t, const char* name) {
  return vek::loops::helperAddISM0(routine, name);
}

// The result is VEK_TRUE even when there is no list, so it does not tell whether an entry was
// removed.
VEK_API int32_t VEKhapRemoveISM(uintptr_t position, uint32_t, uint32_t, uint32_t) {
  return vek::loops::helperRemoveISM(position);
}
