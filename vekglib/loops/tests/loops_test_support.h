// What the loop tests share: pumping until a condition holds, with a bound, and a wait slot's
// handler.
#pragma once

#include <chrono>
#include <functional>
#include <stdexcept>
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

/// A wait slot's handler that counts its signals and notes where its slot moved; it can remove
/// its own slot or fail when signalled.
struct Handler : IhCallback {
  IVEKMainLoopHelper* loop = nullptr;
  int32_t index = -1;
  bool removeSelf = false;
  bool raise = false;
  int signalled = 0;
  int32_t movedFrom = -2, movedTo = -2;
  void OnSignalled() override {
    ++signalled;
    if (raise) throw std::runtime_error("handler fault");
    if (removeSelf) loop->RemoveWaitSlot(index);
  }
  void OnAbandoned() override {}
  void NewIndex(int32_t from, int32_t to) override {
    movedFrom = from;
    movedTo = to;
    index = to;
  }
};

}  // namespace vek::loops::testing
