// The multimedia-timer host's short waits, waitable timers and the performance counter.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/system_info.h"
#include "platform/timers.h"
#include "platform/wait_set.h"

using namespace vek::platform;
using Clock = std::chrono::steady_clock;

namespace {

// The host's own thread: handles ticks until `stop` is set.
class HostThread {
 public:
  // Checks the timing services against the steady clock. MultimediaTimerHost needs some thread to
  // wait on its handle and call signalled() for each tick: the first test does that in its own
  // body, the second leaves it to a HostThread, and the third sets the host up without a timer to
  // see the fallback. The WaitableTimer and performance counter tests need no such helper. Elapsed
  // times are checked mainly against lower bounds, because a busy machine may wake a thread late.
  explicit HostThread(MultimediaTimerHost& host)
      : thread_([this, &host] {
          WaitSet set;
          set.add(host.handle());
          while (!stop_)
            if (set.wait(20) == 0) host.signalled();
        }) {}
  ~HostThread() {
    // The loop waits at most 20 ms at a time, so it sees the flag soon even when no tick comes.
    stop_ = true;
    thread_.join();
  }

 private:
  // Declared before thread_ so that it is initialised before the thread starts reading it.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

TEST(MultimediaTimerHost, WaitsComeDueInDueOrder) {
  MultimediaTimerHost host;
  ASSERT_FALSE(host.setUp());
  EXPECT_EQ(host.period(), 2u);
  // Deliberately out of order, so that order of entry and order of due time differ.
  const uint32_t waits[] = {5, 3, 8};
  LocalEvent events[3];
  for (auto& e : events) ASSERT_FALSE(LocalEvent::create(false, e));
  const auto start = Clock::now();
  for (int i = 0; i < 3; ++i) ASSERT_FALSE(host.enqueue(waits[i], events[i]));

  // The tick on which each event was set; ticks handled late may set several at once, but never
  // a later one before an earlier one, and none before its time.
  int setOnTick[3] = {-1, -1, -1};
  WaitSet set;
  set.add(host.handle());
  for (int tick = 0; tick < 1000 && host.pending(); ++tick) {
    if (set.wait(100) != 0) continue;
    host.signalled();
    for (int i = 0; i < 3; ++i)
      if (setOnTick[i] < 0 && events[i].isSignalled()) {
        // Recorded once per event; the -1 guard keeps later ticks from overwriting the first
        // sighting.
        setOnTick[i] = tick;
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(waits[i])) << waits[i];
      }
  }
  EXPECT_EQ(host.pending(), 0u);
  ASSERT_GE(setOnTick[1], 0);
  EXPECT_LE(setOnTick[1], setOnTick[0]);  // 3 ms before 5 ms
  EXPECT_LE(setOnTick[0], setOnTick[2]);  // 5 ms before 8 ms
  EXPECT_EQ(set.wait(50), -1);            // with nothing pending the timer has stopped
}

TEST(MultimediaTimerHost, ThreadsWaitingAtOnceEachWakeAfterTheirTime) {
  MultimediaTimerHost host;
  ASSERT_FALSE(host.setUp());
  // Declared after the host, so it is destroyed first and its thread has ended before the host
  // goes away.
  HostThread owner(host);
  std::atomic<int> woken{0};
  std::vector<std::thread> lines;
  // The 0 ms wait must also come back as woken, without a timer error.
  for (uint32_t ms : {5u, 3u, 8u, 0u})
    lines.emplace_back([&, ms] {
      LocalEvent event;
      ASSERT_FALSE(LocalEvent::create(false, event));
      const auto start = Clock::now();
      const MultimediaTimerHost::WaitResult r = host.wait(ms, event);
      EXPECT_TRUE(r.woken);
      EXPECT_FALSE(r.timerError);
      EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(ms));
      ++woken;
    });
  for (auto& t : lines) t.join();
  EXPECT_EQ(woken, 4);
}

TEST(MultimediaTimerHost, AWaitWithoutATimerEndsAfterItsTimePlusTwoSeconds) {
  MultimediaTimerHost host;
  // With period 0 no tick arrives, so no thread has to serve the host here.
  ASSERT_FALSE(host.setUp(0));  // no multimedia timing on this machine
  LocalEvent event;
  ASSERT_FALSE(LocalEvent::create(false, event));
  const auto start = Clock::now();
  const MultimediaTimerHost::WaitResult r = host.wait(50, event);
  const auto spent = Clock::now() - start;
  EXPECT_FALSE(r.woken);
  EXPECT_TRUE(r.timerError);
  // 50 ms asked for plus the 2000 ms allowance.
  EXPECT_GE(spent, std::chrono::milliseconds(2050));
  EXPECT_LT(spent, std::chrono::milliseconds(20000));
}

TEST(WaitableTimer, FirstDueThenPeriodicOrOnce) {
  WaitableTimer timer;
  ASSERT_FALSE(WaitableTimer::create(timer));
  WaitSet set;
  set.add(timer.handle());
  const auto start = Clock::now();
  // First due after 60 ms, then every 10 ms.
  ASSERT_FALSE(timer.start(60, 10));
  ASSERT_EQ(set.wait(5000), 0);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(59));
  // At least 1, since further periods may have passed before the count is read.
  EXPECT_GE(timer.consume(), 1u);
  ASSERT_EQ(set.wait(5000), 0);  // and again a period later
  EXPECT_GE(timer.consume(), 1u);

  // Starting again replaces the periodic schedule; period 0 means a single expiry, so the count is
  // exactly 1.
  ASSERT_FALSE(timer.start(10, 0));
  ASSERT_EQ(set.wait(5000), 0);
  EXPECT_EQ(timer.consume(), 1u);
  EXPECT_EQ(set.wait(60), -1);  // once only
  timer.stop();
  EXPECT_EQ(set.wait(30), -1);
}

TEST(PerformanceCounter, RunsAtTenMegahertzAndDiffersAcrossTheWrap) {
  const uint64_t before = performanceCounter();
  const uint32_t tickBefore = tickCountMs();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const uint64_t after = performanceCounter();
  const uint64_t ms = countsToMs(after - before);
  EXPECT_GE(ms, 49u);
  EXPECT_LT(ms, 10000u);
  EXPECT_GE(tickCountMs() - tickBefore, 49u);
  // The low 32 bits are enough for a difference as long as the distance itself fits in 32 bits.
  EXPECT_EQ(counterDifference(uint32_t(after), uint32_t(before)), uint32_t(after - before));
  // Across the wrap: 0xFFFFFFFB lies 5 counts before zero and the later value 5 after it, so the
  // difference is 10.
  struct {
    uint32_t later, earlier, difference;
  } cases[] = {{5, 0xFFFFFFFBu, 10}, {100, 40, 60}, {0, 0xFFFFFFFFu, 1}, {7, 7, 0}};
  for (const auto& c : cases) EXPECT_EQ(counterDifference(c.later, c.earlier), c.difference);
  // A 200th of the frequency is 5 ms; the one extra count is rounded away.
  EXPECT_EQ(countsToMs(kPerformanceFrequency / 200 + 1), 5u);  // a line's minimum gap
}
