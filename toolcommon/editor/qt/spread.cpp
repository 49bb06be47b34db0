// The attribute grid VEKcuiSpread on a QTableWidget.
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolTip>

#include "toolcommon/editor_qt.h"
#include "toolcommon/gensub1.h"
#include "toolcommon/qt_general.h"

namespace vek::toolcommon::editor {

namespace {

// Shows the attributes of one object type as rows of a QTableWidget and carries their values
// between the cells and the editor's EditBuffer. BuildTypeRows makes the rows of a type; then
// FillGrid shows the buffer's values, ReadGrid takes the cells back, and ChangeObjectType empties
// the buffer and shows the type's defaults. Attribute a stands in grid row a - 1 and in buffer
// field a + 4, and one more row at the end holds the More button. User edits reach the editor's
// AttributeChanged through cellChanged or GridValueChanged, while filling_ keeps the grid's own
// writes from being reported as edits. InitGrid has to run first, since it sets grid_ and the
// column numbers.
constexpr int kGreyRole = Qt::UserRole + 1;
// Integer division drops the fraction, so a width below one pixel becomes 0.
int px(int twips) { return twips / kTwipsPerPixel; }
QColor textColour(bool grey) {
  const QPalette p = QApplication::palette();
  return grey ? p.color(QPalette::Disabled, QPalette::Text) : p.color(QPalette::Text);
}

/// The grid's tips come after 200 ms.
class TipDelayStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* data) const override {
    if (hint == QStyle::SH_ToolTip_WakeUpDelay) return VEKcuiSpread::kTipDelayMs;
    return QProxyStyle::styleHint(hint, option, widget, data);
  }
};

/// Editors of the text cells: a line of at most 250 characters, or for long text a multi-line
/// box of at most 30000.
class CellDelegate : public QStyledItemDelegate {
 public:
  // The type comes as a reference to the caller's pointer, not as a copy. InitGrid passes
  // currentRecord_, so a later assignment in BuildTypeRows reaches this delegate without a new one
  // being set. The pointer variable must therefore outlive the delegate.
  CellDelegate(const ObjectTypeRecord* const& type, QObject* parent) : QStyledItemDelegate(parent), type_(type) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (isLong(index)) return new QPlainTextEdit(parent);
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    // The base class chooses the editor, so the limit is set only if it turns out to be a line
    // edit.
    if (auto* line = qobject_cast<QLineEdit*>(editor)) line->setMaxLength(250);
    return editor;
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    // The base class moves data through the editor's user property, so the multi-line box is
    // filled and read by hand as plain text.
    if (auto* box = qobject_cast<QPlainTextEdit*>(editor))
      box->setPlainText(index.data(Qt::EditRole).toString());
    else
      QStyledItemDelegate::setEditorData(editor, index);
  }
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    // QPlainTextEdit has no maximum length of its own, so longer text is cut here, when the edit
    // is committed.
    if (auto* box = qobject_cast<QPlainTextEdit*>(editor))
      model->setData(index, box->toPlainText().left(30000), Qt::EditRole);
    else
      QStyledItemDelegate::setModelData(editor, model, index);
  }

 private:
  // Model rows count from 0 and attributes from 1. The upper bound also keeps out the More row:
  // with 7 attributes it has a = 8 and is not long.
  bool isLong(const QModelIndex& index) const {
    const int a = index.row() + 1;
    return type_ && a >= 1 && a <= type_->attributeCount && type_->longText[size_t(a)];
  }
  const ObjectTypeRecord* const& type_;
};

}  // namespace

/// A value cell of the grid as a field: a drop-down's edit text or the cell's item.
class VEKcuiSpread::CellField : public FieldControl {
 public:
  CellField(const VEKcuiSpread& spread, int row) : spread_(spread), row_(row) {}
  Text text() const override { return spread_.cellText(row_); }
  void setText(const Text& text) override {
    if (QComboBox* box = spread_.dropDown(row_)) {
      // A text from the list is chosen as an entry, so that the index agrees with what is shown.
      // Other text, such as a "(Default: ...)" hint, goes into the edit line. A new index emits
      // currentIndexChanged, which ends in GridValueChanged unless filling_ is set.
      const int index = box->findText(qtText(text));
      if (index >= 0)
        box->setCurrentIndex(index);
      else
        box->setEditText(qtText(text));
    } else if (QTableWidgetItem* item = this->item()) {
      item->setText(qtText(text));
    }
  }
  bool grey() const override {
    // The grey state is read from the item even where a drop-down covers it, so the flag has one
    // place for both kinds of cell.
    QTableWidgetItem* item = this->item();
    return item && item->data(kGreyRole).toBool();
  }
  void setGrey(bool grey) override {
    if (QTableWidgetItem* item = this->item()) {
      // Changing an item's data makes the table emit cellChanged. FillGrid and ChangeObjectType
      // hold filling_ while they call this, so their greying does not count as an edit.
      item->setData(kGreyRole, grey);
      item->setForeground(textColour(grey));
    }
    if (QComboBox* box = spread_.dropDown(row_)) {
      // The drop-down paints its own text and ignores the item's foreground, so its palette needs
      // the colour as well.
      QPalette palette = box->palette();
      palette.setColor(QPalette::Text, textColour(grey));
      box->setPalette(palette);
    }
  }
  void setVisible(bool visible) override { spread_.grid()->setRowHidden(row_ - 1, !visible); }

 private:
  // Makes the item on first use, so callers can write to a cell that has none yet. The grid owns
  // the item once it is set.
  QTableWidgetItem* item() const {
    QTableWidgetItem* item = spread_.grid()->item(row_ - 1, spread_.col(spread_.valueColumn));
    if (!item) {
      item = new QTableWidgetItem;
      spread_.grid()->setItem(row_ - 1, spread_.col(spread_.valueColumn), item);
    }
    return item;
  }
  const VEKcuiSpread& spread_;
  int row_;
};

VEKcuiSpread::VEKcuiSpread(Editor& editor) : editor_(editor) {}

// Type numbers start at 1, and 0 or a number past the end of Types gives null, which the callers
// take as "no type". The result points into editor_.Types.
const ObjectTypeRecord* VEKcuiSpread::typeRecord() const {
  return type_ > 0 && type_ < int(editor_.Types.size()) ? &editor_.Types[size_t(type_)] : nullptr;
}

// True for a closed list without entries, where there is nothing to choose; such cells are shown
// grey. The index is not checked here, so a must lie between 1 and attributeCount.
bool VEKcuiSpread::emptyChoice(int a) const {
  const ObjectTypeRecord* t = typeRecord();
  return t && t->valueLists[size_t(a)].empty() && t->closedList[size_t(a)];
}

// Takes a row counted from 1. The result is null before InitGrid and for cells that hold no
// drop-down, which is how the other methods tell the two kinds of cell apart.
QComboBox* VEKcuiSpread::dropDown(int row) const {
  return grid_ ? qobject_cast<QComboBox*>(grid_->cellWidget(row - 1, col(valueColumn))) : nullptr;
}

// The drop-down is asked first because its text is not copied to the item beneath it. A cell
// without either gives an empty text.
Text VEKcuiSpread::cellText(int row) const {
  if (QComboBox* box = dropDown(row)) return toolText(box->currentText());
  QTableWidgetItem* item = grid_ ? grid_->item(row - 1, col(valueColumn)) : nullptr;
  return item ? toolText(item->text()) : Text();
}

bool VEKcuiSpread::rowHidden(int row) const { return grid_->isRowHidden(row - 1); }

void VEKcuiSpread::InitGrid(QTableWidget* grid) {
  grid_ = grid;
  // A column number of 0 means that the owner did not choose one. The defaults must be in place
  // before col() is used below and in the connected handlers.
  if (titleColumn == 0) titleColumn = 1;
  if (valueColumn == 0) valueColumn = 2;
  grid_->setUpdatesEnabled(false);
  grid_->setColumnCount(buttonColumn ? 3 : 2);
  grid_->setRowCount(0);
  grid_->horizontalHeader()->setVisible(false);
  grid_->verticalHeader()->setVisible(false);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked |
                         QAbstractItemView::SelectedClicked);
  // A view does not take ownership of its delegate, so the grid is made its parent. The same holds
  // for the style set next.
  grid_->setItemDelegate(new CellDelegate(currentRecord_, grid_));
  auto* style = new TipDelayStyle;
  style->setParent(grid_);
  grid_->setStyle(style);
  // The tooltip palette is shared by the whole application, so this affects tips outside the grid
  // too.
  QPalette tips = QToolTip::palette();
  tips.setColor(QPalette::ToolTipBase, QApplication::palette().color(QPalette::ToolTipBase));
  QToolTip::setPalette(tips);
  grid_->setUpdatesEnabled(true);
  // Both filters are needed: key and focus events arrive at the grid itself, tooltip events at its
  // viewport.
  grid_->installEventFilter(this);
  grid_->viewport()->installEventFilter(this);
  QObject::connect(grid_, &QTableWidget::cellChanged, this, [this](int r, int c) {
    // Reports user edits of the value column only. Without the filling_ and kLoading tests,
    // showing an object would look like changing it.
    if (filling_ || c != col(valueColumn) || editor_.EditState == kLoading) return;
    // The field lives on the stack, so the pointer given to the editor is valid only during the
    // call.
    CellField field(*this, r + 1);
    editor_.AttributeChanged(&field);
  });
  // Each move to another cell counts as the start of an edit, so GridEditMode can note the text
  // found there. When no cell is current, r is -1, and the resulting row 0 is ignored there.
  QObject::connect(grid_, &QTableWidget::currentCellChanged, this,
                   [this](int r, int c, int, int) { GridEditMode(c + 1, r + 1, 1, false); });
}

// Rebuilds the rows only when the type number differs from the shown one. Values are not filled in
// here; FillGrid or ChangeObjectType does that afterwards.
void VEKcuiSpread::BuildTypeRows(int type) {
  if (!grid_ || type == type_) return;
  type_ = type;
  const ObjectTypeRecord* t = typeRecord();
  currentRecord_ = t;
  const int count = t ? t->attributeCount : 0;
  // Must be set before the first setItem, because inserting items and choosing list entries emit
  // change signals.
  filling_ = true;
  grid_->setUpdatesEnabled(false);
  grid_->clearContents();
  // One extra row takes the More button: 7 attributes give 8 rows, the button being in row index
  // 7. A type without attributes gets no rows at all.
  grid_->setRowCount(count > 0 ? count + 1 : 0);
  const QFontMetrics metrics(grid_->font());
  int widest = 0;
  for (int a = 1; a <= count; ++a) {
    const size_t i = size_t(a);
    const int r = a - 1;
    grid_->setRowHidden(r, false);
    grid_->setRowHeight(r, px(t->longText[i] ? 650 : 240));
    const bool empty = emptyChoice(a);
    // The key stands in for a missing title. Advanced attributes are put in parentheses before the
    // text is measured, so "Timeout" is measured as "(Timeout)".
    QString title = qtText(t->attributeTitles[i].empty() ? t->attributeKeys[i] : t->attributeTitles[i]);
    if (t->advanced[i]) title = QLatin1Char('(') + title + QLatin1Char(')');
    auto* titleItem = new QTableWidgetItem(title);
    // Without the selectable and editable flags the title can not be edited, yet it is not drawn
    // as disabled.
    titleItem->setFlags(Qt::ItemIsEnabled);
    titleItem->setBackground(QApplication::palette().color(QPalette::Button));
    titleItem->setForeground(empty ? textColour(true) : QApplication::palette().color(QPalette::ButtonText));
    grid_->setItem(r, col(titleColumn), titleItem);
    widest = std::max(widest, metrics.horizontalAdvance(title));

    // The item is made even for rows that get a drop-down: it holds the grey flag, and
    // firstVisibleRow and lastVisibleRow look at its editable flag.
    auto* valueItem = new QTableWidgetItem;
    valueItem->setForeground(textColour(empty));
    valueItem->setData(kGreyRole, empty);
    grid_->setItem(r, col(valueColumn), valueItem);
    if (!t->valueLists[i].empty()) {
      auto* box = new QComboBox;
      box->setEditable(true);
      // The list is one text with tabs between the entries, so "A", tab, "B" gives two entries.
      box->addItems(qtText(t->valueLists[i]).split(QLatin1Char('\t')));
      // Adding entries to an empty drop-down selects the first one. Going back to -1 leaves the
      // cell without a value.
      box->setCurrentIndex(-1);
      // Keys typed in an editable drop-down go to its line edit, so the box and the line edit both
      // need the filter.
      box->installEventFilter(this);
      box->lineEdit()->installEventFilter(this);
      // Lets eventFilter find the row, counted from 1, to which a key in this box belongs.
      box->setProperty("gridRow", a);
      QObject::connect(box, &QComboBox::currentIndexChanged, this, [this, a](int) {
        if (!filling_) GridValueChanged(valueColumn, a);
      });
      grid_->setCellWidget(r, col(valueColumn), box);
    } else if (buttonColumn && t->hasButtons && !t->noButton[i]) {
      auto* button = new QPushButton(qtText(buttonCaption));
      grid_->setCellWidget(r, col(buttonColumn), button);
    } else if (buttonColumn && !t->noButton[i]) {
      grid_->setItem(r, col(buttonColumn), new QTableWidgetItem);
    }
  }
  if (count > 0) {
    const int more = count;
    grid_->setRowHeight(more, px(240));
    auto* button = new QPushButton(QStringLiteral("More >>"));
    button->setObjectName(QStringLiteral("MoreButton"));
    grid_->setCellWidget(more, col(titleColumn), button);
    auto* valueItem = new QTableWidgetItem;
    // Leaving out the editable flag is what makes the search for the first and last visible row
    // pass over the More row.
    valueItem->setFlags(Qt::ItemIsEnabled);
    valueItem->setBackground(QApplication::palette().color(QPalette::Button));
    grid_->setItem(more, col(valueColumn), valueItem);
  }
  // The cell's own margins come on top of the measured text.
  const int titleWidth = widest + px(100) + 2 * grid_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 6;
  grid_->setColumnWidth(col(titleColumn), titleWidth);
  // The value column takes the width that is left, less a small reserve and the room for the
  // buttons, but at least 300 twips when the grid is narrow.
  grid_->setColumnWidth(col(valueColumn),
                        std::max(px(300), grid_->width() - titleWidth - px(100) - (buttonColumn ? px(350) : 0)));
  if (buttonColumn) grid_->setColumnWidth(col(buttonColumn), px(300));
  grid_->setUpdatesEnabled(true);
  filling_ = false;
}

void VEKcuiSpread::FillGrid() {
  const ObjectTypeRecord* t = typeRecord();
  if (!grid_ || !t) return;
  filling_ = true;
  grid_->setUpdatesEnabled(false);
  bool hiddenSeen = false;
  // Decides for each attribute whether its row shows, then lets the editor write the value through
  // a CellField. BuildTypeRows must have made the rows for the current type before.
  for (int a = 1; a <= t->attributeCount; ++a) {
    const size_t i = size_t(a);
    const Text& value = editor_.EditBuffer[i + 4];
    bool hidden = false;
    if (t->advanced[i]) {
      // At kStandard, advanced rows are hidden whatever they hold. At kStandardAndUsed, one is
      // hidden only while empty or equal to its default: with default "9600", a value "9600" is
      // hidden and "19200" is shown. Only this second case sets hiddenSeen and so brings up the
      // More row.
      if (editor_.ShowFeaturesLevel == kStandard) {
        hidden = true;
      } else if (editor_.ShowFeaturesLevel == kStandardAndUsed && (value.empty() || value == t->defaultTexts[i])) {
        hidden = true;
        hiddenSeen = true;
      }
    }
    grid_->setRowHidden(a - 1, hidden);
    CellField field(*this, a);
    editor_.ShowFieldValue(a + 4, &field, t->defaultTexts[i], nullptr);
    // Comes after ShowFieldValue, so that an empty closed list ends up grey whatever was set
    // there.
    if (emptyChoice(a)) field.setGrey(true);
  }
  grid_->setRowHidden(t->attributeCount, !hiddenSeen);
  grid_->setUpdatesEnabled(true);
  filling_ = false;
  if (grid_->hasFocus() && grid_->currentItem()) grid_->editItem(grid_->currentItem());
}

void VEKcuiSpread::ReadGrid() {
  const ObjectTypeRecord* t = typeRecord();
  if (!t) {
    // Without a type there are no cells to read, so fields 5 to 11, the places of attributes 1 to
    // 7, get a placeholder. The size test keeps the loop inside a shorter buffer.
    for (size_t f = 5; f <= 11 && f < editor_.EditBuffer.size(); ++f) editor_.EditBuffer[f] = u"...";
    return;
  }
  for (int a = 1; a <= t->attributeCount; ++a) {
    CellField field(*this, a);
    editor_.ReadFieldValue(a + 4, &field);
  }
}

void VEKcuiSpread::ChangeObjectType(int type) {
  BuildTypeRows(type);
  const ObjectTypeRecord* t = typeRecord();
  if (!grid_) return;
  // Set again here because BuildTypeRows clears the flag when it finishes.
  filling_ = true;
  grid_->setUpdatesEnabled(false);
  FieldControl* name = editor_.view().nameBox();
  const size_t nameField = size_t(editor_.NameField);
  // A new name is proposed only while adding, and only if the name box still equals the buffer, so
  // a name typed by the user is kept.
  if (editor_.EditState == kAdd && name && editor_.NameField > 0 && name->text() == editor_.EditBuffer[nameField]) {
    // Under kLoading the changes to the name box are not meant as edits. The buffer is emptied
    // before the notification and read after it, so the box shows what the tool has put there;
    // kAdd is then restored.
    editor_.SetEditState(kLoading);
    editor_.EditBuffer[nameField].clear();
    Text none;
    editor_.tool().ToolNotify(kNotifyProposeName, none);
    name->setGrey(false);
    name->setText(editor_.EditBuffer[nameField]);
    editor_.SetEditState(kAdd);
  }
  if (t) {
    for (int a = 1; a <= t->attributeCount; ++a) {
      const size_t i = size_t(a);
      // No values exist yet, so advanced rows stay hidden at kStandardAndUsed as well, unlike in
      // FillGrid.
      grid_->setRowHidden(a - 1, t->advanced[i] && editor_.ShowFeaturesLevel != kAll);
      editor_.EditBuffer[i + 4].clear();
      CellField field(*this, a);
      if (t->defaultTexts[i].empty()) {
        field.setText(Text());
        field.setGrey(emptyChoice(a));
      } else {
        // The hint is only displayed, for example "(Default: 9600)" in grey; the buffer field
        // stays empty.
        field.setText(u"(Default: " + t->defaultTexts[i] + u")");
        field.setGrey(true);
      }
    }
    grid_->setRowHidden(t->attributeCount, true);
  }
  grid_->setUpdatesEnabled(true);
  filling_ = false;
}

void VEKcuiSpread::FocusCell(int row) {
  if (!grid_ || row < 1 || row > grid_->rowCount()) return;
  // Focus comes first: its FocusIn event runs GridGotFocus, which may choose a cell itself, and
  // the wanted cell must win.
  grid_->setFocus();
  grid_->setCurrentCell(row - 1, col(valueColumn));
  if (QComboBox* box = dropDown(row))
    box->setFocus();
  else if (QTableWidgetItem* item = grid_->item(row - 1, col(valueColumn)))
    grid_->editItem(item);
}

// Works from the records alone, so it needs neither a grid nor a current type. The type number is
// checked here, but object must be a valid index. Labels follow the same rule as the titles in
// BuildTypeRows.
void VEKcuiSpread::PrintTypeAttributes(int object, int type) {
  if (!printAttributeLine || type < 1 || type >= int(editor_.Types.size())) return;
  const ObjectTypeRecord& t = editor_.Types[size_t(type)];
  for (int a = 1; a <= t.attributeCount; ++a) {
    const size_t i = size_t(a);
    Text label = t.attributeTitles[i].empty() ? t.attributeKeys[i] : t.attributeTitles[i];
    if (t.advanced[i]) label = u"(" + label + u")";
    printAttributeLine(label, editor_.Objects[size_t(object)][i + 4]);
  }
}

void VEKcuiSpread::GridGotFocus() {
  if (!grid_ || grid_->rowCount() == 0 || grid_->currentColumn() == col(valueColumn)) return;
  // Keeps the row and moves to the value column. With no current cell the row is -1, which becomes
  // the first row.
  grid_->setCurrentCell(std::max(grid_->currentRow(), 0), col(valueColumn));
}

// The key is passed by reference, and 0 on return means it was used up. Closed lists filter it
// first, and the editor sees only what they let through.
void VEKcuiSpread::GridKeyDown(int& key, int shift) {
  const ObjectTypeRecord* t = typeRecord();
  const int row = grid_ ? grid_->currentRow() + 1 : 0;
  if (!t || row < 1 || row > t->attributeCount) return;
  if (t->closedList[size_t(row)]) {
    GenSub1::FilterListKeyDown(key, shift);
    if (key == 0) return;
  }
  CellField field(*this, row);
  editor_.FieldKeyDown(&field, key, shift);
}

void VEKcuiSpread::GridKeyPress(int& key) {
  const ObjectTypeRecord* t = typeRecord();
  const int row = grid_ ? grid_->currentRow() + 1 : 0;
  if (t && row >= 1 && row <= t->attributeCount && t->closedList[size_t(row)]) GenSub1::FilterListKeyPress(key);
}

void VEKcuiSpread::GridEditMode(int /*col*/, int row, int mode, bool /*changed*/) {
  // Keeps the text found on arrival, against which GridValueChanged compares.
  if (mode == 1 && row >= 1) editStartText_ = cellText(row);
}

void VEKcuiSpread::GridValueChanged(int /*col*/, int row) {
  if (cellText(row) == editStartText_) return;
  // Updated before the editor is told, so the next choice is compared with this one: from "A" to
  // "B" is reported, "B" again is not, and back to "A" is.
  editStartText_ = cellText(row);
  CellField field(*this, row);
  editor_.AttributeChanged(&field);
}

Text VEKcuiSpread::GridTextTip(int column, int row) const {
  const ObjectTypeRecord* t = typeRecord();
  if (!t || column != titleColumn || row < 1) return {};
  if (row <= t->attributeCount) return t->helpTexts[size_t(row)];
  if (row == t->attributeCount + 1) return u"Hit this button to show all properties of this " + editor_.word();
  return {};
}

// Gives a row index from 0, unlike the rows counted from 1 elsewhere, or -1 if no visible row has
// an editable value item.
int VEKcuiSpread::firstVisibleRow() const {
  for (int r = 0; r < grid_->rowCount(); ++r)
    if (!grid_->isRowHidden(r) && grid_->item(r, col(valueColumn)) &&
        (grid_->item(r, col(valueColumn))->flags() & Qt::ItemIsEditable))
      return r;
  return -1;
}

int VEKcuiSpread::lastVisibleRow() const {
  for (int r = grid_->rowCount() - 1; r >= 0; --r)
    if (!grid_->isRowHidden(r) && grid_->item(r, col(valueColumn)) &&
        (grid_->item(r, col(valueColumn))->flags() & Qt::ItemIsEditable))
      return r;
  return -1;
}

void VEKcuiSpread::GridLeave(bool forward) {
  if (!grid_) return;
  if (forward) {
    // The current cell goes back to the top, so the next visit does not start where this one
    // ended. Leaving backwards puts it on the last editable row instead.
    if (grid_->rowCount() > 0) grid_->setCurrentCell(0, col(valueColumn));
    if (objectList) objectList->setFocus(Qt::TabFocusReason);
  } else {
    const int last = lastVisibleRow();
    if (last >= 0) grid_->setCurrentCell(last, col(valueColumn));
    if (description) GenSub1::SelectAllText(description);
  }
}

bool VEKcuiSpread::eventFilter(QObject* watched, QEvent* event) {
  if (!grid_) return false;
  if (watched == grid_->viewport() && event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = grid_->indexAt(help->pos());
    const Text tip = index.isValid() ? GridTextTip(index.column() + 1, index.row() + 1) : Text();
    if (tip.empty())
      QToolTip::hideText();
    else
      QToolTip::showText(help->globalPos(), qtText(tip), grid_, {}, -1);
    return true;
  }
  if (watched == grid_ && event->type() == QEvent::FocusIn) {
    GridGotFocus();
    return false;
  }
  if (event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  // Keys of a drop-down cell count as keys of its row.
  if (watched != grid_) {
    QObject* cell = watched;
    // Keys of a drop-down arrive from its line edit, whose parent is the box with the gridRow
    // property. Objects without it, such as the viewport, give 0, and their keys pass on.
    if (auto* edit = qobject_cast<QLineEdit*>(watched); edit && edit->parent()) cell = edit->parent();
    const int row = cell->property("gridRow").toInt();
    if (row < 1) return false;
    // GridKeyDown and GridKeyPress work on the current row, so it must be this one before they
    // run.
    grid_->setCurrentCell(row - 1, col(valueColumn));
  }
  // Tab leaves the grid only from the last editable row on; before that the table handles it. If
  // no such row exists the limit is -1, and Tab leaves at once.
  if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier && grid_->currentRow() >= lastVisibleRow()) {
    GridLeave(true);
    return true;
  }
  // Qt delivers Shift+Tab as Key_Backtab, so the modifiers need no test.
  if (key->key() == Qt::Key_Backtab && grid_->currentRow() <= firstVisibleRow()) {
    GridLeave(false);
    return true;
  }
  int code = windowsKey(key->key());
  if (code != 0) {
    // The key code is offered first and the character after it; a 0 from either handler stops the
    // event before the widget sees it.
    GridKeyDown(code, shiftBits(key->modifiers()));
    if (code == 0) return true;
  }
  if (!key->text().isEmpty()) {
    int ascii = key->text().at(0).unicode();
    GridKeyPress(ascii);
    if (ascii == 0) return true;
  }
  return false;
}

}  // namespace vek::toolcommon::editor
