// The server's timers: short waits of several lines and the periodic tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/thread_local_key.h"
#include "platform/wait_set.h"
#include "routing/server_timers.h"
#include "vekglib/loops.h"

using namespace vek::server;
using vek::platform::LocalEvent;

namespace {

// A helper thread plays the router, calling Signalled about once a millisecond, while three
// threads wait 400, 20 and 200 ms on one host. Each notes its time on waking, so the list must
// come out as 20, 200, 400 whatever order the threads were started in.
TEST(MultimediaTimerHost, WaitsWakeInDueOrder) {
  CMultimediaTimerHost host;
  ASSERT_GE(host.period(), 2u);
  std::atomic<bool> stop{false};
  std::thread router([&] {
    while (!stop) {
      host.Signalled();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  // The waits start together and lie far apart, so a loaded machine's scheduling cannot reorder them.
  const uint32_t waits[] = {400, 20, 200};
  // Holds the threads back until all three have arrived, so the time taken to start them does not
  // shift one wait against another.
  std::latch start(std::size(waits));
  std::mutex lock;
  std::vector<uint32_t> woken;
  std::vector<std::thread> lines;
  for (uint32_t ms : waits) {
    lines.emplace_back([&, ms] {
      start.arrive_and_wait();
      LocalEvent event;
      ASSERT_FALSE(LocalEvent::create(false, event));
      EXPECT_TRUE(host.Wait(ms, event));
      // Taken after Wait has returned: held during it, the lock would make the waits run one after
      // another and the order would prove nothing.
      std::lock_guard<std::mutex> g(lock);
      woken.push_back(ms);
    });
  }
  // The waiting threads are joined while the router still runs, since they need its Signalled
  // calls to wake. The router is joined next, before the host it uses goes out of scope.
  for (auto& l : lines) l.join();
  stop = true;
  router.join();
  EXPECT_EQ(woken, (std::vector<uint32_t>{20, 200, 400}));
  EXPECT_EQ(host.pending(), 0u);
}

// No thread calls Signalled here, so a wait of 0 has to return by itself and leave nothing
// pending.
TEST(MultimediaTimerHost, ZeroReturnsAtOnce) {
  CMultimediaTimerHost host;
  LocalEvent event;
  ASSERT_FALSE(LocalEvent::create(false, event));
  EXPECT_TRUE(host.Wait(0, event));
  EXPECT_EQ(host.pending(), 0u);
}

intptr_t unused(uint32_t, uintptr_t, intptr_t) { return 0; }
// A help window keeps a loop with one slot from ending by itself.
void openHelpWindow() {
  uint32_t window = 0, number = 0;
  ASSERT_EQ(VEKlibCallbackForNewMsg(&window, &number, unused), -1);
}

// The third tick ends the thread's main loop, which is how a test that runs the loop gets back
// control with exactly 3 ticks counted.
struct Counter {
  int ticks = 0;
  void Tick() {
    if (++ticks == 3) VEKlibQuitMainLoop();
  }
};
Counter* g_counter = nullptr;
// Lets the loop's start function, a lambda without captures, reach the timer. It points at a local
// of the test and is valid just while that test runs.
CTickTack<Counter>* g_tick = nullptr;

TEST(TickTack, TicksInTheThreadsMainLoopUntilStopped) {
  Counter target;
  CTickTack<Counter> tick(target, &Counter::Tick);
  g_counter = &target;
  g_tick = &tick;
  VEKlibCreateAndPerformMainLoop([](IVEKMainLoopHelper*) {
    openHelpWindow();
    ASSERT_FALSE(g_tick->Start(5));
    EXPECT_GE(g_tick->index(), 0);
  });
  EXPECT_EQ(target.ticks, 3);
  EXPECT_FALSE(tick.running());  // the loop that went took its slot along
}

// The 60000 ms period is far longer than the test and no loop is run, so the count stays 0 until
// the test calls Signalled itself.
TEST(TickTack, StopTakesTheTimerOutOfTheLoop) {
  Counter target;
  CTickTack<Counter> tick(target, &Counter::Tick);
  IVEKMainLoopHelper* loop = VEKlibGetMainLoopInterface();
  ASSERT_NE(loop, nullptr);
  ASSERT_FALSE(tick.Start(60000));
  const int32_t index = tick.index();
  VEKWaitHandle handle;
  IhCallback* handler = nullptr;
  uintptr_t context = 0;
  ASSERT_TRUE(loop->GetWaitSlot(index, &handle, &handler, &context));
  EXPECT_EQ(handler, &tick);
  ASSERT_FALSE(tick.Start(60000));  // a second start replaces the first slot
  EXPECT_EQ(tick.index(), index);
  tick.Stop();
  EXPECT_FALSE(tick.running());
  // Its slot is free again: the next one added takes it.
  CTickTack<Counter> other(target, &Counter::Tick);
  EXPECT_EQ(loop->AddWaitSlot(handle, &other, 0), index);
  loop->RemoveWaitSlot(index);
  // Called directly, Signalled ticks even though the timer is stopped: the count goes from 0 to 1.
  tick.Signalled();
  EXPECT_EQ(target.ticks, 1);
}

// Without a loop slot the thread has to do the loop's part: wait on the timer's handle, then call
// OnSignalled for each tick. The wait gives 0, the position of the one handle added, or -1 when
// nothing became ready.
TEST(TickTack, OnAWaitSetOfItsThreadsOwnItTicksUntilStopped) {
  struct Plain {
    int ticks = 0;
    void Tick() { ++ticks; }
  } target;
  CTickTack<Plain> tick(target, &Plain::Tick);
  ASSERT_FALSE(tick.StartUnregistered(5));
  EXPECT_TRUE(tick.running());
  EXPECT_LT(tick.index(), 0) << "no slot of a main loop";
  vek::platform::WaitSet waits;
  waits.add(tick.handle());
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(waits.wait(10000), 0);
    tick.OnSignalled();
  }
  EXPECT_EQ(target.ticks, 3);
  tick.Stop();
  EXPECT_FALSE(tick.running());
  EXPECT_EQ(waits.wait(0), -1) << "a stopped timer is not ready";
}

std::vector<std::string> g_reports;
void recordReport(const char* text, uint32_t) { g_reports.emplace_back(text); }

TEST(TickTack, ARenumberingFromAnotherIndexIsReported) {
  g_reports.clear();
  // The earlier report function is put back before the check, so later tests do not write into
  // this list.
  const TimerReport previous = setTimerReportForTesting(recordReport);
  Counter target;
  CTickTack<Counter> tick(target, &Counter::Tick);
  // The timer was never started, so it does not hold index 4 and the move from 4 to 2 must be
  // reported.
  tick.NewIndex(4, 2);
  setTimerReportForTesting(previous);
  EXPECT_EQ(g_reports, (std::vector<std::string>{"Internal error in CPortPump::NewIndex"}));
}

TEST(MultimediaTimerHost, TheRoutersLoopWakesTheWaits) {
  CMultimediaTimerHost host;
  // Static, so that the lambda without captures below can use it.
  static CMultimediaTimerHost* s_host;
  s_host = &host;
  std::atomic<unsigned> router{0};
  std::thread loop([&] {
    router = vek::platform::currentThreadId();
    VEKlibCreateAndPerformMainLoop([](IVEKMainLoopHelper*) {
      openHelpWindow();
      ASSERT_TRUE(s_host->Register());
    });
  });
  // These threads do not wait for Register, so a Wait may begin before the router's loop is
  // running.
  std::vector<std::thread> lines;
  std::atomic<int> woken{0};
  for (uint32_t ms : {4u, 8u, 12u}) {
    lines.emplace_back([&, ms] {
      LocalEvent event;
      ASSERT_FALSE(LocalEvent::create(false, event));
      if (host.Wait(ms, event)) ++woken;
    });
  }
  for (auto& l : lines) l.join();
  EXPECT_EQ(woken.load(), 3);
  // Posts the quit again every 20 ms, at most 100 times (about 2 s), until the call returns -1.
  // The join that follows has no time limit and relies on the loop having received it.
  for (int i = 0; i < 100 && VEKlibPostThreadMessage(router, VEK_WM_QUIT, 0, 0) != -1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  loop.join();
}

}  // namespace
