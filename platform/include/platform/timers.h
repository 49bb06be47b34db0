// The timers of the communication server: waitable periodic timers, the multimedia timer with
// its host of short precise waits, and the performance counter. The 32-bit millisecond tick
// count is tickCountMs() of platform/system_info.h.
#pragma once

#include "platform/export.h"

#include <cstdint>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/local_event.h"
#include "platform/message_timer.h"
#include "platform/native_handle.h"

VEK_PLATFORM_API_BEGIN
namespace vek::platform {

/// A waitable timer (auto-reset): `start(firstMs, periodMs)` makes its handle ready after
/// `firstMs` and then every `periodMs`; a wait set takes the signal as a counter.
using WaitableTimer = MessageTimer;

/// The performance counter: a fixed 10 MHz, so that its instants can be kept in 32-bit fields
/// and compared by `counterDifference` for up to 429 seconds.
constexpr uint64_t kPerformanceFrequency = 10000000;
uint64_t performanceCounter();
/// later − earlier of two instants kept in 32 bits, correct across the wrap of the field.
inline uint32_t counterDifference(uint32_t later, uint32_t earlier) { return later - earlier; }
/// Milliseconds of a difference of counts.
inline uint64_t countsToMs(uint64_t counts) { return counts * 1000 / kPerformanceFrequency; }

/// The smallest and largest period of the multimedia timer, in milliseconds.
struct TimerCapabilities {
  uint32_t periodMin = 1;
  uint32_t periodMax = 1000000;
};
TimerCapabilities timerCapabilities();

/// Short waits of many threads on one periodic timer of 2 ms (or the smallest period the
/// system gives, when larger). A thread waits with its own event; the thread that owns the host
/// waits on `handle()` and calls `signalled()` when it is ready, which sets the event of every
/// wait that has come due, in due order. The timer runs only while waits are pending.
class MultimediaTimerHost {
 public:
  /// What a wait came to: woken by the timer, or not (after the asked time plus 2000 ms);
  /// `timerError` tells why the periodic timer could not start.
  struct WaitResult {
    bool woken = false;
    std::error_code timerError;
  };

  MultimediaTimerHost() = default;
  MultimediaTimerHost(MultimediaTimerHost&&) = delete;
  MultimediaTimerHost& operator=(MultimediaTimerHost&&) = delete;

  /// Takes the period from the timer capabilities; when that fails `period()` is 0 and
  /// `setUp` gives the error (waits then sleep their time plus 2000 ms).
  std::error_code setUp();
  /// As setUp, with a period chosen by the caller (0: no multimedia timing on this machine).
  std::error_code setUp(uint32_t periodMs);
  uint32_t period() const { return period_; }

  /// Waits `ms` on `event` (0: returns at once). Resets the event, queues the wait, starts the
  /// periodic timer when none runs, and waits for the event at most `ms` + 2000 ms.
  WaitResult wait(uint32_t ms, LocalEvent& event);
  /// Queues a wait without waiting: `event` is set once the wait is due (the first half of
  /// `wait`). An error when the periodic timer could not start.
  std::error_code enqueue(uint32_t ms, LocalEvent& event);

  /// The handle of the periodic timer (ready on each tick).
  NativeHandle handle() const { return timer_.handle(); }
  /// On a tick: sets the events of the waits that are due and stops the timer when none is left.
  void signalled();
  /// Waits still pending.
  size_t pending() const;

 private:
  struct Due {
    uint32_t dueMs;
    LocalEvent* event;
  };
  static bool later(const Due& a, const Due& b) { return int32_t(a.dueMs - b.dueMs) > 0; }

  mutable std::mutex lock_;
  std::vector<Due> heap_;
  MessageTimer timer_;
  uint32_t period_ = 0;
  bool running_ = false;
};

}  // namespace vek::platform
VEK_PLATFORM_API_END
