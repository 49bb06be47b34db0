// The test tool's main window: the object list, the attribute pane with the grid, the Enter and
// Undo buttons and the Edit menu, bound to the object editor.
#pragma once

#include <memory>

#include <QMainWindow>

#include "toolcommon/editor_qt.h"
#include "toolcommon/editor_test_tool.h"
#include "toolcommon/qt_general.h"

class QComboBox;
class QPrinter;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;

namespace vek::toolcommon::editor {

class TestToolWindow : public QMainWindow {
 public:
  TestToolWindow();
  ~TestToolWindow() override;

  /// The editor's start: the definition, its check and an empty list; then the sample channels
  /// when `samples`.
  void start(bool samples);
  /// The editor's start with its documents: the definition, then the document of the command
  /// line (read before by GenSub1::ReadCommandLine), two sample channels when it opens.
  void startUp();

  TestTool tool;
  QListWidget* list = nullptr;
  QPushButton* enter = nullptr;
  QPushButton* undo = nullptr;
  QLineEdit* name = nullptr;
  QLineEdit* title = nullptr;
  QLineEdit* description = nullptr;
  QComboBox* types = nullptr;
  QTableWidget* spreadTable = nullptr;
  QMenu* editMenu = nullptr;
  QMenu* toolsMenu = nullptr;
  QAction* readOnlyMenu = nullptr;
  QAction* printMenu = nullptr;
  QAction* statusLine = nullptr;
  QAction* deleteMenu = nullptr;
  std::unique_ptr<QtEditorView> view;
  std::unique_ptr<Editor> editor;
  std::unique_ptr<VEKcuiSpread> spread;
  /// The Print command's printer: the system's default printer, or the PDF file `printFile`
  /// (VEK_CUI_PRINT_FILE, else "vekcui-testtool.pdf" in the temporary folder) where there is none.
  std::unique_ptr<QPrinter> printer;
  std::unique_ptr<QtPrinter> printTarget;
  QString printFile;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  std::unique_ptr<LineEditField> titleField_, descriptionField_;
};

}  // namespace vek::toolcommon::editor
