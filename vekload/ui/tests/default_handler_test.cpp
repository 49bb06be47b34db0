// The default handler without a window: the file-line, context-line and progress-line rules on a
// text model, the question language, the session reference of a shown window, and the console
// form of a process without a Qt application.
#include "vekload/ui/default_handler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client_context.h"
#include "platform/dynamic_library.h"
#include "session.h"
#include "vekglib/bstr.h"
#include "vekglib/codepages.h"
#include "vekglib/message_box.h"
#include "vekglib/virtual_drives.h"
#include "vekload_module.h"

namespace vek::load {
namespace {

// The window's text area as runs of (text, style); records what the handler asked of it.
class FakeWindow : public IOutputWindow {
 public:
  // A stretch of text put in by one replaceFrom call, perhaps shortened by a later one; tests read
  // the style of a line from its run.
  struct Run {
    std::string text;
    OutputStyle style;
  };
  // Each window enters itself in `live`, so a test can see how many exist even when the handler
  // that made them is gone.
  explicit FakeWindow(IOutputWindowOwner& windowOwner) : owner(windowOwner) { live.push_back(this); }
  ~FakeWindow() override { std::erase(live, this); }

  // Counts bytes, which equals the real area's count for the plain ASCII texts used here.
  size_t textLength() const override {
    size_t n = 0;
    for (const Run& run : runs) n += run.text.size();
    return n;
  }
  void replaceFrom(size_t position, const std::string& text, OutputStyle style) override {
    size_t at = 0;
    std::vector<Run> kept;
    for (const Run& run : runs) {
      // Runs that end at or before `position` stay whole, one that crosses it is cut, and later
      // ones go. With runs of 10 and 11 characters, position 10 keeps the first and drops the
      // second; position 4 keeps four characters of the first.
      if (at + run.text.size() <= position)
        kept.push_back(run);
      else if (at < position)
        kept.push_back({run.text.substr(0, position - at), run.style});
      at += run.text.size();
    }
    if (!text.empty()) kept.push_back({text, style});
    runs = kept;
  }
  void setTitle(const std::string& t) override { title = t; }
  void setBusy(bool b) override { busy = b; }
  void showWindow() override { shown = true; }
  void hideWindow() override { shown = false; }
  uint32_t endpoint() const override { return 0; }

  std::string text() const {
    std::string all;
    for (const Run& run : runs) all += run.text;
    return all;
  }
  // The close box: the window tells its handler and goes.
  void close() {
    // The owner is told first and not used again, since the call may end the session and the
    // handler with it. As in the real window, the object outlives the call and is deleted after
    // it.
    owner.windowDestroyed();
    delete this;
  }

  IOutputWindowOwner& owner;
  std::vector<Run> runs;
  std::string title;
  bool busy = false;
  bool shown = false;
  // Shared by all tests of the process, which is why SessionTest empties it before each test.
  static inline std::vector<FakeWindow*> live;
};

IOutputWindow* makeFake(IOutputWindowOwner& owner) { return new FakeWindow(owner); }

class Context : public CClientContext {
 public:
  void ReportStillRunning(int, int, int) override {}
  void CancelSession() override { Cancelled = true; }
};

class HandlerTest : public ::testing::Test {
 protected:
  // The fixture's handler is already constructed at this point, so the tests rely on it asking for
  // its window only at the first output.
  void SetUp() override { before_ = SetOutputWindowMaker(&makeFake); }
  void TearDown() override { SetOutputWindowMaker(before_); }
  // The cast holds because makeFake is the maker installed during the test. Call it only after
  // some output has made the window.
  FakeWindow& window() { return *static_cast<FakeWindow*>(handler.window()); }

  // Declared before the handler, which refers to it, and so destroyed after it.
  Context session;
  CDefaultHandler handler{session};

 private:
  OutputWindowMaker before_ = nullptr;
};

TEST_F(HandlerTest, AnErrorReplacesTheProgressLineBeforeIt) {
  handler.SetFile("Demo.tse", nullptr);
  handler.PutInfo("Compiling.");
  handler.PutError("Demo.tse(3): unknown name", 0);
  EXPECT_EQ(window().text(), "Demo.tse:\nDemo.tse(3): unknown name\n");
  ASSERT_EQ(window().runs.size(), 2u);
  EXPECT_EQ(window().runs[0].style, OutputStyle::FileName);
  EXPECT_EQ(window().runs[1].style, OutputStyle::ErrMsg);
  // The file line has 10 characters and the error 26 with its line end, so the committed end is
  // 36: nothing shown is left open to replacement.
  EXPECT_EQ(handler.committedEnd(), window().textLength());
}

// File line and progress line are both provisional: as long as no error follows, the next file
// overwrites them from the last committed position.
TEST_F(HandlerTest, AFileAnnouncedWithoutOutputGivesWayToTheNext) {
  handler.SetFile("A.tse", nullptr);
  handler.PutInfo("Compiling A.");
  handler.SetFile("B.tse", nullptr);
  handler.PutInfo("Compiling B.");
  EXPECT_EQ(window().text(), "B.tse:\nCompiling B.\n");
  // Output commits the file line: the next file comes after it.
  handler.PutError("B failed", 0);
  // The error has committed 16 characters, "B.tse:\n" and "B failed\n", so C's line starts there
  // instead of replacing B's.
  handler.SetFile("C.tse", nullptr);
  handler.PutInfo("Compiling C.");
  EXPECT_EQ(window().text(), "B.tse:\nB failed\nC.tse:\nCompiling C.\n");
  EXPECT_EQ(handler.fileShownLast(), "C.tse");
}

// 0x12 has the same low four bits as 2 and the same style, so the higher bit makes no difference
// here.
TEST_F(HandlerTest, TheStyleFollowsTheCategory) {
  const struct {
    uint32_t attribute;
    OutputStyle style;
  } cases[] = {{0, OutputStyle::ErrMsg},
               {1, OutputStyle::ErrMsg},
               {2, OutputStyle::InfoMsg},
               {3, OutputStyle::ErrMsg},
               {0x12, OutputStyle::InfoMsg}};
  for (const auto& c : cases) {
    handler.PutError("text", c.attribute);
    // The last run belongs to the error just put; the attribute is printed to tell which case
    // failed.
    EXPECT_EQ(window().runs.back().style, c.style) << c.attribute;
  }
}

TEST_F(HandlerTest, AContextLineIsShownOnceForItsErrors) {
  handler.SetFile("Demo.tse", nullptr);
  handler.SetLine("  x := y + ;");
  handler.PutError("first", 0);
  handler.PutError("second", 0);
  EXPECT_EQ(window().text(), "Demo.tse:\n  x := y + ;\nfirst\nsecond\n");
  // The context line comes between the file line and its first error, in a style of its own.
  EXPECT_EQ(window().runs[1].style, OutputStyle::ErrLine);
  // A new file shows the same context line again.
  handler.SetFile("Other.tse", nullptr);
  // No new SetLine comes before this error: the handler still holds the line and only the change
  // of file makes it show again.
  handler.PutError("third", 0);
  EXPECT_EQ(window().text(), "Demo.tse:\n  x := y + ;\nfirst\nsecond\nOther.tse:\n  x := y + ;\nthird\n");
}

TEST_F(HandlerTest, TheTitleCarriesTheStateText) {
  // Output first, so that there is a window whose title can be read.
  handler.PutInfo("x");
  handler.SetState(0);
  const std::string base = window().title;
  const char* domain = VEKGetDomainDescription(0, 0);
  // State 0 adds no text, so the title ends in the blank after which another state's text is put.
  EXPECT_EQ(base, std::string(domain ? domain : "") + " - VEKload ");
  handler.SetState(3002);
  EXPECT_EQ(window().title, base + GetCatalogueMessage(3002));
  EXPECT_EQ(handler.state(), 3002);
}

TEST_F(HandlerTest, BusyFollowsBeginAndEndWork) {
  handler.PutInfo("x");
  handler.BeginWork();
  EXPECT_TRUE(handler.busy());
  EXPECT_TRUE(window().busy);
  handler.EndWork();
  EXPECT_FALSE(window().busy);
}

class Questions : public MessageBoxProvider {
 public:
  // Takes the place of the current provider and keeps it for the destructor, so other tests find
  // the old one again.
  Questions() : before_(setMessageBoxProvider(this)) {}
  ~Questions() override { setMessageBoxProvider(before_); }
  int show(const MessageBoxRequest& request) override {
    asked.push_back(request);
    // A fixed answer, so the result of AskUser can be traced to this provider.
    return kIdNo;
  }
  std::vector<MessageBoxRequest> asked;

 private:
  MessageBoxProvider* before_;
};

TEST_F(HandlerTest, QuestionsGoOutInTheCataloguesLanguage) {
  Questions questions;
  EXPECT_EQ(handler.AskUser("Load all the same?", "VEKload", kMbYesNo), kIdNo);
  // Fatal when it fails, since the next lines index the first element.
  ASSERT_EQ(questions.asked.size(), 1u);
  EXPECT_EQ(questions.asked[0].text, "Load all the same?");
  EXPECT_EQ(questions.asked[0].language, CDefaultHandler::QuestionLanguage());
  EXPECT_EQ(CDefaultHandler::QuestionLanguage(), 1033);
}

// ---- the window's session reference, through a real session

class SessionTest : public ::testing::Test {
 protected:
  // The maker and the handler are installed before the session is made, and the list is emptied so
  // that only this test's windows count. A failed creation ends the test before its body.
  void SetUp() override {
    before_ = SetOutputWindowMaker(&makeFake);
    InstallDefaultHandler();
    FakeWindow::live.clear();
    ASSERT_EQ(component::createObject<CVEKload>(module(), nullptr, IID_IVEKload, reinterpret_cast<void**>(&made)),
              VEK_S_OK);
  }
  void TearDown() override {
    SetOutputHandlerFactory(nullptr);
    SetOutputWindowMaker(before_);
  }
  // The message string belongs to the caller, which frees it after the call.
  void putError(const std::string& text) {
    BSTR message = bstrAlloc(cp::ansiToWide(text));
    made->PutErrorMsg(message, 0);
    bstrFree(message);
  }
  // The host's reference to the session. Each test releases it itself; TearDown does not.
  IVEKload* made = nullptr;

 private:
  OutputWindowMaker before_ = nullptr;
};

TEST_F(SessionTest, AHiddenWindowShowsAtShowAndKeepsTheSessionUntilHide) {
  made->put_VisibleWindow(VARIANT_FALSE);
  // Output makes the window even while the session is set invisible; it is only not shown.
  putError("first");
  ASSERT_EQ(FakeWindow::live.size(), 1u);
  FakeWindow* window = FakeWindow::live[0];
  EXPECT_FALSE(window->shown);
  made->put_VisibleWindow(VARIANT_TRUE);  // Show
  EXPECT_TRUE(window->shown);
  // The host lets go; the shown window keeps the session (and so itself) alive.
  made->Release();
  // The pointer `made` stays usable after Release only because the shown window holds a reference.
  // Once the hide below has given that back, the session may no longer be touched.
  ASSERT_EQ(FakeWindow::live.size(), 1u);
  EXPECT_EQ(window->text(), "first\n");
  // Hide gives the reference back: the session ends, and its handler destroys the window.
  made->put_VisibleWindow(VARIANT_FALSE);
  EXPECT_TRUE(FakeWindow::live.empty());
}

TEST_F(SessionTest, TheCloseBoxGivesTheSessionBack) {
  putError("shown at once");
  ASSERT_EQ(FakeWindow::live.size(), 1u);
  FakeWindow* window = FakeWindow::live[0];
  EXPECT_TRUE(window->shown);
  // The window was shown by the output itself, so it holds its own reference and outlasts this
  // one.
  made->Release();
  ASSERT_EQ(FakeWindow::live.size(), 1u);
  window->close();  // the session and its handler end here
  EXPECT_TRUE(FakeWindow::live.empty());
}

// Here the host still holds its reference when the window closes, so the session lives on without
// a window.
TEST_F(SessionTest, TheNextOutputAfterTheCloseBoxOpensANewWindow) {
  putError("one");
  FakeWindow::live[0]->close();
  EXPECT_TRUE(FakeWindow::live.empty());
  putError("two");
  ASSERT_EQ(FakeWindow::live.size(), 1u);
  // The new window starts empty; the lines of the closed one are not repeated.
  EXPECT_EQ(FakeWindow::live[0]->text(), "two\n");
  made->Release();
  // The second window has taken a session reference of its own, so closing it is what ends the
  // session.
  EXPECT_EQ(FakeWindow::live.size(), 1u);
  FakeWindow::live[0]->close();
}

// ---- without a Qt application: the lines on the terminal

TEST(DefaultHandlerConsole, WithoutAQtApplicationTheLinesGoToTheTerminal) {
  // With no maker set and no Qt application in the process, the handler has no window to write to.
  const OutputWindowMaker before = SetOutputWindowMaker(nullptr);
  Context session;
  CDefaultHandler handler(session);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  handler.SetFile("Demo.tse", nullptr);
  handler.PutInfo("Compiling.");
  handler.PutError("an error", 0);
  handler.PutError("a note", 2);
  // Both captures are ended before the checks, so that a failure message reaches the real
  // terminal.
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  SetOutputWindowMaker(before);
  EXPECT_EQ(handler.window(), nullptr);
  // A headless host never loads Qt.
  EXPECT_EQ(platform::loadedLibrarySymbol("libQt6Core.so.6", "_ZN16QCoreApplication4selfE"), nullptr);
  // A terminal line cannot be taken back, so the progress line stays where a window would have
  // replaced it. Attribute 2 goes to standard output with the file and progress lines, attribute 0
  // to standard error.
  EXPECT_EQ(out, "Demo.tse:\nCompiling.\na note\n");
  EXPECT_EQ(err, "an error\n");
}

}  // namespace
}  // namespace vek::load
