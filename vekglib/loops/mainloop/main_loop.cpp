// Main loops: window messages, signalled wait slots and idle work in one loop per thread, and
// the message pumps that polling loops call while they wait.
#include "loops/mainloop/main_loop.h"

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loops/mainloop/help_window.h"
#include "loops/mainloop/thread_queue.h"
#include "msgsystem/crash_report.h"
#include "msgsystem/msg_put.h"
#include "paths/virtual_drives.h"
#include "platform/dynamic_library.h"
#include "platform/wait_set.h"
#include "runtime/interlocked_bits.h"
#include "runtime/tls_manager.h"
#include "vekglib/host_path.h"
#include "vekglib/interlocked.h"
#include "vekglib/messages.h"
#include "vekglib/tls.h"
#include "vekglib/virtual_drives.h"

namespace vek::loops {
namespace {

// Runs a thread's messages, signalled wait slots and idle entries in turn, and offers pumps for
// code that waits inside a handler. The exported functions use the thread's loop when it has one;
// without one they pump the thread's queue directly under a process-wide budget. The idle list
// belongs to the thread, not to the loop, so entries can be added before a loop exists. Adding the
// first entry posts a message to the help window, which ends a wait already in progress. Inside a
// loop, messages, slot handlers and idle routines run through guarded(), which offers their
// exceptions to the exception routine.
thread_local IVEKMainLoopHelper* t_loop = nullptr;
thread_local bool t_heapLoop = false;  // the thread's loop was made by VEKlibGetMainLoopInterface
thread_local std::unique_ptr<CISM> t_ism;
// Read only by threads without a loop, as a loop has its own budget_. 0 turns their pumping off.
std::atomic<int32_t> g_processBudget{-1};

/// The longest sleep between two polls of an idle loop. Input of the thread (a message posted to
/// it, as the completion of a request it waits for, or its timer) ends the sleep at once.
std::atomic<int> g_idleTickMs{1};

// Does nothing on purpose: the arrival of the message is what ends the wait.
intptr_t wakeCallback(uint32_t, uintptr_t, intptr_t) { return 0; }

// The routine is stored as a plain pointer, so `kind` must match the signature it was added with;
// a wrong kind would call it with the wrong arguments.
void callEntry(CISM::Entry& e) {
  switch (e.kind) {
    case CISM::Kind::Pair: reinterpret_cast<VEKISMDispatch>(e.routine)(e.first, e.second); break;
    case CISM::Kind::One: reinterpret_cast<VEKISMRoutine>(e.routine)(e.first); break;
    case CISM::Kind::None: reinterpret_cast<VEKISMRoutine0>(e.routine)(); break;
  }
}

}  // namespace

IVEKMainLoopHelper* threadLoop() { return t_loop; }
void setThreadLoop(IVEKMainLoopHelper* loop) { t_loop = loop; }

// ---- idle list ----

CISM& CISM::current() {
  if (!t_ism) t_ism.reset(new CISM());
  return *t_ism;
}

CISM::~CISM() {
  if (wakeMessage_) vek::loops::unRegCallbackForMsg(wakeMessage_);
}

uintptr_t CISM::add(Kind kind, void* routine, uintptr_t first, uintptr_t second, const char* name) {
  const bool wasEmpty = entries_.empty();
  // If no number can be had, wakeMessage_ stays 0 and the entry is still added, only without a
  // wake message.
  if (wasEmpty && !wakeMessage_) vek::loops::callbackForNewMsg(&wakeWindow_, &wakeMessage_, wakeCallback);
  entries_.push_back(Entry{kind, routine, first, second, name ? name : ""});
  // The entry's address serves as its handle, so entries_ must keep its elements in place while
  // others come and go.
  const uintptr_t position = reinterpret_cast<uintptr_t>(&entries_.back());
  // The only entry: wake a loop that waits for input.
  if (wasEmpty && wakeMessage_) vek::loops::postMessage(wakeWindow_, wakeMessage_, 0, 0);
  return position;
}

bool CISM::remove(uintptr_t position) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (reinterpret_cast<uintptr_t>(&*it) != position) continue;
    // Erasing would leave the cursor dangling. At end() the next step starts again from the front.
    if (cursor_ == it) cursor_ = entries_.end();
    entries_.erase(it);
    // An empty list gives its number back. That may also take down the help window when only the
    // close-down registration is left, which Run() looks at before it waits.
    if (entries_.empty() && wakeMessage_) {
      vek::loops::unRegCallbackForMsg(wakeMessage_);
      wakeMessage_ = 0;
    }
    return true;
  }
  return false;
}

bool CISM::step(bool (*guard)(void* context, Entry& entry), void* context) {
  if (entries_.empty()) return false;
  if (cursor_ == entries_.end()) cursor_ = entries_.begin();
  // The cursor moves on before the routine runs, so successive steps take turns: with entries A
  // and B they run A, B, A. An entry that removes itself does not touch the cursor.
  auto it = cursor_++;
  if (!it->routine) {
    remove(reinterpret_cast<uintptr_t>(&*it));
    vek::msgsystem::putText("Invalid IdleStateMachine entry removed!!", 0x20);
    return !entries_.empty();
  }
  // The entry may remove itself, or add others: run a copy.
  Entry copy = *it;
  if (guard)
    guard(context, copy);
  else
    callEntry(copy);
  // True means that a routine was called, even if it emptied the list; the following step then
  // returns false.
  return true;
}

// ---- the loop ----

// A fault nobody handles is written as a crash report, and the loop goes on.
CMainLoop::CMainLoop() : exceptionRoutine_(vek::msgsystem::reportUnhandledException) {}

CMainLoop::~CMainLoop() {
  // Tells the handlers that their slots are gone, with -1 as the new index. Exceptions are
  // swallowed because one leaving a destructor would end the process.
  for (int32_t i = 0; i < count_; ++i) {
    try {
      if (slots_[i].handler) slots_[i].handler->NewIndex(i, -1);
    } catch (...) {
    }
  }
  count_ = 0;
}

template <class F>
bool CMainLoop::guarded(F work) {
  try {
    work();
    return true;
  } catch (...) {
    std::exception_ptr e = std::current_exception();
    // A nonzero answer counts as handled. With no routine set, or an answer of 0, the exception
    // goes on to the caller. The routine gets the address of a local, valid only during the call.
    if (exceptionRoutine_ && exceptionRoutine_(VEK_CPP_EXCEPTION, &e)) return false;
    throw;
  }
}

bool CMainLoop::guardedIdle(void* loop, CISM::Entry& entry) {
  return static_cast<CMainLoop*>(loop)->guarded([&] { callEntry(entry); });
}

int32_t CMainLoop::pollSlots(int timeoutMs, bool withInput, bool& input) {
  input = false;
  platform::WaitSet set;
  // Slots go in first so that an index in the set equals the slot's index. With two slots and one
  // input handle, 0 and 1 are slots and 2 is input.
  for (int32_t i = 0; i < count_; ++i) set.add(slots_[i].handle.handle);
  std::vector<platform::WaitItem> inputs;
  if (withInput) ThreadQueue::current().inputHandles(inputs);
  for (const auto& item : inputs) set.add(item.handle, item.events);
  if (set.wait(timeoutMs) < 0) return -1;
  // The lowest ready slot wins, and a slot whose signal can't be taken is passed over. `input`
  // stays false when a slot is returned, so callers must test the result first.
  for (int32_t i = 0; i < count_; ++i)
    if (set.ready(size_t(i)) && platform::takeSignal(slots_[i].handle.handle, slots_[i].handle.kind)) return i;
  for (size_t i = size_t(count_); i < set.size(); ++i)
    if (set.ready(i)) input = true;
  return -1;
}

void CMainLoop::dispatchSlot(int32_t index) {
  if (index < 0 || index >= count_ || !slots_[index].handler) return;
  // pollSlots() has already taken the signal, so a slot without a handler simply drops it. The
  // pointer is copied before the call, as the handler may change the slots.
  IhCallback* handler = slots_[index].handler;
  guarded([&] { handler->OnSignalled(); });
}

int32_t CMainLoop::Run() {
  vek::rt::syncThread();
  ThreadQueue& q = ThreadQueue::current();
  while (!quit_) {
    // 1. Messages, until a handle is signalled.
    int32_t signalled = -1;
    bool input = false;
    platform::threadWaitBackend().processPending();
    platform::WindowMessage m;
    bool isQuit = false;
    // Polling after each message keeps a steady stream of messages from holding up the wait slots.
    while (signalled < 0 && q.peekMessage(isQuit)) {
      q.takeMessage(m);
      // The quit message ends the loop with its wParam as the result, or with 0 if Quit() was
      // called as well.
      if (m.message == VEK_WM_QUIT) return quit_ ? 0 : int32_t(int64_t(m.wParam));
      guarded([&] { q.dispatch(m); });
      signalled = pollSlots(0, false, input);
    }
    // 2. Idle work while nothing is ready.
    if (signalled < 0) {
      for (;;) {
        // Slots and input are polled before each idle step, so they wait for one routine at most.
        // While the list has entries this goes on without sleeping.
        signalled = pollSlots(0, true, input);
        if (signalled >= 0 || input) break;
        if (!CISM::current().step(&CMainLoop::guardedIdle, this)) break;
      }
    }
    // 3. Nothing to do: wait. A loop that only watches one handle and has no window ends.
    if (signalled < 0 && !input) {
      if (count_ == 1 && !q.helpWindowExists()) q.postQuit(0);
      // Looks once more before a wait without limit, since a message that is already queued must
      // be handled first.
      if (!q.peekMessage(isQuit)) signalled = pollSlots(-1, true, input);
    }
    // 4. Dispatch.
    if (signalled >= 0) dispatchSlot(signalled);
  }
  return 0;
}

int32_t CMainLoop::AddWaitSlot(VEKWaitHandle handle, IhCallback* handler, uintptr_t context) {
  if (count_ >= kMaxWaitSlots) return -1;
  slots_[count_] = Slot{handle, handler, context};
  return count_++;
}

int32_t CMainLoop::RemoveLastWaitSlot() {
  if (count_ == 0) return -1;
  // The new count is also the index of the slot removed. The handler is not told.
  return --count_;
}

bool CMainLoop::GetWaitSlot(int32_t index, VEKWaitHandle* handle, IhCallback** handler, uintptr_t* context) {
  if (index < 0 || index >= kMaxWaitSlots) return false;
  if (handle) *handle = slots_[index].handle;
  if (handler) *handler = slots_[index].handler;
  if (context) *context = slots_[index].context;
  return true;
}

bool CMainLoop::SetWaitSlot(int32_t index, VEKWaitHandle handle, IhCallback* handler, uintptr_t context) {
  if (index < 0 || index >= kMaxWaitSlots) return false;
  slots_[index] = Slot{handle, handler, context};
  return true;
}

void CMainLoop::RemoveWaitSlot(int32_t index) {
  if (index < 0 || index >= count_) return;
  const int32_t last = --count_;
  if (index == last) return;
  // The last slot fills the gap to keep the indexes dense. Removing 1 of 4 slots moves slot 3 to
  // 1, and its handler gets NewIndex(3, 1); the removed handler is not called.
  slots_[index] = slots_[last];
  if (slots_[index].handler) slots_[index].handler->NewIndex(last, index);
}

void CMainLoop::DoMsgQueue() {
  if (budget_ == 0) return;
  ThreadQueue& q = ThreadQueue::current();
  platform::threadWaitBackend().processPending();
  int32_t left = budget_;
  int32_t signalled = -1;
  for (;;) {
    bool isQuit = false;
    if (!q.peekMessage(isQuit)) {
      bool input = false;
      if (signalled < 0) signalled = pollSlots(0, true, input);
      if (signalled >= 0) {
        // Resetting `signalled` makes the next round poll again instead of dispatching the same
        // slot twice.
        dispatchSlot(std::exchange(signalled, -1));
        continue;
      }
      if (!input) return;
      continue;
    }
    // The quit message is only peeked at, not taken, so the outer Run() still finds it and ends.
    if (isQuit) return;
    platform::WindowMessage m;
    if (!q.takeMessage(m)) return;
    guarded([&] { q.dispatch(m); });
    bool input = false;
    const int32_t now = pollSlots(0, false, input);
    if (now >= 0) dispatchSlot(now);
    // Only messages use up the budget. With 2, the second message brings `left` to 0 and the pump
    // returns; a negative budget is not counted down and sets no limit.
    if (left > 0 && --left == 0) return;
  }
}

void CMainLoop::IdleMsgQueue() {
  // Waiting before the pump, not after it: a message that came after the caller last looked is
  // still there and ends the wait at once.
  if (budget_ == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(g_idleTickMs.load()));
    return;
  }
  bool isQuit = false;
  if (!ThreadQueue::current().peekMessage(isQuit)) {
    bool input = false;
    const int32_t signalled = pollSlots(g_idleTickMs.load(), true, input);
    if (signalled >= 0) dispatchSlot(signalled);
  }
  DoMsgQueue();
}

void CMainLoop::WaitDoMsgQueue() {
  bool input = false;
  bool isQuit = false;
  // A budget of 0 stops only the pump that follows; this wait and the dispatch of its slot still
  // take place.
  if (!ThreadQueue::current().peekMessage(isQuit)) {
    const int32_t signalled = pollSlots(-1, true, input);
    if (signalled >= 0) dispatchSlot(signalled);
  }
  DoMsgQueue();
}

int32_t CMainLoop::SetMaxDoMsgQueue(int32_t budget) { return std::exchange(budget_, budget); }

VEKExceptionRoutine CMainLoop::SetExceptionRoutine(VEKExceptionRoutine routine) {
  return std::exchange(exceptionRoutine_, routine);
}

VEKExceptionRoutine CMainLoop::GetExceptionRoutine() { return exceptionRoutine_; }

}  // namespace vek::loops

namespace vek::loops {

namespace {

// Idle calls that keep a library loaded until they ran.
struct LockedCalls {
  std::mutex lock;
  // A set bit is a free number, so -1 means all 32 are free. The bit number indexes the arrays
  // below.
  volatile int32_t freeMask = -1;
  void* modules[32] = {};
  uintptr_t entries[32] = {};
  VEKIdleRoutine routines[32] = {};
  unsigned threads[32] = {};
};

LockedCalls& lockedCalls() {
  // Kept on the heap and not deleted, so it outlasts the destructors of static objects.
  static LockedCalls* calls = new LockedCalls();
  return *calls;
}

void releaseLockedCall(int32_t number, bool call) {
  LockedCalls& c = lockedCalls();
  void* module = nullptr;
  VEKIdleRoutine routine = nullptr;
  {
    std::lock_guard<std::mutex> guard(c.lock);
    // A number that is out of range or already free is ignored, so releasing it twice in a row
    // does nothing more.
    if (number < 0 || number > 31 || (c.freeMask & (1 << number))) return;
    // Looks in the calling thread's idle list, so the release has to come from the thread that
    // registered the call.
    CISM::current().remove(c.entries[number]);
    module = std::exchange(c.modules[number], nullptr);
    routine = std::exchange(c.routines[number], nullptr);
    c.entries[number] = 0;
    // Given back only after the fields are cleared, since another thread may take the number from
    // here on.
    vek::rt::deallocateBit(&c.freeMask, number);
  }
  // Runs after the lock is released, because the routine may itself register or cancel a call. The
  // library is unloaded last, as the routine may live in it.
  if (call && routine) routine();
  if (module) platform::unloadLibrary(module);
}

void runLockedCall(uintptr_t number) { releaseLockedCall(int32_t(number), true); }

void unloadModule(uintptr_t module) { platform::unloadLibrary(reinterpret_cast<void*>(module)); }

void* loadByName(const char* library) {
  int32_t error = 0;
  const std::string translated = vek::paths::TransVirtDriveA(library ? library : "", 0, error);
  platform::LibraryError why = platform::LibraryError::None;
  std::string detail;
  return platform::loadLibrary(files::toHostPath(translated), why, detail);
}

}  // namespace

int32_t createAndPerformMainLoop(VEKMainLoopInit init) {
  vek::rt::syncThread();
  CMainLoop stackLoop;
  if (!t_loop) t_loop = &stackLoop;
  if (init) init(t_loop);
  const int32_t result = t_loop->Run();
  // Only a loop made by getMainLoopInterface() is deleted; one handed in by a caller stays the
  // caller's.
  if (t_heapLoop && t_loop != &stackLoop) delete t_loop;
  t_heapLoop = false;
  t_loop = nullptr;
  return result;
}

IVEKMainLoopHelper* getMainLoopInterface() {
  vek::rt::syncThread();
  if (!t_loop) {
    t_loop = new CMainLoop();
    t_heapLoop = true;
  }
  return t_loop;
}

void setMainLoopInterface(IVEKMainLoopHelper* loop) {
  vek::rt::syncThread();
  t_loop = loop;
  // Clearing the flag keeps createAndPerformMainLoop() from deleting a loop it does not own.
  t_heapLoop = false;
}

void quitMainLoop() {
  if (t_loop) t_loop->Quit();
}

int setIdleTickForTesting(int ms) { return g_idleTickMs.exchange(ms); }

void doMsgQueue() {
  vek::rt::syncThread();
  if (t_loop) return t_loop->DoMsgQueue();
  const int32_t budget = g_processBudget.load();
  if (budget != 0) pumpPending(budget);
}

void idleMsgQueue() {
  vek::rt::syncThread();
  if (t_loop) return t_loop->IdleMsgQueue();
  // As the loop's own: the wait ends with the thread's first input (the thread gets a queue for
  // it, so that a completion posted to the thread reaches it), and the pump follows.
  if (g_processBudget.load() == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(g_idleTickMs.load()));
    return;
  }
  waitForInput(g_idleTickMs.load());
  vek::loops::doMsgQueue();
}

void waitDoMsgQueue() {
  vek::rt::syncThread();
  if (t_loop) return t_loop->WaitDoMsgQueue();
  waitForInput(-1);
  vek::loops::doMsgQueue();
}

platform::WaitBackend* setThreadWaitBackend(platform::WaitBackend* backend) {
  return platform::setThreadWaitBackend(backend);
}

int32_t maxDoMsgQueue(int32_t budget) {
  vek::rt::syncThread();
  // With a loop the change affects this thread alone; without one it applies to every thread that
  // has no loop.
  if (t_loop) return t_loop->SetMaxDoMsgQueue(budget);
  return g_processBudget.exchange(budget);
}

uintptr_t addISMPT(VEKISMDispatch dispatch, uintptr_t first, uintptr_t second, const char* name) {
  vek::rt::syncThread();
  return CISM::current().add(CISM::Kind::Pair, reinterpret_cast<void*>(dispatch), first, second, name);
}

uintptr_t addISMP(VEKISMRoutine routine, uintptr_t argument, const char* name) {
  vek::rt::syncThread();
  return CISM::current().add(CISM::Kind::One, reinterpret_cast<void*>(routine), argument, 0, name);
}

uintptr_t addISMT(VEKISMRoutine routine, uintptr_t argument, const char* name) {
  return addISMP(routine, argument, name);
}

uintptr_t addISM0(VEKISMRoutine0 routine, const char* name) {
  vek::rt::syncThread();
  return CISM::current().add(CISM::Kind::None, reinterpret_cast<void*>(routine), 0, 0, name);
}

int32_t removeISM(uintptr_t position) {
  vek::rt::syncThread();
  CISM::current().remove(position);
  // The result is the same whether or not the position was found.
  return VEK_TRUE;
}

void ismCheckPoint() {
  vek::rt::syncThread();
  // Runs one entry without a guard, so an exception from the routine reaches the caller.
  CISM::current().step(nullptr, nullptr);
}

int32_t lockAndCallWhenIdle(VEKIdleRoutine routine, const char* library) {
  vek::rt::syncThread();
  LockedCalls& c = lockedCalls();
  const int32_t number = vek::rt::allocateBit(&c.freeMask);
  if (number < 0 || number > 31) return 0;  // 32 calls pending: no number, nothing written
  void* module = library ? loadByName(library) : nullptr;
  // A null library name ends here too. The number was reserved before loading and has to go back,
  // or it would stay used up.
  if (!module) {
    vek::rt::deallocateBit(&c.freeMask, number);
    vek::msgsystem::putText((std::string("Could not load DLL module ") + (library ? library : "")).c_str(), 0x20);
    return 0;
  }
  std::lock_guard<std::mutex> guard(c.lock);
  c.modules[number] = module;
  c.routines[number] = routine;
  c.entries[number] = CISM::current().add(CISM::Kind::One, reinterpret_cast<void*>(runLockedCall), uintptr_t(number), 0,
                                          "LockAndCallWhenIdle");
  return number;
}

void cancelLockAndCall(int32_t number) {
  vek::rt::syncThread();
  releaseLockedCall(number, false);
}

int32_t unloadInHelper(void* module) {
  vek::rt::syncThread();
  // The entry needs its own position to remove itself, but that is known only once add() returns.
  // This cell is passed in first and filled afterwards; the entry runs later on this same thread
  // and frees it.
  uintptr_t* position = new uintptr_t(0);
  // The entry removes itself before the module goes, since the routine may live in it.
  struct Unload {
    static void run(uintptr_t first, uintptr_t second) {
      auto* self = reinterpret_cast<uintptr_t*>(second);
      CISM::current().remove(*self);
      delete self;
      // `first` is still valid after the removal because step() calls the routine from a copy of
      // the entry.
      unloadModule(first);
    }
  };
  *position =
      CISM::current().add(CISM::Kind::Pair, reinterpret_cast<void*>(&Unload::run), reinterpret_cast<uintptr_t>(module),
                          reinterpret_cast<uintptr_t>(position), "UnLoadInHap32");
  return VEK_TRUE;
}

}  // namespace vek::loops
