// Bits of a free mask taken and given back atomically, for the library's own code; the exports
// VEKInterlockedAllocateBit and VEKInterlockedDeallocateBit are these.
#pragma once

#include <cstdint>

#include "platform/atomic_word.h"

namespace vek::rt {

/// Takes the lowest set bit of the mask and answers its number; -1 when none is set.
inline int32_t allocateBit(volatile int32_t* freeMask) {
  namespace atomic = platform::atomic;
  auto* mask = reinterpret_cast<volatile uint32_t*>(freeMask);
  for (;;) {
    const uint32_t seen = atomic::load(mask);
    if (seen == 0) return -1;
    const int bit = __builtin_ctz(seen);
    const uint32_t m = 1u << bit;
    if (atomic::fetchAnd(mask, ~m) & m) return bit;  // another thread took it first: look again
  }
}

/// Sets bit `number` (0 to 31) of the mask again; answers the bit's value.
inline int32_t deallocateBit(volatile int32_t* freeMask, int32_t number) {
  const uint32_t m = 1u << (uint32_t(number) & 31);
  platform::atomic::fetchOr(reinterpret_cast<volatile uint32_t*>(freeMask), m);
  return int32_t(m);
}

}  // namespace vek::rt
