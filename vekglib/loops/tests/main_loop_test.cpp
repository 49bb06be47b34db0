// Main loops: message budgets with and without a loop, wait slots and their renumbering, a loop
// that waits with nothing to do, faults in handlers, idle entries and idle calls that lock a
// library.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "loops/mainloop/main_loop.h"
#include "loops/tests/loops_test_support.h"
#include "platform/local_event.h"
#include "platform/thread_local_key.h"
#include "testkit/scripted_message_box.h"
#include "vekglib/loops.h"

using namespace vek;
using namespace vek::loops::testing;
using vek::loops::testing::Handler;

namespace {

// Counts the posts that reach `counting`. It outlives each test, so a test sets it back to 0
// before posting.
int g_count = 0;
// Adds to the count and ignores its arguments, so a test learns how many posts one pump delivered,
// not which ones.
intptr_t counting(uint32_t, uintptr_t, intptr_t) {
  ++g_count;
  return 0;
}

// Posts `n` messages of a new number to this thread's help window.
uint32_t postMany(int n) {
  uint32_t window = 0, number = 0;
  // Both variables go in as 0 by address, and the posts below use whatever the call left in them.
  EXPECT_EQ(VEKlibCallbackForNewMsg(&window, &number, counting), -1);
  for (int i = 0; i < n; ++i) EXPECT_EQ(VEKlibPostMessage(window, number, uintptr_t(i), 0), -1);
  return number;
}

// Binds only the event's handle into the wait handle, so the event has to outlive every slot made
// from it.
VEKWaitHandle waitHandleOf(const platform::LocalEvent& e) { return {e.handle(), platform::SignalKind::Counter}; }

// Answers 1 for a C++ exception that carries information and 0 for any other code. The fault test
// relies on the 1 to have its loop continue.
int32_t handleAll(uint32_t code, void* information) { return code == VEK_CPP_EXCEPTION && information ? 1 : 0; }

}  // namespace

TEST(MainLoop, BudgetLimitsMessagesPerPumpWithoutALoop) {
  g_count = 0;
  postMany(5);
  // A limit of 0 stops delivery rather than lifting the limit: the five posts stay queued and the
  // count stays 0.
  EXPECT_EQ(VEKlibMaxDoMsgQueue(0), -1);
  VEKlibDoMsgQueue();
  EXPECT_EQ(g_count, 0);
  // Posts over the limit are kept for the next pump. With five queued, the first pump delivers 3
  // and the second the remaining 2, so the count reads 3 and then 5.
  VEKlibMaxDoMsgQueue(3);
  VEKlibDoMsgQueue();
  EXPECT_EQ(g_count, 3);
  VEKlibDoMsgQueue();
  EXPECT_EQ(g_count, 5);
}

TEST(MainLoop, BudgetLimitsMessagesPerPumpOfALoop) {
  g_count = 0;
  IVEKMainLoopHelper* loop = VEKlibGetMainLoopInterface();
  ASSERT_NE(loop, nullptr);
  postMany(5);
  EXPECT_EQ(VEKlibMaxDoMsgQueue(0), -1);
  VEKlibDoMsgQueue();
  EXPECT_EQ(g_count, 0);
  // The setter hands back the limit it replaces, here the 0 set just before.
  EXPECT_EQ(VEKlibMaxDoMsgQueue(3), 0);
  VEKlibDoMsgQueue();
  EXPECT_EQ(g_count, 3);
  VEKlibDoMsgQueue();
  EXPECT_EQ(g_count, 5);
}

// Slot numbers stay without gaps. Slots 0, 1 and 2 are filled; when handler 0 removes itself from
// within its own signal, slot 2 moves to 0, slot 1 stays, and handler 2 is told of the move.
TEST(MainLoop, HandlerThatRemovesItsSlotMovesTheLastSlot) {
  IVEKMainLoopHelper* loop = VEKlibGetMainLoopInterface();
  platform::LocalEvent events[3];
  Handler handlers[3];
  for (int i = 0; i < 3; ++i) {
    ASSERT_FALSE(platform::LocalEvent::create(false, events[i]));
    handlers[i].loop = loop;
    // The number is stored because the handler passes it to RemoveWaitSlot later; NewIndex keeps
    // it right after a move.
    handlers[i].index = loop->AddWaitSlot(waitHandleOf(events[i]), &handlers[i], uintptr_t(i));
    EXPECT_EQ(handlers[i].index, i);
  }
  handlers[0].removeSelf = true;
  events[0].set();
  VEKlibDoMsgQueue();
  EXPECT_EQ(handlers[0].signalled, 1);
  EXPECT_EQ(handlers[2].movedFrom, 2);
  EXPECT_EQ(handlers[2].movedTo, 0);
  VEKWaitHandle h;
  IhCallback* who = nullptr;
  uintptr_t context = 0;
  // The callback and its context move together: slot 0 now reports handler 2 with the context 2 it
  // was added with.
  ASSERT_TRUE(loop->GetWaitSlot(0, &h, &who, &context));
  EXPECT_EQ(who, &handlers[2]);
  EXPECT_EQ(context, 2u);
  EXPECT_FALSE(loop->GetWaitSlot(63, &h, &who, &context));
  // Signalling the moved slot's event shows that its handle moved along with its handler.
  events[2].set();
  VEKlibDoMsgQueue();
  EXPECT_EQ(handlers[2].signalled, 1);
  // The result is the number of the slot removed. Two slots are left, so the calls give 1, then 0,
  // then -1 for an empty table.
  EXPECT_EQ(loop->RemoveLastWaitSlot(), 1);
  EXPECT_EQ(loop->RemoveLastWaitSlot(), 0);
  EXPECT_EQ(loop->RemoveLastWaitSlot(), -1);
}

TEST(MainLoop, SixtyFourthSlotIsRefused) {
  IVEKMainLoopHelper* loop = VEKlibGetMainLoopInterface();
  platform::LocalEvent e;
  ASSERT_FALSE(platform::LocalEvent::create(true, e));
  Handler h;
  // One event and one handler fill all the slots, so duplicates are accepted. The numbers run from
  // 0 to 62, and the next request gets -1.
  for (int i = 0; i < 63; ++i) EXPECT_EQ(loop->AddWaitSlot(waitHandleOf(e), &h, 0), i);
  EXPECT_EQ(loop->AddWaitSlot(waitHandleOf(e), &h, 0), -1);
  // Removes slots until -1 says none is left, since the handler and the event are locals that end
  // with this test.
  while (loop->RemoveLastWaitSlot() >= 0) {
  }
}

TEST(MainLoop, LoopWithNothingToDoWaitsUntilQuit) {
  constexpr uint32_t kAsksNothing = 0;  // the null message
  std::atomic<unsigned> thread{0};
  std::atomic<int32_t> result{-1};
  std::thread runner([&] {
    thread = platform::currentThreadId();
    result = VEKlibCreateAndPerformMainLoop(nullptr);
  });
  while (!thread) std::this_thread::yield();
  // Its queue exists once it waits: a message that asks nothing reaches it, and it goes on.
  for (int i = 0; i < 500 && VEKlibPostThreadMessage(thread, kAsksNothing, 0, 0) != -1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // The loop above gives up after 500 tries of 2 ms, about a second, without saying whether a post
  // got through. This post settles it before the result is checked.
  ASSERT_EQ(VEKlibPostThreadMessage(thread, kAsksNothing, 0, 0), -1);
  EXPECT_EQ(result.load(), -1);  // still waiting
  // WM_QUIT ends it with the code.
  EXPECT_EQ(VEKlibPostThreadMessage(thread, VEK_WM_QUIT, 7, 0), -1);
  // The runner stores the result after its loop returns, so the final value can be relied on only
  // after the join.
  runner.join();
  EXPECT_EQ(result.load(), 7);
}

TEST(MainLoop, LoopWithOneSlotAndNoWindowEndsByItself) {
  platform::LocalEvent e;
  ASSERT_FALSE(platform::LocalEvent::create(false, e));
  // The handler and the handle are static because the start routine is a lambda without captures
  // and could not reach ordinary locals.
  static Handler h;
  static VEKWaitHandle handle;
  handle = waitHandleOf(e);
  std::atomic<int32_t> result{-1};
  std::thread runner([&] {
    // The event is never set, so the loop's end, with result 0, does not come from a signal.
    result = VEKlibCreateAndPerformMainLoop([](IVEKMainLoopHelper* loop) { loop->AddWaitSlot(handle, &h, 0); });
  });
  runner.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_EQ(h.movedTo, -1);  // told when the loop went
}

TEST(MainLoop, FaultInAHandlerIsHandledAndTheLoopGoesOn) {
  IVEKMainLoopHelper* loop = VEKlibGetMainLoopInterface();
  loop->SetExceptionRoutine(handleAll);
  EXPECT_EQ(loop->GetExceptionRoutine(), &handleAll);
  platform::LocalEvent e;
  ASSERT_FALSE(platform::LocalEvent::create(false, e));
  Handler h;
  // The handler counts before it throws, so `signalled` includes the calls that failed.
  h.raise = true;
  loop->AddWaitSlot(waitHandleOf(e), &h, 0);
  e.set();
  VEKlibDoMsgQueue();
  EXPECT_EQ(h.signalled, 1);
  // A second signal shows that the slot is still served after the fault.
  e.set();
  VEKlibDoMsgQueue();
  EXPECT_EQ(h.signalled, 2);
  loop->RemoveLastWaitSlot();
}

namespace {
int g_idleRuns = 0;
int g_laterRuns = 0;
uintptr_t g_idleSelf = 0;
void later(uintptr_t) { ++g_laterRuns; }
void addsAnother(uintptr_t) {
  ++g_idleRuns;
  // Adds the second entry on the first run only, so further runs of this routine do not pile up
  // more of them.
  if (g_idleRuns == 1) {
    VEKlibAddISMP(later, 0, 0, 0, "later");
    // Checked inside the running step: adding an entry must not call it on the spot.
    EXPECT_EQ(g_laterRuns, 0);
  }
}
int g_lockedCalls = 0;
void lockedCall() { ++g_lockedCalls; }
}  // namespace

TEST(MainLoop, IdleEntryAddedInAStepRunsInALaterStep) {
  g_idleSelf = VEKlibAddISMP(addsAnother, 0, 0, 0, "adds");
  _VEKlib_ISM_CheckPoint();
  EXPECT_EQ(g_idleRuns, 1);
  EXPECT_EQ(g_laterRuns, 0);
  for (int i = 0; i < 3; ++i) _VEKlib_ISM_CheckPoint();
  EXPECT_EQ(g_laterRuns, 1);
  // This takes out the first entry alone. The one for `later` stays, which is why the list is not
  // empty afterwards.
  EXPECT_EQ(VEKlibRemoveISM(g_idleSelf, 0, 0, 0), -1);
  EXPECT_FALSE(loops::CISM::current().empty());
}

TEST(MainLoop, LockAndCallOfAMissingLibraryAddsNoEntry) {
  testkit::ScriptedMessageBox boxes;
  // The library is tried at the call, not at idle. The 0 alone does not tell a failure, as the
  // first accepted call also gets number 0, so the empty list and the message are checked too.
  EXPECT_EQ(VEKlibLockAndCallWhenIdle(lockedCall, "NoSuchLibrary.dll"), 0);
  EXPECT_TRUE(loops::CISM::current().empty());
  EXPECT_TRUE(boxes.sawText("Could not load DLL module NoSuchLibrary.dll"));
}

// Numbers 0 to 31 are given out and the 33rd request is refused. Cancelling number 5 leaves 31
// calls to run.
TEST(MainLoop, LockAndCallRunsOnceAtIdleAndMoreThan32PendingFail) {
  g_lockedCalls = 0;
  std::vector<int32_t> numbers;
  for (int i = 0; i < 33; ++i)
    numbers.push_back(VEKlibLockAndCallWhenIdle(lockedCall, "Prod:\\System\\LoopsPlainLibrary.dll"));
  for (int i = 0; i < 32; ++i) EXPECT_EQ(numbers[size_t(i)], i);
  EXPECT_EQ(numbers[32], 0);  // no free number: refused
  VEKlibCancelLockAndCall(5);
  // Forty steps are more than the 31 entries left. A count of exactly 31 with an empty list
  // afterwards shows that no call was repeated.
  for (int i = 0; i < 40; ++i) _VEKlib_ISM_CheckPoint();
  EXPECT_EQ(g_lockedCalls, 31);
  EXPECT_TRUE(loops::CISM::current().empty());
}
