// Timers: posting and calling kinds, no re-entry of a busy routine, skipped periods, killing,
// and the time stamp across the tick count's wrap.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "loops/mainloop/help_window.h"
#include "loops/tests/loops_test_support.h"
#include "platform/system_info.h"
#include "testkit/scripted_message_box.h"
#include "vekglib/loops.h"

using namespace vek;
using namespace vek::loops::testing;
using Clock = std::chrono::steady_clock;

namespace {

struct Calls {
  std::vector<Clock::time_point> at;
  int depth = 0;
  int deepest = 0;
  bool stallFirst = false;
};
Calls g_calls;

void slowRoutine(uintptr_t, uint32_t message, uint32_t id, void*) {
  EXPECT_EQ(message, uint32_t(VEK_WM_TIMER));
  EXPECT_EQ(id, 7u);
  g_calls.at.push_back(Clock::now());
  ++g_calls.depth;
  if (g_calls.depth > g_calls.deepest) g_calls.deepest = g_calls.depth;
  if (g_calls.stallFirst && g_calls.at.size() == 1) pumpFor(750);  // outlasts several periods, pumping
  --g_calls.depth;
}

int g_posted = 0;
intptr_t countPosted(uint32_t, uintptr_t wParam, intptr_t) {
  if (wParam == 9) ++g_posted;
  return 0;
}

int g_once = 0;
void onceRoutine(uintptr_t user, uint32_t message, uint32_t, void*) {
  EXPECT_EQ(user, 1234u);
  EXPECT_EQ(message, VEKlibTimerAltMsg());
  ++g_once;
}

}  // namespace

TEST(Timers, BusyPeriodicRoutineIsNotReenteredAndSkipsMissedPeriods) {
  g_calls = Calls{};
  g_calls.stallFirst = true;
  void* timer = VEKlibSetTimer(0, 7, 1, slowRoutine, 0, nullptr);
  ASSERT_NE(timer, nullptr);
  ASSERT_TRUE(pumpUntil([] { return g_calls.at.size() >= 4; }, 8000));
  EXPECT_EQ(VEKlibKillTimer(timer), -1);
  EXPECT_EQ(g_calls.deepest, 1);
  // After the long call the missed periods are not made up in a burst: calls stay a tick apart.
  for (size_t i = 2; i < g_calls.at.size(); ++i)
    EXPECT_GE(g_calls.at[i] - g_calls.at[i - 1], std::chrono::milliseconds(60)) << "call " << i;
}

TEST(Timers, PostingTimerPostsItsIdAndOnceTimerCallsOnce) {
  g_posted = 0;
  g_once = 0;
  // The posts go to the help window of another thread, which counts them.
  std::atomic<uint32_t> window{0};
  std::atomic<bool> stop{false};
  std::atomic<int> posted{0};
  std::thread receiver([&] {
    uint32_t w = 0;
    VEKlibCallbackForMsg(&w, VEK_WM_TIMER, countPosted);
    window = w;
    while (!stop) {
      VEKlibIdleMsgQueue();
      posted = g_posted;
    }
  });
  while (!window) std::this_thread::yield();
  uint32_t out = 99;
  void* posting = VEKlibSetTimer(window, 9, 1, nullptr, 0, &out);
  EXPECT_EQ(out, 0u);
  void* once = VEKlibSetTimer(1234, 3, 1, onceRoutine, VEK_TIMER_ONCE | VEK_TIMER_ALT_MSG, nullptr);
  ASSERT_NE(posting, nullptr);
  ASSERT_NE(once, nullptr);
  EXPECT_TRUE(pumpUntil([&] { return posted >= 2 && g_once >= 1; }, 8000));
  pumpFor(500);
  EXPECT_EQ(g_once, 1);
  EXPECT_EQ(VEKlibKillTimer(posting), -1);
  stop = true;
  receiver.join();
}

TEST(Timers, KillingTwiceIsAnAssertion) {
  testkit::ScriptedMessageBox boxes;
  void* timer = VEKlibSetTimer(0, 1, 50, slowRoutine, 0, nullptr);
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(VEKlibKillTimer(timer), -1);
  EXPECT_FALSE(boxes.sawText("KillTimer without SetTimer"));
  EXPECT_EQ(VEKlibKillTimer(timer), 0);
  EXPECT_TRUE(boxes.sawText("KillTimer without SetTimer"));
  boxes.clear();
  EXPECT_EQ(VEKlibKillTimer(nullptr), 0);
  EXPECT_TRUE(boxes.shown().empty());
}

TEST(Timers, TimeStampNeverGoesBackAcrossTheTickWrap) {
  // The tick count now reads 150 ms before its wrap.
  loops::setTickOffset(uint32_t(0u - platform::tickCountMs() - 150u));
  uint32_t previous = VEKlibGetTimeStamp();
  for (int i = 0; i < 8; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const uint32_t now = VEKlibGetTimeStamp();
    EXPECT_GE(now, previous) << "step " << i;
    previous = now;
  }
  EXPECT_GE(previous, 42949672u);  // the wrap was passed
  loops::setTickOffset(0);
}
