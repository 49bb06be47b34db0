// RouteTool's windows: the main window "Communication Routings" on the object editor and the
// dialog "Open computer". The rules they follow are in routetool/route_tool.h.
#pragma once

#include <functional>
#include <memory>

#include <QComboBox>
#include <QDialog>
#include <QMainWindow>

#include "channeltool/channel_window.h"
#include "routetool/route_tool.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace vek::routetool {

/// An editable drop-down box as a field of the pane; `aboutToPopUp` runs before its list shows.
class ComboBoxField : public QComboBox, public toolcommon::editor::FieldControl {
 public:
  ComboBoxField();
  Text text() const override;
  void setText(const Text& text) override;
  bool grey() const override { return grey_; }
  void setGrey(bool grey) override;
  void setVisible(bool visible) override { QComboBox::setVisible(visible); }
  /// Replaces the list's items and keeps the edit text.
  void setItems(const std::vector<Text>& items);
  void showPopup() override;
  std::function<void()> aboutToPopUp;

 private:
  bool grey_ = false;
};

class FormMain;

/// The routing model with the window's fields.
class WindowRouteTool : public RouteTool {
 public:
  explicit WindowRouteTool(FormMain& form) : form_(form) {}
  void ToolDefine(toolcommon::editor::Editor& editor) override;
  void ToolShowObject() override;
  bool ToolReadForm(int row) override;

 private:
  FormMain& form_;
};

/// "Open computer": walks the folders, lists the computers of a project's "Computrs.Dir" and
/// opens a computer folder's routing file.
class FormOpen : public QDialog {
 public:
  explicit FormOpen(FormMain& main);
  /// Makes a folder current; 0, or the number of the error after its message.
  int SetCurrentDirectory(const Text& folder);
  void UpdateComputerList();
  /// The dialog's start from the current computer (run when it is shown).
  void Activate();
  /// The OK button.
  void Ok();
  void Network();
  const Text& currentFolder() const { return current_; }

  QLineEdit* folderText = nullptr;
  QListWidget* folders = nullptr;
  QComboBox* drives = nullptr;
  QListWidget* computers = nullptr;
  QPushButton* ok = nullptr;
  QPushButton* cancel = nullptr;
  QPushButton* network = nullptr;
  QCheckBox* readOnly = nullptr;
  /// Replaces the folder picker of "&Network..." (tests).
  std::function<Text()> browse;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void fillFolders();
  void fillDrives();
  FormMain& main_;
  Text current_;
  bool busy_ = false;
};

class FormMain : public QMainWindow {
 public:
  FormMain();
  ~FormMain() override;

  void start();

  void ShowRoutingEntry();
  bool ReadRoutingForm(int row);
  void UpdateAddressField();
  void EnterRoutingEntry();
  void ConnectRoutingEntry();
  void StartChannelTool();
  /// Shows "Open computer" modal below the window; `runDialog` replaces its exec (tests).
  void ShowOpenForm();
  std::function<int(QDialog&)> runDialog;

  std::unique_ptr<WindowRouteTool> tool;
  std::unique_ptr<channeltool::ToolView> view;
  std::unique_ptr<toolcommon::editor::Editor> editor;
  std::unique_ptr<FormOpen> openForm;

  QListWidget* list = nullptr;
  QPushButton* enter = nullptr;
  QPushButton* undo = nullptr;
  QPushButton* channelsButton = nullptr;
  QPushButton* connectButton = nullptr;
  QLineEdit* minPla = nullptr;
  QLineEdit* maxPla = nullptr;
  QLineEdit* minEla = nullptr;
  QLineEdit* maxEla = nullptr;
  ComboBoxField* channel = nullptr;
  ComboBoxField* address = nullptr;
  QLabel* addressLabel = nullptr;
  QPlainTextEdit* description = nullptr;
  QMenu* editMenu = nullptr;
  QMenu* toolsMenu = nullptr;
  QAction* action(const char* objectName) const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class WindowRouteTool;
  toolcommon::editor::FieldControl* field(int f) const;
  void focusField(RouteFocus focus);
  std::array<std::unique_ptr<toolcommon::editor::LineEditField>, 4> lineFields_;
  std::unique_ptr<channeltool::PlainTextField> descriptionField_;
};

}  // namespace vek::routetool
