// The exports of the interlocked operations on 32-bit words: single atomic read-modify-writes of
// the platform layer, safe between threads of different processes on a word in the shared heap.
#include "platform/atomic_word.h"
#include "runtime/interlocked_bits.h"
#include "vekglib/interlocked.h"

namespace {

namespace atomic = vek::platform::atomic;

// The three-way answer of OR and AND: 0 when the new value is zero, -1 when it is negative, 255
// otherwise.
int32_t threeWay(int32_t value) { return value == 0 ? 0 : value < 0 ? -1 : 255; }

volatile uint32_t* unsignedWord(volatile int32_t* w) { return reinterpret_cast<volatile uint32_t*>(w); }

}  // namespace

VEK_API int32_t VEKInterlockedCompareExchange(volatile int32_t* word, int32_t exchange, int32_t comparand) {
  return atomic::compareExchange(word, exchange, comparand);
}

VEK_API int32_t VEKInterlockedIncrement(volatile int32_t* word) { return atomic::fetchAdd(word, 1) + 1; }

VEK_API int32_t VEKInterlockedDecrement(volatile int32_t* word) { return atomic::fetchAdd(word, -1) - 1; }

VEK_API int32_t VEKInterlockedXch(volatile int32_t* word, int32_t value) { return atomic::exchange(word, value); }

VEK_API int32_t VEKInterlockedOr(volatile int32_t* word, int32_t mask) {
  return threeWay(int32_t(atomic::fetchOr(unsignedWord(word), uint32_t(mask)) | uint32_t(mask)));
}

VEK_API int32_t VEKInterlockedAnd(volatile int32_t* word, int32_t mask) {
  return threeWay(int32_t(atomic::fetchAnd(unsignedWord(word), uint32_t(mask)) & uint32_t(mask)));
}

VEK_API int32_t VEKInterlockedAllocateBit(volatile int32_t* freeMask) { return vek::rt::allocateBit(freeMask); }

VEK_API int32_t VEKInterlockedDeallocateBit(volatile int32_t* freeMask, int32_t number) {
  return vek::rt::deallocateBit(freeMask, number);
}
