// The help window of a thread: callbacks by message number, private message numbers, posts and
// sends to windows of any process, and registered message names.
#include "loops/mainloop/help_window.h"

#include <atomic>
#include <mutex>

#include "loops/mainloop/thread_queue.h"
#include "platform/names.h"
#include "platform/thread_local_key.h"
#include "runtime/assert.h"
#include "runtime/startup_steps.h"
#include "runtime/system_caps.h"
#include "runtime/tls_manager.h"
#include "vekglib/loops.h"
#include "vekglib/tls.h"

namespace vek::loops {
namespace {

// Registers callbacks for message numbers on the calling thread's help window, and posts or sends
// messages to windows and threads. Registering goes through ThreadQueue::current() and makes the
// help window when it is missing; removing and asking use existing(), which may give null. Private
// numbers come from one counter shared by the process, while callbacks belong to one thread's
// queue. The startup step helpWindow() has to run before the timer and file watch numbers are
// read, since they are 0 until then.
std::mutex g_counterLock;
// Holds the last number handed out, not the next one: the first call gives 5121, and 5120 comes up
// only after a wrap.
uint32_t g_counter = kFirstPrivateMessage;
std::atomic<uint32_t> g_timerMessage{0};
std::atomic<uint32_t> g_fileWatchMessage{0};

uint32_t nextPrivateNumber() {
  std::lock_guard<std::mutex> guard(g_counterLock);
  uint32_t n = g_counter + 1;
  // The end is exclusive: after 0x7FFF the sum is 0x8000, so counting goes on at 5120.
  if (n >= kPrivateMessageEnd) n = kFirstPrivateMessage;
  g_counter = n;
  return n;
}

}  // namespace

uint32_t timerMessage() { return g_timerMessage.load(); }
uint32_t fileWatchMessage() { return g_fileWatchMessage.load(); }

void setPrivateMessageCounter(uint32_t last) {
  std::lock_guard<std::mutex> guard(g_counterLock);
  g_counter = last;
}

}  // namespace vek::loops

namespace vek::startup {

void helpWindow() {
  platform::setEndpointScope(platform::scopeOfName(kernelObjectName("")));
  loops::g_fileWatchMessage = platform::registerMessageName("VEKfileWatch");
  loops::g_timerMessage = platform::registerMessageName("VEKlibTimer");
}
void helpWindowRelease() { platform::releaseEndpointTable(); }

}  // namespace vek::startup

namespace vek::loops {

int32_t callbackForMsg(uint32_t* window, uint32_t message, VEKMsgCallback callback) {
  vek::rt::syncThread();
  if (message >= 0x10000) return 0;
  if (!callback) {
    rt::internalAssert(rt::inputErrorText("VEKlibCallbackForMsg", "Callback function pointer is NULL"));
    return 0;
  }
  ThreadQueue& q = ThreadQueue::current();
  if (!q.ensureHelpWindow()) return 0;
  // Written before the duplicate check, so the caller learns the window even when the number is
  // taken and the call returns 0.
  if (window) *window = q.window();
  if (q.hasCallback(message)) {
    rt::internalAssert("Tried to register callback for already used message");
    return 0;
  }
  q.setCallback(message, callback);
  return VEK_TRUE;
}

int32_t callbackForNewMsg(uint32_t* window, uint32_t* message, VEKMsgCallback callback) {
  vek::rt::syncThread();
  if (!callback) {
    rt::internalAssert("VEKlibCallbackForNewMsg Assert: Callback function pointer is NULL");
    return 0;
  }
  ThreadQueue& q = ThreadQueue::current();
  if (!q.ensureHelpWindow()) return 0;
  // At most one pass over the range, 32768 - 5120 = 27648 numbers. Only this thread's callbacks
  // are checked, so after a wrap two threads can hold the same number, each for its own window.
  for (uint32_t tries = 0; tries < kPrivateMessageEnd - kFirstPrivateMessage; ++tries) {
    const uint32_t n = nextPrivateNumber();
    if (q.hasCallback(n)) continue;
    q.setCallback(n, callback);
    if (window) *window = q.window();
    if (message) *message = n;
    return VEK_TRUE;
  }
  return 0;
}

int32_t unRegCallbackForMsg(uint32_t message) {
  vek::rt::syncThread();
  ThreadQueue* q = ThreadQueue::existing();
  if (!q || message == VEK_WM_DESTROY || !q->removeCallback(message)) return 0;
  // Only the close-down registration left: the help window goes.
  if (q->callbackCount() == 1 && q->hasCallback(VEK_WM_DESTROY)) q->destroyHelpWindow();
  return VEK_TRUE;
}

int32_t threadHelpWindowExists() {
  ThreadQueue* q = ThreadQueue::existing();
  return q && q->helpWindowExists() ? 1 : 0;
}

int32_t postMessage(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // The platform call gives nonzero for a failure, hence the swapped result.
  return platform::postWindowMessage(window, message, uint64_t(wParam), int64_t(lParam)) ? 0 : VEK_TRUE;
}

int32_t postThreadMessage(uint32_t threadId, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (threadId == platform::currentThreadId() && message == VEK_WM_QUIT) {
    ThreadQueue::current().postQuit(int32_t(wParam));
    return VEK_TRUE;
  }
  return platform::postThreadWindowMessage(threadId, message, uint64_t(wParam), int64_t(lParam)) ? 0 : VEK_TRUE;
}

int32_t sendMessageTimeout(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam, int32_t timeoutMs,
                           intptr_t* result) {
  vek::rt::syncThread();
  ThreadQueue& q = ThreadQueue::current();
  platform::Endpoint* e = q.endpoint();
  if (!e) return 0;
  // A send to the thread's own window is dispatched directly, because the thread cannot answer
  // while it waits for itself. timeoutMs plays no part here.
  if (window == e->id()) {
    platform::WindowMessage m;
    m.window = window;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    const intptr_t r = q.dispatch(m);
    if (result) *result = r;
    return VEK_TRUE;
  }
  int64_t r = 0;
  if (e->send(window, message, uint64_t(wParam), int64_t(lParam), timeoutMs, r)) return 0;
  if (result) *result = intptr_t(r);
  return VEK_TRUE;
}

int32_t isWindow(uint32_t window) { return platform::endpointExists(window) ? VEK_TRUE : 0; }

uint32_t registerWindowMessage(const char* name) { return name ? platform::registerMessageName(name) : 0; }

}  // namespace vek::loops
