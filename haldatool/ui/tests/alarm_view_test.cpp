// The alarm view on an offscreen page over scripted alarms: filters, pictures, buttons, the
// commands and the settings.
#include "haldaui/alarm_view.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QTableWidget>
#include <QWidget>
#include <map>

#include "model_fakes.h"
#include "ui_test_app.h"

namespace vek::halda {
namespace {

using testing::application;

// Scripted alarm whose status, delay and answer a test changes between view updates. The class is
// meant to stay as constructed, because it decides both the filter box and the set of pictures.
class Alarm : public AlarmItem {
 public:
  Alarm(std::string label, int16_t cls, int16_t initial) : label_(std::move(label)), class_(cls), status(initial) {}
  std::string GetLabel() override { return label_; }
  bool IsActive() override { return active; }
  int16_t GetClass() override { return class_; }
  std::string GetClassAsStr() override { return "class " + std::to_string(class_); }
  std::string GetDelayAsStr() override { return std::to_string(delay) + " s"; }
  int16_t GetStatus() override { return status; }
  std::vector<std::shared_ptr<TesParam>> GetParams() override { return {}; }
  bool Ack() override { return act("ack"); }
  bool Block() override { return act("block"); }
  bool Unblock() override { return act("unblock"); }
  // The command is recorded before the answer is given, so a refused one still appears in the
  // list. Tests use that to tell "refused" from "never sent".
  bool act(const std::string& what) {
    commands.push_back(what);
    return confirms;
  }
  std::string label_;
  int16_t class_;
  int16_t status;
  int delay = 5;
  bool active = true, confirms = true;
  std::vector<std::string> commands;
};

class Group : public AlarmGroupItem {
 public:
  explicit Group(std::string label) : label_(std::move(label)) {}
  std::string GetLabel() override { return label_; }
  bool IsActive() override { return true; }
  std::vector<std::shared_ptr<AlarmItem>> GetAlarms() override { return alarms; }
  std::string label_;
  std::vector<std::shared_ptr<AlarmItem>> alarms;
};

// Records the view's requests in call order, so that a test can compare the whole log and notice a
// missing or an extra request.
class Host : public AlarmViewHost {
 public:
  std::vector<std::shared_ptr<AlarmGroupItem>> GetAlarmGrps() override { return groups; }
  void RefreshAlarmSet(bool msg) override { log.push_back(msg ? "refresh set, messages" : "refresh set"); }
  // The hook runs inside the call, after logging, so a test can change the alarm and notify the
  // view while the view's command is still in progress.
  void RefreshAlarm(AlarmItem& alarm, bool) override {
    log.push_back("refresh " + alarm.GetLabel());
    if (onRefresh) onRefresh(alarm);
  }
  void LoadAll(const AlarmRowObject& o) override { log.push_back("load " + name(o)); }
  void SynchAll(const AlarmRowObject& o) override { log.push_back("synch " + name(o)); }
  void SetDefaults(const AlarmRowObject& o) override { log.push_back("defaults " + name(o)); }
  // The cast holds because the alarms these tests put in the groups are the scripted type above.
  // The delay changes only on success, so a row reading "30 s" shows that the view read the alarm
  // again afterwards.
  bool EditSettings(const std::shared_ptr<AlarmItem>& alarm) override {
    log.push_back("settings " + alarm->GetLabel());
    if (settingsOk) static_cast<Alarm&>(*alarm).delay = 30;
    return settingsOk;
  }
  void SetModified() override { log.push_back("modified"); }
  // An unknown key returns the caller's default and leaves the map untouched, which is how an
  // empty map plays a fresh install.
  std::string GetSetting(const std::string& key, const std::string& def) override {
    return settings.count(key) ? settings[key] : def;
  }
  void SetSetting(const std::string& key, const std::string& value) override { settings[key] = value; }
  // An alarm takes precedence; a row object without one must carry a group, since that is
  // dereferenced next.
  static std::string name(const AlarmRowObject& o) { return o.alarm ? o.alarm->GetLabel() : o.group->GetLabel(); }

  std::vector<std::shared_ptr<AlarmGroupItem>> groups;
  std::map<std::string, std::string> settings;
  std::vector<std::string> log;
  std::function<void(AlarmItem&)> onRefresh;
  bool settingsOk = true;
};

/// Made before the test's widgets.
struct WithApplication {
  WithApplication() { application(); }
};

// WithApplication has to stay the first base: bases are constructed before members, and the page
// and view members are widgets that need a QApplication.
struct AlarmViewTest : WithApplication, ::testing::Test {
  void SetUp() override {
    // The view member is already constructed at this point, so its captions can come from these
    // texts only in OnInit or later.
    SetModelServices({&texts, nullptr, nullptr, nullptr});
    auto g1 = std::make_shared<Group>("Room");
    auto g2 = std::make_shared<Group>("Plant");
    // The numbers are class and status. Class n belongs to filter box n + 1, box 0 being the one
    // for all: A (class 0) follows box 1 and B (class 1) follows box 2.
    a = std::make_shared<Alarm>("A", 0, 0);
    b = std::make_shared<Alarm>("B", 1, 0);
    event = std::make_shared<Alarm>("Event", 3, 1);
    // Class 4 gets no row at all, even with the box for all ticked and a status of 7.
    hidden = std::make_shared<Alarm>("Hidden", 4, 7);
    alarmed = std::make_shared<Alarm>("Alarmed", 0, 7);
    g1->alarms = {a, b, hidden};
    g2->alarms = {event, alarmed};
    // The groups must be in place before the view is initialised and shown, because the grid is
    // filled from them.
    host.groups = {g1, g2};
    view.OnInit();
    view.OnShow();
  }
  /// The grid row (1-based) of a label, or 0.
  int row(const std::string& label) {
    // A cell without an item is skipped, and the text is trimmed so that padding around a label
    // does not matter.
    for (int r = 0; r < view.Grid()->rowCount(); ++r)
      if (view.Grid()->item(r, 0) && view.Grid()->item(r, 0)->text().trimmed() == QString::fromStdString(label))
        return r + 1;
    return 0;
  }
  // Expects a label that has a row: the 0 for an unknown label would turn into row -1 here. The
  // same goes for select and picture.
  bool shown(const std::string& label) { return !view.Grid()->isRowHidden(row(label) - 1); }
  std::vector<bool> buttons() {
    std::vector<bool> on;
    for (int i = 0; i < AlarmView::kButtons; ++i) on.push_back(view.AlaCmd(i)->isEnabled());
    return on;
  }
  // OnSelect is called directly, so the button states are up to date without relying on a signal
  // from the grid.
  void select(const std::string& label) {
    view.Grid()->setCurrentCell(row(label) - 1, 0);
    view.OnSelect();
  }
  // The picture number is kept as user data in column 3. A cell without that data converts to 0,
  // the same number that stands for no picture.
  int picture(const std::string& label) { return view.Grid()->item(row(label) - 1, 3)->data(Qt::UserRole).toInt(); }

  // The services hold a pointer to the texts member, so they are cleared before the fixture is
  // destroyed.
  void TearDown() override { SetModelServices({}); }

  halda_test::FakeTexts texts;
  Host host;
  QWidget page;
  AlarmView view{host, &page};
  std::shared_ptr<Alarm> a, b, event, hidden, alarmed;
};

TEST_F(AlarmViewTest, AFreshInstallTicksTheDesignedBoxesAndDisablesThoseUnderAll) {
  // Index 0 is the box for all. While it is ticked the others keep their own ticks but are
  // disabled, which the loops check with i == 0.
  const bool classes[] = {true, true, true, false, false};
  const bool statuses[] = {true, false, true, true, true, true};
  for (int i = 0; i < AlarmView::kClassBoxes; ++i) {
    EXPECT_EQ(view.ClassChk(i)->isChecked(), classes[i]) << i;
    EXPECT_EQ(view.ClassChk(i)->isEnabled(), i == 0) << i;
  }
  for (int i = 0; i < AlarmView::kStatusBoxes; ++i) {
    EXPECT_EQ(view.StatusChk(i)->isChecked(), statuses[i]) << i;
    EXPECT_EQ(view.StatusChk(i)->isEnabled(), i == 0) << i;
  }
  EXPECT_EQ(view.ClassChk(1)->text(), "text 651");
  // Two group rows plus four alarms make six; the class 4 alarm is the one left out. Event is
  // shown although the box of its class 3, box 4, is not ticked, because box 0 admits it.
  EXPECT_EQ(view.Grid()->rowCount(), 6);
  EXPECT_EQ(row("Hidden"), 0);
  for (const char* label : {"A", "B", "Event", "Alarmed"}) EXPECT_TRUE(shown(label)) << label;
  // Comparing the whole log shows that initialising and showing together refresh the set exactly
  // once.
  EXPECT_EQ(host.log, std::vector<std::string>{"refresh set"});
}

TEST_F(AlarmViewTest, AnAlarmWithoutStatusIsFilteredByClassAloneAndEnablesOnlySettings) {
  view.UpdateStatus();
  EXPECT_EQ(picture("A"), 0);
  EXPECT_TRUE(view.Grid()->item(row("A") - 1, 3)->icon().isNull());
  select("A");
  EXPECT_EQ(buttons(), (std::vector<bool>{false, false, false, true}));
  // With every status box off, Alarmed (status 7) disappears, but A has status 0, which no status
  // box governs, so only its class can hide it.
  view.StatusChk(0)->setChecked(false);
  for (int i = 1; i < AlarmView::kStatusBoxes; ++i) view.StatusChk(i)->setChecked(false);
  view.OnStatusChange();
  EXPECT_TRUE(shown("A"));
  EXPECT_FALSE(shown("Alarmed"));
  EXPECT_TRUE(view.StatusChk(3)->isEnabled());
  view.ClassChk(0)->setChecked(false);
  // Box 1 carries class 0, so A goes, while B stays because box 2 is still ticked.
  view.ClassChk(1)->setChecked(false);
  view.OnClassChange();
  EXPECT_FALSE(shown("A"));
  EXPECT_TRUE(shown("B"));
}

TEST_F(AlarmViewTest, AnEventPointShowsItsOwnPicturesAndNeverTheControllerCommands) {
  // For class 3 the same status selects another picture: status 1 gives 8 and status 7 gives 9,
  // where an ordinary alarm shows 1 and 7.
  for (auto [status, expected] : {std::pair{int16_t(1), 8}, std::pair{int16_t(7), 9}}) {
    event->status = status;
    view.UpdateStatus();
    EXPECT_EQ(picture("Event"), expected);
    select("Event");
    EXPECT_EQ(buttons(), (std::vector<bool>{false, false, false, true})) << status;
    // The command is invoked past the disabled button, so the handler itself has to refuse it; an
    // empty command list shows that nothing reached the alarm.
    view.OnAlaCmd(AlarmView::kAck);
    EXPECT_TRUE(event->commands.empty());
  }
}

TEST_F(AlarmViewTest, ThePicturesAndButtonsFollowTheStatus) {
  // The buttons run acknowledge, block, unblock, settings. Acknowledge is on for 5 and 7 only, and
  // status 2 swaps block for unblock. Status 6 has no picture and leaves just the settings.
  struct {
    int16_t status;
    int picture;
    std::vector<bool> buttons;
  } cases[] = {{1, 1, {false, true, false, true}}, {2, 2, {false, false, true, true}},
               {3, 3, {false, true, false, true}}, {5, 5, {true, true, false, true}},
               {7, 7, {true, true, false, true}},  {6, 0, {false, false, false, true}}};
  for (const auto& c : cases) {
    alarmed->status = c.status;
    view.UpdateStatus();
    select("Alarmed");
    EXPECT_EQ(picture("Alarmed"), c.picture) << c.status;
    EXPECT_EQ(buttons(), c.buttons) << c.status;
  }
}

TEST_F(AlarmViewTest, AGroupRowDisablesAllFourButtonsAndOffersItsMenu) {
  select("Plant");
  EXPECT_EQ(buttons(), (std::vector<bool>{false, false, false, false}));
  // The commands act on the selected row. A group row passes an object without an alarm, so the
  // log carries the group's label.
  EXPECT_EQ(view.OnCmd(kViewMenu, {}), 2);
  view.OnCmd(kViewLoad, {});
  view.OnCmd(kViewSynch, {});
  view.OnCmd(kViewDefaults, {});
  EXPECT_EQ(host.log, (std::vector<std::string>{"refresh set", "load Plant", "synch Plant", "defaults Plant"}));
}

TEST_F(AlarmViewTest, AcknowledgeRefreshesTheAlarmAndRedrawsItsStatus) {
  view.UpdateStatus();
  select("Alarmed");
  // Plays new values arriving while the refresh is still running: the status drops from 7 to 3 and
  // the view is told to redraw from within its own command.
  host.onRefresh = [&](AlarmItem&) {
    alarmed->status = 3;
    view.OnUpdate(kHintValues, {});
  };
  view.OnAlaCmd(AlarmView::kAck);
  EXPECT_EQ(alarmed->commands, std::vector<std::string>{"ack"});
  EXPECT_EQ(host.log.back(), "refresh Alarmed");
  EXPECT_EQ(picture("Alarmed"), 3);
  EXPECT_EQ(buttons(), (std::vector<bool>{false, true, false, true}));

  // A command that is not confirmed is still sent, but no refresh may follow it.
  alarmed->confirms = false;
  host.log.clear();
  view.OnAlaCmd(AlarmView::kBlock);
  EXPECT_TRUE(host.log.empty());
  // At status 3 acknowledge is disabled, so this call adds nothing and the list ends with the
  // block before it.
  view.OnAlaCmd(AlarmView::kAck);
  EXPECT_EQ(alarmed->commands, (std::vector<std::string>{"ack", "block"}));
}

TEST_F(AlarmViewTest, SettingsRewriteTheRowAndMarkTheDocument) {
  select("B");
  view.OnAlaCmd(AlarmView::kSettings);
  EXPECT_EQ(view.Grid()->item(row("B") - 1, 2)->text(), "30 s");
  EXPECT_EQ(host.log.back(), "modified");
  // When the settings are not accepted, the request itself is logged but the document must not be
  // marked as modified.
  host.settingsOk = false;
  host.log.clear();
  view.OnAlaCmd(AlarmView::kSettings);
  EXPECT_EQ(host.log, std::vector<std::string>{"settings B"});
}

TEST_F(AlarmViewTest, TheFilterIsStoredOnHideAndRestoredAtTheNextRebuild) {
  // The boxes change without a call to OnClassChange; OnHide reads their state as it stands.
  view.ClassChk(0)->setChecked(false);
  view.ClassChk(2)->setChecked(false);
  bool cancel = false;
  view.OnHide(cancel);
  EXPECT_FALSE(cancel);
  EXPECT_EQ(host.settings["Class0_Value"], "0");
  EXPECT_EQ(host.settings["Class2_Value"], "0");
  EXPECT_EQ(host.settings["Status5_Value"], "1");
  EXPECT_FALSE(view.Grid()->isEnabled());
  // Ticked again after storing, so the check below passes only if OnShow puts the stored "0" back
  // over the current state.
  view.ClassChk(0)->setChecked(true);
  view.OnShow();
  EXPECT_FALSE(view.ClassChk(0)->isChecked());
  // B has class 1 and box 2 was stored unticked, so the restored filter is also applied to the
  // rows.
  EXPECT_FALSE(shown("B"));
  EXPECT_TRUE(view.ClassChk(1)->isEnabled());
}

}  // namespace
}  // namespace vek::halda
