// Interlocked operations and bit allocation.
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "vekglib/interlocked.h"

// Checks the interlocked word operations and the bit allocator built on a 32-bit mask, first on
// one thread with fixed values, then with 32 threads competing for one mask. Or and And answer
// only the sign class of the new word, while compare-exchange and exchange answer the old value.
// In a mask a set bit is free: allocating clears it, deallocating sets it again.
TEST(Interlocked, OrAndAnswerZeroNegativeOrOther) {
  struct Case {
    int32_t start;
    int32_t mask;
    bool isOr;
    // Expected answer: -1 for a negative new word, 0 for zero, 255 for a positive one, so 0x10 |
    // 0x01 = 0x11 gives 255.
    int32_t result;
    int32_t after;
  } cases[] = {
      {0, int32_t(0x80000000u), true, -1, int32_t(0x80000000u)},
      {0, 0, true, 0, 0},
      {0x10, 0x01, true, 255, 0x11},
      {0x7F, 0, false, 0, 0},
      {-1, int32_t(0x80000001u), false, -1, int32_t(0x80000001u)},
      {0x0F, 0x0C, false, 255, 0x0C},
  };
  for (const Case& c : cases) {
    volatile int32_t w = c.start;
    EXPECT_EQ(c.isOr ? VEKInterlockedOr(&w, c.mask) : VEKInterlockedAnd(&w, c.mask), c.result) << c.start;
    EXPECT_EQ(w, c.after);
  }
  volatile int32_t w = 5;
  EXPECT_EQ(VEKInterlockedCompareExchange(&w, 9, 4), 5);
  EXPECT_EQ(w, 5);
  EXPECT_EQ(VEKInterlockedCompareExchange(&w, 9, 5), 5);
  EXPECT_EQ(w, 9);
}

TEST(Interlocked, CountersAndExchange) {
  volatile int32_t w = 0;
  EXPECT_EQ(VEKInterlockedIncrement(&w), 1);
  EXPECT_EQ(VEKInterlockedDecrement(&w), 0);
  EXPECT_EQ(VEKInterlockedDecrement(&w), -1);
  EXPECT_EQ(VEKInterlockedXch(&w, 42), -1);
  EXPECT_EQ(w, 42);
}

TEST(Interlocked, BitsAreAllocatedLowestFirstAndGivenBackModulo32) {
  volatile int32_t mask = 0x6;
  EXPECT_EQ(VEKInterlockedAllocateBit(&mask), 1);
  EXPECT_EQ(mask, 0x4);
  volatile int32_t none = 0;
  EXPECT_EQ(VEKInterlockedAllocateBit(&none), -1);
  // 33 modulo 32 is bit 1, so the mask becomes 2, which is also the answer.
  EXPECT_EQ(VEKInterlockedDeallocateBit(&none, 33), 2);
  EXPECT_EQ(none, 2);
  EXPECT_EQ(VEKInterlockedDeallocateBit(&none, 31), int32_t(0x80000000u));
}

TEST(Interlocked, ThreadsNeverGetTheSameBit) {
  volatile int32_t mask = -1;
  std::vector<int> got(32, -2);
  std::vector<std::thread> threads;
  for (int t = 0; t < 32; ++t) threads.emplace_back([&, t] { got[size_t(t)] = VEKInterlockedAllocateBit(&mask); });
  for (auto& t : threads) t.join();
  // A bit given out twice would leave fewer than 32 distinct values.
  EXPECT_EQ(std::set<int>(got.begin(), got.end()).size(), 32u);
  EXPECT_EQ(mask, 0);
  EXPECT_EQ(VEKInterlockedAllocateBit(&mask), -1);
}
