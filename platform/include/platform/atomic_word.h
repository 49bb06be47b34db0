// Atomic operations on 32- and 64-bit words, in process memory or in a shared mapping.
#pragma once

#include "platform/export.h"

#include <chrono>
#include <cstdint>

VEK_PLATFORM_API_BEGIN
namespace vek::platform::atomic {

/// True where a 64-bit compare-exchange is one lock-free instruction, which the shared heap needs
/// across processes.
constexpr bool kLockFree64 = __atomic_always_lock_free(8, nullptr);

inline int32_t load(const volatile int32_t* w) { return __atomic_load_n(w, __ATOMIC_SEQ_CST); }
inline uint32_t load(const volatile uint32_t* w) { return __atomic_load_n(w, __ATOMIC_SEQ_CST); }
inline uint64_t load(const volatile uint64_t* w) { return __atomic_load_n(w, __ATOMIC_SEQ_CST); }
inline void store(volatile int32_t* w, int32_t v) { __atomic_store_n(w, v, __ATOMIC_SEQ_CST); }
inline void store(volatile uint32_t* w, uint32_t v) { __atomic_store_n(w, v, __ATOMIC_SEQ_CST); }
inline void store(volatile uint64_t* w, uint64_t v) { __atomic_store_n(w, v, __ATOMIC_SEQ_CST); }

/// Weaker orderings where a word only publishes what was written before it.
inline void storeRelease(volatile uint32_t* w, uint32_t v) { __atomic_store_n(w, v, __ATOMIC_RELEASE); }
inline void storeRelease(volatile uint64_t* w, uint64_t v) { __atomic_store_n(w, v, __ATOMIC_RELEASE); }
inline uint32_t loadAcquire(const volatile uint32_t* w) { return __atomic_load_n(w, __ATOMIC_ACQUIRE); }
inline uint64_t loadAcquire(const volatile uint64_t* w) { return __atomic_load_n(w, __ATOMIC_ACQUIRE); }
/// No ordering at all: a word that other threads read or write at the same time, whose value alone
/// matters (what it guards is ordered by other words).
inline int32_t loadRelaxed(const volatile int32_t* w) { return __atomic_load_n(w, __ATOMIC_RELAXED); }
inline uint32_t loadRelaxed(const volatile uint32_t* w) { return __atomic_load_n(w, __ATOMIC_RELAXED); }
inline void storeRelaxed(volatile int32_t* w, int32_t v) { __atomic_store_n(w, v, __ATOMIC_RELAXED); }
/// Keeps the compiler from moving loads and stores across it; the processor may still do so.
inline void compilerFence() { __atomic_signal_fence(__ATOMIC_SEQ_CST); }

/// Each returns the word's value before the operation.
inline int32_t exchange(volatile int32_t* w, int32_t v) { return __atomic_exchange_n(w, v, __ATOMIC_SEQ_CST); }
inline uint32_t exchange(volatile uint32_t* w, uint32_t v) { return __atomic_exchange_n(w, v, __ATOMIC_SEQ_CST); }
inline uint32_t fetchOr(volatile uint32_t* w, uint32_t m) { return __atomic_fetch_or(w, m, __ATOMIC_SEQ_CST); }
inline uint32_t fetchAnd(volatile uint32_t* w, uint32_t m) { return __atomic_fetch_and(w, m, __ATOMIC_SEQ_CST); }
inline int32_t fetchAdd(volatile int32_t* w, int32_t d) { return __atomic_fetch_add(w, d, __ATOMIC_SEQ_CST); }
inline uint32_t fetchAdd(volatile uint32_t* w, uint32_t d) { return __atomic_fetch_add(w, d, __ATOMIC_SEQ_CST); }

/// Stores `desired` when the word holds `expected`; returns the value the word held.
inline int32_t compareExchange(volatile int32_t* w, int32_t desired, int32_t expected) {
  __atomic_compare_exchange_n(w, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return expected;
}
inline uint32_t compareExchange(volatile uint32_t* w, uint32_t desired, uint32_t expected) {
  __atomic_compare_exchange_n(w, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return expected;
}
inline uint64_t compareExchange(volatile uint64_t* w, uint64_t desired, uint64_t expected) {
  __atomic_compare_exchange_n(w, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return expected;
}

/// A hint to the processor inside a short spin-wait.
inline void spinPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

/// Asks `ready` again and again, with a pause between, until it says yes (true) or `bound` has
/// passed (false): a short look at a word another process is about to change, before the
/// caller goes to sleep on the event that announces it.
template <typename Ready>
bool spinUntil(std::chrono::microseconds bound, Ready ready) {
  constexpr int kRoundsPerClockLook = 16;
  const auto end = std::chrono::steady_clock::now() + bound;
  do {
    for (int i = 0; i < kRoundsPerClockLook; ++i) {
      if (ready()) return true;
      spinPause();
    }
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

}  // namespace vek::platform::atomic
VEK_PLATFORM_API_END
