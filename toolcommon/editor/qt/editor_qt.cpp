// The object editor's bound controls over Qt Widgets and the Windows key codes of Qt's keys.
#include "toolcommon/editor_qt.h"

#include <algorithm>
#include <vector>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "toolcommon/gensub1.h"
#include "toolcommon/qt_general.h"
#include "vekglib/loops.h"
#include "vekglib/qt/qt_windows.h"
#include "vekglib/sysinfo.h"

namespace vek::toolcommon::editor {

// Three steps are tried in order. Qt numbers its function keys without gaps, so the distance from
// F1 carries over: F5 gives kKeyF1 + 4. Digits and letters have the same code in Qt and in
// Windows, so they pass unchanged. The remaining keys need the table.
int windowsKey(int qtKey) {
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return kKeyF1 + (qtKey - Qt::Key_F1);
  if ((qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) || (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)) return qtKey;
  switch (qtKey) {
    case Qt::Key_Backspace: return kKeyBack;
    // Qt reports Shift+Tab as a key of its own, Key_Backtab. Both map to the Tab code, and the
    // direction is told apart only by the Shift bit from shiftBits.
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return kKeyTab;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return kKeySpace;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return kKeyEnd;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return kKeyDown;
    case Qt::Key_Insert: return kKeyInsert;
    case Qt::Key_Delete: return kKeyDelete;
    case Qt::Key_Menu: return kKeyApps;
    // eventFilter relies on 0 here: a key press with this code is never offered to the editor's
    // FormKeyDown.
    default: return 0;
  }
}

// Each modifier sets its own bit, so held keys combine: Shift with Ctrl gives 1 | 2 = 3. Other
// modifiers, such as Qt's keypad flag, leave the result unchanged.
int shiftBits(Qt::KeyboardModifiers modifiers) {
  int bits = 0;
  if (modifiers & Qt::ShiftModifier) bits |= kShiftKey;
  if (modifiers & Qt::ControlModifier) bits |= kCtrlKey;
  if (modifiers & Qt::AltModifier) bits |= kAltKey;
  return bits;
}

// ---- a text box as a field

Text LineEditField::text() const { return edit_ ? toolText(edit_->text()) : Text(); }

void LineEditField::setText(const Text& text) {
  if (edit_) edit_->setText(qtText(text));
}

// Only the text role of the box's palette changes. The flag is stored even when there is no text
// box, so grey() still answers what was last set.
void LineEditField::setGrey(bool grey) {
  grey_ = grey;
  if (!edit_) return;
  QPalette palette = edit_->palette();
  // The colours come from the application's palette, not from the box's own, because an earlier
  // call may have greyed that one. Reading the normal colour from the box itself would then return
  // grey again.
  const QPalette base = QApplication::palette(edit_);
  palette.setColor(QPalette::Text, grey ? base.color(QPalette::Disabled, QPalette::Text) : base.color(QPalette::Text));
  edit_->setPalette(palette);
}

void LineEditField::setVisible(bool visible) {
  if (edit_) edit_->setVisible(visible);
}

// ---- the bound controls

QtEditorView::QtEditorView(const BoundControls& controls) : controls_(controls), name_(controls.nameBox) {
  // Both objects need the filter: Qt delivers key events to the list itself, but mouse events to
  // its viewport.
  if (controls_.objectList) {
    controls_.objectList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    controls_.objectList->installEventFilter(this);
    controls_.objectList->viewport()->installEventFilter(this);
  }
  if (controls_.statusLine) {
    // The status line is an action used to show text, so it is disabled to keep it from being
    // chosen. It stays hidden until setStatusVisible shows it.
    controls_.statusLine->setEnabled(false);
    controls_.statusLine->setText(QString());
    controls_.statusLine->setVisible(false);
  }
  // On the application object the filter sees key presses on their way to whichever widget has the
  // focus. The form-wide key preview in eventFilter depends on this.
  qApp->installEventFilter(this);
}

// Removed while the members still exist, so that nothing coming through the application's filter
// reaches a half-destroyed view.
QtEditorView::~QtEditorView() { qApp->removeEventFilter(this); }

// The view keeps the bare pointer and does not delete it. While it is null, eventFilter lets
// everything pass and showOptions does nothing.
void QtEditorView::attach(Editor* editor) { editor_ = editor; }

void QtEditorView::listClear() {
  // The gathered marks belong to rows that are about to vanish, so they are dropped rather than
  // flushed.
  pending_.clear();
  if (controls_.objectList) controls_.objectList->clear();
}

void QtEditorView::listInsert(int index, const Text& text) {
  // Gathered marks are stored by row number, so they must reach the list before rows shift. A mark
  // waiting for row 3 would otherwise land on the wrong entry after an insert at row 1.
  flushMarks();
  if (controls_.objectList) controls_.objectList->insertItem(index, qtText(text));
}

void QtEditorView::listRemove(int index) {
  flushMarks();
  // takeItem hands the item over to the caller, so it has to be deleted here. For a row that does
  // not exist it returns null, and the delete does nothing.
  if (controls_.objectList) delete controls_.objectList->takeItem(index);
}

void QtEditorView::listSetText(int index, const Text& text) {
  if (QListWidgetItem* item = controls_.objectList ? controls_.objectList->item(index) : nullptr)
    item->setText(qtText(text));
}

Text QtEditorView::listText(int index) const {
  QListWidgetItem* item = controls_.objectList ? controls_.objectList->item(index) : nullptr;
  return item ? toolText(item->text()) : Text();
}

bool QtEditorView::listMarked(int index) const {
  // A gathered mark is newer than the list's own selection and wins. An entry of -1, or a row
  // beyond the gathered ones, falls through to the selection.
  if (index >= 0 && size_t(index) < pending_.size() && pending_[size_t(index)] >= 0)
    return pending_[size_t(index)] != 0;
  QListWidgetItem* item = controls_.objectList ? controls_.objectList->item(index) : nullptr;
  return item && item->isSelected();
}

void QtEditorView::listSetMarked(int index, bool marked) {
  // The lookup doubles as the range check: past the null test the index names an existing row,
  // which the access to pending_ below relies on.
  QListWidgetItem* item = controls_.objectList ? controls_.objectList->item(index) : nullptr;
  if (!item) return;
  if (redrawDepth_ == 0) {
    item->setSelected(marked);
    return;
  }
  // While the list does not draw, marks are gathered and given to it as runs at once.
  if (pending_.size() != size_t(controls_.objectList->count()))
    pending_.assign(size_t(controls_.objectList->count()), -1);
  // The vector has just been matched to the row count, with -1 for rows not touched, so the index
  // fits. A later call for the same row simply overwrites the earlier mark.
  pending_[size_t(index)] = marked ? 1 : 0;
}

// The count comes from the selection model, which knows nothing of gathered marks until they are
// flushed. A call between listSetRedraw(false) and listSetRedraw(true) therefore writes them out
// early.
int QtEditorView::listMarkedCount() const {
  flushMarks();
  return controls_.objectList ? int(controls_.objectList->selectionModel()->selectedIndexes().size()) : 0;
}

// Turns the gathered marks into two selections, one to take away and one to add, each made of runs
// of neighbouring rows. For 1, 1, -1, 0, 1 that is row 3 off, and rows 0 to 1 and row 4 on. Rows
// holding -1 are in neither and keep their state. It can be const because pending_ is mutable.
void QtEditorView::flushMarks() const {
  if (pending_.empty() || !controls_.objectList) return;
  QListWidget* list = controls_.objectList;
  QAbstractItemModel* model = list->model();
  QItemSelection on, off;
  const auto runs = [&](signed char wanted, QItemSelection& into) {
    for (size_t i = 0; i < pending_.size();) {
      if (pending_[i] != wanted) {
        ++i;
        continue;
      }
      // j moves to the last row of the run, so one range covers rows i to j. The scan then resumes
      // behind it.
      size_t j = i;
      while (j + 1 < pending_.size() && pending_[j + 1] == wanted) ++j;
      into.select(model->index(int(i), 0), model->index(int(j), 0));
      i = j + 1;
    }
  };
  runs(0, off);
  runs(1, on);
  // Emptied before the selection model is touched. Its change signals may lead back into this
  // class, and a nested call then finds nothing left to flush.
  pending_.clear();
  if (!off.isEmpty()) list->selectionModel()->select(off, QItemSelectionModel::Deselect);
  if (!on.isEmpty()) list->selectionModel()->select(on, QItemSelectionModel::Select);
}

int QtEditorView::listCurrent() const { return controls_.objectList ? controls_.objectList->currentRow() : -1; }

void QtEditorView::listSetCurrent(int index) {
  // NoUpdate moves the current row without changing which entries are marked. Setting the row
  // alone would also alter the selection.
  if (controls_.objectList) controls_.objectList->setCurrentRow(index, QItemSelectionModel::NoUpdate);
}

// Calls nest: each "off" raises the depth and each "on" lowers it. After off, off, on the depth is
// 1 and the list is still silent; the next "on" brings it to 0 and drawing resumes. Surplus "on"
// calls stop at 0, so they cannot cancel a later "off".
void QtEditorView::listSetRedraw(bool on) {
  if (!controls_.objectList) return;
  redrawDepth_ += on ? -1 : 1;
  if (redrawDepth_ < 0) redrawDepth_ = 0;
  const bool drawing = redrawDepth_ == 0;
  // Only the "on" that reaches depth 0 writes the marks out, and it does so before updates and the
  // list's signals come back. The flush goes first because compactMarks reads the finished
  // selection.
  if (on && drawing) {
    flushMarks();
    compactMarks();
  }
  controls_.objectList->setUpdatesEnabled(drawing);
  // The list's own signals are held back for as long as it does not draw, so slots connected to
  // them do not run for intermediate states.
  controls_.objectList->blockSignals(!drawing);
}

void QtEditorView::compactMarks() {
  // Entries marked one by one leave one selection range each, which makes every later removal
  // of a row walk them all; runs of marked entries become one range each.
  QListWidget* list = controls_.objectList;
  // The list is used without a null check; listSetRedraw, which calls this, has already made it.
  QItemSelectionModel* model = list->selectionModel();
  const QModelIndexList marked = model->selectedIndexes();
  if (marked.size() < 2) return;
  std::vector<int> rows;
  rows.reserve(size_t(marked.size()));
  for (const QModelIndex& index : marked) rows.push_back(index.row());
  // selectedIndexes promises no row order, and the search for runs below only works on ascending
  // rows.
  std::sort(rows.begin(), rows.end());
  QItemSelection runs;
  for (size_t i = 0; i < rows.size();) {
    // A run grows while the next row follows directly: rows 2, 3, 4, 7 become the ranges 2 to 4
    // and 7 to 7.
    size_t j = i;
    while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) ++j;
    runs.select(list->model()->index(rows[i], 0), list->model()->index(rows[j], 0));
    i = j + 1;
  }
  // The same rows stay marked; only the ranges that describe them are exchanged, in a single step.
  model->select(runs, QItemSelectionModel::ClearAndSelect);
}

void QtEditorView::focusList() {
  if (controls_.objectList) controls_.objectList->setFocus();
}

void QtEditorView::setBusy(bool busy) {
  // Qt stacks override cursors, so each one set needs exactly one restore. Ignoring a repeated
  // state keeps the pair balanced: two calls with true followed by one with false end on the
  // normal cursor.
  if (busy == busy_) return;
  busy_ = busy;
  if (busy)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
}

Focus QtEditorView::focus() const {
  // Applies only when another window of this program is active. If no window of it is active, the
  // test is passed over and the answer comes from the focus widget.
  if (controls_.mainForm && QApplication::activeWindow() &&
      QApplication::activeWindow() != controls_.mainForm->window())
    return Focus::OtherWindow;
  QWidget* widget = QApplication::focusWidget();
  if (!widget) return Focus::OtherControl;
  if (widget == controls_.objectList) return Focus::ObjectList;
  // Check boxes and radio buttons are abstract buttons too, so they count as Button here.
  if (qobject_cast<QAbstractButton*>(widget)) return Focus::Button;
  if (qobject_cast<QLineEdit*>(widget) || qobject_cast<QTextEdit*>(widget) || qobject_cast<QPlainTextEdit*>(widget))
    return Focus::TextControl;
  return Focus::OtherControl;
}

Text QtEditorView::focusCaption() const {
  auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
  // The ampersand marks the shortcut letter and is not part of the visible caption: "&Change"
  // becomes "Change".
  return button ? toolText(button->text().remove(QLatin1Char('&'))) : Text();
}

FormRect QtEditorView::mainWindowRect() const {
  return controls_.mainForm ? VEKlibDLL::formRect(controls_.mainForm) : FormRect{};
}

void QtEditorView::processEvents() { QCoreApplication::processEvents(); }

void QtEditorView::beep() { QApplication::beep(); }

Text QtEditorView::enterCaption() const {
  return controls_.enterButton ? toolText(controls_.enterButton->text()) : Text();
}

void QtEditorView::setEnterCaption(const Text& caption) {
  if (controls_.enterButton) controls_.enterButton->setText(qtText(caption));
}

void QtEditorView::setEnterTip(const Text& tip) {
  if (controls_.enterButton) controls_.enterButton->setToolTip(qtText(tip));
}

void QtEditorView::setEnterEnabled(bool enabled) {
  if (controls_.enterButton) controls_.enterButton->setEnabled(enabled);
}

bool QtEditorView::enterEnabled() const { return controls_.enterButton && controls_.enterButton->isEnabled(); }

void QtEditorView::setUndoEnabled(bool enabled) {
  if (!controls_.mainForm) return;
  // Both are looked up by name on each call, so either may be absent or be created later. Renaming
  // them in the form silently ends the link.
  if (auto* button = controls_.mainForm->findChild<QWidget*>(QStringLiteral("ButtonUndo"))) button->setEnabled(enabled);
  if (auto* menu = controls_.mainForm->findChild<QAction*>(QStringLiteral("MenuUndo"))) menu->setEnabled(enabled);
}

void QtEditorView::setStatusText(const Text& text) {
  if (controls_.statusLine) controls_.statusLine->setText(qtText(text));
}

void QtEditorView::setStatusVisible(bool visible) {
  if (controls_.statusLine) controls_.statusLine->setVisible(visible);
}

void QtEditorView::focusName() {
  if (controls_.nameBox) GenSub1::SelectAllText(controls_.nameBox);
}

void QtEditorView::setDeleteMenuEnabled(bool enabled) {
  if (controls_.deleteMenu) controls_.deleteMenu->setEnabled(enabled);
}

bool QtEditorView::editMenuAvailable() const {
  // A menu's enabled state is read from its menu action, the same place where enable() sets it.
  return controls_.editMenu && controls_.editMenu->menuAction()->isEnabled();
}

void QtEditorView::popupEditMenu(int down) {
  if (!controls_.editMenu || !controls_.objectList) return;
  // The menu opens halfway across the list, so a list 200 pixels wide gives x = 100. The height
  // arrives in twips and is converted to pixels. The point is kept in list coordinates and mapped
  // to the screen only for the popup.
  lastPopup = QPoint(controls_.objectList->width() / 2, down / kTwipsPerPixel);
  controls_.editMenu->popup(controls_.objectList->mapToGlobal(lastPopup));
}

bool QtEditorView::deleteSelectedText() {
  auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  // The check for a selection is needed because del() without one would remove the character to
  // the right of the cursor. False tells the caller that nothing was deleted.
  if (!edit || !edit->hasSelectedText()) return false;
  edit->del();
  return true;
}

void QtEditorView::sendDeleteKey() {
  QWidget* widget = QApplication::focusWidget();
  if (!widget) return;
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
  // sendEvent delivers at once and does not take ownership, so an event on the stack is enough.
  // The press passes through the event filters like a typed one; no key release follows it.
  QCoreApplication::sendEvent(widget, &press);
}

Text QtEditorView::inputBox(const Text& prompt, const Text& title, const Text& value, int x, int y) {
  if (inputProvider) return inputProvider(prompt, title, value, x, y);
  QInputDialog dialog(controls_.mainForm);
  dialog.setWindowTitle(qtText(title));
  // The label breaks lines at a plain line feed, so the carriage returns of Windows line ends are
  // removed.
  dialog.setLabelText(qtText(prompt).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  dialog.setTextValue(qtText(value));
  dialog.move(x / kTwipsPerPixel, y / kTwipsPerPixel);
  // Cancel is reported as an empty text, so a caller cannot tell it from an empty text confirmed
  // with OK.
  return dialog.exec() == QDialog::Accepted ? toolText(dialog.textValue()) : Text();
}

bool QtEditorView::eventFilter(QObject* watched, QEvent* event) {
  // Returning false lets an event go on to its receiver, and returning true stops it here.
  if (!editor_) return false;
  QListWidget* list = controls_.objectList;
  if (list && (watched == list || watched == list->viewport())) {
    if (event->type() == QEvent::KeyRelease) {
      auto* key = static_cast<QKeyEvent*>(event);
      // While a key is held down Qt sends repeated releases marked as auto-repeat. Only the final,
      // real release counts as the key going up.
      if (key->isAutoRepeat()) return false;
      int code = windowsKey(key->key());
      editor_->ListKeyUp(code, shiftBits(key->modifiers()));
      return code == 0;
    }
    if (event->type() == QEvent::MouseButtonPress) {
      editor_->ListMouseDown();
    } else if (event->type() == QEvent::MouseButtonRelease) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // The editor gets button numbers 1 for left, 2 for right and 4 for middle; any further
      // button is passed as 1.
      const int button = mouse->button() == Qt::RightButton ? 2 : mouse->button() == Qt::MiddleButton ? 4 : 1;
      // The event sent again below comes back through this filter. The flag lets that second pass
      // through to the list, where it would otherwise be sent again without end.
      if (inMouseUp_) return false;
      // The list takes the click first, then the editor reads its marks.
      inMouseUp_ = true;
      QCoreApplication::sendEvent(list->viewport(), event);
      inMouseUp_ = false;
      editor_->ListMouseUp(button, shiftBits(mouse->modifiers()));
      // The list has already handled this release through the nested call, so the original must
      // not reach it a second time.
      return true;
    }
    // Key presses delivered to the list itself stay out of the form's key preview below.
    if (watched == list && event->type() == QEvent::KeyPress) return false;
  }
  if (event->type() == QEvent::KeyPress && controls_.mainForm) {
    auto* widget = qobject_cast<QWidget*>(watched);
    // Keys in dialogs and other windows are left alone. The application filter also sees objects
    // that are not widgets, such as the native window object a press passes through first; the
    // cast gives null for those.
    if (!widget || !widget->isWidgetType() || widget->window() != controls_.mainForm->window()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    int code = windowsKey(key->key());
    if (code == 0) return false;
    editor_->FormKeyDown(code, shiftBits(key->modifiers()));
    // The code was not 0 before the call, so a 0 now means the editor has used up the key, and the
    // focused widget does not get it.
    return code == 0;
  }
  return false;
}

// ---- the document

namespace {

// A QMenu is also a QWidget, so it has to be tested first for its menu action to be used. A null
// entry fails all three casts and is skipped.
void enable(QObject* control, bool enabled) {
  if (auto* menu = qobject_cast<QMenu*>(control))
    menu->menuAction()->setEnabled(enabled);
  else if (auto* widget = qobject_cast<QWidget*>(control))
    widget->setEnabled(enabled);
  else if (auto* action = qobject_cast<QAction*>(control))
    action->setEnabled(enabled);
}

}  // namespace

void QtEditorView::setCaption(const Text& caption) {
  if (controls_.mainForm) controls_.mainForm->setWindowTitle(qtText(caption));
}

void QtEditorView::setDocumentControlsEnabled(bool enabled) {
  for (QObject* control : controls_.documentControls) enable(control, enabled);
}

void QtEditorView::setReadOnlyMenu(bool enabled, bool checked) {
  if (!controls_.readOnlyMenu) return;
  controls_.readOnlyMenu->setEnabled(enabled);
  // An action ignores setChecked while it is not checkable, so this has to come first.
  controls_.readOnlyMenu->setCheckable(true);
  controls_.readOnlyMenu->setChecked(checked);
}

void QtEditorView::setPrintMenuEnabled(bool enabled) {
  if (controls_.printMenu) controls_.printMenu->setEnabled(enabled);
}

void QtEditorView::setReadOnlyControlsEnabled(bool enabled) {
  for (QObject* control : controls_.readOnlyControls) enable(control, enabled);
}

FileDialogAnswer QtEditorView::fileDialog(const FileDialogRequest& request) {
  if (fileDialogProvider) return fileDialogProvider(request);
  QFileDialog dialog(controls_.mainForm, qtText(request.title), qtText(request.folder));
  // The read-only box below is added to the dialog's own layout, which only Qt's dialog offers; a
  // native one has no place for it.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // Saving accepts a name that does not exist yet, while opening insists on an existing file.
  dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setNameFilters({qtText(request.filterName), qtText(request.allFilesName)});
  dialog.selectNameFilter(qtText(request.filterName));
  dialog.selectFile(qtText(request.fileName));
  QCheckBox* readOnly = nullptr;
  if (!request.save) {
    readOnly = new QCheckBox(QStringLiteral("&Read Only"), &dialog);
    readOnly->setObjectName(QStringLiteral("ReadOnlyBox"));
    // The box goes into a new row under the last one; the column span of -1 stretches it to the
    // right edge.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) grid->addWidget(readOnly, grid->rowCount(), 0, 1, -1);
  }
  FileDialogAnswer answer;
  // On cancel, or without a chosen file, the untouched default answer goes back.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return answer;
  answer.ok = true;
  answer.name = toolText(dialog.selectedFiles().front());
  // There is no box when saving, so the answer is then not read-only.
  answer.readOnly = readOnly && readOnly->isChecked();
  return answer;
}

void QtEditorView::setWindowSize(int32_t width, int32_t height) {
  // The size comes in twips, and the integer division drops any fraction of a pixel.
  if (controls_.mainForm) controls_.mainForm->resize(width / kTwipsPerPixel, height / kTwipsPerPixel);
}

void QtEditorView::minimize() {
  if (controls_.mainForm) controls_.mainForm->showMinimized();
}

bool QtEditorView::minimizedOrFullScreen() const {
  // A maximized window counts as well, along with the two states in the method's name.
  return controls_.mainForm &&
         (controls_.mainForm->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
}

FormRect QtEditorView::screenRect() const {
  const QScreen* screen = controls_.mainForm ? controls_.mainForm->screen() : nullptr;
  // Without a main form, the primary screen stands in. If there is none either, the caller gets a
  // default rectangle.
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return {};
  // The available area leaves out space reserved by the desktop, such as a task bar. It is
  // returned in twips, the unit setWindowPosition and setWindowSize take.
  const QRect area = screen->availableGeometry();
  return FormRect{area.x() * kTwipsPerPixel, area.y() * kTwipsPerPixel, area.width() * kTwipsPerPixel,
                  area.height() * kTwipsPerPixel};
}

void QtEditorView::setWindowPosition(int32_t left, int32_t top) {
  if (controls_.mainForm) controls_.mainForm->move(left / kTwipsPerPixel, top / kTwipsPerPixel);
}

void QtEditorView::showMainWindow() {
  if (controls_.mainForm) controls_.mainForm->show();
}

void QtEditorView::enterInWindowDirectory(const char* className) {
  // A handle other than 0 means the window is already entered, so a second call does nothing and
  // only one pump timer exists. After a failed entry the handle stays 0 and the call can be
  // repeated.
  if (!controls_.mainForm || handle_ != 0) return;
  handle_ = qt::enterInWindowDirectory(controls_.mainForm, className);
  if (handle_ == 0) return;
  // Requests of other programs (bring forward, a return text) reach the window through the
  // thread's help window, whose queue this pump runs.
  auto* pump = new QTimer(this);
  connect(pump, &QTimer::timeout, this, [] { VEKlibDoMsgQueue(); });
  // The queue is served every 50 milliseconds while the event loop runs, so a request can wait
  // about that long. The timer is a child of the view and ends with it.
  pump->start(50);
}

bool QtEditorView::returnToCaller(uint32_t handle, const Text& returnText) {
  // Only the system's own windows of this user's directory are reached; the text is posted to
  // the window's owner, never typed as keystrokes into whatever window is active.
  std::string title, className;
  // An unknown handle ends the call before any window is activated or any text is posted.
  if (!windows::entryTitle(handle, title, className)) return false;
  GenSub1::ActivateWindow(fromAnsi(title), fromAnsi(className));
  // Pending events, such as those from the change of window, are handled before the text is
  // posted.
  processEvents();
  // With no text to hand over, bringing the window forward is already success.
  return returnText.empty() || windows::postText(handle, returnText);
}

void QtEditorView::aboutBox(const Text& title, const Text& text, uint32_t flags, bool noIcon) {
  // The two calls take the text and the flags in opposite order.
  if (noIcon)
    GenSub1::ShowAboutBoxNoIcon(controls_.mainForm, title, flags, text);
  else
    GenSub1::ShowAboutBox(controls_.mainForm, title, text, flags);
}

void QtEditorView::showOpenForm() {
  QWidget* form = controls_.openForm;
  // A form bound by the tool takes precedence. Otherwise one FormOpen is made on first use and
  // shown again later, so its read-only tick survives. It holds a reference to the editor attached
  // at that moment; a later attach does not change it.
  if (!form && editor_) {
    if (!ownOpenForm_) ownOpenForm_ = new FormOpen(*editor_, controls_.mainForm);
    form = ownOpenForm_;
  }
  if (form) GenSub1::ShowFormBelow(controls_.mainForm, form, true);
}

QWidget* QtEditorView::openForm() const { return controls_.openForm ? controls_.openForm : ownOpenForm_; }

// ---- the clipboard

bool QtEditorView::clipboardClear() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return false;
  clipboard->clear();
  return true;
}

bool QtEditorView::clipboardSetText(const Text& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return false;
  clipboard->setText(qtText(text));
  // setText reports no failure, for instance when another program holds the clipboard, so the text
  // is read back and compared.
  return clipboard->text() == qtText(text);
}

bool QtEditorView::clipboardText(Text& text, Text& error) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) {
    error = u"The clipboard can not be read.";
    return false;
  }
  // A clipboard that holds something other than text gives an empty text and still counts as
  // success.
  text = toolText(clipboard->text());
  return true;
}

bool QtEditorView::focusIsFixedList() const {
  auto* combo = qobject_cast<QComboBox*>(QApplication::focusWidget());
  return combo && !combo->isEditable();
}

Text QtEditorView::focusText() const {
  QWidget* widget = QApplication::focusWidget();
  // For an editable combo box this is the typed text; for a fixed list it is the chosen entry.
  if (auto* combo = qobject_cast<QComboBox*>(widget)) return toolText(combo->currentText());
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) return toolText(edit->text());
  return {};
}

Text QtEditorView::focusSelectedText() const {
  QWidget* widget = QApplication::focusWidget();
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) return toolText(edit->selectedText());
  // Qt separates the lines of such a selection with the paragraph separator U+2029, not with a
  // line feed.
  if (auto* edit = qobject_cast<QTextEdit*>(widget)) return toolText(edit->textCursor().selectedText());
  if (auto* edit = qobject_cast<QPlainTextEdit*>(widget)) return toolText(edit->textCursor().selectedText());
  return {};
}

FieldControl* QtEditorView::focusField() {
  QWidget* widget = QApplication::focusWidget();
  // Without the null check, a missing name box would match the case where no widget has the focus.
  if (controls_.nameBox && widget == controls_.nameBox) return &name_;
  for (LineEditField* field : fields)
    if (field->edit() == widget) return field;
  return nullptr;
}

void QtEditorView::focusReplaceSelection(const Text& text) {
  QWidget* widget = QApplication::focusWidget();
  // Text shown in grey is cleared first, so that the insertion does not mix with it, and the field
  // returns to its normal colour. In other fields only the selection is replaced.
  if (FieldControl* field = focusField(); field && field->grey()) {
    field->setText({});
    field->setGrey(false);
  }
  if (auto* edit = qobject_cast<QLineEdit*>(widget))
    edit->insert(qtText(text));
  else if (auto* edit2 = qobject_cast<QTextEdit*>(widget))
    edit2->insertPlainText(qtText(text));
  else if (auto* edit3 = qobject_cast<QPlainTextEdit*>(widget))
    edit3->insertPlainText(qtText(text));
}

// ---- Tool Options

FormOptions::FormOptions(Editor& editor, QWidget* owner) : QDialog(owner), editor_(editor) {
  setObjectName(QStringLiteral("FormOptions"));
  setWindowTitle(QStringLiteral("Tool Options"));
  // The order is fixed by the editor's flags: caption i describes OptionFlags[i] and ends up as
  // ticked[i]. Moving a caption alone would tie it to a different option.
  static const char* const captions[] = {"Prompt for unconfirmed &change.", "Prompt for unconfirmed &add.",
                                         "Prompt when &deleting.",          "Print &default values.",
                                         "Select &next object at change.",  "&Minimize when starting other tools."};
  auto* layout = new QVBoxLayout(this);
  for (size_t i = 0; i < boxes_.size(); ++i) {
    boxes_[i] = new QCheckBox(QString::fromLatin1(captions[i]), this);
    // Object names count from 1 while the array counts from 0, so boxes_[0] is "ChkOption1", the
    // one box(1) returns.
    boxes_[i]->setObjectName(QStringLiteral("ChkOption%1").arg(i + 1));
    boxes_[i]->setChecked(editor.OptionFlags[i] != 0);
    layout->addWidget(boxes_[i]);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // accept is virtual, so OK runs FormOptions::accept, which stores the ticks before the dialog
  // closes.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  setFixedSize(sizeHint());
}

void FormOptions::accept() {
  std::array<bool, 6> ticked{};
  for (size_t i = 0; i < boxes_.size(); ++i) ticked[i] = boxes_[i]->isChecked();
  editor_.StoreOptions(ticked);
  QDialog::accept();
}

void QtEditorView::showOptions() {
  if (!editor_) return;
  // A new dialog for each call reads the flags afresh, so ticks from a cancelled one do not
  // return.
  FormOptions form(*editor_, controls_.mainForm);
  form.exec();
}

}  // namespace vek::toolcommon::editor
