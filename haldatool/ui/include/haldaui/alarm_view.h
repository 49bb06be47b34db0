// The alarm view of tab 2: the alarm points grouped by alarm group with class, delay and live
// status picture, the class and status filters remembered in the tool settings, and the buttons
// that acknowledge, block or unblock the selected alarm or open its settings.
#pragma once

#include <QIcon>
#include <QObject>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "haldaui/alarm_items.h"
#include "haldaui/view_if.h"

class QCheckBox;
class QPushButton;
class QTableWidget;
class QWidget;

namespace vek::halda {

/// The object of a grid row: a group or an alarm.
struct AlarmRowObject {
  std::shared_ptr<AlarmGroupItem> group;
  std::shared_ptr<AlarmItem> alarm;
};

/// What the view asks of the main window and the tool.
class AlarmViewHost {
 public:
  virtual ~AlarmViewHost() = default;
  /// The groups of the alarm set, in order.
  virtual std::vector<std::shared_ptr<AlarmGroupItem>> GetAlarmGrps() = 0;
  /// The refresh of the whole alarm set, or of one alarm; both end with update hint 1.
  virtual void RefreshAlarmSet(bool msgFlg) = 0;
  virtual void RefreshAlarm(AlarmItem& alarm, bool msgFlg) = 0;
  /// Load, synchronise and reset of a row's object (filter empty).
  virtual void LoadAll(const AlarmRowObject& object) = 0;
  virtual void SynchAll(const AlarmRowObject& object) = 0;
  virtual void SetDefaults(const AlarmRowObject& object) = 0;
  /// The alarm settings dialog; true after OK. Default: `FormAlaSett` over the main window.
  virtual bool EditSettings(const std::shared_ptr<AlarmItem>& alarm);
  virtual void SetModified() = 0;
  /// Keys of section "AlarmView" of the tool settings file.
  virtual std::string GetSetting(const std::string& key, const std::string& def) = 0;
  virtual void SetSetting(const std::string& key, const std::string& value) = 0;
  /// Focus to the tab strip `SSTab1`.
  virtual void FocusTabStrip() {}
  /// The main window (owner of the settings dialog), or null.
  virtual QWidget* MainWindow() { return nullptr; }
};

class AlarmView : public QObject, public ViewIf {
  Q_OBJECT
 public:
  static constexpr int kRows = 100;
  static constexpr int kClassBoxes = 5, kStatusBoxes = 6, kButtons = 4;
  enum Button { kAck, kBlock, kUnblock, kSettings };

  /// Builds the view's controls on `page` (the tab page).
  AlarmView(AlarmViewHost& host, QWidget* page);

  // ViewIf
  void OnInit() override;
  void OnOpen() override {}
  void OnClose() override {}
  void OnShow() override;
  void OnHide(bool& Cancel) override;
  void OnUpdate(int16_t Hint, const ViewArgs& HintData) override;
  int32_t OnCmd(int16_t Cmd, const ViewArgs& CmdData) override;

  // The events of the page's controls, routed by the main window while tab 2 is current.
  virtual void OnClassChange();
  virtual void OnStatusChange();
  virtual void OnAlaCmd(int index);
  virtual void OnSelect();

  void FillGrid();
  void UpdateStatus();
  bool PassesFilter(AlarmItem& alarm) const;
  void ApplyFilter();
  void UpdateButtons();
  void EditSettings(const std::shared_ptr<AlarmItem>& alarm, int row);
  void LoadFilter();
  void SaveFilter();
  void EnableControls(bool enabled);
  void Layout();

  /// The picture a status shows for a class (0 none).
  static int PictureOf(int16_t status, int16_t alarmClass);
  /// The object of grid row `row` (1-based).
  const AlarmRowObject& RowObject(int row) const { return slots_[size_t(row - 1)]; }
  int ActiveRow() const;

  QTableWidget* Grid() const { return grid_; }
  QCheckBox* ClassChk(int i) const { return classChk_[size_t(i)]; }
  QCheckBox* StatusChk(int i) const { return statusChk_[size_t(i)]; }
  QPushButton* AlaCmd(int i) const { return alaCmd_[size_t(i)]; }

 private:
  void setAlarmCells(int row, AlarmItem& alarm);
  void updateEnables();

  AlarmViewHost& host_;
  QWidget* page_;
  QTableWidget* grid_;
  QWidget *shape_, *panel_;
  std::array<QCheckBox*, kClassBoxes> classChk_{};
  std::array<QCheckBox*, kStatusBoxes> statusChk_{};
  std::array<QPushButton*, kButtons> alaCmd_{};
  std::array<AlarmRowObject, kRows> slots_{};
  std::array<QIcon, 10> pictures_;
};

}  // namespace vek::halda
