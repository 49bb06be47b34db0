// The server's two timers: the multimedia-timer host that gives lines short precise waits, and
// the periodic tick that calls a member of its target (the router's one-minute tick).
#pragma once

#include <cstdint>
#include <string>

#include "platform/local_event.h"
#include "platform/native_handle.h"
#include "platform/timers.h"
#include "vekglib/loops.h"

namespace vek::server {

/// Where the timers report their failures (text and message attributes); VEKmsgPut unless a test
/// stands in. Answers the one it replaced.
using TimerReport = void (*)(const char* text, uint32_t attributes);
TimerReport setTimerReportForTesting(TimerReport report);
/// Reports a wait slot renumbered from an index the handler did not hold.
void reportIndexMismatch();

/// The host of short waits, owned by the router: line threads wait on it; the router thread
/// enters it in its main loop (`Register`), which calls `Signalled` whenever its timer ticks.
class CMultimediaTimerHost final : public IhCallback {
 public:
  /// Chooses the period (the larger of 2 ms and the system's smallest, at most its largest);
  /// when that fails, reports "Failed to activate MM timer functions." and keeps the period 0.
  CMultimediaTimerHost();
  /// As above with a period chosen by the caller (0: no multimedia timing).
  explicit CMultimediaTimerHost(uint32_t periodMs);
  ~CMultimediaTimerHost() override;
  CMultimediaTimerHost(const CMultimediaTimerHost&) = delete;
  CMultimediaTimerHost& operator=(const CMultimediaTimerHost&) = delete;

  /// Enters the timer in the calling thread's main loop; false when it has no room.
  bool Register();
  /// Takes it out again (also done by the destructor on the registering thread).
  void Unregister();
  int32_t index() const { return index_; }

  uint32_t period() const { return host_.period(); }
  /// Returns once `ms` have passed (0: at once), at the latest after `ms` + 2000 ms; true when
  /// the timer woke it. A periodic timer that cannot start is reported ("MM fails with ...").
  bool Wait(uint32_t ms, platform::LocalEvent& event);
  /// The router thread's part: sets the events of the waits that have come due.
  void Signalled() { host_.signalled(); }
  platform::NativeHandle handle() const { return host_.handle(); }
  size_t pending() const { return host_.pending(); }

  void OnSignalled() override { Signalled(); }
  void OnAbandoned() override {}
  void NewIndex(int32_t oldIndex, int32_t newIndex) override;

 private:
  void reportSetUp(const std::error_code& error);

  platform::MultimediaTimerHost host_;
  IVEKMainLoopHelper* loop_ = nullptr;
  int32_t index_ = -1;
};

/// The periodic tick of a serving thread: `Start` enters its timer in the calling thread's main
/// loop, which calls `Signalled` on each period, which calls the target's member.
template <class Target>
class CTickTack final : public IhCallback {
 public:
  using Member = void (Target::*)();
  CTickTack(Target& target, Member member) : target_(target), member_(member) {}
  ~CTickTack() override { Stop(); }
  CTickTack(const CTickTack&) = delete;
  CTickTack& operator=(const CTickTack&) = delete;

  /// Fires first after `periodMs`, then every `periodMs`; a running tick is stopped first. An
  /// error when the timer cannot be made or the loop has no room.
  std::error_code Start(uint32_t periodMs) {
    if (index_ >= 0) Stop();
    if (!timer_.isOpen()) {
      if (auto e = platform::WaitableTimer::create(timer_)) return e;
    }
    loop_ = VEKlibGetMainLoopInterface();
    if (!loop_) return std::make_error_code(std::errc::resource_unavailable_try_again);
    index_ = loop_->AddWaitSlot(VEKWaitHandle{timer_.handle(), platform::SignalKind::Counter}, this, 0);
    if (index_ < 0) return std::make_error_code(std::errc::too_many_files_open);
    return timer_.start(periodMs, periodMs);
  }
  /// For a thread that waits on a wait set of its own rather than a main loop: starts the timer
  /// alone (first after `periodMs`, then every `periodMs`); the thread watches `handle()` and
  /// calls OnSignalled when it is ready.
  std::error_code StartUnregistered(uint32_t periodMs) {
    Stop();
    if (!timer_.isOpen()) {
      if (auto e = platform::WaitableTimer::create(timer_)) return e;
    }
    if (auto e = timer_.start(periodMs, periodMs)) return e;
    unregistered_ = true;
    return {};
  }
  void Stop() {
    if (unregistered_) {
      unregistered_ = false;
      timer_.stop();
    }
    if (index_ < 0) return;
    timer_.stop();
    const int32_t index = index_;
    index_ = -1;
    if (loop_) loop_->RemoveWaitSlot(index);
  }
  bool running() const { return index_ >= 0 || unregistered_; }
  platform::NativeHandle handle() const { return timer_.handle(); }
  int32_t index() const { return index_; }
  /// Calls the target once.
  void Signalled() { (target_.*member_)(); }

  void OnSignalled() override {
    timer_.consume();
    Signalled();
  }
  void OnAbandoned() override {}
  void NewIndex(int32_t oldIndex, int32_t newIndex) override {
    if (oldIndex != index_) reportIndexMismatch();
    index_ = newIndex;
  }

 private:
  Target& target_;
  Member member_;
  platform::WaitableTimer timer_;
  IVEKMainLoopHelper* loop_ = nullptr;
  int32_t index_ = -1;
  bool unregistered_ = false;
};

}  // namespace vek::server
