// The multimedia-timer host of the server and its reports.
#include "routing/server_timers.h"

#include <atomic>
#include <string>

#include "vekglib/messages.h"

namespace vek::server {
namespace {

void putMessage(const char* text, uint32_t attributes) { VEKmsgPut(text, attributes); }
// Atomic because waits on line threads and the router thread can both report. It never holds null,
// since the setter turns null into putMessage, so callers invoke it unchecked.
std::atomic<TimerReport> g_report{putMessage};

}  // namespace

TimerReport setTimerReportForTesting(TimerReport report) { return g_report.exchange(report ? report : putMessage); }

void reportIndexMismatch() { g_report.load()("Internal error in CPortPump::NewIndex", 0); }

CMultimediaTimerHost::CMultimediaTimerHost() { reportSetUp(host_.setUp()); }

CMultimediaTimerHost::CMultimediaTimerHost(uint32_t periodMs) { reportSetUp(host_.setUp(periodMs)); }

CMultimediaTimerHost::~CMultimediaTimerHost() { Unregister(); }

bool CMultimediaTimerHost::Register() {
  // A held slot is kept, so a repeated call does not enter the handle twice.
  if (index_ >= 0) return true;
  loop_ = VEKlibGetMainLoopInterface();
  if (!loop_) return false;
  index_ = loop_->AddWaitSlot(VEKWaitHandle{host_.handle(), platform::SignalKind::Counter}, this, 0);
  return index_ >= 0;
}

void CMultimediaTimerHost::Unregister() {
  if (index_ < 0) return;
  const int32_t index = index_;
  // Cleared before the removal, so the host already counts as unregistered and a later call, such
  // as the destructor's, returns at once.
  index_ = -1;
  if (loop_) loop_->RemoveWaitSlot(index);
}

// A mismatch is only reported; the new number is taken regardless, because Unregister removes by
// it. Holding 3, a call with (5, 2) reports and leaves 2.
void CMultimediaTimerHost::NewIndex(int32_t oldIndex, int32_t newIndex) {
  if (oldIndex != index_) reportIndexMismatch();
  index_ = newIndex;
}

void CMultimediaTimerHost::reportSetUp(const std::error_code& error) {
  if (!error) return;
  const std::string text = "Failed to activate MM timer functions. " + error.message();
  g_report.load()(text.c_str(), 0);
}

bool CMultimediaTimerHost::Wait(uint32_t ms, platform::LocalEvent& event) {
  // A zero wait counts as woken without touching the event.
  if (ms == 0) return true;
  const platform::MultimediaTimerHost::WaitResult r = host_.wait(ms, event);
  // Reported after the wait has ended; the result is still what the host answered.
  if (r.timerError) {
    const std::string text = "MM fails with " + r.timerError.message() + ". Use Sleep";
    g_report.load()(text.c_str(), 0x40000022);
  }
  return r.woken;
}

}  // namespace vek::server
