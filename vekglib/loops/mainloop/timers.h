// The library's timers and time stamp for its own C++ code. The C exports over them are in
// vekglib/loops.h.
#pragma once

#include <cstdint>

#include "vekglib/loops.h"

namespace vek::loops {

/// Behind the exports of the same names in vekglib/loops.h (VEKlibSetTimer: setTimer), documented there.
uint32_t getTimeStamp();
uint32_t timerAltMsg();
void* setTimer(uintptr_t target, uint32_t id, uint32_t interval, VEKTimerRoutine routine, uint32_t flags,
               uint32_t* out);
int32_t killTimer(void* timer);

}  // namespace vek::loops
