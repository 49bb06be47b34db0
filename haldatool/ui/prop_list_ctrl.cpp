// The list and property-list control of the pages.
#include "haldaui/prop_list_ctrl.h"

#include <QComboBox>
#include <QFont>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyledItemDelegate>
#include <QToolButton>

#include "haldaui/qt_text.h"

namespace vek::halda {

namespace {

constexpr int kCaptionColumn = 0;
constexpr int kValueColumn = 1;
constexpr int kButtonColumn = 2;

// The kind of an item decides its controls: a category has a check box, a text is edited in place.
// Choice and button items get widgets of their own in installEditor().
bool checkable(int16_t kind) { return kind == kItemCategory; }
bool editable(int16_t kind) { return kind == kItemText; }

/// Edits only the value column.
class ValueOnlyDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // Qt's editable flag holds for a whole row, so without this test the caption of a text item
    // could be edited as well. A null editor means that the cell does not open.
    if (index.column() != kValueColumn) return nullptr;
    return QStyledItemDelegate::createEditor(parent, option, index);
  }
};

// One bit per key, so that combinations add up: Shift alone is 1, Ctrl alone 2, and Shift with
// Ctrl and Alt 1 + 2 + 4 = 7.
int shiftOf(Qt::KeyboardModifiers modifiers) {
  int shift = 0;
  if (modifiers & Qt::ShiftModifier) shift |= 1;
  if (modifiers & Qt::ControlModifier) shift |= 2;
  if (modifiers & Qt::AltModifier) shift |= 4;
  return shift;
}

// Buttons without a number of their own come out as 0. The page routing compares with the 2 given
// for the right button.
int buttonOf(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton: return 1;
    case Qt::RightButton: return 2;
    case Qt::MiddleButton: return 4;
    default: return 0;
  }
}

}  // namespace

QString PlainToolTip(const QString& text) {
  if (text.isEmpty()) return text;
  // A tool tip would take markup as rich text: the description is shown as it stands.
  QString escaped = text.toHtmlEscaped();
  // Escaping has to come before this, or the inserted line breaks would be escaped too. The pair
  // of carriage return and line feed is replaced before the single line feed, so that it gives one
  // break and leaves no stray carriage return.
  escaped.replace("\r\n", "<br>").replace("\n", "<br>");
  return "<qt>" + escaped + "</qt>";
}

// ---- PropListItems

void PropListItems::Clear() {
  if (!owner_) {
    // Queued edits and button presses compare this number and give up when it has changed, so they
    // cannot reach rows that are deleted here.
    ++ctrl_.generation_;
    ctrl_.current_ = nullptr;
    ctrl_.lastGroup_ = nullptr;
    items_.clear();
    const bool was = ctrl_.writing_;
    // Clearing the tree changes its current row, and the guard keeps that from being reported as a
    // selection. The former state is put back rather than false, because the caller may be inside
    // a guarded section already.
    ctrl_.writing_ = true;
    ctrl_.clear();
    ctrl_.writing_ = was;
    return;
  }
  items_.clear();
  owner_->showValue();
}

// Appends an item and keeps ownership of it; the returned pointer is valid until the next Clear()
// of this list. Entries of a choice item get no row, and adding one refreshes the owner's box
// instead.
PropItem* PropListItems::Add(int32_t, const std::string& key, const std::string& caption, int16_t kind) {
  QTreeWidgetItem* row = nullptr;
  const bool was = ctrl_.writing_;
  ctrl_.writing_ = true;
  if (!owner_) {
    // A group opens a top-level row and later items go under it; items added before the first
    // group are top-level too. Adding text, group, text, text gives two top-level rows, the second
    // with two children.
    if (kind == kItemGroup || !ctrl_.lastGroup_) {
      row = new QTreeWidgetItem(&ctrl_);
      if (kind == kItemGroup) ctrl_.lastGroup_ = row;
    } else {
      row = new QTreeWidgetItem(ctrl_.lastGroup_);
    }
  }
  // Index numbers count from 1: the size is read before the new item is in the list, so the first
  // item gets 0 + 1 = 1.
  items_.push_back(std::make_unique<PropListItem>(ctrl_, row, key, caption, kind, int32_t(items_.size()) + 1));
  PropListItem* item = items_.back().get();
  if (row) ctrl_.itemAdded(item);
  ctrl_.writing_ = was;
  if (owner_) owner_->showValue();
  return item;
}

PropItem* PropListItems::Item(int32_t index) const { return At(index); }

PropItem* PropListItems::Item(const std::string& key) const {
  // An empty key finds nothing, so items added without a key cannot be found this way. If several
  // items match, the first one added is returned.
  if (key.empty()) return nullptr;
  for (const auto& item : items_)
    if (KeysEqual(item->Key(), key)) return item.get();
  return nullptr;
}

// Counts from 1 and gives null outside the range: in a list of three, 1 to 3 are found, while 0
// and 4 give null.
PropListItem* PropListItems::At(int32_t index) const {
  if (index < 1 || index > Count()) return nullptr;
  return items_[size_t(index - 1)].get();
}

// ---- PropListItem

PropListItem::PropListItem(PropListCtrl& ctrl, QTreeWidgetItem* row, const std::string& key, const std::string& caption,
                           int16_t kind, int32_t index)
    : ctrl_(ctrl), row_(row), key_(key), caption_(caption), kind_(kind), index_(index) {}

PropListItem::~PropListItem() {
  // The control keeps a bare pointer to its current item, which must not outlive the item.
  if (ctrl_.current_ == this) ctrl_.current_ = nullptr;
}

void PropListItem::SetCaption(const std::string& caption) {
  caption_ = caption;
  if (row_) row_->setText(kCaptionColumn, qs(caption));
}

void PropListItem::SetKind(int16_t kind) {
  kind_ = kind;
  if (row_) ctrl_.installEditor(this);
}

// Reports the change even when the value is the same as before, unlike SetChecked(). A handler
// that sets the value again in reply has to guard itself against going round in circles.
void PropListItem::SetValue(const std::string& value) {
  value_ = value;
  showValue();
  ctrl_.reportChange(this, "Value");
}

void PropListItem::showValue() {
  if (!row_) return;
  const bool was = ctrl_.writing_;
  // Writing the cell makes the tree emit itemChanged. Without the guard onRowChanged() would treat
  // the program's own text as something the user entered.
  ctrl_.writing_ = true;
  row_->setText(kValueColumn, qs(value_));
  if (auto* combo = qobject_cast<QComboBox*>(ctrl_.itemWidget(row_, kValueColumn))) {
    // The entries may have changed since the last time, so the box is filled from scratch. The
    // value is set after that, because filling moves the box to its first entry.
    combo->clear();
    for (const std::string& entry : EntryCaptions()) combo->addItem(qs(entry));
    combo->setCurrentText(qs(value_));
    combo->setEditText(qs(value_));
  }
  ctrl_.writing_ = was;
}

void PropListItem::SetDescription(const std::string& text) {
  description_ = text;
  if (row_) {
    const QString tip = PlainToolTip(qs(text));
    row_->setToolTip(kCaptionColumn, tip);
    row_->setToolTip(kValueColumn, tip);
  }
}

void PropListItem::SetVisible(bool visible) {
  visible_ = visible;
  if (row_) row_->setHidden(!visible);
}

void PropListItem::SetEnabled(bool enabled) {
  enabled_ = enabled;
  if (row_) row_->setDisabled(!enabled);
  // A widget placed in a cell does not follow the disabled state of its row and has to be switched
  // separately.
  if (row_)
    if (QWidget* editor = ctrl_.itemWidget(row_, kValueColumn)) editor->setEnabled(enabled);
}

void PropListItem::SetExpanded(bool expanded) {
  const bool changed = expanded != expanded_;
  expanded_ = expanded;
  if (row_) {
    const bool was = ctrl_.writing_;
    ctrl_.writing_ = true;
    // Runs even when the state is unchanged, which brings the tree back in line with the item. The
    // guard stops onRowExpansion(), so a change is reported only once, below.
    row_->setExpanded(expanded);
    ctrl_.writing_ = was;
  }
  if (changed) ctrl_.reportChange(this, "Expanded");
}

void PropListItem::SetChecked(bool checked) {
  // An unchanged state ends here without a report, so a handler that sets the same state again
  // does not start another round.
  if (checked == checked_) return;
  checked_ = checked;
  if (row_) {
    const bool was = ctrl_.writing_;
    ctrl_.writing_ = true;
    row_->setCheckState(kCaptionColumn, checked ? Qt::Checked : Qt::Unchecked);
    ctrl_.writing_ = was;
  }
  ctrl_.reportChange(this, "Checked");
}

bool PropListItem::Selected() const { return row_ && row_->isSelected(); }

// Makes no ItemSelected signal, because the guard holds back onCurrentRowChanged(); for the same
// reason current_ has to be set by hand. A caller that wants the view to know emits the signal
// itself. Deselecting leaves the current item as it is.
void PropListItem::SetSelected(bool selected) {
  if (!row_) return;
  const bool was = ctrl_.writing_;
  ctrl_.writing_ = true;
  if (selected) {
    ctrl_.current_ = this;
    ctrl_.setCurrentItem(row_);
  }
  row_->setSelected(selected);
  ctrl_.writing_ = was;
}

PropItems& PropListItem::Entries() {
  // Created on first use. Passing this item as owner is what makes later additions and Clear()
  // refresh its choice box.
  if (!entries_) entries_ = std::make_unique<PropListItems>(ctrl_, this);
  return *entries_;
}

void PropListItem::SetEmphasised(bool emphasised) {
  emphasised_ = emphasised;
  if (!row_) return;
  QFont font = row_->font(kCaptionColumn);
  font.setBold(emphasised);
  row_->setFont(kCaptionColumn, font);
}

void PropListItem::MakeCurrent() { SetSelected(true); }

std::vector<std::string> PropListItem::EntryCaptions() {
  std::vector<std::string> captions;
  // Looks at the member and not at Entries(), so that merely asking does not create an empty list.
  if (!entries_) return captions;
  for (int32_t i = 1; i <= entries_->Count(); ++i)
    if (const PropListItem* entry = entries_->At(i)) captions.push_back(entry->Caption());
  return captions;
}

// ---- PropListCtrl

PropListCtrl::PropListCtrl(QWidget* parent) : QTreeWidget(parent), items_(*this, nullptr) {
  setColumnCount(3);
  setHeaderHidden(true);
  setRootIsDecorated(true);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::SelectedClicked);
  setItemDelegate(new ValueOnlyDelegate(this));
  header()->setStretchLastSection(false);
  header()->setSectionResizeMode(kCaptionColumn, QHeaderView::Stretch);
  header()->setSectionResizeMode(kValueColumn, QHeaderView::Stretch);
  header()->setSectionResizeMode(kButtonColumn, QHeaderView::Fixed);
  header()->resizeSection(kButtonColumn, 24);
  // These four signals bring in what the user does. Program code changes the rows with writing_
  // set, and the handlers then return at once, so the two sources stay apart.
  connect(this, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* row, QTreeWidgetItem*) { onCurrentRowChanged(row); });
  connect(this, &QTreeWidget::itemChanged, this,
          [this](QTreeWidgetItem* row, int column) { onRowChanged(row, column); });
  connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* row) { onRowExpansion(row, true); });
  connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* row) { onRowExpansion(row, false); });
}

PropListCtrl::~PropListCtrl() {
  // From here on the handlers ignore whatever the tree still signals while the items and rows are
  // being taken down.
  writing_ = true;
  current_ = nullptr;
}

// Searches by comparing addresses and never looks into the row, so it can be asked about a row
// that may no longer exist. Gives null for null and for rows that belong to no item.
PropListItem* PropListCtrl::ItemOf(QTreeWidgetItem* row) const {
  if (!row) return nullptr;
  for (int32_t i = 1; i <= items_.Count(); ++i)
    if (PropListItem* item = items_.At(i); item && item->Row() == row) return item;
  return nullptr;
}

void PropListCtrl::SetCaptionOnly(bool captionOnly) {
  setColumnHidden(kValueColumn, captionOnly);
  setColumnHidden(kButtonColumn, captionOnly);
}

PropListItem* PropListCtrl::ItemAt(const QPoint& point) const { return ItemOf(itemAt(point)); }

void PropListCtrl::itemAdded(PropListItem* item) {
  QTreeWidgetItem* row = item->Row();
  row->setText(kCaptionColumn, qs(item->Caption()));
  Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
  if (checkable(item->Kind())) {
    flags |= Qt::ItemIsUserCheckable;
    // Giving the row a check state is what makes Qt draw a check box, so only categories get one.
    row->setCheckState(kCaptionColumn, Qt::Unchecked);
  }
  row->setFlags(flags);
  if (item->Kind() == kItemGroup) {
    QFont font = row->font(kCaptionColumn);
    font.setBold(true);
    row->setFont(kCaptionColumn, font);
    row->setFirstColumnSpanned(true);
    row->setExpanded(item->Expanded());
  } else if (QTreeWidgetItem* group = row->parent()) {
    // A group's state holds for the rows added after it was set.
    if (PropListItem* owner = ItemOf(group)) group->setExpanded(owner->Expanded());
  }
  installEditor(item);
}

// Removes the old widgets first, so that it can be called again when the kind changes, and then
// sets up what the new kind needs. In a read-only list texts cannot be edited, and choices and
// buttons get no widget.
void PropListCtrl::installEditor(PropListItem* item) {
  QTreeWidgetItem* row = item->Row();
  const bool was = writing_;
  writing_ = true;
  removeItemWidget(row, kValueColumn);
  removeItemWidget(row, kButtonColumn);
  Qt::ItemFlags flags = row->flags() & ~Qt::ItemIsEditable;
  if (editable(item->Kind()) && !readOnly_) flags |= Qt::ItemIsEditable;
  row->setFlags(flags);
  if (item->Kind() == kItemChoice && !readOnly_) {
    auto* combo = new QComboBox;
    combo->setObjectName("ChoiceEditor");
    combo->setEnabled(item->Enabled());
    setItemWidget(row, kValueColumn, combo);
    connect(combo, &QComboBox::activated, this, [this, row](int index) {
      auto* box = qobject_cast<QComboBox*>(itemWidget(row, kValueColumn));
      // The activated signal comes only from the user's choice, not from showValue() filling the
      // box. The edit is queued because handling it may delete this very box.
      if (box && !writing_) editLater(row, ansi(box->itemText(index)));
    });
  } else if (item->Kind() == kItemButton && !readOnly_) {
    auto* button = new QToolButton;
    button->setObjectName("BrowseButton");
    button->setText("...");
    setItemWidget(row, kButtonColumn, button);
    connect(button, &QToolButton::clicked, this, [this, row] {
      // After the button's own signal: the view may rebuild the list and so delete the button.
      const uint64_t generation = generation_;
      QMetaObject::invokeMethod(
          this,
          [this, row, generation] {
            // The number is compared before the row is looked up: after a rebuild, a new row could
            // have the address of the old one, and the wrong item would be pressed.
            if (generation != generation_) return;
            if (PropListItem* owner = ItemOf(row)) PressButton(owner);
          },
          Qt::QueuedConnection);
    });
  }
  writing_ = was;
  // A box just created is still empty; this fills it with the entries and the value.
  item->showValue();
}

void PropListCtrl::reportChange(PropListItem* item, const char* name) { emit ItemPropertyChanged(item, name); }

// The way for edits by the user: the value is stored and reported first, then AfterEdit follows.
// Does nothing without an item or in a read-only list.
void PropListCtrl::EditValue(PropListItem* item, const std::string& value) {
  if (!item || readOnly_) return;
  item->SetValue(value);
  bool cancel = false;
  emit AfterEdit(item, cancel);
}

// Until the queued call runs, the item still holds its former value while the cell or box already
// shows the new one.
void PropListCtrl::editLater(QTreeWidgetItem* row, const std::string& value) {
  // The views may rebuild the list on the edit: that happens after the editor or the choice box
  // that reported it has returned, and not at all when the list was rebuilt in between.
  const uint64_t generation = generation_;
  QMetaObject::invokeMethod(
      this,
      [this, row, value, generation] {
        if (generation != generation_) return;
        if (PropListItem* item = ItemOf(row)) EditValue(item, value);
      },
      Qt::QueuedConnection);
}

void PropListCtrl::PressButton(PropListItem* item) {
  if (item) emit ItemButton(item);
}

void PropListCtrl::onCurrentRowChanged(QTreeWidgetItem* row) {
  // Leaves only moves made by the user. When no item belongs to the row, current_ becomes null and
  // nothing is reported.
  if (writing_) return;
  PropListItem* item = ItemOf(row);
  current_ = item;
  if (item) emit ItemSelected(item);
}

// The tree emits itemChanged for flags, tool tips and fonts as well as for texts and check marks.
// Comparing with what the item holds filters those out, which is why SetCaption() and
// SetDescription() can write to the row without the guard.
void PropListCtrl::onRowChanged(QTreeWidgetItem* row, int column) {
  if (writing_) return;
  PropListItem* item = ItemOf(row);
  if (!item) return;
  if (column == kCaptionColumn && checkable(item->Kind())) {
    const bool checked = row->checkState(kCaptionColumn) == Qt::Checked;
    if (checked != item->checked_) {
      // Set directly and not through SetChecked(), as the row already shows the new state and only
      // the item has to catch up.
      item->checked_ = checked;
      reportChange(item, "Checked");
    }
  } else if (column == kValueColumn) {
    const std::string text = ansi(row->text(kValueColumn));
    if (text != item->Value()) editLater(row, text);
  }
}

void PropListCtrl::onRowExpansion(QTreeWidgetItem* row, bool expanded) {
  if (writing_) return;
  PropListItem* item = ItemOf(row);
  // The comparison drops signals for a state the item already has, so each change is reported
  // once.
  if (!item || item->expanded_ == expanded) return;
  item->expanded_ = expanded;
  reportChange(item, "Expanded");
}

// The signal goes out before the tree reacts, so on a left press its receivers still see the old
// selection. A right press is not given to the tree at all; selecting is left to whoever handles
// MouseDown.
void PropListCtrl::mousePressEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  emit MouseDown(buttonOf(event->button()), shiftOf(event->modifiers()), at.x(), at.y());
  if (event->button() != Qt::RightButton) QTreeWidget::mousePressEvent(event);
}

void PropListCtrl::mouseReleaseEvent(QMouseEvent* event) {
  // In the opposite order to the press: the tree finishes its own work first, and the receivers of
  // MouseUp see the outcome.
  if (event->button() != Qt::RightButton) QTreeWidget::mouseReleaseEvent(event);
  const QPoint at = event->position().toPoint();
  emit MouseUp(buttonOf(event->button()), shiftOf(event->modifiers()), at.x(), at.y());
}

void PropListCtrl::keyPressEvent(QKeyEvent* event) {
  // Only these keys are translated to the numbers the page routing expects; the others go out with
  // Qt's own codes. The tree gets the key too, after the receivers of KeyDown have run.
  int code = event->key();
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: code = 13; break;
    case Qt::Key_Menu: code = 93; break;
    case Qt::Key_F6: code = 117; break;
    default: break;
  }
  emit KeyDown(code, shiftOf(event->modifiers()));
  QTreeWidget::keyPressEvent(event);
}

}  // namespace vek::halda
