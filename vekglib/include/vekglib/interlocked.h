// Atomic operations on 32-bit words, in process memory or in the shared heap, and a lock-free
// allocator of bit numbers 0..31 in a free mask.
#pragma once

#include <cstdint>

#include "vekglib/export.h"

/// Stores `exchange` when the word equals `comparand`; returns the word's value before.
VEK_API int32_t VEKInterlockedCompareExchange(volatile int32_t* word, int32_t exchange, int32_t comparand);
/// Return the new value.
VEK_API int32_t VEKInterlockedIncrement(volatile int32_t* word);
VEK_API int32_t VEKInterlockedDecrement(volatile int32_t* word);
/// Stores `value`; returns the previous value.
VEK_API int32_t VEKInterlockedXch(volatile int32_t* word, int32_t value);
/// OR / AND `mask` in; 0 when the new value is 0, -1 when it is negative, 255 otherwise.
VEK_API int32_t VEKInterlockedOr(volatile int32_t* word, int32_t mask);
VEK_API int32_t VEKInterlockedAnd(volatile int32_t* word, int32_t mask);
/// Clears the lowest set bit of the free mask and returns its number; -1 when no bit is set.
VEK_API int32_t VEKInterlockedAllocateBit(volatile int32_t* freeMask);
/// Sets bit (number mod 32) of the free mask; returns 1 << (number mod 32).
VEK_API int32_t VEKInterlockedDeallocateBit(volatile int32_t* freeMask, int32_t number);
