// The library's timers: one process-wide queue ordered by due time, driven by a 200 ms window
// timer in the thread that made the first timer; each timer posts a message or calls a routine,
// once or periodically. The time stamp counts 100 ms units and survives the tick count's wrap.
#include "loops/mainloop/timers.h"

#include <mutex>
#include <vector>

#include "loops/mainloop/help_window.h"
#include "loops/mainloop/thread_queue.h"
#include "platform/system_info.h"
#include "runtime/assert.h"
#include "runtime/tls_manager.h"
#include "vekglib/loops.h"
#include "vekglib/tls.h"

namespace vek::loops {
namespace {

// Keeps the timers in a binary heap whose due times are in the 100 ms units of getTimeStamp.
// setTimer pushes an object, and the first one binds the queue to the calling thread's help window
// and posts it a start message. On a window tick onTimerMessage calls fire, which pops the due
// timers one by one for act to post or call, and act puts periodic ones back. Reference counts
// decide when an object is deleted, and the last deletion posts a stop message. The bound thread
// must keep dispatching messages, or no timer fires.
constexpr uint32_t kTickMs = 200;
constexpr uint32_t kWrapUnits = 42949672;  // 2^32 / 100

enum class Kind { PostOneShot, PostTimer, CallOnce, Callback };

struct TimedObject {
  Kind kind;
  uintptr_t target;  ///< window to post to, or the routine's user value
  uint32_t id;
  uint32_t interval;
  VEKTimerRoutine routine;
  uint32_t flags;
  uint32_t due = 0;
  int references = 1;
  bool busy = false;

  uint32_t messageNumber() const { return (flags & VEK_TIMER_ALT_MSG) ? timerMessage() : VEK_WM_TIMER; }
};

struct Entry {
  TimedObject* timer;
  uint32_t due;
};

// The process's timers. Guarded by `lock`; routines and posts run outside it.
struct TimerQueue {
  std::recursive_mutex lock;
  std::vector<Entry> heap{Entry{nullptr, 0}};  ///< 1-based
  size_t capacity = 30;
  // Counts objects not yet deleted, including one that has left the heap while its routine still
  // runs.
  int liveObjects = 0;
  uint32_t window = 0;

  size_t count() const { return heap.size() - 1; }

  void push(TimedObject* t) {
    if (count() + 2 >= capacity) capacity = 2 * capacity + 1;
    heap.reserve(capacity + 1);
    heap.push_back({t, t->due});
    size_t i = count();
    while (i > 1 && heap[i].due < heap[i / 2].due) {
      std::swap(heap[i], heap[i / 2]);
      i /= 2;
    }
  }
  void siftDown(size_t i) {
    for (;;) {
      size_t smallest = i;
      const size_t l = 2 * i, r = 2 * i + 1;
      if (l <= count() && heap[l].due < heap[smallest].due) smallest = l;
      if (r <= count() && heap[r].due < heap[smallest].due) smallest = r;
      if (smallest == i) return;
      std::swap(heap[i], heap[smallest]);
      i = smallest;
    }
  }
  // The last entry fills the hole and may have to move either way, since it can come from another
  // subtree. With dues 1, 10, 2, 11, 12, 3, 4, removing the 11 at index 4 puts the 4 there, below
  // the 10, so it must rise.
  void removeAt(size_t i) {
    heap[i] = heap.back();
    heap.pop_back();
    if (i <= count()) {
      siftDown(i);
      while (i > 1 && heap[i].due < heap[i / 2].due) {
        std::swap(heap[i], heap[i / 2]);
        i /= 2;
      }
    }
  }
  size_t find(const void* t) const {
    for (size_t i = 1; i <= count(); ++i)
      if (heap[i].timer == t) return i;
    return 0;
  }
};

TimerQueue& queue() {
  static TimerQueue* q = new TimerQueue();
  return *q;
}

std::mutex g_stampLock;
uint32_t g_tickOffset = 0;
uint32_t g_lastTick = 0;
uint32_t g_stampOffset = 0;

uint32_t tickCount() { return platform::tickCountMs() + g_tickOffset; }

intptr_t onTimerMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
void fire();

// Drops one reference, after which the caller must not use t. The stop is posted because the
// window timer belongs to the bound thread, and this may run in another.
void release(TimedObject* t) {
  bool last = false;
  uint32_t window = 0;
  {
    TimerQueue& q = queue();
    std::lock_guard<std::recursive_mutex> guard(q.lock);
    if (--t->references > 0) return;
    delete t;
    last = --q.liveObjects == 0;
    window = q.window;
  }
  // The last timer gone: the window timer stops.
  if (last) vek::loops::postMessage(window, timerMessage(), 2, 0);
}

void act(TimedObject* t, uint32_t now) {
  TimerQueue& q = queue();
  switch (t->kind) {
    case Kind::PostOneShot:
      vek::loops::postMessage(uint32_t(t->target), t->messageNumber(), t->id, 0);
      release(t);
      return;
    case Kind::CallOnce:
      t->routine(t->target, t->messageNumber(), t->id, t);
      release(t);
      return;
    case Kind::PostTimer:
    case Kind::Callback: {
      {
        std::lock_guard<std::recursive_mutex> guard(q.lock);
        // Missed periods are skipped: the next due time is the first one after now.
        t->due += t->interval;
        while (t->due < now) t->due += t->interval;
        // Pushed before the routine runs, so the routine can kill its own timer; the reference
        // added below keeps the object alive until the routine returns. With due 100, interval 5
        // and now 113, the new due time is 115.
        q.push(t);
        if (t->kind == Kind::Callback) {
          if (t->busy) return;  // still inside its routine, further up this thread's stack
          t->busy = true;
          ++t->references;
        }
      }
      if (t->kind == Kind::PostTimer) {
        vek::loops::postMessage(uint32_t(t->target), t->messageNumber(), t->id, 0);
        return;
      }
      t->routine(t->target, t->messageNumber(), t->id, t);
      {
        std::lock_guard<std::recursive_mutex> guard(q.lock);
        t->busy = false;
      }
      release(t);
      return;
    }
  }
}

void fire() {
  // Read once for the whole pass: a periodic timer comes back with a due time not below now, and
  // only smaller ones are taken, so it cannot be picked again and the loop ends.
  const uint32_t now = vek::loops::getTimeStamp();
  TimerQueue& q = queue();
  for (;;) {
    TimedObject* t = nullptr;
    {
      std::lock_guard<std::recursive_mutex> guard(q.lock);
      if (q.count() == 0 || !(q.heap[1].due < now)) return;
      t = q.heap[1].timer;
      q.removeAt(1);
    }
    act(t, now);
  }
}

intptr_t onTimerMessage(uint32_t message, uintptr_t wParam, intptr_t) {
  ThreadQueue& tq = ThreadQueue::current();
  if (message == VEK_WM_TIMER) {
    if (wParam == timerMessage()) fire();
    return 0;
  }
  if (wParam == 1) tq.setWindowTimer(timerMessage(), kTickMs);
  if (wParam == 2) {
    TimerQueue& q = queue();
    std::lock_guard<std::recursive_mutex> guard(q.lock);
    // Checked again because a timer may have been set after the stop was posted; that timer counts
    // on this window still ticking.
    if (q.liveObjects == 0) {
      tq.setWindowTimer(0, 0);
      q.window = 0;
      vek::loops::unRegCallbackForMsg(VEK_WM_TIMER);
      vek::loops::unRegCallbackForMsg(timerMessage());
    }
  }
  return 0;
}

}  // namespace

void setTickOffset(uint32_t offset) {
  std::lock_guard<std::mutex> guard(g_stampLock);
  g_tickOffset = offset;
}

}  // namespace vek::loops

namespace vek::loops {

uint32_t getTimeStamp() {
  std::lock_guard<std::mutex> guard(g_stampLock);
  const uint32_t tick = tickCount();
  // A smaller tick than the last means the 32-bit counter wrapped. Tick 4294967290 gives 42949672;
  // a following tick of 50 gives 0 + 42949672, so the stamp does not fall back. The lock keeps
  // threads from storing ticks out of order, which would look like a wrap.
  if (tick < g_lastTick) g_stampOffset += kWrapUnits;
  g_lastTick = tick;
  return tick / 100 + g_stampOffset;
}

uint32_t timerAltMsg() { return timerMessage(); }

void* setTimer(uintptr_t target, uint32_t id, uint32_t interval, VEKTimerRoutine routine, uint32_t flags,
               uint32_t* out) {
  vek::rt::syncThread();
  if (out) *out = 0;
  const bool once = flags & VEK_TIMER_ONCE;
  // An interval of 0 becomes 1, because act steps the due time forward by the interval and would
  // never get past now with 0.
  auto* t =
      new TimedObject{routine ? (once ? Kind::CallOnce : Kind::Callback) : (once ? Kind::PostOneShot : Kind::PostTimer),
                      target,
                      id,
                      interval ? interval : 1,
                      routine,
                      flags};
  TimerQueue& q = queue();
  bool first = false;
  {
    std::lock_guard<std::recursive_mutex> guard(q.lock);
    // The window can still be set with no live objects while a stop message is on its way; the new
    // timer then reuses it.
    if (q.liveObjects == 0 && q.window == 0) {
      // The timers run in this thread from now on, through its help window.
      ThreadQueue& tq = ThreadQueue::current();
      if (!tq.ensureHelpWindow()) {
        delete t;
        return nullptr;
      }
      if (!tq.hasCallback(VEK_WM_TIMER)) tq.setCallback(VEK_WM_TIMER, onTimerMessage);
      if (!tq.hasCallback(timerMessage())) tq.setCallback(timerMessage(), onTimerMessage);
      q.window = tq.window();
      first = true;
    }
    ++q.liveObjects;
    t->due = vek::loops::getTimeStamp() + t->interval;
    q.push(t);
  }
  if (first) vek::loops::postMessage(q.window, timerMessage(), 1, 0);
  return t;
}

// Takes the timer out of the heap and drops the heap's reference, without waiting for a routine
// that is running. A one-shot timer leaves the heap before it acts, so killing it from its own
// routine returns 0.
int32_t killTimer(void* timer) {
  vek::rt::syncThread();
  if (!timer) return 0;
  TimerQueue& q = queue();
  TimedObject* t = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(q.lock);
    const size_t i = q.find(timer);
    if (i) {
      t = q.heap[i].timer;
      q.removeAt(i);
    }
  }
  if (!t) {
    rt::internalAssert("KillTimer without SetTimer");
    return 0;
  }
  release(t);
  return VEK_TRUE;
}

}  // namespace vek::loops
