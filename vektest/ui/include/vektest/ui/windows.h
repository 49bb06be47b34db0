// VEKtest's windows on Qt Widgets: the main window with its documents, menus, toolbar, status bar
// and project browser; the document window over its grid; the save-changes, run-special, select-
// controller and cell-content windows; printing a document.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QDialog>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QTreeWidget>

#include "vektest/app.h"
#include "vektest/document.h"
#include "vektest/forms.h"
#include "vektest/ui/spread.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMdiArea;
class QPainter;
class QPlainTextEdit;
class QPrinter;
class QRadioButton;
class QSpinBox;
class QToolBar;

namespace vek::vektest::ui {

class frmMain;

/// The project browser: the controllers of the project's module register (records in use), each
/// with the files of its folder.
class CVEKLBrowser : public QTreeWidget, public ProjectBrowser {
 public:
  explicit CVEKLBrowser(QWidget* parent = nullptr);
  std::u16string Domain() const override { return domain_; }
  void SetDomain(const std::u16string& folder) override { domain_ = folder; }
  void Refresh() override;
  /// The node of module, file and variable; the nearest node that exists above a missing one.
  void SelectItem(const std::u16string& module, const std::u16string& file, const std::u16string& variable) override;

 private:
  std::u16string domain_;
};

/// A document window: the grid "vaSpread1" of its lines, run by its own run.
class frmDocument : public QMdiSubWindow, public vektest::frmDocument {
 public:
  explicit frmDocument(frmMain& main);
  ~frmDocument() override;

  SpreadGrid& spread() { return static_cast<SpreadGrid&>(vaSpread1()); }
  QTableWidget* table() { return spread().table(); }

  void SetFocus() override;
  void Show() override;
  void RunStateChanged(int32_t lngRunMode) override;
  void CaptionChanged() override;

  /// The run commands of the Run menu.
  void Run(int32_t WToRun, int32_t NoOfTimes, const std::u16string& LogFile, int32_t NoOfRetries, bool StepMode);
  /// Inserts an empty row before the current one, and deletes the current row (or block).
  void InsertRow();
  void DeleteRow();
  /// Moves the column at grid place `from` (from 0) to place `to` in the column set and every grid.
  static void MoveColumn(int32_t from, int32_t to);

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void cellEdited();
  void rowColours(int32_t row);
  void readGeometry();

  frmMain& main_;
  bool movingColumn_ = false;
};

/// "VEKtest": which changed documents to save. `lngResult` 0 Cancel, 1 Yes, 2 No.
class frmSaveFiles : public QDialog {
 public:
  explicit frmSaveFiles(frmMain& main);
  int32_t lngResult = 0;
  QListWidget* list() const { return list_; }
  void Yes();
  void No();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void reject() override;

 private:
  frmMain& main_;
  QListWidget* list_;
};

/// "Start Special": all lines or the selection, passes, result file, retries, single step.
class frmRunSpecial : public QDialog, public vektest::frmRunSpecial {
 public:
  explicit frmRunSpecial(QWidget* parent = nullptr);
  bool Show(RunSpecialChoice& choice) override;
  /// Fills the controls from the choice, and reads them back.
  void setChoice(const RunSpecialChoice& choice);
  RunSpecialChoice choice() const;
  /// How the dialog is shown (tests answer it): the dialog's result.
  std::function<int(QDialog&)> run;

 private:
  QRadioButton* optAll_;
  QRadioButton* optSelection_;
  QLineEdit* txtTimes_;
  QComboBox* cboLogFile_;
  QSpinBox* txtRetries_;
  QCheckBox* chkStep_;
};

/// "Select controller": a project's controllers, its folders and the drives.
class FormOpen : public QDialog {
 public:
  explicit FormOpen(QWidget* parent = nullptr);
  /// Shows `folder` in the folder list and fills the controller list.
  void SetFolder(const std::u16string& folder);
  const std::u16string& shownFolder() const { return shown_; }
  void Ok();

  QLineEdit* CtrlCurrentModule;
  QListWidget* CtrlModList;
  QLabel* CtrlCurrentDir;
  QListWidget* CtrlDirList;
  QComboBox* CtrlDriveList;

 private:
  void fillControllers();
  void fillFolders();
  void fillDrives();

  std::u16string shown_;
};

/// "Cell Content": the active document's current cell, read-only.
class frmCellContent : public QDialog {
 public:
  explicit frmCellContent(QWidget* parent = nullptr);
  void ShowText(const std::u16string& text);
  std::u16string text() const;

 private:
  QPlainTextEdit* txtContent_;
};

class frmMain : public QMainWindow, public vektest::frmMain {
 public:
  frmMain();
  ~frmMain() override;

  QMdiArea* area() const { return area_; }
  QAction* command(const std::u16string& caption) const;
  QAction* button(const std::u16string& key) const;
  QMenu* menu(const std::u16string& caption) const;
  QLabel* panel(int32_t n) const { return n == 1 ? panel1_ : panel2_; }
  frmCellContent* cellContent() const { return cellContent_; }
  CVEKLBrowser* browser() const { return browser_; }

  // The interface of the command lines and the collection.
  int32_t Width() const override;
  int32_t Height() const override;
  int32_t Top() const override;
  int32_t Left() const override;
  int32_t WindowState() const override;
  uint32_t hWnd() const override { return 0; }
  void SetStatusText(int32_t panel, const std::u16string& text) override;
  ProjectBrowser* VEKLBrowser() override { return browser_; }
  void SetRecentFileEntry(int32_t index, const std::u16string& caption, bool visible) override;
  void SetRecentSeparatorVisible(bool visible) override;
  bool RunCurrentLineOnEnter() const override;
  bool SaveFile(vektest::frmDocument& document) override;
  void OpenDummy() override {}
  void SetButton(const std::u16string& key, bool enabled, const char16_t* toolTip) override;
  void SetCommand(const std::u16string& command, bool enabled, const char16_t* caption) override;
  void EnableDocumentButtons(bool enabled) override;
  void ShowMenu(const std::u16string& caption, bool visible) override;
  void SetReadOnlyCommand(bool enabled, bool checked) override;
  void SetSize(int32_t width, int32_t height) override;
  void SetWindowState(int32_t state) override;
  void SetRunCurrentLineOnEnter(bool on) override;
  void PlaceAtRandom() override;

  /// The active document window, or null.
  frmDocument* activeDocument() const;
  /// Shows the current cell of a document in the cell-content window.
  void showCell(frmDocument& document);
  /// The commands.
  void New();
  void Open();
  void Start();
  void RunSelection();
  void RunSelectionOnce();
  void StartSpecial();
  void SingleStep();
  void Break();
  void End();
  void SaveActive(bool saveAs);
  void PrintActive();
  void SelectController();
  void ShowCellContent();
  void ViewLogFile();

  /// What the file dialogs give (tests answer them): a path, or empty when cancelled.
  std::function<std::u16string(const std::u16string& folder)> saveAsProvider;
  std::function<std::u16string(const std::u16string& folder)> openProvider;
  /// How the save-changes dialog is shown (default exec): its result.
  std::function<int(frmSaveFiles&)> saveFilesRun;
  /// How the run-special dialog is shown (default exec).
  std::function<int(QDialog&)> runSpecialRun;
  /// How the print dialog sets the printer up (default exec): False when cancelled.
  std::function<bool(QPrinter&)> printProvider;
  /// How the select-controller dialog is shown (default exec).
  std::function<int(FormOpen&)> selectControllerRun;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QAction* addCommand(QMenu* menu, const char16_t* caption, const std::function<void()>& slot,
                      const QKeySequence& key = {});
  QAction* addButton(const char16_t* key, const char16_t* toolTip, const std::function<void()>& slot);
  void buildMenus();
  void activated(QMdiSubWindow* window);

  QMdiArea* area_;
  QToolBar* toolbar_;
  QLabel* panel1_;
  QLabel* panel2_;
  CVEKLBrowser* browser_;
  frmCellContent* cellContent_;
  std::map<std::u16string, QAction*> commands_;
  std::map<std::u16string, QAction*> buttons_;
  std::vector<QAction*> buttonOrder_;
  std::map<std::u16string, QMenu*> menus_;
  QAction* recent_[6] = {};
  QAction* recentSeparator_ = nullptr;
};

/// Prints the visible columns of a document's grid in the font given, one line a row.
void PrintDocument(QPrinter& printer, vektest::frmDocument& document, const cApp::Font& font);

/// The program VEKtest: `VEKtest [M=<controller folder>] [FILE...]`. Makes the main window, the
/// document collection and the application object, reads the settings, opens the first document
/// and the command line's files. The caller runs the event loop and deletes the window after it.
frmMain* StartVEKtest(const std::vector<std::u16string>& arguments);
/// Ends it: the settings are written when the window closed; the application object goes.
void EndVEKtest();

}  // namespace vek::vektest::ui
