// The exports of the timers and the time stamp.
#include "loops/mainloop/timers.h"
#include "vekglib/loops.h"

// Forwards the C timer calls unchanged, so that C callers share one timer queue and one time stamp
// with the library's own code; VEKlibKillTimer takes the pointer that VEKlibSetTimer returned.
VEK_API uint32_t VEKlibGetTimeStamp(void) { return vek::loops::getTimeStamp(); }

VEK_API uint32_t VEKlibTimerAltMsg(void) { return vek::loops::timerAltMsg(); }

VEK_API void* VEKlibSetTimer(uintptr_t target, uint32_t id, uint32_t interval, VEKTimerRoutine routine, uint32_t flags,
                             uint32_t* out) {
  return vek::loops::setTimer(target, id, interval, routine, flags, out);
}

VEK_API int32_t VEKlibKillTimer(void* timer) { return vek::loops::killTimer(timer); }
