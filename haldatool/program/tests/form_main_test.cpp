// HaldaTool's main window in the program's own process: the load, the pages, the menus and their
// dispatch, the placement keys, the tab keys and the small dialogs.
#include <gtest/gtest.h>

#include <cstdlib>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "haldachart/real_time_chart.h"
#include "haldachart/rtc_dialogs.h"
#include "haldachart/tes_rtc.h"
#include "haldacomm/tcp_port.h"
#include "haldacore/tes_tool.h"
#include "haldamodel/alarms.h"
#include "haldamodel/prop_list.h"
#include "haldamodel/sys_cfg.h"
#include "haldaprogram/form_main.h"
#include "haldaprogram/halda_program.h"
#include "haldaprogram/program_dialogs.h"
#include "haldaui/com_dialogs.h"
#include "haldaui/qt_text.h"
#include "haldaui/tes_tool_view.h"
#include "platform/process.h"
#include "program_fixture.h"
#include "testkit/child_lines.h"
#include "testkit/scripted_message_box.h"
#include "toolcommon/editor.h"
#include "toolcommon/wrappers.h"
#include "vekglib/message_box.h"
#include "vekglib/qt/about_box.h"

using namespace vek::halda;

namespace {

using vek::halda::testing::app;
using vek::halda::testing::testFolder;

/// Answers the model selection with the first model offered and records the dialogs it saw.
struct Dialogs {
  // The runner is handed a dialog already built, and what it returns is taken as the dialog's
  // result. The lambda captures this, so it must be taken out before the object goes, which the
  // destructor does.
  Dialogs() {
    SetDialogRunner([this](QDialog& d) {
      seen.push_back(d.objectName().toStdString());
      if (auto* sel = qobject_cast<QWidget*>(&d)) (void)sel;
      if (d.objectName() == "FormSelModel") {
        auto* box = d.findChild<QComboBox*>("cboModel");
        for (int i = 0; box && i < box->count(); ++i) models.push_back(box->itemText(i).toStdString());
        // An empty choose leaves the model the dialog preselected. The offered models are recorded
        // before this, so the list does not depend on the choice.
        if (box && !choose.empty()) box->setCurrentText(QString::fromStdString(choose));
      }
      // The member is read when a dialog runs, so a test can change the answer between two
      // dialogs.
      return answer;
    });
  }
  ~Dialogs() { SetDialogRunner(nullptr); }
  // Both lists only grow: seen has one entry for each dialog in order of opening, and a second
  // model selection would append its models to those of the first.
  std::vector<std::string> seen, models;
  std::string choose;
  int answer = QDialog::Accepted;
};

// Tests call start() first, and show() only when they need a visible window. Starting is not done
// in a SetUp, because the command line differs between tests and a Dialogs object has to be in
// place before the load.
class FormMainTest : public ::testing::Test {
 protected:
  // An empty command line starts without a document; the path from demoCopy() opens that file. The
  // application object comes first because Qt allows no widget without one.
  void start(const std::string& commandLine = "") {
    app();
    program = std::make_unique<HaldaProgram>(commandLine);
    // The hook is replaced before the load, so a program that a command wants to start is only
    // noted in started, and the caller is told that it worked.
    program->StartProgram = [this](const std::u16string& p, const std::u16string& a) {
      started.emplace_back(p, a);
      return true;
    };
    ASSERT_TRUE(program->Window().Load());
  }
  void TearDown() override {
    // The program goes here and not with the fixture's members: started is declared after program
    // and would be destroyed before it, while the StartProgram hook still refers to it.
    program.reset();
    SetDialogRunner(nullptr);
  }
  /// Shows the loaded window; a model choice it asks for is cancelled.
  void show() {
    // This replaces a runner set earlier and then clears it, so a test that records with Dialogs
    // calls ShowLoaded() itself instead of show().
    SetDialogRunner([](QDialog&) { return int(QDialog::Rejected); });
    window().ShowLoaded();
    SetDialogRunner(nullptr);
  }
  static std::string demoCopy() { return vek::halda::testing::demoCopy(); }
  FormMain& window() { return program->Window(); }
  std::unique_ptr<HaldaProgram> program;
  std::vector<std::pair<std::u16string, std::u16string>> started;
};

TEST_F(FormMainTest, LoadsTheEightPagesWithTheirCaptionsAndTheStatusPanes) {
  Dialogs dialogs;
  start();
  QTabWidget* tabs = window().SSTab1();
  ASSERT_EQ(tabs->count(), 8);
  for (int t = 0; t < 8; ++t) {
    EXPECT_FALSE(program->Tool().GetText(10 + t).empty()) << "tab " << t;
    // The window adds one blank after each tab caption, so the expected text carries it too.
    EXPECT_EQ(tabs->tabText(t).toStdString(), program->Tool().GetText(10 + t) + " ") << "tab " << t;
  }
  // The captions come from the text file; a text "caption\shortcut" sets both.
  EXPECT_EQ(window().DropDown("FILE")->title().toStdString(), program->Tool().GetText(20));
  const std::string newText = program->Tool().GetText(30);
  // Without this check a text with no backslash would give npos, and npos + 1 wraps to 0, so the
  // whole text would be compared as the shortcut.
  ASSERT_NE(newText.find('\\'), std::string::npos);
  EXPECT_EQ(window().Item("FILE", "NEW")->text().toStdString(), newText.substr(0, newText.find('\\')));
  EXPECT_EQ(window().Item("FILE", "NEW")->shortcut(),
            QKeySequence(QString::fromStdString(newText.substr(newText.find('\\') + 1))));
  // Tool bar actions are found by the object name "Tool." plus the key. The tip only has to
  // contain the text, so it may carry more than that.
  EXPECT_NE(window().findChild<QAction*>("Tool.NEW")->toolTip().toStdString().find(program->Tool().GetText(80)),
            std::string::npos);
  EXPECT_EQ(program->Chrome().ActiveSlot(), 0);
  EXPECT_EQ(tabs->currentIndex(), 0);
  for (const char* pane : {"CONN_STATUS", "ALARM_STATUS", "AR_STATUS", "MODEL", "PROGRESS", "TEXT", "DATE", "TIME"})
    EXPECT_NE(window().findChild<QWidget*>(pane), nullptr) << pane;
  // The window is not shown yet, so isVisible() would be false for every pane. isVisibleTo() tells
  // whether the pane would appear once the window does.
  EXPECT_FALSE(window().findChild<QLabel*>("MODEL")->isVisibleTo(&window()));
  EXPECT_EQ(window().findChild<QLabel*>("CONN_STATUS")->text().trimmed().toStdString(), program->Tool().GetText(275));
  EXPECT_TRUE(window().Timer1()->isActive());
  EXPECT_FALSE(window().Item("EDIT", "DELETE")->isEnabled());
  EXPECT_FALSE(window().Item("TOOLS", "LOG_OFF")->isEnabled());
}

TEST_F(FormMainTest, WithoutADocumentTheWindowShowsThenAsksForTheModel) {
  Dialogs dialogs;
  dialogs.choose = "";
  start();
  // The load itself opens no dialog; the question belongs to ShowLoaded(), which comes after it.
  EXPECT_TRUE(dialogs.seen.empty());
  window().ShowLoaded();
  EXPECT_TRUE(window().isVisible());
  ASSERT_EQ(dialogs.seen, std::vector<std::string>{"FormSelModel"});
  EXPECT_FALSE(dialogs.models.empty());
  for (const std::string& m : dialogs.models) EXPECT_NE(m, "-");
  // OK gives a new document at the default address.
  EXPECT_EQ(program->Editor().DocumentPath, u"...");
  EXPECT_EQ(program->Tool().GetParam(343)->GetValAsStr(0), "254");
  EXPECT_EQ(program->Tool().GetParam(344)->GetValAsStr(0), "30");
}

TEST_F(FormMainTest, TheReadOnlyMarkFollowsTheDocumentWhenTheFileMenuOpens) {
  start(demoCopy());
  // "..." is the path of a new document, so any other path shows that the file of the command line
  // was opened.
  ASSERT_NE(program->Editor().DocumentPath, u"...");
  QAction* mark = window().Item("FILE", "READ_ONLY");
  window().Dispatch("FILE", "READ_ONLY");
  // The handler is called directly, because the mark is compared at the moment the menu is about
  // to open and no menu has to appear for that.
  window().FileMenuAboutToShow();
  EXPECT_EQ(mark->isChecked(), program->Editor().ReadOnly);
  // The state after the first dispatch is taken as it comes, since the copied file may start
  // either way. The second dispatch must then turn it over.
  const bool first = program->Editor().ReadOnly;
  window().Dispatch("FILE", "READ_ONLY");
  window().FileMenuAboutToShow();
  EXPECT_NE(program->Editor().ReadOnly, first);
  EXPECT_EQ(mark->isChecked(), program->Editor().ReadOnly);
}

TEST_F(FormMainTest, CommunicationSettingsStartTheChannelToolForModelsWithoutTheirOwn) {
  struct Case {
    int32_t model;
    bool channelTool;
  };
  start();
  int opened = 0;
  // The opener counts its calls and returns false in place of opening a settings dialog. It refers
  // to the local counter, so it is removed again at the end of the test.
  vek::halda::ComSub::SetComSettingsOpener([&](int16_t) { return ++opened, false; });
  // The first two models must start the separate program with "/L"; the other two must call the
  // opener and start nothing.
  for (const Case& c : {Case{6804, true}, Case{6821, true}, Case{6811, false}, Case{6814, false}}) {
    started.clear();
    // The count runs on over all cases, so each one compares with its own starting value: 6811
    // takes it from 0 to 1, and 6814 from 1 to 2.
    const int before = opened;
    program->Tool().GetParam(340)->Value = vek::halda::Variant(int16_t(c.model));
    window().Dispatch("TOOLS", "COM_SETTINGS");
    if (c.channelTool) {
      ASSERT_EQ(started.size(), 1u) << c.model;
      EXPECT_EQ(started[0].first, u"Prod:\\System\\ChannelTool.Exe");
      EXPECT_EQ(started[0].second, u"/L");
      EXPECT_EQ(opened, before) << c.model;
    } else {
      EXPECT_TRUE(started.empty()) << c.model;
      EXPECT_EQ(opened, before + 1) << c.model;
    }
  }
  vek::halda::ComSub::SetComSettingsOpener(nullptr);
}

TEST_F(FormMainTest, FindModulesOpensTheControllerSearchOverTheWindow) {
  start();
  QWidget* owner = nullptr;
  bool shown = false;
  // The timer has to be queued before the dispatch. The search runs its own event loop inside
  // Dispatch(), where the timer fires, notes the owner and clicks the close button; without that
  // click the dispatch would not return.
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* search = qobject_cast<vek::halda::FormSearchModules*>(w); search && search->isVisible()) {
        shown = true;
        owner = search->parentWidget();
        search->findChild<QPushButton*>(QStringLiteral("CloseButton"))->click();
      }
  });
  window().Dispatch("TOOLS", "FIND_MODULES");
  EXPECT_TRUE(shown);
  EXPECT_EQ(owner, &window());
}

/// A view that records its commands and answers as told.
class RecordingView : public ViewIf {
 public:
  void OnInit() override {}
  void OnOpen() override {}
  void OnClose() override {}
  // Show and hide go into the same list as the commands, so a comparison of the whole list also
  // proves that the view was neither shown nor hidden in between.
  void OnShow() override { calls.push_back("show"); }
  void OnHide(bool&) override { calls.push_back("hide"); }
  void OnUpdate(int16_t, const ViewArgs&) override {}
  // The call is recorded before it is answered, so a refused validation appears in the list as
  // well. Commands other than the validation and the menu query get 0.
  int32_t OnCmd(int16_t cmd, const ViewArgs&) override {
    calls.push_back("cmd " + std::to_string(cmd));
    if (cmd == kViewValidate) return valid ? 1 : 0;
    if (cmd == kViewMenu) return menu;
    return 0;
  }
  std::vector<std::string> calls;
  bool valid = true;
  int32_t menu = 0;
};

TEST_F(FormMainTest, ViewCommandsAreDroppedWhileBusyAndGatedCommandsWaitForValidInput) {
  Dialogs dialogs;
  start();
  auto view = std::make_shared<RecordingView>();
  program->Chrome().SetView(0, view);
  // While the tool is busy, commands from the tool bar and from the view menu must both stop
  // before the view; even the validation query would show up in the list.
  program->Chrome().SetBusy(true);
  window().Dispatch("TOOLBAR", "DELETE");
  window().Dispatch("VIEW", "REFRESH");
  EXPECT_TRUE(view->calls.empty());
  program->Chrome().SetBusy(false);
  window().Dispatch("EDIT", "DELETE");
  // The list has this one entry, so DELETE goes straight to the view without a validation query
  // before it.
  EXPECT_EQ(view->calls, std::vector<std::string>{"cmd 10"});
  view->calls.clear();
  // A view that answers 0 to the validation must stop NEW before the model selection opens. The
  // same command goes through once the view answers 1.
  view->valid = false;
  window().Dispatch("FILE", "NEW");
  EXPECT_TRUE(dialogs.seen.empty());
  view->valid = true;
  window().Dispatch("FILE", "NEW");
  EXPECT_EQ(dialogs.seen, std::vector<std::string>{"FormSelModel"});
}

TEST_F(FormMainTest, TheContextMenuShowsTheItemsTheViewAsksFor) {
  start();
  auto view = std::make_shared<RecordingView>();
  program->Chrome().SetView(0, view);
  struct Case {
    int32_t answer;
    int shown;
  };
  // The view's answer selects the set of items: 2 shows three of them, 3 shows five, and 0 means
  // that no menu opens at all.
  for (const Case& c : {Case{2, 3}, Case{3, 5}, Case{0, 0}}) {
    view->menu = c.answer;
    // The menu of the case before is closed first. Otherwise the last case, which expects no menu,
    // would still find the five-item menu open.
    window().SmartCtxMenu()->hide();
    program->Chrome().ShowContextMenu("OverviewBox", 10, 10);
    int visible = 0;
    // The menu holds all its actions at all times and the sets differ by visibility, so only the
    // visible ones are counted.
    for (QAction* a : window().SmartCtxMenu()->actions())
      if (a->isVisible()) ++visible;
    if (c.shown == 0) {
      EXPECT_FALSE(window().SmartCtxMenu()->isVisible()) << c.answer;
    } else {
      EXPECT_TRUE(window().SmartCtxMenu()->isVisible()) << c.answer;
      EXPECT_EQ(visible, c.shown) << c.answer;
    }
  }
  window().SmartCtxMenu()->hide();
}

TEST_F(FormMainTest, TheTabKeysStepThroughTheUsableTabsAndUpOrDownAsksForTheFirstList) {
  start();
  show();
  QTabWidget* tabs = window().SSTab1();
  tabs->setCurrentIndex(7);
  // Tab 7 is the last of the eight, so one step forward wraps to 0.
  QTest::keyClick(tabs, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(tabs->currentIndex(), 0);
  // Qt reports Tab with Shift as Key_Backtab, so the backward step is sent with that key and both
  // modifiers. From 0 it wraps to 7.
  QTest::keyClick(tabs, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(tabs->currentIndex(), 7);
  // The locked configuration tab is passed.
  tabs->setTabEnabled(7, false);
  // From 6 the next tab would be 7, which is disabled now, so the step goes on and wraps to 0.
  tabs->setCurrentIndex(6);
  QTest::keyClick(tabs, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(tabs->currentIndex(), 0);
  tabs->setTabEnabled(7, true);
  // A busy tool keeps its tab.
  program->Chrome().SetBusy(true);
  // The current tab is 0 here, so a step that got through would lead to 1. The events are
  // processed before the check so that a queued tab change would be seen too.
  QTest::keyClick(tabs, Qt::Key_Tab, Qt::ControlModifier);
  QApplication::processEvents();
  EXPECT_EQ(tabs->currentIndex(), 0) << "bar " << tabs->tabBar()->currentIndex() << " slot "
                                     << program->Chrome().ActiveSlot();
  EXPECT_EQ(program->Chrome().ActiveSlot(), 0);
  program->Chrome().SetBusy(false);
  auto view = std::make_shared<RecordingView>();
  program->Chrome().SetView(0, view);
  // Busy has been cleared by now, since a busy tool would drop the command. The key goes to the
  // tab bar, and the view in the active slot 0 receives it as command 5.
  QTest::keyClick(tabs->tabBar(), Qt::Key_Down);
  EXPECT_EQ(view->calls, std::vector<std::string>{"cmd 5"});
}

TEST_F(FormMainTest, PlacementIsStoredOnlyInTheNormalStateAndReadWithDefaults) {
  start();
  show();
  window().setGeometry(40, 50, 800, 600);
  QApplication::processEvents();
  window().StorePlacement();
  // The expected values are read from the window and not taken from the numbers above:
  // setGeometry() places the area inside the frame, while x() counts from the frame.
  EXPECT_EQ(TesTool::GetPrivateSetting("WindowWidth", "-"), std::to_string(window().width()));
  EXPECT_EQ(TesTool::GetPrivateSetting("WindowHeight", "-"), std::to_string(window().height()));
  EXPECT_EQ(TesTool::GetPrivateSetting("WindowLeft", "-"), std::to_string(window().x()));
  TesTool::SetPrivateSetting("WindowWidth", "wide");
  TesTool::SetPrivateSetting("WindowHeight", "700");
  window().RestorePlacement();
  // "wide" is no number, so the width falls back to the smallest one, while the height is read
  // from its own key and stays 700.
  EXPECT_EQ(window().width(), FormMain::kMinWidth);
  EXPECT_EQ(window().height(), 700);
  // Zoomed, nothing is written.
  TesTool::SetPrivateSetting("WindowHeight", "1");
  window().showMaximized();
  QApplication::processEvents();
  // The 1 written above is a mark: a height stored from the zoomed window would replace it.
  window().StorePlacement();
  EXPECT_EQ(TesTool::GetPrivateSetting("WindowHeight", "-"), "1");
}

// Width and height are written together, while left and top each depend on their own value. A left
// of -20 therefore drops only WindowLeft, and a top of -30 only WindowTop.
TEST_F(FormMainTest, PlacementWritesOnlyWhatTheWindowStateAllows) {
  start();
  show();
  enum class State { Normal, Minimised, Zoomed };
  struct Case {
    const char* name;
    State state;
    int left, top;
    bool size, leftWritten, topWritten;
  };
  const Case cases[] = {
      {"normal", State::Normal, 40, 50, true, true, true},
      {"left of the screen", State::Normal, -20, 50, true, false, true},
      {"above the screen", State::Normal, 40, -30, true, true, false},
      {"minimised", State::Minimised, 40, 50, false, false, false},
      {"zoomed", State::Zoomed, 40, 50, false, false, false},
  };
  const char* keys[] = {"WindowLeft", "WindowTop", "WindowWidth", "WindowHeight"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The mark is no number, so a key that still holds it after the store was not written.
    for (const char* key : keys) TesTool::SetPrivateSetting(key, "unchanged");
    // The window returns to the normal state before it is placed, because the case before may have
    // left it minimised, as happens ahead of the zoomed one.
    window().showNormal();
    window().setGeometry(c.left, c.top, 800, 600);
    if (c.state == State::Minimised) window().showMinimized();
    if (c.state == State::Zoomed) window().showMaximized();
    // Moves and changes of the window state reach the window as events, so they are worked off
    // before the placement is stored.
    QApplication::processEvents();
    window().StorePlacement();
    const auto written = [](const char* key) { return TesTool::GetPrivateSetting(key, "-") != "unchanged"; };
    EXPECT_EQ(written("WindowWidth"), c.size);
    EXPECT_EQ(written("WindowHeight"), c.size);
    EXPECT_EQ(written("WindowLeft"), c.leftWritten);
    EXPECT_EQ(written("WindowTop"), c.topWritten);
    if (c.size) {
      EXPECT_EQ(TesTool::GetPrivateSetting("WindowWidth", "-"), std::to_string(window().width()));
      EXPECT_EQ(TesTool::GetPrivateSetting("WindowHeight", "-"), std::to_string(window().height()));
    }
    if (c.leftWritten) {
      EXPECT_EQ(TesTool::GetPrivateSetting("WindowLeft", "-"), std::to_string(window().x()));
    }
    if (c.topWritten) {
      EXPECT_EQ(TesTool::GetPrivateSetting("WindowTop", "-"), std::to_string(window().y()));
    }
  }
  window().showNormal();
}

TEST_F(FormMainTest, PlacementKeysThatAreNotNumbersGiveTheDefaults) {
  start();
  show();
  // Left 60 and top 70 differ from the 100 and 120 that the cases expect, so the position checks
  // cannot pass with a window that did not move.
  window().setGeometry(60, 70, 900, 700);
  QApplication::processEvents();
  struct Case {
    const char *left, *top, *width, *height;
    int x, y, w, h;
  };
  // A text counts only if all of it is a whole number: "1000x" and "12.5" both give the default.
  // Each key stands alone, so in the last row the height of 700 is kept although the other three
  // fall back.
  const Case cases[] = {
      {"100", "120", "1000", "720", 100, 120, 1000, 720},
      {"left", "", "1000x", "12.5", 100, 120, FormMain::kMinWidth, FormMain::kMinHeight},
      {" ", "top", "wide", "700", 100, 120, FormMain::kMinWidth, 700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left);
    TesTool::SetPrivateSetting("WindowLeft", c.left);
    TesTool::SetPrivateSetting("WindowTop", c.top);
    TesTool::SetPrivateSetting("WindowWidth", c.width);
    TesTool::SetPrivateSetting("WindowHeight", c.height);
    window().RestorePlacement();
    QApplication::processEvents();
    EXPECT_EQ(window().x(), c.x);
    EXPECT_EQ(window().y(), c.y);
    EXPECT_EQ(window().width(), c.w);
    EXPECT_EQ(window().height(), c.h);
  }
}

/// Runs when the screen is smaller than the window's smallest size (the run of the next test);
/// elsewhere it has nothing to show and is skipped.
TEST_F(FormMainTest, AZoomedWindowOnASmallScreenHasNoSmallestSize) {
  start();
  const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
  // Only the width decides. On a screen at least as wide as the smallest window, zooming could not
  // bring the window below that size.
  if (screen.width() >= FormMain::kMinWidth) GTEST_SKIP() << "the screen is not small";
  show();
  window().showMaximized();
  QApplication::processEvents();
  EXPECT_TRUE(window().windowState() & Qt::WindowMaximized);
  // Qt holds a window to its minimum size, so these values can be reached only if the minimum is
  // lifted while the window is zoomed.
  EXPECT_LT(window().width(), FormMain::kMinWidth);
  EXPECT_LT(window().height(), FormMain::kMinHeight);
  // Back in the normal state the smallest size holds again.
  window().showNormal();
  window().resize(500, 300);
  QApplication::processEvents();
  EXPECT_GE(window().width(), FormMain::kMinWidth);
  EXPECT_GE(window().height(), FormMain::kMinHeight);
}

// Qt picks its platform and screens when the application object is made, and this process has one
// already or shares it with other tests. The small screen therefore needs a process of its own.
TEST(FormMainSmallScreen, AZoomedWindowKeepsTheSizeOfTheScreen) {
  const std::string config = testFolder() + "/small_screen.json";
  // The temporary stream closes the file at the end of the statement, before the child reads it.
  // The width of 640 has to stay below FormMain::kMinWidth, or the child's test skips itself.
  std::ofstream(config) << R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 640, "height": 480,)"
                        << R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
  vek::platform::ChildProcess::Options options;
  options.setEnvironment = {{"QT_QPA_PLATFORM", "offscreen:configfile=" + config}};
  options.pipeStdout = true;
  vek::platform::ChildProcess child;
  // The start returns a value that is false on success. The child is this same test program, found
  // through /proc/self/exe and limited to one test by its name, so renaming that test means
  // changing the filter as well.
  ASSERT_FALSE(
      vek::platform::ChildProcess::start({std::filesystem::read_symlink("/proc/self/exe").string(),
                                          "--gtest_filter=FormMainTest.AZoomedWindowOnASmallScreenHasNoSmallestSize"},
                                         options, child));
  std::string out;
  // The output is read to its end before the wait; a child that filled the pipe with nobody
  // reading would block and not exit.
  EXPECT_TRUE(vek::testkit::readChildToEnd(child, out, 60000));
  int code = -1;
  ASSERT_TRUE(child.wait(10000, code));
  EXPECT_EQ(code, 0) << out;
  // An exit code of 0 is not enough, because googletest also returns it when the filter matches
  // nothing or the test is skipped. The text must show one passed test and no skipped one.
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
  EXPECT_EQ(out.find("SKIPPED"), std::string::npos) << out;
}

TEST_F(FormMainTest, AResizeBelowTheSmallestSizeSnapsBack) {
  start();
  show();
  window().resize(500, 300);
  QApplication::processEvents();
  EXPECT_GE(window().width(), FormMain::kMinWidth);
  EXPECT_GE(window().height(), FormMain::kMinHeight);
}

TEST_F(FormMainTest, CancelWhenClosingAModifiedDocumentKeepsTheWindowAndTheChanges) {
  start(demoCopy());
  show();
  // The box answers Cancel to the question. The previous provider is put back right after the
  // close, since boxes is a local object and must not stay installed beyond the test.
  vek::testkit::ScriptedMessageBox boxes{vek::kIdCancel};
  vek::MessageBoxProvider* previous = vek::setMessageBoxProvider(&boxes);
  program->Editor().Modified = true;
  // close() returns false when the window refuses the close event.
  EXPECT_FALSE(window().close());
  vek::setMessageBoxProvider(previous);
  EXPECT_TRUE(window().isVisible());
  EXPECT_TRUE(program->Editor().Modified);
  // This proves that the question was asked; a window that refused to close without asking would
  // pass the checks above.
  EXPECT_FALSE(boxes.shown().empty());
}

TEST_F(FormMainTest, SaveAsAppendsTheDocumentExtensionAndSavesThroughTheTool) {
  start(demoCopy());
  const std::string folder = testFolder();
  const std::u16string opened = program->Editor().DocumentPath;
  std::string answer;
  // The answer is captured by reference and read when the dialog is asked for, so one handler
  // serves both saves with different paths.
  program->EditorView().FileDialog = [&](const vek::toolcommon::editor::FileDialogRequest& request) {
    EXPECT_TRUE(request.save);
    return vek::toolcommon::editor::FileDialogAnswer{true, vek::toolcommon::fromAnsi(answer), false};
  };
  // The note changes in the tool's model only: the saved file shows that the tool wrote it.
  SetDialogRunner([](QDialog& d) {
    if (d.objectName() == "FormEdit") d.findChild<QPlainTextEdit*>("txtEdit")->setPlainText("Saved by the tool");
    return int(QDialog::Accepted);
  });
  window().Dispatch("TOOLS", "NOTE");
  SetDialogRunner(nullptr);
  // Without this the later check that the mark is cleared by the save would prove nothing.
  ASSERT_TRUE(program->Editor().Modified);

  // A save the tool cannot do keeps the path and the modified mark.
  answer = folder + "/no such folder/config";
  // The folder does not exist, and the save must not create it. The path compared is the one the
  // document had when it was opened.
  window().Dispatch("FILE", "SAVE_AS");
  EXPECT_EQ(program->Editor().DocumentPath, opened);
  EXPECT_TRUE(program->Editor().Modified);
  EXPECT_FALSE(std::filesystem::exists(folder + "/no such folder"));

  answer = folder + "/config";
  // Files left by an earlier run are removed under both names, so the checks below speak only of
  // this save: "config" must come out as "config.rtc", and no file without the extension may
  // appear.
  std::remove((folder + "/config.rtc").c_str());
  std::remove((folder + "/config").c_str());
  window().Dispatch("FILE", "SAVE_AS");
  EXPECT_EQ(program->Editor().DocumentPath, vek::toolcommon::fromAnsi(folder + "/config.rtc"));
  EXPECT_FALSE(std::filesystem::exists(folder + "/config"));
  std::ifstream saved(folder + "/config.rtc");
  std::string first;
  std::getline(saved, first);
  // Only the nine characters of the section name are compared, because getline may leave a
  // carriage return at the end of the line.
  EXPECT_EQ(first.substr(0, 9), "[General]");
  std::stringstream rest;
  rest << saved.rdbuf();
  const std::string text = rest.str();
  EXPECT_NE(text.find("NoteText = \"Saved by the tool\""), std::string::npos) << text;
  EXPECT_FALSE(program->Editor().Modified);
  EXPECT_FALSE(program->Editor().ReadOnly);
}

TEST_F(FormMainTest, ThePictureButtonOfTheSystemCategoryChoosesThePictureOverTheWindow) {
  start(demoCopy());
  auto cfg = std::dynamic_pointer_cast<SysCfg>(program->Tool().GetSysCfg());
  ASSERT_NE(cfg, nullptr);
  const std::string before = cfg->GetProcPicPath();
  MemPropList list;
  // OnShow fills the list with the rows of the category. The row wanted is then found by its
  // caption, text 750, so the test does not depend on its place in the list, which counts from 1.
  cfg->OnShow("", &list);
  PropItem* row = nullptr;
  for (int32_t i = 1; i <= list.Items().Count(); ++i)
    if (list.At(i)->Caption() == program->Tool().GetText(750)) row = list.At(i);
  ASSERT_NE(row, nullptr);
  struct Case {
    int answer;
    const char* chosen;
    const char* picture;
  };
  // The cancelled case has to come first. Each case expects the dialog to offer the original path,
  // and the accepted one changes it.
  const Case cases[] = {{QDialog::Rejected, "Prod:\\Images\\Cancelled.bmp", nullptr},
                        {QDialog::Accepted, "Prod:\\Images\\Plant.bmp", "Prod:\\Images\\Plant.bmp"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    program->Editor().Modified = false;
    std::vector<std::string> seen;
    QWidget* owner = nullptr;
    std::string offered;
    SetDialogRunner([&](QDialog& d) {
      seen.push_back(d.objectName().toStdString());
      owner = d.parentWidget();
      if (auto* form = dynamic_cast<FormSelPic*>(&d)) {
        offered = form->PicPath();
        // The new path is set in the dialog in both cases; only an accepted dialog may carry it
        // into the configuration.
        form->SetPicPath(c.chosen);
      }
      return c.answer;
    });
    list.PressButton(*cfg, "", row);
    SetDialogRunner(nullptr);
    EXPECT_EQ(seen, std::vector<std::string>{"FormSelPic"});
    EXPECT_EQ(owner, &window());
    // Cancel expects the old path in the configuration and in the row, with the document
    // unmodified. OK expects Plant.bmp in both and the document marked as modified.
    const std::string expected = c.picture ? c.picture : before;
    EXPECT_EQ(cfg->GetProcPicPath(), expected);
    EXPECT_EQ(row->Value(), expected);
    EXPECT_EQ(program->Editor().Modified, c.picture != nullptr);
    EXPECT_EQ(offered, before);
  }
}

TEST(FormSelPicPreview, APictureThatCannotBeReadShowsNone) {
  vek::halda::testing::app();
  const std::string folder = testFolder();
  QImage image(40, 30, QImage::Format_RGB32);
  image.fill(Qt::darkGreen);
  ASSERT_TRUE(image.save(QString::fromStdString(folder + "/plant.png")));
  ASSERT_TRUE(image.save(QString::fromStdString(folder + "/plant.bmp")));
  // The file begins like a bitmap but holds no picture, so neither the extension nor the first
  // letters are enough for a preview.
  std::ofstream(folder + "/broken.bmp") << "BM not a picture";
  // A folder with a picture's extension: the path exists, yet there is nothing to load.
  std::filesystem::create_directories(folder + "/pictures.bmp");
  struct Case {
    std::string path;
    bool shown;
  };
  // One form through all cases: a picture shown before does not stay in the preview.
  const Case cases[] = {
      {folder + "/plant.png", true},
      {folder + "/broken.bmp", false},
      {folder + "/plant.bmp", true},
      {folder + "/missing.bmp", false},
      {folder + "/pictures.bmp", false},
      {folder + "/plant.png", true},
      {"", false},
  };
  // A path given to the constructor goes through the same test as one set later.
  FormSelPic form(folder + "/broken.bmp");
  EXPECT_FALSE(form.PreviewShown());
  for (const Case& c : cases) {
    form.SetPicPath(c.path);
    EXPECT_EQ(form.PreviewShown(), c.shown) << c.path;
    // The path is kept even when nothing can be shown for it.
    EXPECT_EQ(form.PicPath(), c.path);
  }
  // A path typed into the box previews as it is typed.
  form.PathBox()->setText(QString::fromStdString(folder + "/plant.bmp"));
  EXPECT_TRUE(form.PreviewShown());
  form.PathBox()->setText(QString::fromStdString(folder + "/broken.bmp"));
  EXPECT_FALSE(form.PreviewShown());
}

TEST_F(FormMainTest, RevisionsShowTheRevisionOfHaldaToolsSharedEditor) {
  start(demoCopy());
  show();
  window().Dispatch("HELP", "REVISIONS");
  // The dispatch has returned and the box is still open, so it does not block the window and can
  // be read from here.
  vek::qt::AboutBoxWindow* box = vek::qt::openAboutBox();
  ASSERT_NE(box, nullptr);
  const vek::toolcommon::editor::Editor& editor = program->Editor();
  EXPECT_EQ(box->windowTitle(), QString::fromStdU16String(editor.ToolTitle + u" " + editor.GetText(71)));
  // The three groups of lines are joined, so the revision may stand in any of them.
  QStringList lines = box->titleLines() + box->figureLines() + box->smallLines();
  EXPECT_TRUE(lines.contains(QStringLiteral("VEKcui, Revision 1.4-1-03, 2006-12-20"))) << lines.join('|').toStdString();
  box->close();
  QApplication::processEvents();
}

TEST_F(FormMainTest, AnUnloadDuringTheStartUpEndsTheProgram) {
  start();
  bool ended = false;
  // The hook is set before the close, so the request to end only sets a flag here.
  program->ExitRequest = [&] { ended = true; };
  // The window is loaded but ShowLoaded() has not run, which is the state in which closing it ends
  // the program.
  ASSERT_TRUE(window().LoadingFlg());
  window().close();
  EXPECT_TRUE(ended);
  EXPECT_TRUE(program->ExitRequested());
}

TEST_F(FormMainTest, TheAlarmPageListsTheActiveGroupsOfTheModelsAlarmSet) {
  start(demoCopy());
  show();
  auto set = std::dynamic_pointer_cast<AlarmSet>(program->Tool().GetAlarmSet());
  ASSERT_NE(set, nullptr);
  std::vector<std::string> groups;
  // Inactive groups are left out and the order of the set is kept, so the first label here must be
  // the first row of the page.
  for (const auto& g : set->GetAlarmGrps())
    if (g->IsActive()) groups.push_back(g->Label());
  ASSERT_FALSE(groups.empty());
  window().SSTab1()->setCurrentIndex(2);
  QApplication::processEvents();
  // The tab index alone would not show that the page took over; the active slot has to have
  // followed it.
  ASSERT_EQ(program->Chrome().ActiveSlot(), 2);
  auto* grid = window().findChild<QTableWidget*>("AlaSpread");
  ASSERT_NE(grid, nullptr);
  ASSERT_NE(grid->item(0, 0), nullptr);
  EXPECT_EQ(ansi(grid->item(0, 0)->text()), groups.front());
}

TEST_F(FormMainTest, TheChartsBrowserShowsTheToolsSignalTreeAndTheChartsCloseWithTheWindow) {
  start(demoCopy());
  show();
  chart::SignalTreeSource* source = chart::TheSignalTreeSource();
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->GetText(890), "Add curve");
  // The tool's items by level become a tree: Signals, its Controllers and Inputs and outputs,
  // the room controller with its live values and parameters.
  const std::vector<chart::SignalNode> tree = source->BuildSignalTree();
  // The tree has a single root with two branches, and each text is compared with the tool's own
  // text by number, so a changed wording does not break these checks.
  ASSERT_EQ(tree.size(), 1u);
  EXPECT_EQ(tree[0].text, program->Tool().GetText(283));
  ASSERT_EQ(tree[0].children.size(), 2u);
  const chart::SignalNode& controllers = tree[0].children[0];
  EXPECT_EQ(controllers.text, program->Tool().GetText(282));
  EXPECT_EQ(tree[0].children[1].text, program->Tool().GetText(720));
  const chart::SignalNode* room = nullptr;
  for (const auto& c : controllers.children)
    if (c.kind == chart::SignalNode::Kind::Controller) room = &c;
  ASSERT_NE(room, nullptr);
  using Kind = chart::SignalNode::Kind;
  struct Case {
    const char* text;
    Kind kind;
    const char* name;
  };
  const Case cases[] = {{"Room temperature", Kind::Variable, "HaldaRoomTemp"},
                        {"Controller setpoint", Kind::Variable, "HaldaPIDSetP"},
                        {"Comfort set p", Kind::Parameter, nullptr}};
  // The setpoint parameter has no fixed name in the table, so for it only the rule for all leaves
  // holds: a name that is not empty. A grouping node such as Controllers has an empty one.
  for (const Case& c : cases) {
    const chart::SignalNode* found = nullptr;
    for (const auto& n : room->children)
      if (n.text == c.text) found = &n;
    ASSERT_NE(found, nullptr) << c.text;
    EXPECT_EQ(found->kind, c.kind) << c.text;
    EXPECT_TRUE(found->children.empty()) << c.text;
    if (c.name) {
      EXPECT_EQ(found->name, c.name) << c.text;
    }
    EXPECT_FALSE(found->name.empty()) << c.text;
  }
  EXPECT_TRUE(controllers.name.empty());

  // A chart that reports to the main window leaves the open charts when it closes, and every
  // chart closes with the window.
  chart::FormRealTimeChart* first = chart::TesRTCMgr::NewChart();
  chart::FormRealTimeChart* second = chart::TesRTCMgr::NewChart();
  // Passing the main window makes the chart report to it. Both charts are in the open list after
  // these calls.
  first->OpenChart(&window(), nullptr);
  second->OpenChart(&window(), nullptr);
  ASSERT_EQ(chart::TesRTCMgr::Charts().size(), 2u);
  first->close();
  EXPECT_EQ(chart::TesRTCMgr::Charts(), std::vector<chart::FormRealTimeChart*>{second});
  // The second chart is left open on purpose, so that only the closing of the window can remove
  // it. Its pointer is read afterwards, which needs the object to outlive its own close.
  window().close();
  EXPECT_TRUE(chart::TesRTCMgr::Charts().empty());
  EXPECT_FALSE(second->isVisible());
}

TEST(NextUsableTab, WrapsAndPassesTheTabsThatCannotBeChosen) {
  struct Case {
    int from, step;
    std::vector<int> unusable;
    int to;
  };
  // From 5 backwards with 2 and 4 barred, 4 is passed and 3 is the result. In the last case every
  // other tab is barred, so the search comes round to the tab it started from, 0.
  const Case cases[] = {
      {7, 1, {}, 0},   {0, -1, {}, 7}, {1, 1, {2, 4}, 3},  {3, 1, {2, 4}, 5},
      {0, -1, {7}, 6}, {6, 1, {7}, 0}, {5, -1, {2, 4}, 3}, {0, 1, {1, 2, 3, 4, 5, 6, 7}, 0},
  };
  for (const Case& c : cases) {
    auto usable = [&](int t) { return std::find(c.unusable.begin(), c.unusable.end(), t) == c.unusable.end(); };
    EXPECT_EQ(NextUsableTab(c.from, c.step, 8, usable), c.to) << c.from << " step " << c.step;
  }
}

}  // namespace
