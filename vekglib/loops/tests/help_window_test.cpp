// Help windows: private message numbers and their wrap, registrations per thread, callbacks of
// posted and sent messages, and the help window's end.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "loops/mainloop/help_window.h"
#include "loops/tests/loops_test_support.h"
#include "platform/thread_local_key.h"
#include "testkit/scripted_message_box.h"
#include "vekglib/loops.h"

using namespace vek;
using namespace vek::loops::testing;

namespace {

// Holds the arguments and thread of the latest recorded call, while count adds up over calls. The
// tests that use it reset it before they register, so a count of 1 means exactly one call since
// then.
struct Seen {
  uint32_t message = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
  unsigned thread = 0;
  int count = 0;
};
Seen g_seen;

// Answers wParam + 1, so a sender can tell this callback's own result from a default: 41 comes
// back as 42. g_seen has no lock; it is read only in the thread that ran the callback.
intptr_t record(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  g_seen.message = message;
  g_seen.wParam = wParam;
  g_seen.lParam = lParam;
  g_seen.thread = platform::currentThreadId();
  ++g_seen.count;
  return intptr_t(wParam) + 1;
}

intptr_t nothing(uint32_t, uintptr_t, intptr_t) { return 0; }

}  // namespace

TEST(HelpWindow, PrivateNumbersStartAt5121AndWrapInsideTheirRange) {
  uint32_t window = 0, first = 0, n = 0;
  ASSERT_EQ(VEKlibCallbackForNewMsg(&window, &first, nothing), -1);
  EXPECT_EQ(first, 5121u);
  EXPECT_NE(window, 0u);
  EXPECT_EQ(VEKlibThreadHelpWindowExists(), 1);

  // Puts the counter one below the top, so three registrations show the whole wrap: 32767 is the
  // last number, 5120 follows, and 5121 is skipped because the first registration still holds it,
  // which gives 5122.
  loops::setPrivateMessageCounter(32766);
  struct {
    uint32_t expected;
  } cases[] = {{32767}, {5120}, {5122}};  // 5121 is taken in this thread
  for (const auto& c : cases) {
    ASSERT_EQ(VEKlibCallbackForNewMsg(&window, &n, nothing), -1);
    EXPECT_EQ(n, c.expected);
    EXPECT_GE(n, 5120u);
    EXPECT_LE(n, 32767u);
  }
}

TEST(HelpWindow, OneNumberTwiceInAThreadIsRefusedButWorksInTwoThreads) {
  testkit::ScriptedMessageBox boxes;
  uint32_t window = 0;
  ASSERT_EQ(VEKlibCallbackForMsg(&window, 0x6000, nothing), -1);
  EXPECT_EQ(VEKlibCallbackForMsg(&window, 0x6000, nothing), 0);
  EXPECT_TRUE(boxes.sawText("Tried to register callback for already used message"));

  int32_t inOther = 0;
  uint32_t otherWindow = 0;
  // Joined at once, so both results are complete before they are compared. The number is taken per
  // thread, and each thread gets a window of its own.
  std::thread([&] { inOther = VEKlibCallbackForMsg(&otherWindow, 0x6000, nothing); }).join();
  EXPECT_EQ(inOther, -1);
  EXPECT_NE(otherWindow, window);
  // 0x10000 is the first number that no longer fits in 16 bits.
  EXPECT_EQ(VEKlibCallbackForMsg(&window, 0x10000, nothing), 0);
}

TEST(HelpWindow, NullCallbackIsAnAssertion) {
  testkit::ScriptedMessageBox boxes;
  uint32_t window = 0, n = 0;
  EXPECT_EQ(VEKlibCallbackForNewMsg(&window, &n, nullptr), 0);
  EXPECT_TRUE(boxes.sawText("VEKlibCallbackForNewMsg Assert: Callback function pointer is NULL"));
}

TEST(HelpWindow, PostFromAnotherThreadRunsInTheRegisteringThread) {
  g_seen = Seen{};
  uint32_t window = 0, n = 0;
  ASSERT_EQ(VEKlibCallbackForNewMsg(&window, &n, record), -1);
  // The posting thread has ended before this thread pumps, so the message must wait in the queue
  // and the callback cannot have run before pumpUntil.
  std::thread([&] { EXPECT_EQ(VEKlibPostMessage(window, n, 11, -22), -1); }).join();
  ASSERT_TRUE(pumpUntil([] { return g_seen.count == 1; }));
  EXPECT_EQ(g_seen.message, n);
  EXPECT_EQ(g_seen.wParam, 11u);
  EXPECT_EQ(g_seen.lParam, -22);
  EXPECT_EQ(g_seen.thread, platform::currentThreadId());
}

TEST(HelpWindow, SendWaitsForTheOtherThreadsCallback) {
  g_seen = Seen{};
  std::atomic<uint32_t> window{0}, number{0};
  std::atomic<bool> stop{false};
  std::thread owner([&] {
    uint32_t w = 0, n = 0;
    VEKlibCallbackForNewMsg(&w, &n, record);
    // number is stored before window because the test thread spins on window alone: once it sees a
    // window, the number is there too.
    number = n;
    window = w;
    while (!stop) VEKlibIdleMsgQueue();
  });
  while (!window) std::this_thread::yield();
  intptr_t result = 0;
  // Blocks until the owner's idle loop has run the callback, which is why the owner must keep
  // pumping until stop is set.
  EXPECT_EQ(VEKlibSendMessageTimeout(window, number, 41, 0, 5000, &result), -1);
  EXPECT_EQ(result, 42);
  stop = true;
  owner.join();
  // The thread ended: its window went with it.
  EXPECT_EQ(VEKlibIsWindow(window), 0);
  EXPECT_EQ(VEKlibPostMessage(window, number, 0, 0), 0);
  EXPECT_EQ(VEKlibSendMessageTimeout(window, number, 41, 0, 500, &result), 0);
}

TEST(HelpWindow, RemovingTheLastRegistrationEndsTheWindow) {
  uint32_t window = 0, n = 0;
  ASSERT_EQ(VEKlibCallbackForNewMsg(&window, &n, nothing), -1);
  // n + 1 was not registered here, so removing it gives 0 and leaves the real registration in
  // place for the next line.
  EXPECT_EQ(VEKlibUnRegCallbackForMsg(n + 1), 0);
  EXPECT_EQ(VEKlibUnRegCallbackForMsg(n), -1);
  EXPECT_EQ(VEKlibThreadHelpWindowExists(), 0);
  EXPECT_EQ(VEKlibIsWindow(window), 0);
}

TEST(HelpWindow, RegisteredMessagesHaveTheirNumbers) {
  const uint32_t timer = VEKlibTimerAltMsg();
  EXPECT_GE(timer, 0xC000u);
  // The same name gives the same number again, while another name gets a different one.
  EXPECT_EQ(VEKlibRegisterWindowMessage("vekLIBtimer"), timer);
  EXPECT_GE(VEKlibRegisterWindowMessage("VEKfileWatch"), 0xC000u);
  EXPECT_NE(VEKlibRegisterWindowMessage("VEKfileWatch"), timer);
}
