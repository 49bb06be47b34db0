// What the loop tests share: pumping until a condition holds, with a bound.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "vekglib/loops.h"

namespace vek::loops::testing {

/// Pumps the calling thread's messages until `done` or `ms` passed; true when done.
inline bool pumpUntil(const std::function<bool()>& done, int ms = 5000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    VEKlibIdleMsgQueue();
  }
  return true;
}

/// Pumps for `ms`.
inline void pumpFor(int ms) {
  pumpUntil([] { return false; }, ms);
}

}  // namespace vek::loops::testing
