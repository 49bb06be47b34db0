// Binary semaphores in a named block.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/named_semaphore.h"

using vek::platform::NamedSemaphoreBlock;
using Result = NamedSemaphoreBlock::WaitResult;

TEST(NamedSemaphoreBlock, CountNeverExceedsOne) {
  NamedSemaphoreBlock block;
  ASSERT_FALSE(NamedSemaphoreBlock::openOrCreate("Local\\VEKlibSemaphoreTest", 4, 64, block));
  // A new block starts with its semaphores at 0, so the first wait finds nothing. A time-out of 0
  // only looks and does not block.
  EXPECT_EQ(block.wait(2, 0), Result::TimedOut);
  EXPECT_TRUE(block.release(2));
  EXPECT_FALSE(block.release(2));  // already at 1
  EXPECT_EQ(block.wait(2, 0), Result::Acquired);
  EXPECT_EQ(block.wait(2, 0), Result::TimedOut);
  EXPECT_EQ(block.wait(1, 0), Result::TimedOut);  // the others are untouched
  // The block has four semaphores, so index 9 is out of range. That is told apart from a time-out.
  EXPECT_EQ(block.wait(9, 0), Result::Failed);
}

TEST(NamedSemaphoreBlock, TwoOpenersShareOneBlockAndItsExtraRoom) {
  NamedSemaphoreBlock a, b;
  ASSERT_FALSE(NamedSemaphoreBlock::openOrCreate("Local\\VEKlibSemaphoreTest", 2, 16, a));
  ASSERT_FALSE(NamedSemaphoreBlock::openOrCreate("Local\\VEKlibSemaphoreTest", 2, 16, b));
  static_cast<uint32_t*>(a.extra())[1] = 77;
  EXPECT_EQ(static_cast<uint32_t*>(b.extra())[1], 77u);
  a.release(1);
  EXPECT_EQ(b.wait(1, 0), Result::Acquired);
  NamedSemaphoreBlock other;
  // The name is in use with two semaphores, so asking for three is an error and not a second view
  // of a block with another layout.
  EXPECT_TRUE(NamedSemaphoreBlock::openOrCreate("Local\\VEKlibSemaphoreTest", 3, 16, other));
  // A reset through one opener clears the shared extra room, which the other sees at once: its 77
  // is now 0.
  b.reset();
  EXPECT_EQ(static_cast<uint32_t*>(a.extra())[1], 0u);
}

TEST(NamedSemaphoreBlock, EachReleaseLetsOneWaiterPass) {
  NamedSemaphoreBlock block;
  ASSERT_FALSE(NamedSemaphoreBlock::openOrCreate("Local\\VEKlibSemaphoreTest", 1, 0, block));
  std::atomic<int> passed{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i)
    waiters.emplace_back([&] {
      if (block.wait(0, 20000) == Result::Acquired) ++passed;
    });
  // One release at a time, each after the last has been taken. The count stops at 1, so two
  // releases in a row could merge into one and leave a waiter behind.
  for (int released = 1; released <= 4; ++released) {
    while (passed != released - 1) std::this_thread::yield();
    block.release(0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (passed != released && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    // Catches both faults: fewer means a release woke nobody, more means one release let several
    // through.
    EXPECT_EQ(passed, released);
  }
  for (auto& t : waiters) t.join();
}

TEST(NamedSemaphoreBlock, WaitEndsAtItsTimeOut) {
  NamedSemaphoreBlock block;
  ASSERT_FALSE(NamedSemaphoreBlock::openOrCreate("Local\\VEKlibSemaphoreTest", 1, 0, block));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(block.wait(0, 150), Result::TimedOut);
  // The bound is 5 ms below the requested 150 to allow for timer rounding. There is no upper
  // bound, so a busy machine does not fail the test.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(145));
}
