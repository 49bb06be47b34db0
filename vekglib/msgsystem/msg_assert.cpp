// Assertions: internal misuse reported through the message system with a box that offers to
// abort, debug or ignore, or, in unattended processes, a crash report.
#include <atomic>
#include <cstdlib>
#include <string>

#include "msgsystem/crash_report.h"
#include "msgsystem/msg_assert.h"
#include "msgsystem/msg_put.h"
#include "runtime/assert.h"
#include "runtime/startup_steps.h"
#include "runtime/tls_manager.h"
#include "vekglib/codepages.h"
#include "vekglib/message_box.h"
#include "vekglib/messages.h"
#include "vekglib/tls.h"

namespace {

using namespace vek;
using namespace vek::rt;
using namespace vek::msgsystem;

constexpr uint32_t kAssertionAttributes = MsgAttrBox | MsgAttrSystemModal | 0x20;  // box, system-modal, buffer 2
constexpr uint32_t kPlainAssertionBox = kMbAbortRetryIgnore | kMbIconHand | kMbSystemModal;

std::atomic<int> g_running{0};  // assertions of this process now running
std::atomic<bool> g_noUserInterface{false};

struct Running {
  Running() { ++g_running; }
  ~Running() { --g_running; }
};

// A box straight from the provider, for assertions that must not enter the message system.
void plainBox(const std::string& text) {
  const int answer = showBoxOutside(text, "Internal Error", kPlainAssertionBox, 0);
  if (answer == kIdAbort) std::abort();
  if (answer == kIdRetry) debugBreak();
}

[[noreturn]] void crashWith(const char* text) {
  if (!text) {
    setCrashMessage(u"(Exception thrown when accessing critical message)");
  } else {
    bool lossy = false;
    std::u16string wide = cp::toWide(text, cp::ansiCodePage(), &lossy);
    if (lossy) {
      wide.clear();
      for (const char* p = text; *p && wide.size() < kCrashMessageLength; ++p)
        wide.push_back(char16_t((unsigned char)*p));
    }
    setCrashMessage(wide);
  }
  endWithCrashReport(kAssertionExitCode);
}

}  // namespace

void vek::msgsystem::assertMessage(const char* text, uint32_t attributes) {
  vek::rt::syncThread();
  // A fault in the message system's own work is shown without entering it again.
  if (insideMessageSystem()) {
    plainBox(text ? text : "");
    return;
  }
  if (g_running.load() > 0) {
    if (g_noUserInterface.load()) {
      debugBreak();
      endWithCrashReport(kAssertionExitCode);
    }
    plainBox("Serious Internal Error Condition: VEKmsgAssert during VEKmsgAssert!\n");
  }
  Running running;
  if (g_noUserInterface.load()) crashWith(text);
  for (;;) {
    const int32_t answer =
        vek::msgsystem::putTextWithPrompt(text, attributes | kAssertionAttributes, "", kMbAbortRetryIgnore);
    if (answer == kIdAbort) std::abort();
    if (answer == kIdRetry) {
      debugBreak();
      continue;
    }
    // Dropped (0), Ignore, and any other answer, such as that of a message collected or routed
    // to a buffer: the program goes on.
    return;
  }
}

void vek::msgsystem::setAssertionsEndProcess(bool end) { g_noUserInterface.store(end); }

namespace vek::startup {

void messageSystemHooks() {
  rt::ReportHooks hooks;
  hooks.internalAssert = [](std::string_view text, uint32_t attributes) {
    std::string copy(text);
    msgsystem::assertMessage(copy.c_str(), attributes);
  };
  hooks.put = [](const char* text, uint32_t attributes) { return vek::msgsystem::putText(text, attributes); };
  hooks.putW = [](const char16_t* text, uint32_t attributes) { return vek::msgsystem::putTextW(text, attributes); };
  rt::installReportHooks(hooks);
}

}  // namespace vek::startup
