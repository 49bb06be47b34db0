// The tool's options dialog, the settings of one alarm point and the period of one holiday.
#pragma once

#include <QDate>
#include <QDialog>
#include <cstdint>
#include <memory>
#include <string>

#include "haldamodel/prop_list.h"

class QCalendarWidget;
class QCheckBox;
class QLineEdit;
class QTreeWidget;
class QWidget;

namespace vek::halda {

class AlarmItem;

/// Log-on time-out, decimals, configuration lock, automatic refresh, OEM number and the
/// view-all-functions switch.
class FormOptions : public QDialog {
  Q_OBJECT
 public:
  explicit FormOptions(QWidget* parent = nullptr);
  int16_t LogOnTimeout = 15;
  int16_t NoOfDecimals = 2;
  int16_t LockCfg = 0;
  int16_t AutoRefresh = 0;
  int16_t AutoRefreshPeriod = 10;
  int16_t OEMApplication = 0;
  /// The tool-wide switch that counts every function as in use.
  bool ViewAllFunctions = false;
  bool ShowDlg(QWidget* parent);
  /// OK: false, with the focus on the field, when the time-out or the decimals are refused.
  bool Ok();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* background_;
  QLineEdit *timeout_, *decimals_, *period_, *oem_;
  QCheckBox *lock_, *refresh_, *allFunc_;
  bool result_ = false;
};

/// The parameters of one alarm point in a property list.
class FormAlaSett : public QDialog {
  Q_OBJECT
 public:
  explicit FormAlaSett(QWidget* parent = nullptr);
  /// Fills the list from the alarm and shows it modally; true after OK.
  bool ShowDlg(const std::shared_ptr<AlarmItem>& alarm, QWidget* parent);
  /// The list of the alarm (ShowDlg fills it first).
  void Fill(const std::shared_ptr<AlarmItem>& alarm);
  /// OK: every item reset to its default where emptied and validated; all stored when all are
  /// valid. False, nothing stored, at the first invalid item (then the current one).
  bool ApplyParams();
  MemPropList& List() { return list_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void showList();
  void takeEdits();
  MemPropList list_;
  QTreeWidget* view_;
  std::shared_ptr<AlarmItem> alarm_;
  bool result_ = false;
};

/// A holiday's period on a month calendar: at most 365 days for a new selection.
class HolidayPlanDlg : public QDialog {
  Q_OBJECT
 public:
  explicit HolidayPlanDlg(QWidget* parent = nullptr);
  void Init(const std::string& title, QDate start, QDate end);
  bool ShowDlg(QWidget* parent);
  std::string Title;
  QDate StartDate, EndDate;
  static constexpr int kMaxDays = 365;
  /// The calendar's selection; a click extends it from its start, at most 365 days.
  QDate SelStart() const { return selStart_; }
  QDate SelEnd() const { return selEnd_; }
  /// A click on a day: with Shift it ends the range, else it starts a new one.
  void ClickDay(QDate day, bool extend);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void showSelection();
  void ok();
  QCalendarWidget* cal_;
  QDate selStart_, selEnd_;
  bool result_ = false;
};

}  // namespace vek::halda
