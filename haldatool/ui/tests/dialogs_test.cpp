// HaldaTool's confirmation, log-on, password, address, options, alarm-settings and holiday
// dialogs, shown offscreen and answered as a user would.
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <memory>

#include "haldamodel/synch_cfg.h"
#include "haldamodel/validators.h"
#include "haldaui/alarm_items.h"
#include "haldaui/confirm_dialogs.h"
#include "haldaui/logon_dialogs.h"
#include "haldaui/option_dialogs.h"
#include "model_fakes.h"
#include "ui_test_app.h"

namespace vek::halda {
namespace {

using testing::application;

/// Runs `step` once the modal dialog runs.
void whenShown(const std::function<void()>& step) {
  // A zero timer fires when an event loop next runs, here the dialog's own loop. The step must
  // therefore be queued before ShowDlg() or exec(), and it has to close the dialog or that call
  // does not return. The step itself is copied, but what it captures by reference must still be
  // alive when it runs.
  QTimer::singleShot(0, [step] { step(); });
}

// Finds a widget by type and object name, which makes these names part of what a dialog has to
// keep: after a rename the check here fails and prints the name.
template <class W>
W* child(QWidget& dialog, const char* name) {
  W* w = dialog.findChild<W*>(name);
  EXPECT_NE(w, nullptr) << name;
  return w;
}

// QPushButton::click() runs the connected slots before it returns, so the effect can be read on
// the next line. A disabled button ignores it.
void click(QWidget& dialog, const char* name) { child<QPushButton>(dialog, name)->click(); }

class DialogTest : public halda_test::ModelTest {
 protected:
  // Qt needs its application object before the first widget is built. Base constructors run before
  // members, so fixtures that hold a dialog as a member are covered as well.
  DialogTest() { application(); }
};

// ---- log-on, password and address

TEST_F(DialogTest, LogOnPreselectsAndCancelGivesLevelFiveWithoutPassword) {
  FormLogOn dialog;
  dialog.Rights = 5;
  whenShown([&] {
    // Level 5 sits at index 1 of the box; the next test finds level 3 at index 0.
    EXPECT_EQ(child<QComboBox>(dialog, "RightsCombo")->currentIndex(), 1);
    EXPECT_EQ(child<QComboBox>(dialog, "RightsCombo")->itemText(0), "text 600");
    // Something is typed before the cancel, to show that it neither reaches Psw nor stays in the
    // box.
    QTest::keyClicks(child<QLineEdit>(dialog, "PswText"), "4711");
    click(dialog, "CancelButton");
  });
  EXPECT_FALSE(dialog.ShowDlg(nullptr));
  EXPECT_EQ(dialog.Rights, 5);
  EXPECT_EQ(dialog.Psw, "");
  EXPECT_TRUE(child<QLineEdit>(dialog, "PswText")->text().isEmpty());
}

TEST_F(DialogTest, LogOnHandsBackLevelAndPasswordShownAsStars) {
  FormLogOn dialog;
  dialog.Rights = 3;
  whenShown([&] {
    auto* box = child<QLineEdit>(dialog, "PswText");
    EXPECT_EQ(child<QComboBox>(dialog, "RightsCombo")->currentIndex(), 0);
    EXPECT_EQ(box->echoMode(), QLineEdit::Password);
    // The echo mode hides the text, but the style chooses the character drawn, so the style is
    // asked with this box as its context.
    EXPECT_EQ(box->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, box), '*');
    QTest::keyClicks(box, "4711");
    click(dialog, "OKButton");
  });
  EXPECT_TRUE(dialog.ShowDlg(nullptr));
  EXPECT_EQ(dialog.Rights, 3);
  EXPECT_EQ(dialog.Psw, "4711");
  // After OK the password is handed over in Psw and is not left behind in the widget.
  EXPECT_TRUE(child<QLineEdit>(dialog, "PswText")->text().isEmpty());
}

TEST_F(DialogTest, APasswordConfirmationDifferingInCaseKeepsTheDialog) {
  FormChangePsw dialog;
  dialog.Rights = 1;
  // Noted while the dialog is still open and judged after it has closed, since the same step goes
  // on to correct the entry.
  bool stayed = false;
  whenShown([&] {
    EXPECT_EQ(child<QLabel>(dialog, "RightsValueLabel")->text(), "text 601");
    QTest::keyClicks(child<QLineEdit>(dialog, "OldPswText"), "1");
    QTest::keyClicks(child<QLineEdit>(dialog, "NewPswText"), "abc");
    QTest::keyClicks(child<QLineEdit>(dialog, "CfmNewPswText"), "ABC");
    // "abc" and "ABC" differ in case alone, and that is enough for a refusal. The dialog stays
    // open with the typed text in place.
    click(dialog, "OKButton");
    stayed = dialog.isVisible() && child<QLineEdit>(dialog, "CfmNewPswText")->text() == "ABC";
    // setText() replaces the content, whereas more key clicks would be added to the "ABC" already
    // there.
    child<QLineEdit>(dialog, "CfmNewPswText")->setText("abc");
    click(dialog, "OKButton");
  });
  EXPECT_TRUE(dialog.ShowDlg(nullptr));
  EXPECT_TRUE(stayed);
  // Exactly one message: the first OK was refused and the second raised nothing.
  EXPECT_EQ(messages.shown, std::vector<std::string>{"text 615"});
  EXPECT_EQ(dialog.OldPsw, "1");
  EXPECT_EQ(dialog.NewPsw, "abc");
  for (const char* box : {"OldPswText", "NewPswText", "CfmNewPswText"})
    EXPECT_TRUE(child<QLineEdit>(dialog, box)->text().isEmpty()) << box;
}

TEST_F(DialogTest, TheAddressDialogConvertsWhatConvertsAndCancelKeepsTheAddress) {
  FormChangeAddr dialog;
  dialog.CurPla = 254;
  dialog.CurEla = 30;
  whenShown([&] {
    EXPECT_EQ(child<QLineEdit>(dialog, "CurPlaText")->text(), "254");
    // Letters do not stop OK; the part they were typed for comes back as 0, while the "12" next to
    // it is converted.
    QTest::keyClicks(child<QLineEdit>(dialog, "NewPlaText"), "ab");
    QTest::keyClicks(child<QLineEdit>(dialog, "NewElaText"), "12");
    // This text is not taken over either: CurEla is still 30 afterwards.
    child<QLineEdit>(dialog, "CurElaText")->setText("99999");
    click(dialog, "OKButton");
  });
  EXPECT_TRUE(dialog.ShowDlg(nullptr));
  EXPECT_EQ(dialog.NewPla, 0);
  EXPECT_EQ(dialog.NewEla, 12);
  EXPECT_EQ(dialog.CurPla, 254);
  EXPECT_EQ(dialog.CurEla, 30);

  FormChangeAddr cancelled;
  // A cancel hands back the current address as the new one, 17 and 4, so a caller that goes on to
  // use it changes nothing.
  cancelled.CurPla = 17;
  cancelled.CurEla = 4;
  whenShown([&] { click(cancelled, "CancelButton"); });
  EXPECT_FALSE(cancelled.ShowDlg(nullptr));
  EXPECT_EQ(cancelled.NewPla, 17);
  EXPECT_EQ(cancelled.NewEla, 4);
}

// ---- confirmations

class Never : public ApplicIf {
 public:
  bool IsApplicable() override { return false; }
};

struct ConfirmTest : DialogTest {
  // Current and default value are set apart so that the columns can be told from each other: B
  // with 7 and 2 shows as "7 s" and "2 s".
  std::shared_ptr<TesParam> param(const std::string& name, int16_t value, int16_t def) {
    auto p = openParam(name, kTypeInteger, "s");
    p->Value = Variant(value);
    p->DefValue = Variant(def);
    return p;
  }
};

TEST_F(ConfirmTest, AnEmptyLoadShowsOneColumnAndOneRowAndOkStillAgrees) {
  SynchCfgMgr mgr;
  mgr.Init(SynchCfgMgr::kLoad, true);
  FormLoadConfig dialog;
  dialog.Init(mgr);
  auto* list = child<QTreeWidget>(dialog, "ParamList");
  // With nothing to load there is no value column, and the single row carries a text in place of a
  // parameter.
  EXPECT_EQ(list->columnCount(), 1);
  ASSERT_EQ(list->topLevelItemCount(), 1);
  EXPECT_EQ(list->topLevelItem(0)->text(0), "text 781");
  EXPECT_EQ(dialog.windowTitle(), "text 780");
  whenShown([&] { click(dialog, "CmdOk"); });
  dialog.exec();
  // Agreeing to an empty load still counts as agreement.
  EXPECT_TRUE(dialog.LoadConfigFlg);
}

TEST_F(ConfirmTest, TheLoadListLeavesOutWhatDoesNotApply) {
  SynchCfgMgr mgr;
  mgr.Init(SynchCfgMgr::kLoad, true);
  mgr.Add(param("Shown", 5, 1));
  auto hidden = param("Hidden", 6, 1);
  hidden->SetApplicPolicy(std::make_shared<Never>());
  mgr.Add(hidden);
  FormLoadConfig dialog;
  dialog.Init(mgr);
  auto* list = child<QTreeWidget>(dialog, "ParamList");
  EXPECT_EQ(list->columnCount(), 2);
  ASSERT_EQ(list->topLevelItemCount(), 1);
  EXPECT_EQ(list->topLevelItem(0)->text(1), "5 s");
  // The dialog leaves the row out but does not touch the manager, which still holds both
  // parameters.
  EXPECT_EQ(mgr.GetParams().size(), 2u);
}

TEST_F(ConfirmTest, TheResetListShowsEveryParameterWithCurrentAndDefaultValue) {
  SynchCfgMgr mgr;
  mgr.Init(SynchCfgMgr::kReset, true);
  mgr.Add(param("A", 5, 1));
  auto b = param("B", 7, 2);
  // The policy that hides a row in the load list makes no difference here: B is listed all the
  // same.
  b->SetApplicPolicy(std::make_shared<Never>());
  mgr.Add(b);
  FormClearConfig dialog;
  dialog.Init(mgr);
  auto* list = child<QTreeWidget>(dialog, "ParamList");
  EXPECT_EQ(list->columnCount(), 3);
  ASSERT_EQ(list->topLevelItemCount(), 2);
  EXPECT_EQ(list->topLevelItem(1)->text(1), "7 s");
  // The third column is the default, the value that a reset goes back to.
  EXPECT_EQ(list->topLevelItem(1)->text(2), "2 s");
}

TEST_F(ConfirmTest, EnterCancelsTheResetAndTheModuleOlderDialogs) {
  SynchCfgMgr mgr;
  mgr.Init(SynchCfgMgr::kReset, true);
  mgr.Add(param("A", 5, 1));
  FormClearConfig reset;
  reset.Init(mgr);
  // Set beforehand, so that false at the end is the dialog's own doing.
  reset.ClearConfigFlg = true;
  bool closed = false;
  whenShown([&] {
    // Return goes to the OK button itself and must still cancel, so a reset takes more than a
    // hasty Enter.
    QTest::keyClick(child<QPushButton>(reset, "CmdOk"), Qt::Key_Return);
    closed = !reset.isVisible();
    // A way out if Return did not close the dialog, as exec() would then wait forever. The result
    // was noted first, so the check after it still fails.
    if (!closed) reset.done(QDialog::Accepted);
  });
  reset.exec();
  EXPECT_TRUE(closed);
  EXPECT_FALSE(reset.ClearConfigFlg);

  FormModuleOlder older(6823);
  older.ModMajor = 1;
  older.ModMinor = 2;
  whenShown([&] {
    EXPECT_TRUE(child<QRadioButton>(older, "DowngradeConfigOption")->isChecked());
    // This option can be chosen because model 6823 lies above the threshold of 6822. Return
    // cancels even with it selected.
    child<QRadioButton>(older, "UpgradeModuleOption")->click();
    QTest::keyClick(child<QPushButton>(older, "OKButton"), Qt::Key_Return);
    closed = !older.isVisible();
    if (!closed) older.done(QDialog::Accepted);
  });
  EXPECT_FALSE(older.ShowDlg(nullptr));
  EXPECT_TRUE(closed);
}

TEST_F(ConfirmTest, TheModuleOlderDialogFillsItsTagsAndOffersReloadFromTheThreshold) {
  // 6821 and 6822 sit on either side of the limit: the first has the upgrade option disabled, the
  // second enabled.
  struct {
    int32_t model;
    bool reload;
  } cases[] = {{6201, false}, {6821, false}, {6822, true}, {6824, true}};
  for (const auto& c : cases) {
    FormModuleOlder dialog(c.model);
    // The enabled state is settled on construction, so the dialogs need not be shown.
    EXPECT_EQ(child<QRadioButton>(dialog, "UpgradeModuleOption")->isEnabled(), c.reload) << c.model;
  }
  FormModuleOlder dialog(6823);
  dialog.ModMajor = 1;
  dialog.ModMinor = 3;
  whenShown([&] {
    child<QRadioButton>(dialog, "UpgradeModuleOption")->click();
    // The two options exclude each other, so choosing the upgrade clears the downgrade, and the
    // flag read after OK follows.
    EXPECT_FALSE(child<QRadioButton>(dialog, "DowngradeConfigOption")->isChecked());
    click(dialog, "OKButton");
  });
  EXPECT_TRUE(dialog.ShowDlg(nullptr));
  EXPECT_FALSE(dialog.DowngradeConfigFlg);
}

// ---- options

struct OptionsTest : DialogTest {
  // One dialog serves the whole test, so a value taken in one refused() call is still there in the
  // next.
  FormOptions dialog;
  /// Types `value` into `box`, presses OK and tells whether the dialog stayed open.
  bool refused(const char* box, const char* value, bool* focused = nullptr) {
    bool stayed = false;
    whenShown([&] {
      child<QLineEdit>(dialog, box)->setText(value);
      // The focus is moved to another box first. If it is in the edited box after OK, the dialog
      // has put it there.
      child<QLineEdit>(dialog, "AutoRefreshPeriodText")->setFocus();
      click(dialog, "OKButton");
      stayed = dialog.isVisible();
      // QWidget::focusWidget() gives the child last focused within this window, so the check does
      // not need the window to be the active one.
      if (focused) *focused = dialog.focusWidget() == child<QLineEdit>(dialog, box);
      // A dialog that refused is still open and has to be closed here for ShowDlg() to return.
      if (stayed) dialog.reject();
    });
    dialog.ShowDlg(nullptr);
    return stayed;
  }
};

TEST_F(OptionsTest, AnUnreadableOrNegativeTimeoutKeepsTheDialogWithTheFocusThere) {
  for (const char* value : {"-1", "abc"}) {
    // Messages add up in the fixture, so they are cleared to compare one message for each value.
    messages.shown.clear();
    bool focused = false;
    EXPECT_TRUE(refused("LogOnToutText", value, &focused)) << value;
    EXPECT_TRUE(focused) << value;
    EXPECT_EQ(messages.shown, std::vector<std::string>{"Out of range, expected integer 0 to 32767"}) << value;
  }
  // Zero is the lower end of the range and is accepted.
  EXPECT_FALSE(refused("LogOnToutText", "0"));
  EXPECT_EQ(dialog.LogOnTimeout, 0);
}

TEST_F(OptionsTest, FiveDecimalsAreRefusedAndFourTaken) {
  EXPECT_TRUE(refused("DecCountText", "5"));
  EXPECT_EQ(messages.shown, std::vector<std::string>{"Out of range, expected integer 0 to 4"});
  // The refused 5 is not stored, so the dialog still has the 2 it started with.
  EXPECT_EQ(dialog.NoOfDecimals, 2);
  EXPECT_FALSE(refused("DecCountText", "4"));
  EXPECT_EQ(dialog.NoOfDecimals, 4);
}

TEST_F(OptionsTest, LettersAsPeriodKeepTheOldValueAndOkSucceeds) {
  dialog.AutoRefreshPeriod = 25;
  dialog.OEMApplication = 3;
  dialog.ViewAllFunctions = false;
  whenShown([&] {
    // An unreadable period is handled more gently than a timeout: OK goes through, the 25 stays,
    // and the other fields are taken over.
    child<QLineEdit>(dialog, "AutoRefreshPeriodText")->setText("often");
    child<QLineEdit>(dialog, "OEMApplicationText")->setText("7");
    child<QCheckBox>(dialog, "LockCfgChk")->setChecked(true);
    child<QCheckBox>(dialog, "AllFunc")->setChecked(true);
    click(dialog, "OKButton");
  });
  EXPECT_TRUE(dialog.ShowDlg(nullptr));
  EXPECT_EQ(dialog.AutoRefreshPeriod, 25);
  EXPECT_EQ(dialog.OEMApplication, 7);
  // The tick arrives as the number 1. AutoRefresh reads 0, as its box was not touched.
  EXPECT_EQ(dialog.LockCfg, 1);
  EXPECT_EQ(dialog.AutoRefresh, 0);
  EXPECT_TRUE(dialog.ViewAllFunctions);
}

TEST_F(OptionsTest, EnlargingRevealsTheRowsBelowTheFold) {
  dialog.show();
  const QSize first = dialog.size();
  // A row counts as below the fold when its top edge lies at or past the dialog's height. mapTo()
  // turns the position into dialog coordinates, because y() alone is relative to the row's direct
  // parent.
  auto below = [&](const char* name) {
    QWidget* w = child<QWidget>(dialog, name);
    return w->mapTo(&dialog, QPoint(0, 0)).y() >= dialog.height();
  };
  EXPECT_TRUE(below("AllFunc"));
  EXPECT_TRUE(below("OEMApplicationText"));
  EXPECT_FALSE(below("AutoRefreshChk"));
  dialog.resize(first.width() + 100, first.height() + 200);
  EXPECT_FALSE(below("AllFunc"));
  EXPECT_FALSE(below("OEMApplicationText"));
  // Asks for half the first size and must not get it: the size on opening is also the smallest
  // one.
  dialog.resize(first.width() / 2, first.height() / 2);
  EXPECT_GE(dialog.width(), first.width());
  EXPECT_GE(dialog.height(), first.height());
  dialog.hide();
}

// ---- alarm settings

class ScriptedAlarm : public AlarmItem {
 public:
  std::string GetLabel() override { return "Alarm 1"; }
  bool IsActive() override { return true; }
  int16_t GetClass() override { return 0; }
  std::string GetClassAsStr() override { return "A"; }
  std::string GetDelayAsStr() override { return "5 s"; }
  int16_t GetStatus() override { return 0; }
  std::vector<std::shared_ptr<TesParam>> GetParams() override { return params; }
  bool Ack() override { return false; }
  bool Block() override { return false; }
  bool Unblock() override { return false; }
  // The part that tests fill in; the other answers of this alarm are fixed.
  std::vector<std::shared_ptr<TesParam>> params;
};

struct AlaSettTest : DialogTest {
  // The range of 0 to 100 is what makes 500 an invalid entry later on, while 60 and 77 pass.
  std::shared_ptr<TesParam> ranged(const std::string& name, int16_t value, int16_t def) {
    auto p = openParam(name, kTypeInteger);
    auto range = std::make_shared<RangeValidator>();
    range->Init(0, 100);
    p->SetValidator(range);
    p->Value = Variant(value);
    p->DefValue = Variant(def);
    return p;
  }
};

TEST_F(AlaSettTest, AnEmptiedValueTakesItsDefaultAndAnInvalidOneStopsOk) {
  auto alarm = std::make_shared<ScriptedAlarm>();
  alarm->params = {ranged("Delay", 5, 10), ranged("Limit", 50, 20), ranged("Hyst", 1, 2)};
  FormAlaSett dialog;
  dialog.Fill(alarm);
  auto& items = dialog.List().Items();
  // Item 1 is the group, so the three parameters are items 2 to 4 and params[0] belongs to item 2.
  ASSERT_EQ(items.Count(), 4);
  EXPECT_EQ(dialog.List().CurrentItem(), items.Item(2));
  items.Item(2)->SetValue("");
  items.Item(3)->SetValue("500");
  items.Item(4)->SetValue("3");
  // The 500 stops the call, but by then the emptied row has already been given its default of 10.
  EXPECT_FALSE(dialog.ApplyParams());
  EXPECT_EQ(dialog.List().CurrentItem(), items.Item(3));
  EXPECT_EQ(items.Item(2)->Value(), "10");
  // Not even the valid 3 is stored, so the rows are checked before the first parameter is written.
  for (const auto& p : alarm->params) EXPECT_NE(p->GetValAsStr(0), "3");
  EXPECT_EQ(alarm->params[0]->GetValAsStr(0), "5");
  items.Item(3)->SetValue("60");
  EXPECT_TRUE(dialog.ApplyParams());
  // The default was put into the row during the refused attempt, and now it replaces the old 5.
  EXPECT_EQ(alarm->params[0]->GetValAsStr(0), "10");
  EXPECT_EQ(alarm->params[1]->GetValAsStr(0), "60");
  EXPECT_EQ(alarm->params[2]->GetValAsStr(0), "3");
}

TEST_F(AlaSettTest, OkInTheWindowStoresAndTheCloseBoxOnlyHides) {
  auto alarm = std::make_shared<ScriptedAlarm>();
  alarm->params = {ranged("Delay", 5, 10)};
  FormAlaSett dialog;
  whenShown([&] {
    auto* list = child<QTreeWidget>(dialog, "ParamList");
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->currentItem(), list->topLevelItem(1));
    // Written into the value column of the tree widget, as an edit on screen would be, so it has
    // to find its way to the list item before OK can store it.
    list->topLevelItem(1)->setText(1, "77");
    click(dialog, "CmdOk");
  });
  EXPECT_TRUE(dialog.ShowDlg(alarm, nullptr));
  EXPECT_EQ(alarm->params[0]->GetValAsStr(0), "77");
  // Closing the window gives the same answer as a cancel, and the 77 stored in the first round
  // stays.
  whenShown([&] { dialog.close(); });
  EXPECT_FALSE(dialog.ShowDlg(alarm, nullptr));
  EXPECT_EQ(alarm->params[0]->GetValAsStr(0), "77");
}

TEST_F(AlaSettTest, AnAlarmWithoutActiveParametersShowsItsGroupSelected) {
  auto alarm = std::make_shared<ScriptedAlarm>();
  auto p = ranged("Delay", 5, 10);
  // An unsupported parameter gets no row, which leaves the group as the one item that can be
  // selected.
  p->SetSupported(false);
  alarm->params = {p};
  FormAlaSett dialog;
  dialog.Fill(alarm);
  ASSERT_EQ(dialog.List().Items().Count(), 1);
  EXPECT_EQ(dialog.List().CurrentItem(), dialog.List().Items().Item(1));
}

// ---- holiday plan

TEST_F(DialogTest, ALongPeriodHandedInStaysAndANewSelectionStopsAt365Days) {
  const QDate start(2026, 12, 1);
  HolidayPlanDlg dialog;
  // 399 days after the start makes a period of 400 days with both ends counted, longer than a
  // selection by clicks may become.
  dialog.Init("Christmas", start, start.addDays(399));
  whenShown([&] {
    EXPECT_EQ(dialog.windowTitle(), "Christmas");
    EXPECT_EQ(dialog.SelEnd(), start.addDays(399));
    click(dialog, "OKButton");
  });
  EXPECT_TRUE(dialog.ShowDlg(nullptr));
  EXPECT_EQ(dialog.StartDate, start);
  EXPECT_EQ(dialog.EndDate, start.addDays(399));

  dialog.ClickDay(start, false);
  // The first click set the anchor and this one extends from it. The 500 days are cut to 364 after
  // the start, which is 365 days with both ends counted.
  dialog.ClickDay(start.addDays(500), true);
  EXPECT_EQ(dialog.SelEnd(), start.addDays(364));
  // Extending backwards is measured from the same anchor, so the limit falls 364 days before it.
  dialog.ClickDay(start.addDays(-500), true);
  EXPECT_EQ(dialog.SelStart(), start.addDays(-364));
}

TEST_F(DialogTest, EnterAndEscapeInTheCalendarAreOkAndCancel) {
  const QDate start(2027, 4, 1);
  for (auto [key, confirmed] : {std::pair{Qt::Key_Return, true}, std::pair{Qt::Key_Escape, false}}) {
    HolidayPlanDlg dialog;
    dialog.Init("Easter", start, start.addDays(3));
    // The key is copied under a new name because a lambda cannot capture a structured binding
    // before C++20.
    whenShown([&, k = key] {
      auto* cal = child<QCalendarWidget>(dialog, "Cal");
      cal->setFocus();
      // The key goes to whichever widget holds the focus, as a real key press would, and to the
      // calendar itself when the application reports none.
      QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : cal, k);
    });
    EXPECT_EQ(dialog.ShowDlg(nullptr), confirmed) << key;
    if (confirmed) {
      EXPECT_EQ(dialog.EndDate, start.addDays(3));
    }
  }
}

TEST_F(DialogTest, AfterTheMousePassedOverCancelEnterConfirms) {
  const QDate day(2027, 1, 6);
  HolidayPlanDlg dialog;
  dialog.Init("Epiphany", day, day);
  whenShown([&] {
    auto* cancel = child<QPushButton>(dialog, "CancelButton");
    cancel->setFocus();
    // The pointer is imitated by sending the enter event straight to the button, so no real mouse
    // movement is needed.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(cancel, &enter);
    EXPECT_EQ(dialog.focusWidget(), child<QPushButton>(dialog, "OKButton"));
    // Sent to the dialog and not to a button, so the dialog has to work out for itself which
    // button Return means.
    QTest::keyClick(&dialog, Qt::Key_Return);
    // Keeps the test from hanging if Return did nothing; ShowDlg() then gives false and the check
    // below fails.
    if (dialog.isVisible()) dialog.reject();
  });
  EXPECT_TRUE(dialog.ShowDlg(nullptr));
}

}  // namespace
}  // namespace vek::halda
