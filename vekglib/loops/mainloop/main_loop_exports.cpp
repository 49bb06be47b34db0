// The exports of the main loops and the idle lists.
#include "loops/mainloop/main_loop.h"
#include "vekglib/loops.h"

// Gives C callers flat entry points to the main loop, the message pump and the idle lists; the
// work itself is done in the vek::loops functions they forward to. Arguments and results pass
// through unchanged, except that the unnamed uint32_t parameters of the ISM calls are dropped. The
// value an add call returns is the position to hand back for removal. The idle lists and loops
// belong to threads, so what a call acts on depends on the thread that makes it.
VEK_API int32_t VEKlibCreateAndPerformMainLoop(VEKMainLoopInit init) {
  return vek::loops::createAndPerformMainLoop(init);
}

VEK_API IVEKMainLoopHelper* VEKlibGetMainLoopInterface(void) { return vek::loops::getMainLoopInterface(); }

VEK_API void VEKlibSetMainLoopInterface(IVEKMainLoopHelper* loop) { vek::loops::setMainLoopInterface(loop); }

VEK_API void VEKlibQuitMainLoop(void) { vek::loops::quitMainLoop(); }

VEK_API void VEKlibDoMsgQueue(void) { vek::loops::doMsgQueue(); }

VEK_API void VEKlibIdleMsgQueue(void) { vek::loops::idleMsgQueue(); }

VEK_API void VEKlibWaitDoMsgQueue(void) { vek::loops::waitDoMsgQueue(); }

VEK_API vek::platform::WaitBackend* VEKlibSetThreadWaitBackend(vek::platform::WaitBackend* backend) {
  return vek::loops::setThreadWaitBackend(backend);
}

VEK_API int32_t VEKlibMaxDoMsgQueue(int32_t budget) { return vek::loops::maxDoMsgQueue(budget); }

// The two unnamed integers are accepted to keep the signature and have no effect; only the
// dispatch routine, its two arguments and the name reach the list.
VEK_API uintptr_t VEKlibAddISMPT(VEKISMDispatch dispatch, uintptr_t first, uintptr_t second, uint32_t, uint32_t,
                                 const char* name) {
  return vek::loops::addISMPT(dispatch, first, second, name);
}

VEK_API uintptr_t VEKlibAddISMP(VEKISMRoutine routine, uintptr_t argument, uint32_t, uint32_t, const char* name) {
  return vek::loops::addISMP(routine, argument, name);
}

VEK_API uintptr_t VEKlibAddISMT(VEKISMRoutine routine, uintptr_t argument, uint32_t, uint32_t, const char* name) {
  return vek::loops::addISMT(routine, argument, name);
}

VEK_API uintptr_t VEKlibAddISM0(VEKISMRoutine0 routine, uint32_t, uint32_t, const char* name) {
  return vek::loops::addISM0(routine, name);
}

VEK_API int32_t VEKlibRemoveISM(uintptr_t position, uint32_t, uint32_t, uint32_t) {
  return vek::loops::removeISM(position);
}

VEK_API void _VEKlib_ISM_CheckPoint(void) { vek::loops::ismCheckPoint(); }

VEK_API int32_t VEKlibLockAndCallWhenIdle(VEKIdleRoutine routine, const char* library) {
  return vek::loops::lockAndCallWhenIdle(routine, library);
}

VEK_API void VEKlibCancelLockAndCall(int32_t number) { vek::loops::cancelLockAndCall(number); }

VEK_API int32_t VEKlibUnLoadInHap32(void* module) { return vek::loops::unloadInHelper(module); }
