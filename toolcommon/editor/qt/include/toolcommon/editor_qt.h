// The object editor's Qt part: the bound controls over Qt Widgets, the Windows key codes of Qt's
// keys, and the attribute grid VEKcuiSpread on a QTableWidget.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include <QDialog>
#include <QObject>
#include <QPoint>

#include "toolcommon/editor.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;
class QWidget;
class QKeyEvent;

namespace vek::toolcommon::editor {

/// The Windows virtual-key code of a Qt key (0 for one the editor does not know) and the shift
/// bits (1 Shift, 2 Ctrl, 4 Alt) of Qt's modifiers.
int windowsKey(int qtKey);
int shiftBits(Qt::KeyboardModifiers modifiers);

/// A text box, or a grid cell, as a field of the attribute pane. The grey-text colour is the
/// palette's disabled text colour.
class LineEditField : public FieldControl {
 public:
  explicit LineEditField(QLineEdit* edit) : edit_(edit) {}
  Text text() const override;
  void setText(const Text& text) override;
  bool grey() const override { return grey_; }
  void setGrey(bool grey) override;
  void setVisible(bool visible) override;
  QLineEdit* edit() const { return edit_; }

 private:
  QLineEdit* edit_;
  bool grey_ = false;
};

/// The controls the tool binds. The main form's `ButtonUndo`, `MenuUndo` and `CtrlAttrPane`
/// are found by their object names; a form without them is fine.
struct BoundControls {
  QWidget* mainForm = nullptr;
  QListWidget* objectList = nullptr;
  QPushButton* enterButton = nullptr;
  QAction* statusLine = nullptr;
  QLineEdit* nameBox = nullptr;
  QAction* deleteMenu = nullptr;
  QMenu* editMenu = nullptr;
  /// Widgets, actions or menus that need a document (the channel tool: the Edit and Tools menus).
  std::vector<QObject*> documentControls;
  QAction* readOnlyMenu = nullptr;
  QAction* printMenu = nullptr;
  /// Enabled exactly when the document is writable.
  std::vector<QObject*> readOnlyControls;
  /// The tool's open form for documents other than files; without one the view shows its own
  /// "Open project" form.
  QWidget* openForm = nullptr;
};

/// The bound controls over Qt Widgets. It also feeds the list's keys and mouse and the window's
/// key preview to the editor, once `attach` gave it the editor.
class QtEditorView : public QObject, public EditorView {
 public:
  explicit QtEditorView(const BoundControls& controls);
  ~QtEditorView() override;
  void attach(Editor* editor);

  void listClear() override;
  void listInsert(int index, const Text& text) override;
  void listRemove(int index) override;
  void listSetText(int index, const Text& text) override;
  Text listText(int index) const override;
  bool listMarked(int index) const override;
  void listSetMarked(int index, bool marked) override;
  int listMarkedCount() const override;
  int listCurrent() const override;
  void listSetCurrent(int index) override;
  void listSetRedraw(bool on) override;
  void focusList() override;
  void setBusy(bool busy) override;
  bool busy() const override { return busy_; }
  Focus focus() const override;
  Text focusCaption() const override;
  FormRect mainWindowRect() const override;
  void processEvents() override;
  void beep() override;
  Text enterCaption() const override;
  void setEnterCaption(const Text& caption) override;
  void setEnterTip(const Text& tip) override;
  void setEnterEnabled(bool enabled) override;
  bool enterEnabled() const override;
  void setUndoEnabled(bool enabled) override;
  void setStatusText(const Text& text) override;
  void setStatusVisible(bool visible) override;
  FieldControl* nameBox() override { return controls_.nameBox ? &name_ : nullptr; }
  void focusName() override;
  bool hasDeleteMenu() const override { return controls_.deleteMenu != nullptr; }
  void setDeleteMenuEnabled(bool enabled) override;
  bool editMenuAvailable() const override;
  void popupEditMenu(int down) override;
  bool deleteSelectedText() override;
  void sendDeleteKey() override;
  Text inputBox(const Text& prompt, const Text& title, const Text& value, int x, int y) override;
  void setCaption(const Text& caption) override;
  void setDocumentControlsEnabled(bool enabled) override;
  void setReadOnlyMenu(bool enabled, bool checked) override;
  void setPrintMenuEnabled(bool enabled) override;
  void setReadOnlyControlsEnabled(bool enabled) override;
  /// Qt's own file dialogs (not the desktop's), so that the open dialog offers a read-only box.
  FileDialogAnswer fileDialog(const FileDialogRequest& request) override;
  FormRect windowRect() const override { return mainWindowRect(); }
  void setWindowSize(int32_t width, int32_t height) override;
  void minimize() override;
  bool minimizedOrFullScreen() const override;
  FormRect screenRect() const override;
  void setWindowPosition(int32_t left, int32_t top) override;
  void showMainWindow() override;
  void showOptions() override;
  void showOpenForm() override;
  /// The form `showOpenForm` showed last (null before).
  QWidget* openForm() const;
  /// Enters the main window in the machine's window directory under `className`; its entry is
  /// the handle that started tools get.
  void enterInWindowDirectory(const char* className);
  uint32_t windowHandle() const override { return handle_; }
  /// Brings the caller's window forward and posts the text to it, which types it into its own
  /// focused control.
  bool returnToCaller(uint32_t handle, const Text& returnText) override;
  void aboutBox(const Text& title, const Text& text, uint32_t flags, bool noIcon) override;
  bool clipboardClear() override;
  bool clipboardSetText(const Text& text) override;
  bool clipboardText(Text& text, Text& error) override;
  bool focusIsFixedList() const override;
  Text focusText() const override;
  Text focusSelectedText() const override;
  void focusReplaceSelection(const Text& text) override;
  /// The pane's fields by their text boxes, for the field change of a paste into one.
  std::vector<LineEditField*> fields;
  FieldControl* focusField() override;

  /// How the file dialogs are answered (tests): the request in, the answer out.
  std::function<FileDialogAnswer(const FileDialogRequest& request)> fileDialogProvider;
  /// How input boxes are answered (tests): the dialog's values in, the answer out.
  std::function<Text(const Text& prompt, const Text& title, const Text& value, int x, int y)> inputProvider;
  /// Where the Edit menu popped up last, in the list's coordinates.
  QPoint lastPopup;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void compactMarks();
  void flushMarks() const;

  BoundControls controls_;
  LineEditField name_;
  Editor* editor_ = nullptr;
  uint32_t handle_ = 0;
  QWidget* ownOpenForm_ = nullptr;
  bool busy_ = false;
  bool inMouseUp_ = false;
  int redrawDepth_ = 0;
  /// Marks set while the list does not draw: -1 unchanged, 0 off, 1 on.
  mutable std::vector<signed char> pending_;
};

/// "Tool Options": the editor's six option flags as check boxes ("ChkOption1" to "ChkOption6");
/// OK stores them, Cancel leaves flags and settings as they were.
class FormOptions : public QDialog {
 public:
  FormOptions(Editor& editor, QWidget* owner);
  QCheckBox* box(int n) const { return boxes_[size_t(n - 1)]; }
  void accept() override;

 private:
  Editor& editor_;
  std::array<QCheckBox*, 6> boxes_{};
};

/// "Open project": the folder text box ("TextFolder"), the folder list ("ListFolders", the
/// folders above the current one and those in it, each entry's data its full path), the drive
/// list ("ComboDrives": mount points and the drive map's letters), "OK", "Cancel", "&Network..."
/// and "&Read Only" ("ChkReadOnly"). OK on the current folder opens it as the editor's project.
class FormOpen : public QDialog {
 public:
  FormOpen(Editor& editor, QWidget* owner);
  /// Goes to `path`: 0 when it worked, else the error's number after the message "Can not access
  /// '<path>': <error>", the lists back on the current folder.
  int SetFolder(const QString& path);
  /// The OK button's step: into the selected folder or drive, to the typed folder, or the
  /// current folder opened.
  void Ok();
  const QString& currentFolder() const { return current_; }
  QLineEdit* folderBox() const { return folderBox_; }
  QListWidget* folderList() const { return folders_; }
  QComboBox* driveList() const { return drives_; }
  QCheckBox* readOnlyBox() const { return readOnly_; }
  /// How "&Network..." picks a folder (tests): the chosen folder, empty when cancelled.
  std::function<QString()> browseProvider;

 protected:
  void showEvent(QShowEvent* event) override;
  /// Another window of the program taking over hides the form (its own message boxes do not).
  bool event(QEvent* event) override;

 private:
  void fillFolders();
  void fillDrives();
  QString driveOf(const QString& folder) const;

  Editor& editor_;
  QString current_;
  bool settingFolder_ = false;
  QLineEdit* folderBox_ = nullptr;
  QListWidget* folders_ = nullptr;
  QComboBox* drives_ = nullptr;
  QCheckBox* readOnly_ = nullptr;
};

/// The attribute grid: one row per attribute of the shown type, a title and a value column (and
/// an optional button column), the "More >>" row under them.
class VEKcuiSpread : public QObject {
 public:
  explicit VEKcuiSpread(Editor& editor);

  /// Grid settings of the tool: title and value columns (1 and 2 when 0), button column (0
  /// none) and its caption.
  int titleColumn = 0;
  int valueColumn = 0;
  int buttonColumn = 0;
  Text buttonCaption;
  /// The tool's Description field, where Shift+TAB before the first row goes.
  QLineEdit* description = nullptr;
  /// The object list, where TAB past the last row goes.
  QWidget* objectList = nullptr;
  /// Prints one attribute line of an object (the editor's printing binds it): label, value.
  std::function<void(const Text& label, const Text& value)> printAttributeLine;

  void InitGrid(QTableWidget* grid);
  void BuildTypeRows(int type);
  void FillGrid();
  void ReadGrid();
  void ChangeObjectType(int type);
  int FindObjectType(const Text& key) const { return editor_.FindObjectType(key); }
  void FocusCell(int row);
  void PrintTypeAttributes(int object, int type);

  // ---- events
  void GridGotFocus();
  void GridKeyDown(int& key, int shift);
  void GridKeyPress(int& key);
  void GridEditMode(int col, int row, int mode, bool changed);
  void GridValueChanged(int col, int row);
  /// The tip of a cell: empty for none.
  Text GridTextTip(int col, int row) const;
  void GridLeave(bool forward);

  int currentType() const { return type_; }
  QTableWidget* grid() const { return grid_; }
  /// The value cell's text as the editor reads it (a drop-down's current text).
  Text cellText(int row) const;
  /// Rows 1 to attribute count; the "More >>" row is count + 1 (1-based, as the grid counts).
  bool rowHidden(int row) const;
  QComboBox* dropDown(int row) const;
  static constexpr int kTipDelayMs = 200;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class CellField;
  const ObjectTypeRecord* typeRecord() const;
  int col(int oneBased) const { return oneBased - 1; }
  void setCellText(int row, const Text& text, bool grey);
  bool emptyChoice(int attribute) const;
  int lastVisibleRow() const;
  int firstVisibleRow() const;

  Editor& editor_;
  QTableWidget* grid_ = nullptr;
  int type_ = 0;
  const ObjectTypeRecord* currentRecord_ = nullptr;  ///< the editors' view of the current type
  Text editStartText_;
  bool filling_ = false;
};

}  // namespace vek::toolcommon::editor
