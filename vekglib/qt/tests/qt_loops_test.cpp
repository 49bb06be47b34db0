// The loops under the Qt backend (offscreen): message budgets, wait slots and their renumbering,
// a loop that waits while Qt timers go on, idle calls of a missing library, and message boxes
// shown as Qt dialogs from the GUI thread and from another thread.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <thread>

#include "loops/tests/loops_test_support.h"
#include "platform/local_event.h"
#include "platform/thread_local_key.h"
#include "qt/tests/qt_test_app.h"
#include "testkit/scripted_message_box.h"
#include "vekglib/loops.h"
#include "vekglib/message_box.h"
#include "vekglib/qt/qt_companion.h"

using namespace vek;
using vek::loops::testing::Handler;

namespace {

using vek::qt::testing::app;

// Each test waits through Qt in its GUI thread.
class QtLoops : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    qt::installWaitBackend();
  }
  void TearDown() override { qt::removeWaitBackend(); }
};

int g_count = 0;
intptr_t counting(uint32_t, uintptr_t, intptr_t) {
  ++g_count;
  return 0;
}

}  // namespace

TEST_F(QtLoops, BudgetLimitsMessagesPerPump) {
  g_count = 0;
  uint32_t window = 0, number = 0;
  ASSERT_EQ(VEKlibCallbackForNewMsg(&window, &number, counting), -1);
  for (int i = 0; i < 5; ++i) VEKlibPostMessage(window, number, 0, 0);
  VEKlibMaxDoMsgQueue(0);
  VEKlibDoMsgQueue();
  EXPECT_EQ(g_count, 0);
  VEKlibMaxDoMsgQueue(3);
  VEKlibDoMsgQueue();
  EXPECT_EQ(g_count, 3);
  VEKlibDoMsgQueue();
  EXPECT_EQ(g_count, 5);
}

TEST_F(QtLoops, HandlerThatRemovesItsSlotMovesTheLastSlot) {
  IVEKMainLoopHelper* loop = VEKlibGetMainLoopInterface();
  platform::LocalEvent events[3];
  Handler handlers[3];
  for (int i = 0; i < 3; ++i) {
    ASSERT_FALSE(platform::LocalEvent::create(false, events[i]));
    handlers[i].loop = loop;
    handlers[i].index = loop->AddWaitSlot({events[i].handle(), platform::SignalKind::Counter}, &handlers[i], 0);
  }
  handlers[0].removeSelf = true;
  events[0].set();
  VEKlibWaitDoMsgQueue();
  EXPECT_EQ(handlers[0].signalled, 1);
  EXPECT_EQ(handlers[2].movedFrom, 2);
  EXPECT_EQ(handlers[2].movedTo, 0);
  while (loop->RemoveLastWaitSlot() >= 0) {
  }
}

TEST_F(QtLoops, LoopWithNothingToDoWaitsWhileQtTimersRun) {
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(20);
  // After 400 ms a Qt timer ends the loop with WM_QUIT: the loop waited and Qt went on meanwhile.
  const unsigned self = platform::currentThreadId();
  QTimer::singleShot(400, [self] { VEKlibPostThreadMessage(self, VEK_WM_QUIT, 5, 0); });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(VEKlibCreateAndPerformMainLoop(nullptr), 5);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(350));
  EXPECT_GE(ticks, 5);
}

TEST_F(QtLoops, LockAndCallOfAMissingLibraryAddsNoEntry) {
  testkit::ScriptedMessageBox boxes;
  EXPECT_EQ(VEKlibLockAndCallWhenIdle([] {}, "NoSuchLibrary.dll"), 0);
  EXPECT_TRUE(boxes.sawText("Could not load DLL module NoSuchLibrary.dll"));
}

namespace {

// Presses the default button of the next box that appears.
void pressDefaultSoon(std::string* seenText) {
  QTimer::singleShot(50, [seenText] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return pressDefaultSoon(seenText);
    if (seenText) *seenText = box->text().toStdString() + "|" + box->windowTitle().toStdString();
    box->defaultButton()->click();
  });
}

}  // namespace

TEST_F(QtLoops, MessageBoxesAreQtDialogsInTheGuiThread) {
  qt::installMessageBoxProvider();
  std::string seen;
  pressDefaultSoon(&seen);
  EXPECT_EQ(showMessageBox("Retry the line?", "VEKtest", kMbRetryCancel | kMbDefButton2), kIdCancel);
  EXPECT_EQ(seen, "Retry the line?|VEKtest");

  // From another thread the box is still shown, and answered, in the GUI thread.
  std::atomic<int> answer{0};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    answer = showMessageBox("Save?", "VEKtest", kMbYesNo);
    done = true;
  });
  pressDefaultSoon(nullptr);
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  worker.join();
  EXPECT_EQ(answer.load(), kIdYes);
  qt::removeMessageBoxProvider();
}
