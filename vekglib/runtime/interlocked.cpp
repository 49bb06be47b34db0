// Interlocked operations on 32-bit words: single locked read-modify-writes, safe between threads
// of different processes on a word in the shared heap.
#include "runtime/interlocked.h"

#include "platform/atomic_word.h"
#include "platform/system_info.h"
#include "vekglib/interlocked.h"

namespace vek::rt {
namespace {

namespace atomic = platform::atomic;

// Only the sign class of the value survives: 5 gives 255, 0x80000000 is negative as a signed word
// and gives -1.
int32_t threeWay(int32_t value) { return value == 0 ? 0 : value < 0 ? -1 : 255; }

int32_t portableCompareExchange(volatile int32_t* w, int32_t exchange, int32_t comparand) {
  return atomic::compareExchange(w, exchange, comparand);
}
int32_t portableOr(volatile int32_t* w, int32_t mask) {
  // fetchOr gives the word as it was before, so the mask is applied again to get the value this
  // call stored; a second read could already show another thread's change. Word 4 with mask 3
  // gives 7, hence 255.
  return threeWay(int32_t(atomic::fetchOr(reinterpret_cast<volatile uint32_t*>(w), uint32_t(mask)) | uint32_t(mask)));
}
int32_t portableAnd(volatile int32_t* w, int32_t mask) {
  return threeWay(int32_t(atomic::fetchAnd(reinterpret_cast<volatile uint32_t*>(w), uint32_t(mask)) & uint32_t(mask)));
}

#if defined(__x86_64__) || defined(__i386__)
// The locked instructions themselves: OR and AND leave the three-way result in the flags.
int32_t lockedCompareExchange(volatile int32_t* w, int32_t exchange, int32_t comparand) {
  int32_t previous = comparand;
  // cmpxchg compares the word with eax and, when they differ, loads the word into eax. So
  // `previous` ends as the comparand after a successful exchange and as the differing value after
  // a failed one.
  __asm__ __volatile__("lock cmpxchgl %2, %1" : "+a"(previous), "+m"(*w) : "r"(exchange) : "memory", "cc");
  return previous;
}
int32_t lockedOr(volatile int32_t* w, int32_t mask) {
  unsigned char zero, sign;
  // The flags must be read inside the same asm statement, since the compiler may change them
  // between two statements; setz leaves them intact for sets.
  __asm__ __volatile__("lock orl %2, %0\n\tsetz %1\n\tsets %3"
                       : "+m"(*w), "=&q"(zero), "+r"(mask), "=&q"(sign) : : "memory", "cc");
  return zero ? 0 : sign ? -1 : 255;
}
int32_t lockedAnd(volatile int32_t* w, int32_t mask) {
  unsigned char zero, sign;
  __asm__ __volatile__("lock andl %2, %0\n\tsetz %1\n\tsets %3"
                       : "+m"(*w), "=&q"(zero), "+r"(mask), "=&q"(sign) : : "memory", "cc");
  return zero ? 0 : sign ? -1 : 255;
}
#endif

struct Primitives {
  int32_t (*compareExchange)(volatile int32_t*, int32_t, int32_t);
  int32_t (*orMask)(volatile int32_t*, int32_t);
  int32_t (*andMask)(volatile int32_t*, int32_t);
};

constexpr Primitives kPortable{portableCompareExchange, portableOr, portableAnd};
// Starts out with the portable set, so the exports that go through this table work before a choice
// is made.
Primitives g_primitives = kPortable;

}  // namespace

// The table is replaced by a plain assignment, so this belongs before other threads call the
// exports.
void chooseInterlockedPrimitives() {
  const uint32_t architecture = platform::queryProcessor().architecture;
#if defined(__x86_64__) || defined(__i386__)
  if (architecture == 0 || architecture == 9) {
    g_primitives = Primitives{lockedCompareExchange, lockedOr, lockedAnd};
    return;
  }
#endif
  (void)architecture;
  g_primitives = kPortable;
}

}  // namespace vek::rt

namespace atomic = vek::platform::atomic;
using vek::rt::g_primitives;

VEK_API int32_t VEKInterlockedCompareExchange(volatile int32_t* word, int32_t exchange, int32_t comparand) {
  return g_primitives.compareExchange(word, exchange, comparand);
}

VEK_API int32_t VEKInterlockedIncrement(volatile int32_t* word) { return atomic::fetchAdd(word, 1) + 1; }

VEK_API int32_t VEKInterlockedDecrement(volatile int32_t* word) { return atomic::fetchAdd(word, -1) - 1; }

VEK_API int32_t VEKInterlockedXch(volatile int32_t* word, int32_t value) { return atomic::exchange(word, value); }

VEK_API int32_t VEKInterlockedOr(volatile int32_t* word, int32_t mask) { return g_primitives.orMask(word, mask); }

VEK_API int32_t VEKInterlockedAnd(volatile int32_t* word, int32_t mask) { return g_primitives.andMask(word, mask); }

// A set bit means free. Mask 12 (binary 1100) gives bit 2 and leaves 8; an empty mask gives -1,
// tested first because __builtin_ctz is undefined for 0.
VEK_API int32_t VEKInterlockedAllocateBit(volatile int32_t* freeMask) {
  auto* mask = reinterpret_cast<volatile uint32_t*>(freeMask);
  for (;;) {
    const uint32_t seen = atomic::load(mask);
    if (seen == 0) return -1;
    const int bit = __builtin_ctz(seen);
    const uint32_t m = 1u << bit;
    if (atomic::fetchAnd(mask, ~m) & m) return bit;  // another thread took it first: look again
  }
}

VEK_API int32_t VEKInterlockedDeallocateBit(volatile int32_t* freeMask, int32_t number) {
  // The number is taken modulo 32, so 33 sets bit 1 and answers 2; bit 31 answers a negative
  // value.
  const uint32_t m = 1u << (uint32_t(number) & 31);
  atomic::fetchOr(reinterpret_cast<volatile uint32_t*>(freeMask), m);
  return int32_t(m);
}
