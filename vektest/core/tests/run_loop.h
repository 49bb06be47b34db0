// The thread's loop run by a test until what it waits for holds.
#pragma once

#include <cstdint>

#include "vekglib/loops.h"

namespace vek::vektest::tests {

/// Runs the thread's loop until `done` holds, at most `turns` waits.
template <class F>
bool runUntil(F done, int turns = 400) {
  // A timer keeps the loop waking while nothing else arrives.
  void* timer = VEKlibSetTimer(
      0, 0, 1, [](uintptr_t, uint32_t, uint32_t, void*) {}, 0, nullptr);
  for (int i = 0; i < turns && !done(); ++i) {
    VEKlibDoMsgQueue();
    if (!done()) VEKlibWaitDoMsgQueue();
  }
  if (timer) VEKlibKillTimer(timer);
  return done();
}

}  // namespace vek::vektest::tests
