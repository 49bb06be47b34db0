// ChannelTool's windows: the main window "Communication Channels" on the object editor and the
// dialog "Communication Server Settings". The rules they follow are in channeltool/channel_tool.h.
#pragma once

#include <memory>

#include <QDialog>
#include <QMainWindow>

#include "channeltool/channel_tool.h"
#include "toolcommon/editor_qt.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QStyledItemDelegate;

namespace vek::channeltool {

/// The editor's bound controls of a tool program: the main window's handle in the machine's
/// window directory (the `W` of the tools it starts) and the tool's own open form.
class ToolView : public toolcommon::editor::QtEditorView {
 public:
  using QtEditorView::QtEditorView;
  uint32_t windowHandle() const override { return handle; }
  /// The calling tool's window (its `W`) is shown normal and brought forward; the text of `RO`
  /// is not typed into it.
  bool returnToCaller(uint32_t caller, const Text& returnText) override;
  void showOpenForm() override {
    if (openForm) openForm();
  }
  uint32_t handle = 0;
  std::function<void()> openForm;
};

/// A multi-line text box as a field of the attribute pane.
class PlainTextField : public toolcommon::editor::FieldControl {
 public:
  explicit PlainTextField(QPlainTextEdit* edit) : edit_(edit) {}
  toolcommon::editor::Text text() const override;
  void setText(const toolcommon::editor::Text& text) override;
  bool grey() const override { return grey_; }
  void setGrey(bool grey) override;
  void setVisible(bool visible) override;

 private:
  QPlainTextEdit* edit_;
  bool grey_ = false;
};

/// Shows a grid cell's password as bullets; while the cell is edited its text shows.
QStyledItemDelegate* newPasswordDelegate(QObject* parent);

class FormMain;

/// The channel model with the window's pane: show and read go through its controls.
class WindowChannelTool : public ChannelTool {
 public:
  explicit WindowChannelTool(FormMain& form) : form_(form) {}
  void ToolShowObject() override;
  bool ToolReadForm(int row) override;
  bool ToolOpen(const Text& path, bool readOnly) override;
  int16_t ToolNotify(int16_t code, Text& text) override;

 private:
  FormMain& form_;
};

/// "Communication Server Settings": `RequirePassword` and `Password` of the server's section.
class FormServerSettings : public QDialog {
 public:
  explicit FormServerSettings(FormMain& main);
  /// Fills the controls from the settings and enables them by the read-only state.
  void load();
  void accept() override;
  QCheckBox* require = nullptr;
  QLineEdit* password = nullptr;
  QPushButton* ok = nullptr;
  QPushButton* cancel = nullptr;

 private:
  FormMain& main_;
};

class FormMain : public QMainWindow {
 public:
  FormMain();
  ~FormMain() override;

  /// The editor's form load and start-up: the definition, then the channel file.
  void start();

  // ---- the window's commands
  void EnterChannel();
  void ShowChannel();
  bool ReadChannelForm(int row);
  void ChannelTypeChosen(int index);
  void CutChannels();
  void DeleteChannels();
  void StartRouteTool();
  void OpenDialUpConnection();
  void ActAsServerClicked();
  /// Shows the dialog modal near the window; `run` replaces its exec (tests).
  void ShowServerSettings();
  std::function<int(QDialog&)> runDialog;

  std::unique_ptr<WindowChannelTool> tool;
  std::unique_ptr<ToolView> view;
  std::unique_ptr<toolcommon::editor::Editor> editor;
  std::unique_ptr<toolcommon::editor::VEKcuiSpread> spread;
  std::unique_ptr<FormServerSettings> settings;

  QListWidget* list = nullptr;
  QPushButton* enter = nullptr;
  QPushButton* undo = nullptr;
  QPushButton* setDefault = nullptr;
  QPushButton* routings = nullptr;
  QPushButton* connectButton = nullptr;
  QCheckBox* actAsServer = nullptr;
  QPushButton* serverSettings = nullptr;
  QLineEdit* name = nullptr;
  QLineEdit* title = nullptr;
  QComboBox* types = nullptr;
  QPlainTextEdit* description = nullptr;
  QTableWidget* grid = nullptr;
  QMenu* projectMenu = nullptr;
  QMenu* editMenu = nullptr;
  QMenu* toolsMenu = nullptr;
  QMenu* helpMenu = nullptr;
  QAction* statusLine = nullptr;
  /// The menu items by their captions' object names ("MenuSave", "MenuDelete", ...).
  QAction* action(const char* objectName) const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class WindowChannelTool;
  void showServerBox();
  void applyPasswordMasks(int type);
  std::unique_ptr<toolcommon::editor::LineEditField> titleField_;
  std::unique_ptr<PlainTextField> descriptionField_;
  QStyledItemDelegate* mask_ = nullptr;
};

}  // namespace vek::channeltool
