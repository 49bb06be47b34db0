// VEKtest's find dialog "Find" over the search settings, and the Tools menu entries that open it
// and search on.
#pragma once

#include <cstdint>

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QMainWindow;
class QMenu;
class QPushButton;
class QRadioButton;

namespace vek::vektest {

/// "Find": the search text with "&Find Next", the replace text with "&Replace" and "Replace &All"
/// (which replace nothing and stay disabled), "Match &Case", "Seach Current Document" or "Seach
/// All Documents", and "Close". One dialog at a time, not modal, owned by the main window; it
/// sees key presses before its controls (Enter in the search text and F3 are "&Find Next",
/// Ctrl+F3 is discarded). Closing it, however it happens, keeps its state in the search settings.
class frmFind : public QDialog {
 public:
  /// The dialog now loaded, or null.
  static frmFind* Loaded();
  /// The loaded dialog, or a new one owned by `owner` that shows the search settings.
  static frmFind& Load(QWidget* owner);
  /// Shows the dialog (not modal) with the replace controls shown or hidden, as "Re&place..." and
  /// "&Find..." do.
  static frmFind& Open(QWidget* owner, bool replaceControls);

  ~frmFind() override;

  /// Shows or hides the replace label, text box and buttons; the controls below them and the
  /// dialog's height move by 500 twips when the visibility changes.
  void ShowReplaceControls(bool blnVisible);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void done(int result) override;

 private:
  explicit frmFind(QWidget* owner);
  void StoreSearchSettings();
  void findNextClicked();
  void place();

  QLabel* lblFind_;
  QLineEdit* txtFind_;
  QPushButton* cmdFindNext_;
  QLabel* lblReplace_;
  QLineEdit* txtReplace_;
  QPushButton* cmdReplace_;
  QPushButton* cmdReplaceAll_;
  QCheckBox* chkMatchCase_;
  QRadioButton* optCurrentDocument_;
  QRadioButton* optAllDocuments_;
  QPushButton* cmdClose_;
  int32_t moved_ = 0;  ///< twips the lower controls stand above their designed place
};

/// Adds the Tools menu's entries "&Find..." (Ctrl+F), "Find &Next" (F3), "Re&place..." (Ctrl+H)
/// and "&Replace Selection" (Ctrl+F3) and a separator, all hidden; their keys work in the main
/// window all the same. The find dialog is installed as the one that "Find &Next" opens.
void AddFindMenuEntries(QMainWindow& main, QMenu& tools);

}  // namespace vek::vektest
