// The chrome behind the tab strip: the view table, commands, the busy mark, the context menu,
// the start-up states of the menu items and the captions from numbered texts.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QTabWidget>

#include "haldacore/tes_tool.h"
#include "haldaui/prop_list_ctrl.h"
#include "haldaui/tes_tool_view.h"
#include "haldaui/view_settings.h"
#include "ui_fixture.h"

using namespace vek::halda;
using vek::halda::uitest::RecordingView;
using vek::halda::uitest::ViewHost;

namespace {

// Puts a recording view into each of the eight slots, so a test can drive the chrome and then read
// from calls what reached which view and in what order. Nothing is shown or initialised here; each
// test starts from the state it needs.
struct ChromeTest : ::testing::Test {
  ChromeTest() {
    for (int i = 0; i < 8; ++i) {
      views[size_t(i)] = std::make_shared<RecordingView>();
      host.chrome->SetView(i, views[size_t(i)]);
    }
  }
  /// An action registered under the keys.
  QAction* item(const std::string& menu, const std::string& key) {
    // The window is the action's parent and deletes it.
    auto* a = new QAction(QString::fromStdString(key), host.window.get());
    host.chrome->Actions().AddItem(menu, key, a);
    return a;
  }
  ViewHost host;
  std::array<std::shared_ptr<RecordingView>, 8> views;
};

TEST_F(ChromeTest, CommandsZeroToTwoAskTheViewToValidateFirst) {
  host.chrome->ShowActiveView();
  RecordingView& v = *views[0];
  // Command 6 is the validation. For codes 0 to 2 it comes first, and a refusal gives 0 without
  // passing on the command. Codes 3 and 8 go straight to the view, even if it is invalid. The 7 is
  // the recording view's standard answer.
  const struct {
    int16_t code;
    bool valid;
    int32_t result;
    std::vector<std::string> calls;
  } cases[] = {
      {0, true, 7, {"cmd 6", "cmd 0"}}, {1, true, 7, {"cmd 6", "cmd 1"}}, {2, true, 7, {"cmd 6", "cmd 2"}},
      {0, false, 0, {"cmd 6"}},         {2, false, 0, {"cmd 6"}},         {3, false, 7, {"cmd 3"}},
      {8, true, 7, {"cmd 8"}},
  };
  for (const auto& c : cases) {
    v.calls.clear();
    v.valid = c.valid;
    EXPECT_EQ(host.chrome->DoCmd(c.code), c.result) << c.code;
    EXPECT_EQ(v.calls, c.calls) << c.code;
  }
}

TEST_F(ChromeTest, EveryCodeIsRefusedWhileBusy) {
  host.chrome->ShowActiveView();
  // Drops the "show" recorded a line earlier, so any call found later was made while busy.
  views[0]->calls.clear();
  host.chrome->SetBusy(true);
  for (int16_t code : {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11}) EXPECT_EQ(host.chrome->DoCmd(code), 0) << code;
  EXPECT_FALSE(host.chrome->ValidateActiveView());
  EXPECT_FALSE(host.chrome->IsIdle());
  // The refusal comes from the chrome itself: the view is not even asked.
  EXPECT_TRUE(views[0]->calls.empty());
  host.chrome->SetBusy(false);
  EXPECT_EQ(host.chrome->DoCmd(3), 7);
}

TEST_F(ChromeTest, SwitchViewHidesTheOldViewAndShowsTheNew) {
  host.chrome->ShowActiveView();
  EXPECT_EQ(views[0]->calls, std::vector<std::string>{"show"});
  // The current tab answers at once.
  EXPECT_TRUE(host.chrome->SwitchView(0));
  EXPECT_TRUE(host.chrome->SwitchView(3));
  // One "show" and one "hide" also prove that the earlier switch to the current tab 0 called
  // nothing on the view.
  EXPECT_EQ(views[0]->calls, (std::vector<std::string>{"show", "hide"}));
  EXPECT_EQ(views[3]->calls, std::vector<std::string>{"show"});
  EXPECT_EQ(host.tabs->currentIndex(), 3);
  EXPECT_TRUE(host.chrome->IsActiveView(3));
}

TEST_F(ChromeTest, ARefusedSwitchPutsTheTabStripBackOnTheCurrentTab) {
  host.chrome->ShowActiveView();
  ASSERT_TRUE(host.chrome->SwitchView(2));
  // The user clicked tab 5; the strip already shows it when the switch is asked.
  struct {
    // Two reasons to refuse: the chrome is busy, or the old view cancels its OnHide. In both cases
    // the new view must not hear of the attempt.
    bool busy, refuse;
  } cases[] = {{true, false}, {false, true}};
  for (const auto& c : cases) {
    // Imitates the click: the strip has already moved, so a refusing SwitchView has to move it
    // back to 2.
    host.tabs->setCurrentIndex(5);
    host.chrome->SetBusy(c.busy);
    views[2]->refuseHide = c.refuse;
    views[5]->calls.clear();
    EXPECT_FALSE(host.chrome->SwitchView(5));
    EXPECT_EQ(host.tabs->currentIndex(), 2);
    EXPECT_EQ(host.chrome->ActiveSlot(), 2);
    EXPECT_TRUE(views[5]->calls.empty());
  }
  host.chrome->SetBusy(false);
  views[2]->refuseHide = false;
  // The hourglass refuses too.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  host.tabs->setCurrentIndex(5);
  EXPECT_FALSE(host.chrome->SwitchView(5));
  EXPECT_EQ(host.tabs->currentIndex(), 2);
  // The override cursor belongs to the whole application, so it must be taken off again or later
  // tests would find the hourglass.
  QApplication::restoreOverrideCursor();
}

TEST_F(ChromeTest, TheContextMenuFollowsTheViewsAnswer) {
  QMenu menu;
  host.chrome->Actions().AddPopup("CTXMENU_DEF", &menu);
  QAction* load = menu.addAction("Load");
  QAction* sep = menu.addSeparator();
  QAction* rtc = menu.addAction("Chart");
  host.chrome->Actions().AddItem("CTXMENU_DEF", "LOAD", load);
  host.chrome->Actions().AddItem("CTXMENU_DEF", "SEP", sep);
  host.chrome->Actions().AddItem("CTXMENU_DEF", "RTC", rtc);
  host.window->show();
  host.chrome->ShowActiveView();
  // Only 2 and 3 open the menu. 3 includes the chart and its separator, 2 hides both, and 0 and 1
  // leave the menu closed.
  const struct {
    int32_t answer;
    bool shown, chart;
  } cases[] = {{2, true, false}, {3, true, true}, {0, false, false}, {1, false, false}};
  for (const auto& c : cases) {
    menu.hide();
    // Starts the chart entry in the opposite state to the expected one, so the check passes only
    // if the call really changed it.
    rtc->setVisible(!c.chart);
    views[0]->menu = c.answer;
    host.chrome->ShowContextMenu("CtrlPropList", 40, 60);
    // The position reaches the view as text after the control's name.
    EXPECT_EQ(views[0]->lastArgs, (ViewArgs{"CtrlPropList", "40", "60"}));
    EXPECT_EQ(menu.isVisible(), c.shown) << c.answer;
    if (c.shown) {
      EXPECT_EQ(rtc->isVisible(), c.chart) << c.answer;
      EXPECT_EQ(sep->isVisible(), c.chart) << c.answer;
    }
  }
  menu.hide();
}

TEST_F(ChromeTest, InitViewsSetsTheStartStatesAndMakesSlotEightCurrent) {
  QAction* del = item("EDIT", "DELETE");
  QAction* logOff = item("TOOLS", "LOG_OFF");
  QAction* psw = item("TOOLS", "CHANGE_PSW");
  QAction* defaults = item("TOOLS", "SET_DEF_VAL");
  QAction* addr = item("TOOLS", "CHANGE_ADDR");
  QAction* reload = item("TOOLS", "RELOAD_MODULE");
  auto* toolDelete = new QAction(host.window.get());
  host.chrome->Actions().AddToolItem("DELETE", toolDelete);
  QLabel model, conn, alarm, rights;
  host.chrome->SetStatusPane("MODEL", &model);
  host.chrome->SetStatusPane("CONN_STATUS", &conn);
  host.chrome->SetStatusPane("ALARM_STATUS", &alarm);
  host.chrome->SetStatusPane("AR_STATUS", &rights);
  int built = 0;
  host.chrome->SetHooks({[&] { ++built; }, [] { return std::string("Normal"); }, {}, {}, {}});
  // Two rounds over the same objects: the locked one must disable the same items that the unlocked
  // one has enabled.
  for (bool locked : {false, true}) {
    host.tool.SetLockCfg(locked);
    for (auto& v : views) v->calls.clear();
    // Empties slot 8 in each round, so InitViews has to supply the dummy view anew.
    host.chrome->SetView(8, nullptr);
    host.chrome->InitViews();
    EXPECT_FALSE(del->isEnabled());
    EXPECT_FALSE(toolDelete->isEnabled());
    EXPECT_FALSE(logOff->isEnabled());
    EXPECT_FALSE(psw->isEnabled());
    EXPECT_EQ(host.chrome->ActiveSlot(), TesToolView::kDummySlot);
    ASSERT_NE(host.chrome->View(8), nullptr);
    EXPECT_NE(dynamic_cast<DummyView*>(host.chrome->View(8)), nullptr);
    for (auto& v : views) EXPECT_EQ(v->calls, std::vector<std::string>{"init"});
    // The last tab and the three tool items follow the lock; the items checked above stay disabled
    // in both rounds.
    EXPECT_EQ(host.tabs->isTabEnabled(7), !locked);
    for (QAction* a : {defaults, addr, reload}) EXPECT_EQ(a->isEnabled(), !locked) << locked;
    EXPECT_FALSE(model.isVisibleTo(host.window.get()));
    // The hook's text is set with a blank on either side. The connection pane is padded in the
    // same way.
    EXPECT_EQ(alarm.text(), " Normal ");
    EXPECT_EQ(conn.text().front(), ' ');
    EXPECT_EQ(conn.text().back(), ' ');
  }
  // The first hook runs once for each InitViews, hence 2 after two rounds.
  EXPECT_EQ(built, 2);
  host.tool.SetLockCfg(false);
  // The dummy view accepts validation and nothing else.
  EXPECT_EQ(host.chrome->DoCmd(6), 1);
  EXPECT_EQ(host.chrome->DoCmd(3), 0);
}

TEST_F(ChromeTest, SubItemTextsGiveCaptionAndShortcutText) {
  QAction* quit = item("FILE", "EXIT");
  QAction* open = item("FILE", "OPEN");
  QAction* save = item("FILE", "SAVE");
  open->setShortcut(QKeySequence("Ctrl+O"));
  save->setText("Design");
  save->setShortcut(QKeySequence("Ctrl+S"));
  // The chrome reads the tool's texts; a tool over a scripted text table stands in here.
  class ScriptedTool : public TesTool {
   public:
    // A backslash separates caption from shortcut text. 290 has both parts, 291 only a caption,
    // and any other number gives an empty text.
    std::string GetText(int n) override { return n == 290 ? "Cap\\Ctrl+Q" : n == 291 ? "Open" : ""; }
  } tool;
  TesToolView chrome(tool);
  chrome.Actions().AddItem("FILE", "EXIT", quit);
  chrome.Actions().AddItem("FILE", "OPEN", open);
  chrome.Actions().AddItem("FILE", "SAVE", save);
  // Items take consecutive text numbers from 290 in the order they were added: EXIT 290, OPEN 291,
  // SAVE 292. A missing shortcut leaves the old one, so Open keeps Ctrl+O, and an empty text
  // leaves the Save item as it was.
  chrome.SetSubItemCaptions("FILE", 290);
  EXPECT_EQ(quit->text(), "Cap");
  EXPECT_EQ(quit->shortcut().toString(), "Ctrl+Q");
  EXPECT_EQ(open->text(), "Open");
  EXPECT_EQ(open->shortcut().toString(), "Ctrl+O");
  EXPECT_EQ(save->text(), "Design");
  EXPECT_EQ(save->shortcut().toString(), "Ctrl+S");
}

TEST_F(ChromeTest, ProgressShowsStepsOfTheCount) {
  QProgressBar bar;
  bar.setVisible(false);
  host.chrome->SetProgressPane(&bar);
  host.chrome->StartProgress("Loading", 4);
  EXPECT_TRUE(bar.isVisibleTo(nullptr) || !bar.isHidden());
  EXPECT_EQ(bar.value(), 0);
  host.chrome->StepProgress();
  host.chrome->StepProgress();
  // Two of four steps make 50 per cent.
  EXPECT_EQ(bar.value(), 50);
  for (int i = 0; i < 5; ++i) host.chrome->StepProgress();
  // Seven steps were made in all for a count of four; the value stops at 100 instead of running
  // over.
  EXPECT_EQ(bar.value(), 100);
  host.chrome->EndProgress();
  EXPECT_TRUE(bar.isHidden());
}

TEST_F(ChromeTest, UpdateViewPassesTheHintAndRenewsThePanes) {
  QLabel conn, rights;
  host.chrome->SetStatusPane("CONN_STATUS", &conn);
  host.chrome->SetStatusPane("AR_STATUS", &rights);
  host.chrome->ShowActiveView();
  views[0]->calls.clear();
  host.chrome->UpdateView(2, {});
  host.chrome->UpdateView(3, {});
  // The hint is passed to the view unchanged, while the panes are filled by the same call whatever
  // the hint.
  EXPECT_EQ(views[0]->calls, (std::vector<std::string>{"update 2", "update 3"}));
  EXPECT_FALSE(conn.text().isEmpty());
  EXPECT_FALSE(rights.text().isEmpty());
}

}  // namespace

namespace {

TEST_F(ChromeTest, TextsFromOutsideAreShownAsPlainText) {
  QLabel alarm;
  host.chrome->SetStatusPane("ALARM_STATUS", &alarm);
  host.chrome->SetHooks({{}, [] { return std::string("<b>Alarm</b>"); }, {}, {}, {}});
  host.chrome->UpdateView(1, {});
  // With the plain text format the label shows the tags as characters instead of reading them as
  // formatting.
  EXPECT_EQ(alarm.textFormat(), Qt::PlainText);
  EXPECT_EQ(alarm.text(), " <b>Alarm</b> ");
  PropListCtrl list;
  PropItem* item = list.Items().Add(0, {}, "<i>Name</i>", kItemText);
  item->SetDescription("<img src=x>\r\nsecond line");
  // The list creates its items as PropListItem, which is what makes this downcast valid.
  auto* row = static_cast<PropListItem*>(item)->Row();
  EXPECT_EQ(row->text(0), "<i>Name</i>");
  // The tooltip is rich text by its own outer tag, so the description's angle brackets must be
  // escaped, while its line end becomes a real break.
  EXPECT_EQ(row->toolTip(0), "<qt>&lt;img src=x&gt;<br>second line</qt>");
}

}  // namespace
