// The thread's queue and help window, and the pump steps of threads without a loop.
#include "loops/mainloop/thread_queue.h"

#include <string>

#include "msgsystem/msg_put.h"
#include "vekglib/messages.h"

namespace vek::loops {
namespace {

thread_local ThreadQueue* t_queue = nullptr;

// Deletes the thread's queue when the thread ends, so its endpoint leaves the table.
struct QueueOwner {
  std::unique_ptr<ThreadQueue> queue;
  ~QueueOwner() { t_queue = nullptr; }
};
thread_local QueueOwner t_owner;

intptr_t closeDown(uint32_t, uintptr_t, intptr_t) {
  if (ThreadQueue* q = ThreadQueue::existing()) q->destroyHelpWindow();
  return 0;
}

}  // namespace

ThreadQueue& ThreadQueue::current() {
  if (!t_queue) {
    t_owner.queue.reset(new ThreadQueue());
    t_queue = t_owner.queue.get();
  }
  return *t_queue;
}

ThreadQueue* ThreadQueue::existing() { return t_queue; }

platform::Endpoint* ThreadQueue::endpoint() {
  if (!endpoint_ && !endpointFailed_) {
    if (platform::Endpoint::create(endpoint_)) {
      endpoint_.reset();
      endpointFailed_ = true;  // reported once by the help window; the thread has no queue then
    }
  }
  return endpoint_.get();
}

uint32_t ThreadQueue::window() {
  platform::Endpoint* e = endpoint();
  return e ? e->id() : 0;
}

bool ThreadQueue::ensureHelpWindow() {
  if (helpWindow_ && endpoint_ && platform::endpointExists(endpoint_->id())) return true;
  endpointFailed_ = false;
  if (!endpoint()) {
    vek::msgsystem::putText("Could not create Morvane General Library help window: CreateWindow returned NULL", 3);
    return false;
  }
  helpWindow_ = true;
  callbacks_[VEK_WM_DESTROY] = closeDown;
  return true;
}

void ThreadQueue::destroyHelpWindow() {
  callbacks_.clear();
  helpWindow_ = false;
  timer_.stop();
  timerId_ = 0;
  // Posts that arrived before the window went are dropped with it; the thread's queue itself
  // comes back with a new endpoint when it is next needed.
  endpoint_.reset();
}

void ThreadQueue::setWindowTimer(uint32_t id, uint32_t periodMs) {
  if (!timer_.isOpen() && platform::MessageTimer::create(timer_)) return;
  timerId_ = periodMs ? id : 0;
  timer_.start(periodMs);
}

bool ThreadQueue::takeMessage(platform::WindowMessage& out) {
  if (platform::Endpoint* e = endpoint_.get(); e && e->next(out)) return true;
  if (timerId_ && timer_.consume() > 0) {
    out = platform::WindowMessage{};
    out.window = window();
    out.message = VEK_WM_TIMER;
    out.wParam = timerId_;
    return true;
  }
  if (quitPending_) {
    quitPending_ = false;
    out = platform::WindowMessage{};
    out.message = VEK_WM_QUIT;
    out.wParam = uint64_t(int64_t(quitCode_));
    return true;
  }
  return false;
}

bool ThreadQueue::peekMessage(bool& isQuit) {
  isQuit = false;
  if (platform::Endpoint* e = endpoint_.get(); e && e->hasMessage()) {
    platform::WindowMessage m;
    e->next(m);
    e->putBack(m);
    isQuit = m.message == VEK_WM_QUIT;
    return true;
  }
  if (timerId_) {
    std::vector<uint8_t> ready;
    const platform::WaitItem item{timer_.handle(), platform::kWaitReadable};
    if (platform::pollItems({&item, 1}, 0, ready) > 0) return true;
  }
  if (quitPending_) {
    isQuit = true;
    return true;
  }
  return false;
}

intptr_t ThreadQueue::dispatch(const platform::WindowMessage& message) {
  intptr_t result = 0;
  auto it = callbacks_.find(message.message);
  if (it != callbacks_.end()) {
    VEKMsgCallback callback = it->second;
    result = callback(message.message, uintptr_t(message.wParam), intptr_t(message.lParam));
  }
  if (message.replyTo)
    if (platform::Endpoint* e = endpoint()) e->reply(message, result);
  return result;
}

void ThreadQueue::postQuit(int32_t code) {
  quitPending_ = true;
  quitCode_ = code;
  // Wakes a wait of this thread that began before the quit, as from a Qt timer inside the wait.
  if (platform::Endpoint* e = endpoint_.get()) platform::postWindowMessage(e->id(), 0, 0, 0);
}

void ThreadQueue::inputHandles(std::vector<platform::WaitItem>& out) {
  if (platform::Endpoint* e = endpoint()) {
    out.push_back({e->socketHandle(), platform::kWaitReadable});
    out.push_back({e->localHandle(), platform::kWaitReadable});
  }
  if (timerId_) out.push_back({timer_.handle(), platform::kWaitReadable});
}

int pumpPending(int budget) {
  ThreadQueue& q = ThreadQueue::current();
  platform::threadWaitBackend().processPending();
  int count = 0;
  bool isQuit = false;
  while ((budget < 0 || count < budget) && q.peekMessage(isQuit) && !isQuit) {
    platform::WindowMessage m;
    if (!q.takeMessage(m)) break;
    q.dispatch(m);
    ++count;
  }
  return count;
}

void waitForInput(int timeoutMs) {
  ThreadQueue& q = ThreadQueue::current();
  bool isQuit = false;
  if (q.peekMessage(isQuit)) return;
  platform::WaitSet set;
  std::vector<platform::WaitItem> items;
  q.inputHandles(items);
  for (const auto& item : items) set.add(item.handle, item.events);
  set.wait(timeoutMs);
}

}  // namespace vek::loops
