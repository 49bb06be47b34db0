// The server's timers: short waits of several lines and the periodic tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "server_timers.h"

using namespace vek::server;
using vek::platform::LocalEvent;

namespace {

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
  const uint32_t waits[] = {60, 10, 35};
  std::mutex lock;
  std::vector<uint32_t> woken;
  std::vector<std::thread> lines;
  for (uint32_t ms : waits) {
    lines.emplace_back([&, ms] {
      LocalEvent event;
      ASSERT_FALSE(LocalEvent::create(false, event));
      EXPECT_TRUE(host.Wait(ms, event));
      std::lock_guard<std::mutex> g(lock);
      woken.push_back(ms);
    });
  }
  for (auto& l : lines) l.join();
  stop = true;
  router.join();
  EXPECT_EQ(woken, (std::vector<uint32_t>{10, 35, 60}));
  EXPECT_EQ(host.pending(), 0u);
}

TEST(MultimediaTimerHost, ZeroReturnsAtOnce) {
  CMultimediaTimerHost host;
  LocalEvent event;
  ASSERT_FALSE(LocalEvent::create(false, event));
  EXPECT_TRUE(host.Wait(0, event));
  EXPECT_EQ(host.pending(), 0u);
}

struct Counter {
  int ticks = 0;
  void Tick() { ++ticks; }
};

TEST(TickTack, CallsItsTargetOnEachSignal) {
  Counter target;
  CTickTack<Counter> tick(target, &Counter::Tick);
  ASSERT_FALSE(tick.Start(5));
  EXPECT_TRUE(tick.running());
  tick.Signalled();
  tick.Signalled();
  EXPECT_EQ(target.ticks, 2);
  tick.Stop();
  EXPECT_FALSE(tick.running());
  ASSERT_FALSE(tick.Start(5));  // starts again after a stop
  tick.Stop();
}

}  // namespace
