// The server's two timers: the multimedia-timer host that gives lines short precise waits, and
// the periodic tick that calls a member of its target (the router's one-minute tick).
#pragma once

#include <cstdint>
#include <string>

#include "platform/local_event.h"
#include "platform/native_handle.h"
#include "platform/timers.h"

namespace vek::server {

/// Where the timers report their failures (text and message attributes); VEKmsgPut unless a test
/// stands in. Answers the one it replaced.
using TimerReport = void (*)(const char* text, uint32_t attributes);
TimerReport setTimerReportForTesting(TimerReport report);

/// The host of short waits, owned by the router: line threads wait on it, the router thread calls
/// `Signalled` whenever `handle()` is ready.
class CMultimediaTimerHost {
 public:
  /// Chooses the period (the larger of 2 ms and the system's smallest, at most its largest);
  /// when that fails, reports "Failed to activate MM timer functions." and keeps the period 0.
  CMultimediaTimerHost();
  /// As above with a period chosen by the caller (0: no multimedia timing).
  explicit CMultimediaTimerHost(uint32_t periodMs);
  CMultimediaTimerHost(const CMultimediaTimerHost&) = delete;
  CMultimediaTimerHost& operator=(const CMultimediaTimerHost&) = delete;

  uint32_t period() const { return host_.period(); }
  /// Returns once `ms` have passed (0: at once), at the latest after `ms` + 2000 ms; true when
  /// the timer woke it. A periodic timer that cannot start is reported ("MM fails with ...").
  bool Wait(uint32_t ms, platform::LocalEvent& event);
  /// The router thread's part: sets the events of the waits that have come due.
  void Signalled() { host_.signalled(); }
  platform::NativeHandle handle() const { return host_.handle(); }
  size_t pending() const { return host_.pending(); }

 private:
  void reportSetUp(const std::error_code& error);

  platform::MultimediaTimerHost host_;
};

/// The periodic tick of a serving thread: the thread waits on `handle()` with its other handles
/// and calls `Signalled` when it is ready, which calls the target's member.
template <class Target>
class CTickTack {
 public:
  using Member = void (Target::*)();
  CTickTack(Target& target, Member member) : target_(target), member_(member) {}
  ~CTickTack() { Stop(); }
  CTickTack(const CTickTack&) = delete;
  CTickTack& operator=(const CTickTack&) = delete;

  /// Fires first after `periodMs`, then every `periodMs`; a running tick is stopped first.
  std::error_code Start(uint32_t periodMs) {
    if (running_) Stop();
    if (!timer_.isOpen()) {
      if (auto e = platform::WaitableTimer::create(timer_)) return e;
    }
    if (auto e = timer_.start(periodMs, periodMs)) return e;
    running_ = true;
    return {};
  }
  void Stop() {
    if (!running_) return;
    timer_.stop();
    running_ = false;
  }
  bool running() const { return running_; }
  /// Takes the timer's signal and calls the target once.
  void Signalled() {
    timer_.consume();
    (target_.*member_)();
  }
  platform::NativeHandle handle() const { return timer_.handle(); }

 private:
  Target& target_;
  Member member_;
  platform::WaitableTimer timer_;
  bool running_ = false;
};

}  // namespace vek::server
