// The document grid on a QTableWidget.
#include "vektest/ui/spread.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableWidget>

#include "toolcommon/qt_general.h"
#include "toolcommon/wrappers.h"
#include "vektest/module1.h"
#include "vektest/ui/dialogs.h"

namespace vek::vektest {

namespace {

using toolcommon::kTwipsPerPixel;
using toolcommon::qtText;
using toolcommon::toolText;

// The two roles keep the colour value as it was given. The brush holds only the resolved QColor,
// from which a system colour could not be read back.
constexpr int kBackRole = Qt::UserRole + 1;
constexpr int kForeRole = Qt::UserRole + 2;

/// The Value cell of a line that carries a password ("KEY", "ULOCK").
bool isPasswordCell(const QModelIndex& index) {
  // ColValue and ColCommand are 1-based and change when the columns are reordered, while model
  // indexes count from 0.
  if (index.column() + 1 != ColValue) return false;
  // The command is trimmed and put in upper case first, so " key " also marks its line as a
  // password line.
  const QString command = index.sibling(index.row(), ColCommand - 1).data(Qt::EditRole).toString().trimmed().toUpper();
  return command == QLatin1String("KEY") || command == QLatin1String("ULOCK");
}

/// Paints a password as asterisks; the editor still gets the text itself.
class SpreadDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  // Only the style option used for drawing is changed; the model keeps the real text. The mask has
  // one asterisk for each character, and an empty cell stays empty.
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    if (isPasswordCell(index) && !option->text.isEmpty()) option->text = QString(option->text.size(), u'*');
  }
};

}  // namespace

SpreadGrid::SpreadGrid(QTableWidget* table, int32_t rows) : table_(table) {
  table_->setColumnCount(10);
  table_->setRowCount(rows);
  // setItemDelegate does not take ownership, so the table is made the parent and deletes the
  // delegate.
  table_->setItemDelegate(new SpreadDelegate(table_));
  table_->setSelectionMode(QAbstractItemView::ContiguousSelection);
  // Scrolling by item makes the scroll bar count rows instead of pixels, which SetTopRow depends
  // on.
  table_->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 4);
}

// Columns and rows count from 1 here. Null means either a position outside the grid or a cell that
// has no item yet, so callers must treat both alike. Row 0, the header, is not reached this way.
QTableWidgetItem* SpreadGrid::item(int32_t col, int32_t row) const {
  if (col < 1 || row < 1 || col > table_->columnCount() || row > table_->rowCount()) return nullptr;
  return table_->item(row - 1, col - 1);
}

// Like item(), but creates the missing item, which the table then owns. Null is left only for a
// position outside the grid.
QTableWidgetItem* SpreadGrid::makeItem(int32_t col, int32_t row) {
  if (col < 1 || row < 1 || col > table_->columnCount() || row > table_->rowCount()) return nullptr;
  QTableWidgetItem* cell = table_->item(row - 1, col - 1);
  if (!cell) {
    cell = new QTableWidgetItem;
    // applyLock reaches only the items that exist when the lock changes, so an item created later
    // has to pick up the lock of its column here.
    if (lockedColumns_ & (1u << col)) cell->setFlags(cell->flags() & ~Qt::ItemIsEditable);
    table_->setItem(row - 1, col - 1, cell);
  }
  return cell;
}

int32_t SpreadGrid::MaxRows() const { return table_->rowCount(); }
void SpreadGrid::SetMaxRows(int32_t rows) { table_->setRowCount(std::max(rows, 0)); }
int32_t SpreadGrid::MaxCols() const { return table_->columnCount(); }
void SpreadGrid::SetMaxCols(int32_t cols) { table_->setColumnCount(std::max(cols, 0)); }

// Qt reports -1 when there is no current cell; this counts as row 1, so the other methods have a
// position to work from.
int32_t SpreadGrid::Row() const { return table_->currentRow() < 0 ? 1 : table_->currentRow() + 1; }
void SpreadGrid::SetRow(int32_t row) {
  // NoUpdate moves the current cell and leaves the selection as it is. A row outside the grid is
  // ignored.
  if (row >= 1 && row <= MaxRows()) table_->setCurrentCell(row - 1, Col() - 1, QItemSelectionModel::NoUpdate);
}
int32_t SpreadGrid::Col() const { return table_->currentColumn() < 0 ? 1 : table_->currentColumn() + 1; }
void SpreadGrid::SetCol(int32_t col) {
  if (col >= 1 && col <= MaxCols()) table_->setCurrentCell(Row() - 1, col - 1, QItemSelectionModel::NoUpdate);
}

// Row 0 reads the column header. A header or cell without an item reads as an empty string, the
// same as one holding empty text.
std::u16string SpreadGrid::Text(int32_t col, int32_t row) const {
  if (row == 0) {
    const QTableWidgetItem* header = col >= 1 ? table_->horizontalHeaderItem(col - 1) : nullptr;
    return header ? toolText(header->text()) : std::u16string();
  }
  const QTableWidgetItem* cell = item(col, row);
  return cell ? toolText(cell->text()) : std::u16string();
}

void SpreadGrid::SetText(int32_t col, int32_t row, const std::u16string& text) {
  if (row == 0) {
    if (col < 1 || col > MaxCols()) return;
    QTableWidgetItem* header = table_->horizontalHeaderItem(col - 1);
    if (!header) table_->setHorizontalHeaderItem(col - 1, header = new QTableWidgetItem);
    header->setText(qtText(text));
    return;
  }
  // Clearing a cell that has no item would only create an empty one, and it already reads as
  // empty.
  if (text.empty() && !item(col, row)) return;
  if (QTableWidgetItem* cell = makeItem(col, row)) cell->setText(qtText(text));
}

// Falls back to def when the cell has no item or no colour was ever set, so reading a colour
// creates nothing.
uint32_t SpreadGrid::color(int32_t col, int32_t row, int role, uint32_t def) const {
  const QTableWidgetItem* cell = item(col, row);
  const QVariant value = cell ? cell->data(role) : QVariant();
  return value.isValid() ? value.toUInt() : def;
}

void SpreadGrid::setColor(int32_t col, int32_t row, int role, uint32_t value) {
  QTableWidgetItem* cell = makeItem(col, row);
  // isValid must be checked along with the value: an unset role converts to 0, so setting black on
  // a fresh cell would otherwise look already done.
  if (!cell || (cell->data(role).isValid() && cell->data(role).toUInt() == value)) return;
  cell->setData(role, value);
  const QColor shown = ScreenColor(value, table_->palette());
  if (role == kBackRole)
    cell->setBackground(shown);
  else
    cell->setForeground(shown);
}

uint32_t SpreadGrid::BackColor(int32_t col, int32_t row) const { return color(col, row, kBackRole, 0xFFFFFF); }
void SpreadGrid::SetBackColor(int32_t col, int32_t row, uint32_t value) { setColor(col, row, kBackRole, value); }
uint32_t SpreadGrid::ForeColor(int32_t col, int32_t row) const { return color(col, row, kForeRole, 0); }
void SpreadGrid::SetForeColor(int32_t col, int32_t row, uint32_t value) { setColor(col, row, kForeRole, value); }

int32_t SpreadGrid::ColWidth(int32_t col) const {
  return col >= 1 && col <= MaxCols() ? table_->columnWidth(col - 1) * kTwipsPerPixel : 0;
}
// The division drops any part of a pixel, so ColWidth may return slightly less than was set here.
void SpreadGrid::SetColWidth(int32_t col, int32_t twips) {
  if (col >= 1 && col <= MaxCols()) table_->setColumnWidth(col - 1, twips / kTwipsPerPixel);
}
bool SpreadGrid::ColHidden(int32_t col) const { return col >= 1 && table_->isColumnHidden(col - 1); }
void SpreadGrid::SetColHidden(int32_t col, bool hidden) {
  if (col >= 1 && col <= MaxCols()) table_->setColumnHidden(col - 1, hidden);
}
// The column number is the bit number: column 6 is bit 6, mask 0x40. Bit 0 stays unused, and
// columns from 32 on read as unlocked.
bool SpreadGrid::ColLocked(int32_t col) const { return col >= 1 && col < 32 && (lockedColumns_ & (1u << col)); }

void SpreadGrid::SetColLocked(int32_t col, bool locked) {
  if (col < 1 || col >= 32 || ColLocked(col) == locked) return;
  lockedColumns_ = locked ? lockedColumns_ | (1u << col) : lockedColumns_ & ~(1u << col);
  applyLock(col);
}

// Walks the existing items only and changes just the editable flag, keeping the others. Cells
// without an item get their flag in makeItem.
void SpreadGrid::applyLock(int32_t col) {
  const bool locked = ColLocked(col);
  for (int32_t row = 1; row <= MaxRows(); ++row)
    if (QTableWidgetItem* cell = item(col, row))
      cell->setFlags(locked ? cell->flags() & ~Qt::ItemIsEditable : cell->flags() | Qt::ItemIsEditable);
}

void SpreadGrid::SetFont(const GridFont& font) {
  font_ = font;
  QFont f(qtText(font.name));
  // A size of zero or less keeps the default point size of the new QFont.
  if (font.size > 0) f.setPointSizeF(double(font.size));
  f.setBold(font.bold);
  f.setItalic(font.italic);
  table_->setFont(f);
  // The row height follows the font with the same 4 extra pixels as in the constructor.
  table_->verticalHeader()->setDefaultSectionSize(QFontMetrics(f).height() + 4);
}

// This is a switch and not a counter: after several calls with false, a single true turns painting
// on again.
void SpreadGrid::SetReDraw(bool on) {
  if (reDraw_ == on) return;
  reDraw_ = on;
  table_->setUpdatesEnabled(on);
}

// Without the NoUpdate flag used by SetRow and SetCol, the selection now follows the current cell.
// Scrolling needs an item, so an untouched cell is selected but not scrolled to by this call.
void SpreadGrid::SetActiveCell() {
  const int row = Row() - 1, col = Col() - 1;
  table_->setCurrentCell(row, col);
  if (QTableWidgetItem* cell = table_->item(row, col)) table_->scrollToItem(cell);
}

namespace {

// The editor is found through the keyboard focus. Once the focus leaves the table this returns
// null, and the SelStart and SelLength methods read 0 or do nothing.
QLineEdit* cellEditor(const QTableWidget* table) {
  return qobject_cast<QLineEdit*>(QApplication::focusWidget()) && table->isAncestorOf(QApplication::focusWidget())
             ? static_cast<QLineEdit*>(QApplication::focusWidget())
             : nullptr;
}

}  // namespace

// Accepts any focused widget inside the table, whereas cellEditor insists on a QLineEdit.
bool SpreadGrid::cellEditorOpen() const {
  const QWidget* focus = QApplication::focusWidget();
  return focus && focus != table_ && table_->isAncestorOf(focus);
}

bool SpreadGrid::EditMode() const {
  const QModelIndex index = table_->model()->index(Row() - 1, Col() - 1);
  return table_->isPersistentEditorOpen(index) || cellEditorOpen();
}

void SpreadGrid::SetEditMode(bool on) {
  if (on == EditMode()) return;
  const QModelIndex index = table_->model()->index(Row() - 1, Col() - 1);
  if (on) {
    table_->edit(index);
  } else if (QWidget* editor = QApplication::focusWidget(); editor && table_->isAncestorOf(editor)) {
    // Moving the focus back to the table commits and closes the editor.
    table_->setFocus();
  }
}

int32_t SpreadGrid::SelStart() const {
  const QLineEdit* editor = cellEditor(table_);
  if (!editor) return 0;
  // With a selection the cursor may stand at either end of it, so the start is asked for
  // separately.
  return editor->hasSelectedText() ? editor->selectionStart() : editor->cursorPosition();
}

// Moving the cursor drops the selection, so the start has to be set before the length.
void SpreadGrid::SetSelStart(int32_t start) {
  if (QLineEdit* editor = cellEditor(table_)) editor->setCursorPosition(start);
}

int32_t SpreadGrid::SelLength() const {
  const QLineEdit* editor = cellEditor(table_);
  return editor ? int32_t(editor->selectedText().size()) : 0;
}

void SpreadGrid::SetSelLength(int32_t length) {
  // The selection runs from the cursor, which ends up behind it: start 2 and length 3 select
  // characters 2 to 4 and leave the cursor at 5. A second call would go on from there unless
  // SetSelStart is called first.
  if (QLineEdit* editor = cellEditor(table_)) editor->setSelection(editor->cursorPosition(), length);
}

// Governs only the edits a user starts with mouse or keyboard; SetText still changes cells.
// Switching it off installs these three triggers, whatever was set before.
void SpreadGrid::SetReadOnlyMode(bool on) {
  readOnly_ = on;
  table_->setEditTriggers(on ? QAbstractItemView::NoEditTriggers
                             : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                   QAbstractItemView::AnyKeyPressed);
}

// Looks at the first selected range only and leaves both outputs untouched when it returns false.
// One row with three selected cells is a block, with firstRow equal to lastRow.
bool SpreadGrid::SelectedBlock(int32_t& firstRow, int32_t& lastRow) const {
  const QList<QTableWidgetSelectionRange> ranges = table_->selectedRanges();
  if (ranges.isEmpty()) return false;
  const QTableWidgetSelectionRange& range = ranges.first();
  // One cell is the active cell, not a block.
  if (range.rowCount() * range.columnCount() < 2) return false;
  firstRow = range.topRow() + 1;
  lastRow = range.bottomRow() + 1;
  return true;
}

void SpreadGrid::VisibleRows(int32_t& topRow, int32_t& lastRow) const {
  // A negative result means no row lies at the top edge, and the caller gets 0 for both, which is
  // no valid row number.
  const int top = table_->rowAt(0);
  if (top < 0) {
    topRow = lastRow = 0;
    return;
  }
  const int height = table_->viewport()->height();
  // Below the last row rowAt gives -1, so the grid ends inside the view and its last row is taken.
  // With a height of 100 and rows of 30 from the top, rowAt(99) is index 3, which ends at 120 and
  // is dropped, giving rows 1 to 3. A single row too tall for the view is kept.
  int last = table_->rowAt(height - 1);
  if (last < 0) last = table_->rowCount() - 1;
  // A row cut off at the bottom is not shown whole.
  else if (table_->rowViewportPosition(last) + table_->rowHeight(last) > height && last > top)
    --last;
  topRow = top + 1;
  lastRow = last + 1;
}

void SpreadGrid::SetTopRow(int32_t row) { table_->verticalScrollBar()->setValue(std::max(row - 1, 0)); }

// Each new row goes in at the same place and pushes the earlier ones down: with row 3 and count 2,
// the old row 3 becomes row 5.
void SpreadGrid::InsertRows(int32_t row, int32_t count) {
  for (int32_t i = 0; i < count; ++i) table_->insertRow(row - 1);
}

void SpreadGrid::DeleteRows(int32_t firstRow, int32_t lastRow) {
  // Goes from the bottom up, because removing a row renumbers only those below it, which are
  // already done.
  for (int32_t row = lastRow; row >= firstRow; --row) table_->removeRow(row - 1);
}

// Applies the delegate's password rule to the returned text, so it agrees with what is painted.
// Header cells skip the check, having no model index.
std::u16string SpreadGrid::ShownText(int32_t col, int32_t row) const {
  if (row < 1 || col < 1) return Text(col, row);
  const QModelIndex index = table_->model()->index(row - 1, col - 1);
  const std::u16string text = Text(col, row);
  return isPasswordCell(index) && !text.empty() ? std::u16string(text.size(), u'*') : text;
}

}  // namespace vek::vektest
