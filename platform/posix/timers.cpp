// The performance counter on the monotonic clock, and the host of short waits on one periodic
// timerfd.
#include "platform/timers.h"

#include <algorithm>
#include <ctime>

#include "platform/system_info.h"
#include "platform/wait_set.h"

namespace vek::platform {

// Reads the monotonic clock as a counter and serves many short waits from one periodic timer.
// enqueue puts a due time and an event into a heap and starts the timer if it is idle; signalled,
// to be called when the timer fires, sets the events that are due and stops the timer once the
// heap is empty. The lock guards heap, period and running state, and the heap holds plain
// pointers, so an event must outlive its entry.
uint64_t performanceCounter() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * kPerformanceFrequency + uint64_t(ts.tv_nsec) / (1000000000 / kPerformanceFrequency);
}

TimerCapabilities timerCapabilities() { return {}; }  // high-resolution timers: any whole millisecond

std::error_code MultimediaTimerHost::setUp() {
  const TimerCapabilities caps = timerCapabilities();
  // Asks for 2 ms, moved into the range the capabilities allow.
  return setUp(std::min(std::max<uint32_t>(2, caps.periodMin), caps.periodMax));
}

std::error_code MultimediaTimerHost::setUp(uint32_t periodMs) {
  std::lock_guard<std::mutex> hold(lock_);
  period_ = 0;
  if (!timer_.isOpen())
    if (auto ec = MessageTimer::create(timer_)) return ec;
  period_ = periodMs;
  return {};
}

std::error_code MultimediaTimerHost::enqueue(uint32_t ms, LocalEvent& event) {
  if (ms == 0) return {};
  event.reset();
  std::lock_guard<std::mutex> hold(lock_);
  // The extra period, with the strict comparison in signalled, keeps a wait from ending early: 10
  // ms asked at 1000 with a period of 2 is due at 1012 and set by a tick that reads 1013 or later.
  heap_.push_back({tickCountMs() + ms + period_, &event});
  std::push_heap(heap_.begin(), heap_.end(), later);
  if (running_) return {};
  if (period_ == 0 || !timer_.isOpen()) return std::make_error_code(std::errc::operation_not_supported);
  if (auto ec = timer_.start(period_, period_)) return ec;
  running_ = true;
  return {};
}

MultimediaTimerHost::WaitResult MultimediaTimerHost::wait(uint32_t ms, LocalEvent& event) {
  WaitResult result;
  if (ms == 0) {
    result.woken = true;
    return result;
  }
  result.timerError = enqueue(ms, event);
  const WaitItem item{event.handle(), kWaitReadable};
  const uint32_t start = tickCountMs();
  // Bounds the wait even if nobody calls signalled; a result without `woken` then tells the
  // caller.
  const uint32_t limit = ms + 2000;
  std::vector<uint8_t> ready;
  for (;;) {
    const uint32_t spent = tickCountMs() - start;
    if (spent >= limit) return result;
    // Readiness alone is not enough: the wait counts as woken only if consume takes the signal.
    if (pollItems({&item, 1}, int(limit - spent), ready) > 0 && event.consume()) {
      result.woken = true;
      return result;
    }
  }
}

void MultimediaTimerHost::signalled() {
  std::lock_guard<std::mutex> hold(lock_);
  timer_.consume();
  const uint32_t now = tickCountMs();
  // The signed difference stays right when the tick count wraps: now 5 and due 0xFFFFFFFE give 7,
  // which is past due.
  while (!heap_.empty() && int32_t(now - heap_.front().dueMs) > 0) {
    heap_.front().event->set();
    std::pop_heap(heap_.begin(), heap_.end(), later);
    heap_.pop_back();
  }
  if (heap_.empty() && running_) {
    timer_.stop();
    running_ = false;
  }
}

size_t MultimediaTimerHost::pending() const {
  std::lock_guard<std::mutex> hold(lock_);
  return heap_.size();
}

}  // namespace vek::platform
