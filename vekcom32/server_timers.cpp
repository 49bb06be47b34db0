// The multimedia-timer host of the server and its reports.
#include "server_timers.h"

#include <atomic>
#include <string>

#include "vekglib/messages.h"

namespace vek::server {
namespace {

// Turns the multimedia-timer host's errors into message text for a replaceable report function. A
// failed set-up or timer start is reported and the caller carries on with the result it gets.
void putMessage(const char* text, uint32_t attributes) { VEKmsgPut(text, attributes); }
std::atomic<TimerReport> g_report{putMessage};

}  // namespace

TimerReport setTimerReportForTesting(TimerReport report) {
  // Null puts putMessage back, so the pointer that the reports call is not null.
  return g_report.exchange(report ? report : putMessage);
}

CMultimediaTimerHost::CMultimediaTimerHost() { reportSetUp(host_.setUp()); }

CMultimediaTimerHost::CMultimediaTimerHost(uint32_t periodMs) { reportSetUp(host_.setUp(periodMs)); }

void CMultimediaTimerHost::reportSetUp(const std::error_code& error) {
  if (!error) return;
  const std::string text = "Failed to activate MM timer functions. " + error.message();
  g_report.load()(text.c_str(), 0);
}

bool CMultimediaTimerHost::Wait(uint32_t ms, platform::LocalEvent& event) {
  if (ms == 0) return true;
  const platform::MultimediaTimerHost::WaitResult r = host_.wait(ms, event);
  // The error adds a report and nothing more: the result still comes from woken.
  if (r.timerError) {
    const std::string text = "MM fails with " + r.timerError.message() + ". Use Sleep";
    g_report.load()(text.c_str(), 0x40000022);
  }
  return r.woken;
}

}  // namespace vek::server
