// The dialogs that confirm a run before it changes the controller or the configuration: the
// parameters a load writes, the parameters a reset sets to their defaults, and the choice when the
// configuration is newer than the controller's program.
#pragma once

#include <QDialog>
#include <cstdint>

class QLabel;
class QRadioButton;
class QTreeWidget;

namespace vek::halda {

class SynchCfgMgr;

/// The parameters a load run writes (those that apply to the configuration).
class FormLoadConfig : public QDialog {
  Q_OBJECT
 public:
  explicit FormLoadConfig(QWidget* parent = nullptr);
  void Init(SynchCfgMgr& mgr);
  bool LoadConfigFlg = false;
  QTreeWidget* ParamList() const { return list_; }

 private:
  QTreeWidget* list_;
};

/// The parameters a reset run sets to their defaults, with current and default value. Enter
/// cancels.
class FormClearConfig : public QDialog {
  Q_OBJECT
 public:
  explicit FormClearConfig(QWidget* parent = nullptr);
  void Init(SynchCfgMgr& mgr);
  bool ClearConfigFlg = false;
  QTreeWidget* ParamList() const { return list_; }

 private:
  QTreeWidget* list_;
};

/// Make the configuration compatible, or reload the controller with a newer program. Enter
/// cancels.
class FormModuleOlder : public QDialog {
  Q_OBJECT
 public:
  /// `cfgModel`: the configuration's controller model number.
  explicit FormModuleOlder(int32_t cfgModel, QWidget* parent = nullptr);
  int16_t ModMajor = 0, ModMinor = 0;
  bool DowngradeConfigFlg = true;
  /// Beeps, shows the dialog modally over `parent`; true after OK.
  bool ShowDlg(QWidget* parent);

 private:
  QLabel* label_;
  QRadioButton *downgrade_, *upgrade_;
  bool result_ = false;
};

}  // namespace vek::halda
