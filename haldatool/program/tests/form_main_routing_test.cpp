// HaldaTool's main window with its real pages: the start-up's placement and command-line keys, the
// log-on dialogs of the access rights with the time-out that every click restarts, and the routing
// of the page controls' events to the views.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <set>

#include "haldacore/access_mgr.h"
#include "haldacore/tes_tool.h"
#include "haldamodel/job_services.h"
#include "haldamodel/prop_list.h"
#include "haldaprogram/form_main.h"
#include "haldaprogram/halda_program.h"
#include "haldaprogram/program_dialogs.h"
#include "haldaui/alarm_view.h"
#include "haldaui/config_views.h"
#include "haldaui/page_routing.h"
#include "haldaui/prop_list_ctrl.h"
#include "haldaui/system_views.h"
#include "haldaui/tes_tool_view.h"
#include "program_fixture.h"
#include "toolcommon/editor.h"
#include "toolcommon/gensub1.h"
#include "toolcommon/wrappers.h"

using namespace vek::halda;
using vek::halda::testing::app;
using vek::halda::testing::demoCopy;

namespace {

// Drives the loaded main window with its real pages and checks which view, dialog or document an
// action ends at. The base fixture starts a program from a command line and shows its window; the
// page fixture adds the demo document. Modal dialogs are answered by a step queued before the
// action, because the opening call does not return until the dialog closes. Recording views take a
// tab's slot and are routed anew, so their call lists show what the routing let through. Access
// rights, job services and the dialog runner outlive a program, so whoever changes them puts them
// back.
class RoutingTest : public ::testing::Test {
 protected:
  /// The program on `commandLine`, read as the process's command line too, loaded.
  void start(const std::string& commandLine = "") {
    app();
    // The same text goes to the process-wide command line and to the program, so both sources of
    // keys agree; TearDown empties the former again.
    vek::toolcommon::GenSub1::ReadCommandLine(vek::toolcommon::fromAnsi(commandLine));
    program = std::make_unique<HaldaProgram>(commandLine);
    program->StartProgram = [](const std::u16string&, const std::u16string&) { return true; };
    // A failure here leaves only this helper, not the test that called it.
    ASSERT_TRUE(program->Window().Load());
    // The ticks come from the test.
    window().Timer1()->stop();
  }
  /// Shows the loaded window in the screen's corner; a model choice it asks for is cancelled.
  void show() {
    SetDialogRunner([](QDialog&) { return int(QDialog::Rejected); });
    window().ShowLoaded();
    // Later dialogs run their own modal loop again, which the queued steps rely on.
    SetDialogRunner(nullptr);
    window().move(0, 0);
    window().activateWindow();
    // Lets the showing and the activation take effect before a test sends keys or looks at the
    // focus.
    QApplication::processEvents();
  }
  void TearDown() override {
    program.reset();
    vek::toolcommon::GenSub1::ReadCommandLine(u"");
  }
  FormMain& window() { return program->Window(); }
  TesToolView& chrome() { return program->Chrome(); }
  /// Makes `tab` the current one, as a click on it does.
  void current(int tab) {
    window().SSTab1()->setCurrentIndex(tab);
    QApplication::processEvents();
    // Ends only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test as
    // well.
    ASSERT_EQ(chrome().ActiveSlot(), tab);
  }
  std::unique_ptr<HaldaProgram> program;
};

/// Runs `step` on the modal dialog that opens next and records its name and owner.
struct ModalStep {
  // The zero timer fires at the next turn of an event loop, which is the dialog's own once it is
  // open. The object must therefore be made just before the action that opens the dialog, and it
  // must live until that action returns, since the timer's function writes to it.
  explicit ModalStep(std::function<void(QWidget&)> step) {
    QTimer::singleShot(0, [this, step] {
      QWidget* dialog = QApplication::activeModalWidget();
      // Without a dialog the name stays empty, and the test's check of the name then fails.
      if (!dialog) return;
      name = dialog->objectName().toStdString();
      owner = dialog->parentWidget();
      // Runs last because the step closes the dialog; the name and the owner are taken while it is
      // surely there.
      step(*dialog);
    });
  }
  std::string name;
  QWidget* owner = nullptr;
};

void cancel(QWidget& dialog) { dialog.findChild<QPushButton*>(QStringLiteral("CancelButton"))->click(); }

/// A controller that is connected and holds the service password 1234.
class PasswordController : public JobControllerIf {
 public:
  bool IsConnected() override { return true; }
  bool ReadVarByName(const std::string& name, Variant& value) override {
    // Every other variable counts as unreadable, so the service level is the only one whose
    // password can be matched.
    if (name != AccessMgr::PasswordVariable(AccessMgr::kLevelService)) return false;
    value = Variant(int16_t(1234));
    return true;
  }
};

/// A view that records its commands.
class CommandRecorder : public DummyView {
 public:
  // The command is noted and still passed on, so the caller gets the result DummyView gives.
  int32_t OnCmd(int16_t cmd, const ViewArgs& args) override {
    calls.push_back(cmd);
    return DummyView::OnCmd(cmd, args);
  }
  std::vector<int16_t> calls;
};

// The countdown starts at the time-out times 60 and loses one with each tick. With a time-out of
// 10 it starts at 600, stands at 597 after three ticks and must be back at 600 after the click.
TEST_F(RoutingTest, LogOnAndPasswordChangeOpenTheirDialogsOverTheWindowAndEveryClickRestartsTheTimeOut) {
  start();
  show();
  auto recorder = std::make_shared<CommandRecorder>();
  // Takes the slot of tab 0, so that the commands of the clicks below end in its list.
  chrome().SetView(0, recorder);
  PasswordController controller;
  // Kept to be put back at the end: the replacement is a local object, and the job services must
  // not refer to it after the test.
  JobControllerIf& previous = JobController();
  SetJobServices(&JobView(), &controller);

  ModalStep logOn([](QWidget& dialog) {
    dialog.findChild<QLineEdit*>(QStringLiteral("PswText"))->setText(QStringLiteral("1234"));
    dialog.findChild<QPushButton*>(QStringLiteral("OKButton"))->click();
  });
  window().Item("TOOLS", "LOG_ON")->trigger();
  EXPECT_EQ(logOn.name, "FormLogOn");
  EXPECT_EQ(logOn.owner, &window());
  ASSERT_EQ(AccessMgr::GetAccessRights(), AccessMgr::kLevelService);
  const int32_t full = AccessMgr::GetLogOnTimeout() * 60;
  // Three ticks must not use up the count, or the time-out itself would end the log-on.
  ASSERT_GT(full, 3);
  EXPECT_EQ(AccessMgr::GetLogOnCountdown(), full);
  EXPECT_TRUE(window().Item("TOOLS", "CHANGE_PSW")->isEnabled());

  // A click on an item of the menu bar, the toolbar or the context menu starts the count again.
  struct Click {
    const char* what;
    QAction* item;
  };
  const Click clicks[] = {{"menu", window().Item("VIEW", "REFRESH")},
                          {"toolbar", window().findChild<QAction*>(QStringLiteral("Tool.REFRESH"))},
                          {"context menu", window().Item("CTXMENU_DEF", "RTC")}};
  for (const Click& click : clicks) {
    ASSERT_NE(click.item, nullptr) << click.what;
    // The window's timer is stopped, so these calls are the only ticks. Each round begins at the
    // full count because the click before it restored that.
    for (int tick = 0; tick < 3; ++tick) program->Tool().OnTimer();
    ASSERT_EQ(AccessMgr::GetLogOnCountdown(), full - 3) << click.what;
    click.item->trigger();
    EXPECT_EQ(AccessMgr::GetLogOnCountdown(), full) << click.what;
  }
  // Each click also ran its command once: the menu and the toolbar item both refresh, and the
  // context menu item opens the chart.
  EXPECT_EQ(recorder->calls, (std::vector<int16_t>{kViewRefresh, kViewRefresh, kViewChart}));

  ModalStep change(cancel);
  window().Item("TOOLS", "CHANGE_PSW")->trigger();
  EXPECT_EQ(change.name, "FormChangePsw");
  EXPECT_EQ(change.owner, &window());
  ModalStep address(cancel);
  window().Item("TOOLS", "CHANGE_ADDR")->trigger();
  EXPECT_EQ(address.name, "FormChangeAddr");
  EXPECT_EQ(address.owner, &window());

  // The access rights belong to the process, so the log-on would otherwise reach into the next
  // test.
  AccessMgr::DoLogOff();
  SetJobServices(&JobView(), &previous);
}

// The password typed is the right one, so only the Cancel button can be what keeps the rights at
// none and the countdown at 0.
TEST_F(RoutingTest, CancellingTheLogOnDialogLeavesNobodyLoggedOn) {
  start();
  show();
  PasswordController controller;
  JobControllerIf& previous = JobController();
  SetJobServices(&JobView(), &controller);
  ModalStep logOn([](QWidget& dialog) {
    dialog.findChild<QLineEdit*>(QStringLiteral("PswText"))->setText(QStringLiteral("1234"));
    cancel(dialog);
  });
  window().Item("TOOLS", "LOG_ON")->trigger();
  EXPECT_EQ(logOn.name, "FormLogOn");
  EXPECT_EQ(AccessMgr::GetAccessRights(), AccessMgr::kLevelNone);
  EXPECT_EQ(AccessMgr::GetLogOnCountdown(), 0);
  SetJobServices(&JobView(), &previous);
}

// A controller program older than the document's asks over the window whether to adapt the
// document; Cancel (the default) goes on with neither.
TEST_F(RoutingTest, AnOlderControllerProgramAsksOverTheWindowWhetherToAdaptTheDocument) {
  start();
  show();
  bool downgrade = false;
  // OK is pressed with the dialog untouched, so the downgrade found below is the choice it opens
  // with.
  ModalStep adapt([](QWidget& dialog) { dialog.findChild<QPushButton*>(QStringLiteral("OKButton"))->click(); });
  EXPECT_TRUE(program->CuiTool().Sub().ShowModuleOlder(1, 3, downgrade));
  EXPECT_EQ(adapt.name, "FormModuleOlder");
  EXPECT_EQ(adapt.owner, &window());
  EXPECT_TRUE(downgrade);
  ModalStep cancelled(cancel);
  EXPECT_FALSE(program->CuiTool().Sub().ShowModuleOlder(1, 3, downgrade));
  EXPECT_EQ(cancelled.name, "FormModuleOlder");
}

TEST_F(RoutingTest, TheStartUpPlacesTheWindowAtRandomInsideTheScreen) {
  std::set<std::pair<int, int>> places;
  // Each round starts the program twice: the first start is there to write placement keys without
  // a number, and the second one, which finds them, is measured.
  for (int run = 0; run < 4; ++run) {
    start();
    // Keys that hold no number leave the window where the start-up put it.
    TesTool::SetPrivateSetting("WindowLeft", "none");
    TesTool::SetPrivateSetting("WindowTop", "none");
    // The old program must be gone first: start() builds the new one before its assignment would
    // release the old.
    program.reset();
    start();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_GE(window().x(), screen.left()) << run;
    EXPECT_GE(window().y(), screen.top()) << run;
    // QRect's right() is the last pixel inside, hence the + 1. On a screen from 0 to 1919 a window
    // 765 wide may start at 1155 at most. For a window wider than the screen the bound falls back
    // to the left edge, the only place left.
    EXPECT_LE(window().x(), std::max(screen.left(), screen.right() + 1 - window().width())) << run;
    EXPECT_LE(window().y(), std::max(screen.top(), screen.bottom() + 1 - window().height())) << run;
    places.insert({window().x(), window().y()});
    program.reset();
  }
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // On a screen hardly larger than the smallest window the places may rightly coincide, so a
  // difference is asked for only with more than 8 pixels to spare each way. One place that differs
  // among the four is enough.
  if (screen.width() > FormMain::kMinWidth + 8 && screen.height() > FormMain::kMinHeight + 8) {
    EXPECT_GT(places.size(), 1u);
  }
}

// The key without a value opens nothing, and ReadOnly=No acts like a missing key.
TEST_F(RoutingTest, TheDocumentKeyAndTheReadOnlyKeyChooseWhatTheStartUpOpens) {
  const std::string document = demoCopy();
  const std::u16string path = vek::toolcommon::fromAnsi(document);
  struct Case {
    std::string commandLine;
    bool opened, readOnly;
  };
  const Case cases[] = {
      {"/D=\"" + document + "\"", true, false},
      {"/D=\"" + document + "\" /ReadOnly=Yes", true, true},
      {"/D=\"" + document + "\" /ReadOnly=No", true, false},
      {"/D", false, false},
  };
  for (const Case& c : cases) {
    start(c.commandLine);
    if (c.opened) {
      EXPECT_EQ(program->Editor().DocumentPath, path) << c.commandLine;
    } else {
      // This is the path the editor carries while no document file is open.
      EXPECT_EQ(program->Editor().DocumentPath, u"...") << c.commandLine;
    }
    EXPECT_EQ(program->Editor().ReadOnly, c.readOnly) << c.commandLine;
    // Ends this program before the next round constructs its own, so two never exist at once.
    program.reset();
  }
}

// Does not use start(): the open dialog comes up inside Load, so its answer has to be installed
// between the construction and the load.
TEST_F(RoutingTest, DOpenShowsTheWindowBeforeTheOpenDialog) {
  const std::string document = demoCopy();
  app();
  vek::toolcommon::GenSub1::ReadCommandLine(u"/D=OPEN");
  program = std::make_unique<HaldaProgram>("/D=OPEN");
  bool asked = false, shownFirst = false;
  program->EditorView().FileDialog = [&](const vek::toolcommon::editor::FileDialogRequest& request) {
    asked = true;
    // Taken inside the callback, because after Load a visible window would say nothing about the
    // order.
    shownFirst = window().isVisible();
    EXPECT_FALSE(request.save);
    return vek::toolcommon::editor::FileDialogAnswer{true, vek::toolcommon::fromAnsi(document), false};
  };
  ASSERT_TRUE(window().Load());
  EXPECT_TRUE(asked);
  EXPECT_TRUE(shownFirst);
  EXPECT_EQ(program->Editor().DocumentPath, vek::toolcommon::fromAnsi(document));
}

// ---- routing

/// The run-object view of tab 6 recording what its lists pass on.
class RecordingRunObjView : public RunObjView {
 public:
  using RunObjView::RunObjView;
  // Only records and does not call the base, so no browse dialog can open and block the test.
  void OnBrowse(PropListItem* item) override { calls.push_back("browse " + item->Caption()); }
  // The suffix appears only if the edit arrives already cancelled; the expected texts lack it, so
  // they also check that it does not.
  void OnAfterEdit(PropListItem* item, bool& cancel) override {
    calls.push_back("edit " + item->Caption() + (cancel ? " cancel" : ""));
  }
  std::vector<std::string> calls;
};

/// The alarm view of tab 2 recording what its controls pass on, over an empty alarm set.
class RecordingAlarmView : public AlarmView {
 public:
  // Offers no groups and answers each setting with its default, so the view depends on no document
  // and no stored value.
  struct EmptyHost : AlarmViewHost {
    std::vector<std::shared_ptr<AlarmGroupItem>> GetAlarmGrps() override { return {}; }
    void RefreshAlarmSet(bool) override {}
    void RefreshAlarm(AlarmItem&, bool) override {}
    void LoadAll(const AlarmRowObject&) override {}
    void SynchAll(const AlarmRowObject&) override {}
    void SetDefaults(const AlarmRowObject&) override {}
    void SetModified() override {}
    std::string GetSetting(const std::string&, const std::string& def) override { return def; }
    void SetSetting(const std::string&, const std::string&) override {}
  };
  // The host is static because the base constructor receives it before any ordinary member of this
  // class would exist.
  explicit RecordingAlarmView(QWidget* page) : AlarmView(host, page) {}
  void OnClassChange() override { calls.push_back("class"); }
  void OnStatusChange() override { calls.push_back("status"); }
  void OnAlaCmd(int index) override { calls.push_back("cmd " + std::to_string(index)); }
  // Left out of the record, so that selection changes caused by focus or keys do not disturb the
  // expected lists.
  void OnSelect() override {}
  int32_t OnCmd(int16_t cmd, const ViewArgs& args) override {
    // Only the menu query is recorded, as its list and its two coordinates; other commands are
    // swallowed with 0.
    if (cmd == kViewMenu) calls.push_back("menu " + args.at(0) + " " + args.at(1) + " " + args.at(2));
    return 0;
  }
  static inline EmptyHost host;
  std::vector<std::string> calls;
};

class PageRoutingTest : public RoutingTest {
 protected:
  // Tests of this fixture begin with the window shown and the demo document loaded.
  void SetUp() override {
    start(demoCopy());
    show();
  }
  template <class View>
  View* view(int tab) {
    // Null when the tab holds a view of another type, which the tests check before going on.
    return dynamic_cast<View*>(chrome().View(tab));
  }
  /// The configuration page's first category that carries no check mark (the page is shown).
  PropListItem* uncheckedCategory() {
    ConfigView* config = view<ConfigView>(7);
    PropListCtrl* cats = config ? config->CatList() : nullptr;
    // The items count from 1. An item without a row is passed over because the tests need its row
    // for positions and selection.
    for (int i = 1; cats && i <= cats->Items().Count(); ++i)
      if (!cats->At(i)->Checked() && cats->At(i)->Row()) return cats->At(i);
    return nullptr;
  }
  /// The menu query's point for `list`: its place plus `at` below the tab strip's top.
  std::string point(QWidget* list, QPoint at) {
    // With the tab strip at y 60, a list at 10, 30 and a point at 20, 30 in it, the text is "30
    // 120".
    return std::to_string(list->x() + at.x()) + " " + std::to_string(window().SSTab1()->y() + list->y() + at.y());
  }
};

TEST_F(PageRoutingTest, ARightPressOnACategorySelectsAndChecksItBeforeTheMenuIsAskedForAtItsPoint) {
  ASSERT_NO_FATAL_FAILURE(current(7));
  auto* config = view<ConfigView>(7);
  ASSERT_NE(config, nullptr);
  PropListCtrl* cats = config->CatList();
  PropListItem* target = uncheckedCategory();
  ASSERT_NE(target, nullptr);
  // Mouse events go to the list's viewport, and the item's rectangle is in the same coordinates.
  const QPoint at = cats->visualItemRect(target->Row()).center();
  bool checkedAtQuery = false, selectedAtQuery = false;
  QMenu* menu = window().SmartCtxMenu();
  // The state is read as the menu is about to show; checks made after the release could not tell
  // whether the selection came before the menu.
  const auto watch = QObject::connect(menu, &QMenu::aboutToShow, [&] {
    checkedAtQuery = target->Checked();
    selectedAtQuery = target->Selected();
  });
  // The press alone must check the category, make it current and take the focus; the menu is
  // looked for only after the release.
  QTest::mousePress(cats->viewport(), Qt::RightButton, {}, at);
  EXPECT_TRUE(target->Checked());
  EXPECT_EQ(config->Imp().CurrentCategory(), target);
  EXPECT_EQ(QApplication::focusWidget(), cats);
  QTest::mouseRelease(cats->viewport(), Qt::RightButton, {}, at);
  // The watcher refers to locals of this test and must not outlive them.
  QObject::disconnect(watch);
  ASSERT_TRUE(menu->isVisible());
  EXPECT_TRUE(checkedAtQuery);
  EXPECT_TRUE(selectedAtQuery);
  const QPoint expected = window().mapToGlobal(QPoint(cats->x() + at.x(), window().SSTab1()->y() + cats->y() + at.y()));
  EXPECT_EQ(menu->pos(), expected);
  // An open popup would go on taking the input, so it is closed before the test ends.
  menu->hide();
}

TEST_F(PageRoutingTest, TheContextMenuKeyOnTheCategoriesWaitsForACheckedCategory) {
  ASSERT_NO_FATAL_FAILURE(current(7));
  auto* config = view<ConfigView>(7);
  ASSERT_NE(config, nullptr);
  PropListCtrl* cats = config->CatList();
  PropListItem* item = uncheckedCategory();
  ASSERT_NE(item, nullptr);
  cats->setCurrentItem(item->Row());
  ASSERT_EQ(cats->CurrentItem(), item);
  QMenu* menu = window().SmartCtxMenu();
  menu->hide();
  cats->setFocus();
  // The category is current but not checked, so the key must open nothing.
  QTest::keyClick(cats, Qt::Key_Menu);
  EXPECT_FALSE(menu->isVisible());
  item->SetChecked(true);
  cats->setCurrentItem(item->Row());
  QTest::keyClick(cats, Qt::Key_Menu);
  ASSERT_TRUE(menu->isVisible());
  // Opened by key, the menu has no mouse position and goes to the top left corner of the item's
  // row.
  const QRect r = cats->visualItemRect(item->Row());
  EXPECT_EQ(menu->pos(),
            window().mapToGlobal(QPoint(cats->x() + r.left(), window().SSTab1()->y() + cats->y() + r.top())));
  menu->hide();
}

TEST_F(PageRoutingTest, F6OnAnEmptyTimegroupListMovesTheFocusToItsProperties) {
  if (!window().SSTab1()->isTabVisible(4)) GTEST_SKIP() << "the model has no time groups";
  ASSERT_NO_FATAL_FAILURE(current(4));
  auto* groups = view<TimegroupView>(4);
  ASSERT_NE(groups, nullptr);
  // Without a current item F6 has only the list itself to go by, and it must still lead to the
  // properties and back.
  groups->CatList()->Items().Clear();
  ASSERT_EQ(groups->CatList()->CurrentItem(), nullptr);
  groups->CatList()->setFocus();
  QTest::keyClick(groups->CatList(), Qt::Key_F6);
  EXPECT_EQ(QApplication::focusWidget(), groups->PropList());
  QTest::keyClick(groups->PropList(), Qt::Key_F6);
  EXPECT_EQ(QApplication::focusWidget(), groups->CatList());
}

TEST_F(PageRoutingTest, EnterOnARunObjectBrowsesAButtonItemAndEndsTheEditOfAnyOther) {
  auto runObjs = std::make_shared<RecordingRunObjView>(chrome(), window().SSTab1()->widget(6));
  chrome().SetView(6, runObjs);
  // Both steps are needed: SetView makes the recorder the view of tab 6, and the routing connects
  // the recorder's own lists to it.
  RouteRunObjPage(chrome(), *runObjs);
  ASSERT_NO_FATAL_FAILURE(current(6));
  struct Case {
    PropListCtrl* list;
    int16_t kind;
    std::string call;
  };
  const Case cases[] = {
      {runObjs->Analogue(), kItemButton, "browse Item"},
      {runObjs->Analogue(), kItemText, "edit Item"},
      {runObjs->Digital(), kItemButton, "browse Item"},
      {runObjs->Digital(), kItemText, "edit Item"},
  };
  for (const Case& c : cases) {
    // Removes the item of the case before, so that the selected item is the only one in the list.
    c.list->Items().Clear();
    auto* item = static_cast<PropListItem*>(c.list->Items().Add(0, "K", "Item", c.kind));
    // Enter is expected to act on the selected item, so the new one is selected before the key is
    // sent.
    item->SetSelected(true);
    runObjs->calls.clear();
    c.list->setFocus();
    QTest::keyClick(c.list, Qt::Key_Return);
    EXPECT_EQ(runObjs->calls, std::vector<std::string>{c.call}) << c.list->objectName().toStdString() << c.kind;
    // F6 goes over to the other list.
    QTest::keyClick(c.list, Qt::Key_F6);
    EXPECT_EQ(QApplication::focusWidget(), c.list == runObjs->Analogue() ? runObjs->Digital() : runObjs->Analogue());
  }
}

TEST_F(PageRoutingTest, TheAlarmGridAndBoxesReachTheAlarmViewOnlyWhileItsTabIsCurrent) {
  if (!window().SSTab1()->isTabVisible(2)) GTEST_SKIP() << "the model has no alarm page";
  auto alarms = std::make_shared<RecordingAlarmView>(window().SSTab1()->widget(2));
  chrome().SetView(2, alarms);
  RouteAlarmPage(chrome(), *alarms);
  QTableWidget* grid = alarms->Grid();
  // Uses each kind of control in a fixed order, so the same actions can be compared with the tab
  // hidden and with it current.
  auto act = [&] {
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Return);
    for (QCheckBox* box : {alarms->ClassChk(0), alarms->ClassChk(3), alarms->StatusChk(5)}) {
      // Clicking a disabled box does nothing, and over an empty alarm set the view may have
      // disabled it.
      box->setEnabled(true);
      box->click();
    }
    for (int i = 0; i < AlarmView::kButtons; ++i) {
      alarms->AlaCmd(i)->setEnabled(true);
      alarms->AlaCmd(i)->click();
    }
  };
  // Tab 0 is current: nothing reaches the alarm view.
  act();
  EXPECT_TRUE(alarms->calls.empty());
  ASSERT_NO_FATAL_FAILURE(current(2));
  // Drops whatever the change of tab itself may have recorded.
  alarms->calls.clear();
  act();
  // Enter in the grid arrives first, as command 3. Then come class boxes 0 and 3, status box 5 and
  // the four buttons by their index.
  EXPECT_EQ(alarms->calls,
            (std::vector<std::string>{"cmd 3", "class", "class", "status", "cmd 0", "cmd 1", "cmd 2", "cmd 3"}));
  // The context-menu key asks for the menu at the grid's corner.
  alarms->calls.clear();
  grid->setFocus();
  QTest::keyClick(grid, Qt::Key_Menu);
  EXPECT_EQ(alarms->calls, std::vector<std::string>{"menu AlaSpread " + point(grid, {0, 0})});
  // The right button asks for it where it is released.
  alarms->calls.clear();
  const QPoint at(20, 30);
  QTest::mousePress(grid->viewport(), Qt::RightButton, {}, at);
  QTest::mouseRelease(grid->viewport(), Qt::RightButton, {}, at);
  // The press is given in viewport coordinates, while the query uses those of the grid; mapTo adds
  // the offset of the headers and the frame.
  EXPECT_EQ(alarms->calls,
            std::vector<std::string>{"menu AlaSpread " + point(grid, grid->viewport()->mapTo(grid, at))});
}

TEST_F(PageRoutingTest, EventsOfAPageThatIsNotCurrentReachNoView) {
  auto runObjs = std::make_shared<RecordingRunObjView>(chrome(), window().SSTab1()->widget(6));
  chrome().SetView(6, runObjs);
  RouteRunObjPage(chrome(), *runObjs);
  auto* item = static_cast<PropListItem*>(runObjs->Analogue()->Items().Add(0, "K", "Item", kItemButton));
  item->SetSelected(true);
  auto* config = view<ConfigView>(7);
  ASSERT_NE(config, nullptr);
  PropListCtrl* cats = config->CatList();
  // A category checked while another tab is current.
  auto* loose = static_cast<PropListItem*>(cats->Items().Add(0, "X", "Loose", kItemCategory));
  // Noted after the loose item is added, so that any later change can only come from the signals
  // sent below.
  PropListItem* before = config->Imp().CurrentCategory();

  ASSERT_EQ(chrome().ActiveSlot(), 0);
  // The signals are emitted directly because the controls of a hidden page get no real input.
  emit runObjs->Analogue()->ItemButton(item);
  // 13 is the carriage return code, so this stands for Enter on the selected button item.
  emit runObjs->Analogue()->KeyDown(13, 0);
  bool cancel = false;
  emit runObjs->Analogue()->AfterEdit(item, cancel);
  loose->SetChecked(true);
  emit cats->ItemPropertyChanged(loose, QStringLiteral("Checked"));
  EXPECT_TRUE(runObjs->calls.empty());
  EXPECT_EQ(config->Imp().CurrentCategory(), before);

  ASSERT_NO_FATAL_FAILURE(current(6));
  // The tab shows the lists anew.
  item = static_cast<PropListItem*>(runObjs->Analogue()->Items().Add(0, "K", "Item", kItemButton));
  // The same signal as before now reaches the view, which shows that the silence above came from
  // the tab and not from a missing connection.
  emit runObjs->Analogue()->ItemButton(item);
  EXPECT_EQ(runObjs->calls, std::vector<std::string>{"browse Item"});
  ASSERT_NO_FATAL_FAILURE(current(7));
  PropListItem* category = uncheckedCategory();
  ASSERT_NE(category, nullptr);
  category->SetChecked(true);
  // The counterpart for the categories: with tab 7 current, the signal makes the checked category
  // the current one.
  emit cats->ItemPropertyChanged(category, QStringLiteral("Checked"));
  EXPECT_EQ(config->Imp().CurrentCategory(), category);
}

}  // namespace
