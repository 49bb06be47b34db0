// The result window's hook chain and the document's step timer, with messages through the
// thread's help window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vekglib/loops.h"
#include "vektest/app_context.h"
#include "vektest/document.h"
#include "vektest/forms.h"
#include "vektest/module1.h"

namespace vek::vektest {
namespace {

/// Runs the thread's messages until `done` holds, at most `turns` waits.
template <class F>
bool runUntil(F done, int turns = 200) {
  // Checks the condition again between handling messages and waiting, so it does not wait for a
  // further message once the goal is reached. The limit counts turns, not time. The result is the
  // condition's last state, so running out of turns shows up as false.
  for (int i = 0; i < turns && !done(); ++i) {
    VEKlibDoMsgQueue();
    if (!done()) VEKlibWaitDoMsgQueue();
  }
  return done();
}

struct Message {
  uint32_t number;
  uintptr_t wParam;
  intptr_t lParam;
};

TEST(Form1, CompletionsReachTheirDocumentsAndEveryMessageTheOldProcedure) {
  // The form is a single instance that outlives the test, so its hook and its finder have to be
  // undone at the end.
  Form1& form = Form1::instance();
  EXPECT_EQ(form.Caption(), u"Communication");
  std::vector<Message> before;
  // Plays the old window procedure. It records what gets through to it, and its 42 lets the test
  // see that Dispatch returns the old procedure's answer.
  form.SetWindowProcedure([&](uint32_t m, uintptr_t w, intptr_t l) -> intptr_t {
    before.push_back({m, w, l});
    return 42;
  });
  frmDocument first, second;
  first.Key = u"1";
  second.Key = u"2";
  std::vector<int32_t> firstRows, secondRows;
  first.Executer().SetAnswerRoutine([&](int32_t row) { firstRows.push_back(row); });
  second.Executer().SetAnswerRoutine([&](int32_t row) { secondRows.push_back(row); });
  // Maps the key carried in wParam to a document; the row travels in lParam. An unknown key gives
  // null and must not reach a document.
  form.SetDocumentFinder([&](const std::u16string& key) -> frmDocument* {
    return key == u"1" ? &first : key == u"2" ? &second : nullptr;
  });

  ASSERT_TRUE(form.InstallResultHook());
  // Installing is counted: two installs and one removal leave a count of 1, and the hook stays in
  // place.
  ASSERT_TRUE(form.InstallResultHook());
  form.RemoveResultHook();
  EXPECT_EQ(form.HookCount(), 1);
  ASSERT_NE(form.hWnd(), 0u);
  const uint32_t result = form.ResultMessage();
  ASSERT_NE(result, 0u);

  // Through the window, as the communication client posts them.
  ASSERT_TRUE(VEKlibPostMessage(form.hWnd(), result, 2, 7));
  ASSERT_TRUE(VEKlibPostMessage(form.hWnd(), result, 1, 3));
  // Both messages must also arrive at the old procedure; the hook passes them on after serving the
  // documents.
  ASSERT_TRUE(runUntil([&] { return before.size() == 2; }));
  EXPECT_EQ(firstRows, std::vector<int32_t>{3});
  EXPECT_EQ(secondRows, std::vector<int32_t>{7});
  // Another message and an unknown key go on to the old procedure only.
  EXPECT_EQ(form.Dispatch(0x401, 1, 9), 42);
  EXPECT_EQ(form.Dispatch(result, 5, 9), 42);
  ASSERT_EQ(before.size(), 4u);
  EXPECT_EQ(before[0].wParam, 2u);
  EXPECT_EQ(before[0].lParam, 7);
  EXPECT_EQ(before[2].number, 0x401u);
  EXPECT_EQ(firstRows.size(), 1u);

  // The last removal puts the old procedure back.
  form.RemoveResultHook();
  EXPECT_EQ(form.HookCount(), 0);
  // The message would have matched the first document. With the hook gone it reaches the old
  // procedure alone, and the list of rows does not grow.
  EXPECT_EQ(form.Dispatch(result, 1, 4), 42);
  EXPECT_EQ(firstRows.size(), 1u);
  // One removal too many is ignored and does not take the count below zero, which would spoil the
  // next install.
  form.RemoveResultHook();
  EXPECT_EQ(form.HookCount(), 0);
  // The finder refers to documents local to this test and must not stay behind in the form.
  form.SetDocumentFinder({});
}

TEST(StepTimer, TicksOnceFromTheLoop) {
  int ticks = 0, other = 0;
  StepTimer timer([&] { ++ticks; });
  StepTimer second([&] { ++other; });
  ASSERT_TRUE(timer.SetEnabled(true));
  EXPECT_TRUE(timer.Enabled());
  EXPECT_EQ(ticks, 0);  // not from inside the call
  ASSERT_TRUE(runUntil([&] { return ticks > 0; }));
  // The timer switches itself off when it ticks, so a further step needs a new SetEnabled(true).
  EXPECT_FALSE(timer.Enabled());

  // A timer disabled before its turn does not tick.
  ASSERT_TRUE(timer.SetEnabled(true));
  timer.SetEnabled(false);
  ASSERT_TRUE(second.SetEnabled(true));
  // The second timer, enabled later, serves as a marker: once it has ticked, the disabled one has
  // had its chance, and its count must still be 1.
  ASSERT_TRUE(runUntil([&] { return other > 0; }));
  EXPECT_EQ(ticks, 1);

  // The document's timer runs the step the run installs.
  frmDocument doc;
  int steps = 0;
  // The step is installed before the timer is enabled; the tick then calls it from the message
  // loop.
  doc.SetRunStep([&] { ++steps; });
  ASSERT_TRUE(doc.Timer1().SetEnabled(true));
  ASSERT_TRUE(runUntil([&] { return steps > 0; }));
  EXPECT_EQ(steps, 1);
}

}  // namespace
}  // namespace vek::vektest

namespace vek::vektest {
namespace {

struct Browser : ProjectBrowser {
  std::u16string domain, selected;
  std::u16string Domain() const override { return domain; }
  void SetDomain(const std::u16string& folder) override { domain = folder; }
  void Refresh() override {}
  void SelectItem(const std::u16string& module, const std::u16string& file, const std::u16string& variable) override {
    // Joins the three parts with bars, so one comparison checks them and their order.
    selected = module + u"|" + file + u"|" + variable;
  }
};

struct Main : frmMain {
  Browser browser;
  // Six places let the menu index 1 to 5 be used directly.
  std::vector<std::u16string> entries = std::vector<std::u16string>(6);  ///< shown captions, 1 to 5
  bool separator = false;
  int32_t Width() const override { return 0; }
  int32_t Height() const override { return 0; }
  int32_t Top() const override { return 0; }
  int32_t Left() const override { return 0; }
  int32_t WindowState() const override { return 0; }
  uint32_t hWnd() const override { return 0; }
  void SetStatusText(int32_t, const std::u16string&) override {}
  ProjectBrowser* VEKLBrowser() override { return &browser; }
  void SetRecentFileEntry(int32_t index, const std::u16string& caption, bool visible) override {
    // A hidden entry is stored as empty text, whatever caption came with it, so the test can tell
    // it from a shown one.
    entries[size_t(index)] = visible ? caption : u"";
  }
  void SetRecentSeparatorVisible(bool visible) override { separator = visible; }
  bool RunCurrentLineOnEnter() const override { return true; }
  bool SaveFile(frmDocument&) override { return false; }
  void OpenDummy() override {}
};

TEST(Module1, RecentFilesShowInTheMainWindow) {
  Main main;
  SetMainForm(&main);
  // The list belongs to Module1 and not to the window, so it is emptied first. An empty list also
  // hides the separator.
  Module1::SetRecentFiles({});
  EXPECT_FALSE(main.separator);
  for (const char16_t* f : {u"a.Vte", u"b.Vte", u"c.Vte"}) Module1::AddRecentFile(f);
  EXPECT_TRUE(main.separator);
  // The newest file comes first: after a, b and c the entry 1 is c and the entry 3 is a.
  EXPECT_EQ(main.entries[1], u"&1 c.Vte");
  EXPECT_EQ(main.entries[3], u"&3 a.Vte");
  EXPECT_EQ(main.entries[4], u"");
  for (const char16_t* f : {u"d.Vte", u"e.Vte", u"F.vte"}) Module1::AddRecentFile(f);
  // Six files were added and five are kept.
  ASSERT_EQ(Module1::RecentFiles().size(), 5u);
  EXPECT_EQ(Module1::RecentFiles().back(), u"b.Vte");  // the oldest dropped off
  // Names are compared without regard to case, so this is the c.Vte already listed and the count
  // stays at five.
  Module1::AddRecentFile(u"C.VTE");                    // moves up, in its new spelling
  EXPECT_EQ(Module1::RecentFiles(), (std::vector<std::u16string>{u"C.VTE", u"F.vte", u"e.Vte", u"d.Vte", u"b.Vte"}));
  EXPECT_EQ(main.entries[5], u"&5 b.Vte");
  // A position behind the end of the list has an empty caption.
  EXPECT_EQ(Module1::RecentFileCaption(6), u"");
  // The window is local to the test, so the global pointer to it has to be cleared before it goes.
  SetMainForm(nullptr);
}

TEST(Module1, SelectModuleInBrowserNamesTheCurrentControllerFolder) {
  Module1::SelectModuleInBrowser();  // no main window: nothing
  Main main;
  SetMainForm(&main);
  // The trailing backslash must not produce an empty name; the last folder, Boiler1, is what
  // counts.
  App().moduleFolder = u"C:\\Plant\\Boiler1\\";
  Module1::SelectModuleInBrowser();
  EXPECT_EQ(main.browser.selected, u"Boiler1|Global Variables|DUmmy");
  SetMainForm(nullptr);
  App() = AppContext{};
}

}  // namespace
}  // namespace vek::vektest
