// The options, alarm-settings and holiday-plan dialogs.
#include "haldaui/option_dialogs.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTextCharFormat>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "dialog_support.h"
#include "haldamodel/param_cls.h"
#include "haldamodel/param_items.h"
#include "haldamodel/param_types.h"
#include "haldamodel/tes_param.h"
#include "haldaui/alarm_items.h"

namespace vek::halda {

using ui::kTextCancel;
using ui::kTextOk;
using ui::px;
using ui::qt;
using ui::text;

namespace {

// Text numbers for the text tables. Most go through text() as captions; kTextOutOfRange is instead
// a message template whose tags FormOptions::Ok fills, with kTextRange as the value put in for
// @Expected.
enum : int {
  kTextInstruction = 155,
  kTextSeconds = 164,
  kTextMinutes = 172,
  kTextOutOfRange = 341,
  kTextRange = 342,
  kTextAlarmSettings = 700,
  kTextOptions = 760,
  kTextTimeout = 761,
  kTextDecimals = 762,
  kTextLock = 763,
  kTextAutoRefresh = 764,
  kTextEvery = 765,
};
/// The data type whose format name the range message names (integer).
constexpr int kIntegerType = 3;
// In twips, like the row constants below. The constructor uses the pair both as the first size and
// as the minimum size, so the dialog can grow but never shrink below it.
constexpr int kOptionsWidth = 5220, kOptionsHeight = 1950;

// ---- the options form's layout in twips: rows 390 apart, the last two below the fold
constexpr int kRow = 390, kTop = 120, kLabelLeft = 120, kFieldLeft = 2160, kFieldWidth = 900, kHeight = 315;
// Row 0 starts at 120 and row 1 at 120 + 390 = 510. Row 5 starts at 120 + 5 * 390 = 2070, past the
// form's height of 1950, which is what puts it below the fold.
constexpr int rowTop(int row) { return kTop + row * kRow; }
constexpr int kFoldRow = 5;  ///< rows from here lie below the initial client area

// Returns the pointer it was given, with its concrete type, so that a control can be created,
// named, placed and stored in one expression. Positions are twips; px() converts them, and the
// height is the same for each control.
template <class W>
W* place(W* widget, const char* name, int left, int top, int width) {
  widget->setObjectName(name);
  widget->setGeometry(px(left), px(top), px(width), px(kHeight));
  return widget;
}

}  // namespace

// ---- options

FormOptions::FormOptions(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName("FormOptions");
  setWindowTitle(text(kTextOptions));
  setAutoFillBackground(true);
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);
  // Parent of all the labels, fields and buttons. Qt clips children to their parent, so what
  // resizeEvent gives this widget as its size decides which rows can be seen; the rows from
  // kFoldRow on appear as the user enlarges the dialog.
  background_ = new QWidget(this);
  background_->setObjectName("BackgroundBox");
  QWidget* b = background_;
  // By default the label sits in the left caption column. The unit labels pass their own left
  // edge, 2160 + 900 + 60 = 3120, just right of the field in the same row. The pointer is dropped
  // because the parent widget owns the label.
  auto label = [&](const char* name, const QString& caption, int row, int left = kLabelLeft, int width = 1980) {
    place(new QLabel(caption, b), name, left, rowTop(row), width);
  };
  label("LogOnToutLabel", text(kTextTimeout), 0);
  timeout_ = place(new QLineEdit(b), "LogOnToutText", kFieldLeft, rowTop(0), kFieldWidth);
  label("LogOnToutUnit", text(kTextMinutes), 0, kFieldLeft + kFieldWidth + 60, 600);
  label("DecCountLabel", text(kTextDecimals), 1);
  decimals_ = place(new QLineEdit(b), "DecCountText", kFieldLeft, rowTop(1), kFieldWidth);
  label("LockCfgLabel", text(kTextLock), 2);
  lock_ = place(new QCheckBox(b), "LockCfgChk", kFieldLeft, rowTop(2), 300);
  label("AutoRefreshLabel", text(kTextAutoRefresh), 3);
  refresh_ = place(new QCheckBox(b), "AutoRefreshChk", kFieldLeft, rowTop(3), 300);
  label("AutoRefreshPeriodLabel", text(kTextEvery), 4);
  period_ = place(new QLineEdit(b), "AutoRefreshPeriodText", kFieldLeft, rowTop(4), kFieldWidth);
  label("AutoRefreshPeriodUnit", text(kTextSeconds), 4, kFieldLeft + kFieldWidth + 60, 600);
  label("AllFuncLabel", "View all functions", kFoldRow);
  allFunc_ = place(new QCheckBox(b), "AllFunc", kFieldLeft, rowTop(kFoldRow), 300);
  label("OEMLabel", "OEM", kFoldRow + 1);
  oem_ = place(new QLineEdit(b), "OEMApplicationText", kFieldLeft, rowTop(kFoldRow + 1), kFieldWidth);
  auto* ok = place(ui::button(b, "OKButton", text(kTextOk)), "OKButton", 3840, rowTop(0), 1215);
  ok->setDefault(true);
  auto* cancel = place(ui::button(b, "CancelButton", text(kTextCancel)), "CancelButton", 3840, rowTop(1), 1215);
  // The bool from Ok() can be dropped here: Ok() closes the dialog itself when it succeeds and
  // leaves it open when it does not.
  connect(ok, &QPushButton::clicked, this, [this] { Ok(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  resize(px(kOptionsWidth), px(kOptionsHeight));
  setMinimumSize(px(kOptionsWidth), px(kOptionsHeight));
}

// The option members are both input and output: they are copied into the controls on each call,
// and Ok() writes them back. Set them before calling. result_ is cleared before exec(), so leaving
// by Cancel or the close box returns false.
bool FormOptions::ShowDlg(QWidget* parent) {
  timeout_->setText(QString::number(LogOnTimeout));
  decimals_->setText(QString::number(NoOfDecimals));
  lock_->setChecked(LockCfg != 0);
  refresh_->setChecked(AutoRefresh != 0);
  allFunc_->setChecked(ViewAllFunctions);
  period_->setText(QString::number(AutoRefreshPeriod));
  oem_->setText(QString::number(OEMApplication));
  result_ = false;
  // The window flags have to be passed along: setParent with the parent alone resets them, and the
  // form would become a plain child inside the parent instead of a dialog window.
  if (parent) setParent(parent, windowFlags());
  exec();
  return result_;
}

// Returns false with the dialog still open when the timeout or the number of decimals is refused;
// otherwise it stores the options, marks the result and closes.
bool FormOptions::Ok() {
  // Accepts a text that reads as an int16 from 0 to max; the comma expression assigns the number
  // and then yields true. With max 4, "4" is stored, while "5", "-1" and "abc" bring up the
  // message with 4 as its upper limit and put the focus back in the field. A refused text leaves
  // out untouched.
  auto checked = [](QLineEdit* box, int16_t max, int16_t& out) {
    const std::optional<int16_t> n = ui::toInt16(box->text());
    if (n && *n >= 0 && *n <= max) return out = *n, true;
    Messages().ShowMessage(
        Texts().ReplaceTags(Texts().GetText(kTextOutOfRange),
                            {"@Expected", Texts().GetText(kTextRange), "@Format",
                             TesParamCls::GetFormatText(kIntegerType), "@Min", "0", "@Max", std::to_string(max)}));
    box->setFocus();
    return false;
  };
  int16_t timeout = 0, decimals = 0;
  // 32767 is the largest int16_t, so the upper limit never refuses a number that toInt16 could
  // read; only negative numbers and unreadable text fail here.
  if (!checked(timeout_, 32767, timeout)) return false;
  LogOnTimeout = timeout;
  if (!checked(decimals_, 4, decimals)) return false;
  NoOfDecimals = decimals;
  // These two options are numbers, not bools: ShowDlg shows anything but 0 as checked, and OK
  // stores exactly 1 or 0.
  LockCfg = lock_->isChecked() ? 1 : 0;
  AutoRefresh = refresh_->isChecked() ? 1 : 0;
  ViewAllFunctions = allFunc_->isChecked();
  // The period and the number below it do not go through checked(): a text that toInt16 cannot
  // read leaves the former number in place, and the dialog closes without a message.
  if (const std::optional<int16_t> n = ui::toInt16(period_->text())) AutoRefreshPeriod = *n;
  if (const std::optional<int16_t> n = ui::toInt16(oem_->text())) OEMApplication = *n;
  result_ = true;
  accept();
  return true;
}

void FormOptions::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // Leaves a strip of 210 twips free at the right and bottom edges. The max with 0 keeps the size
  // from turning negative when the dialog is narrower or lower than that strip.
  const int margin = px(210);
  background_->setGeometry(0, 0, std::max(0, width() - margin), std::max(0, height() - margin));
}

// ---- alarm settings

FormAlaSett::FormAlaSett(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName("FormAlaSett");
  setWindowTitle(text(kTextAlarmSettings));
  setSizeGripEnabled(true);
  auto* layout = new QVBoxLayout(this);
  view_ = new QTreeWidget(this);
  view_->setObjectName("ParamList");
  view_->setColumnCount(2);
  view_->setHeaderHidden(true);
  view_->setRootIsDecorated(false);
  layout->addWidget(view_);
  auto* row = new QHBoxLayout;
  row->addStretch();
  auto* ok = ui::button(this, "CmdOk", text(kTextOk));
  ok->setDefault(true);
  auto* cancel = ui::button(this, "CmdCancel", text(kTextCancel));
  row->addWidget(ok);
  row->addWidget(cancel);
  layout->addLayout(row);
  // takeEdits() has to come first, since ApplyParams() looks only at the items and not at the
  // widgets. When an item is refused, showList() rebuilds the rows from the items, so what the
  // user typed survives as the items now hold it, with the refused item as the current row.
  connect(ok, &QPushButton::clicked, this, [this] {
    takeEdits();
    if (ApplyParams()) {
      result_ = true;
      accept();
    } else {
      showList();
    }
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Rebuilds list_ as one group item with the alarm's label, followed by one item for each active
// parameter. The parameter travels with its item as the tag. Nothing is drawn here; showList()
// does that, so it has to run afterwards.
void FormAlaSett::Fill(const std::shared_ptr<AlarmItem>& alarm) {
  alarm_ = alarm;
  PropItems& items = list_.Items();
  items.Clear();
  PropItem* group = items.Add(0, {}, alarm->GetLabel(), kItemGroup);
  group->SetDescription(alarm->GetLabel());
  for (const std::shared_ptr<TesParam>& p : alarm->GetParams()) {
    if (!p || !p->IsActive()) continue;
    // The cast gives null for a missing type as well as for a type that is no enumeration, and
    // both then get a plain text item. Only enumerations get a choice item, which needs its
    // entries filled from the type.
    auto* enumeration = dynamic_cast<TesEnumType*>(p->GetLogType());
    PropItem* item = items.Add(0, {}, p->GetLabel(0), enumeration ? kItemChoice : kItemText);
    if (enumeration) CfgCatCls::FillEnumItem(*item, *enumeration, p->GetDefValAsStr(kFmtDisplay));
    item->SetValue(p->AddUnit(p->GetValAsStr(kFmtDisplay)));
    item->SetDescription(p->GetDescr());
    item->SetTag(p);
  }
  // Items count from 1 and the group is number 1, so 2 is the first parameter. With no active
  // parameter only the group exists and becomes current; the index is valid either way because the
  // group is added unconditionally.
  items.Item(items.Count() >= 2 ? 2 : 1)->MakeCurrent();
}

// Works in two passes so that it is all or nothing: each item is checked before the first one is
// applied. If the third of five fails, that item becomes current and none of the five has been
// applied.
bool FormAlaSett::ApplyParams() {
  PropItems& items = list_.Items();
  for (int32_t i = 1; i <= items.Count(); ++i) {
    PropItem* item = items.Item(i);
    // Comes before the check, so that ValidateItem judges the item as the reset has left it.
    CfgCatCls::ResetItemToDefault(item);
    if (!CfgCatCls::ValidateItem(item)) {
      item->MakeCurrent();
      return false;
    }
  }
  for (int32_t i = 1; i <= items.Count(); ++i) CfgCatCls::ApplyItem(items.Item(i));
  return true;
}

bool FormAlaSett::ShowDlg(const std::shared_ptr<AlarmItem>& alarm, QWidget* parent) {
  Fill(alarm);
  showList();
  result_ = false;
  ui::execOver(*this, parent);
  return result_;
}

// Draws one top-level row per item, the group included and in the same order. takeEdits() depends
// on this: row i of the view belongs to item i + 1 of the list.
void FormAlaSett::showList() {
  view_->clear();
  PropItems& items = list_.Items();
  for (int32_t i = 1; i <= items.Count(); ++i) {
    PropItem* item = items.Item(i);
    auto* row = new QTreeWidgetItem(view_, QStringList{qt(item->Caption()), qt(item->Value())});
    if (item->Kind() == kItemGroup) {
      QFont bold = row->font(0);
      bold.setBold(true);
      row->setFont(0, bold);
      continue;
    }
    if (item->Kind() == kItemChoice) {
      auto* choice = new QComboBox(view_);
      choice->setEditable(true);
      for (int32_t e = 1; e <= item->Entries().Count(); ++e) choice->addItem(qt(item->Entries().Item(e)->Caption()));
      // Has to follow the filling: adding the first entry to an empty box makes that entry current
      // and would replace the text. Since the box is editable, it can also show a value that is
      // not among its entries.
      choice->setEditText(qt(item->Value()));
      view_->setItemWidget(row, 1, choice);
    } else {
      row->setFlags(row->flags() | Qt::ItemIsEditable);
    }
    if (item == list_.CurrentItem()) view_->setCurrentItem(row);
  }
  // Group rows leave the loop before the test for the current item, so a list whose current item
  // is the group ends up here and takes its first row.
  if (!view_->currentItem() && view_->topLevelItemCount()) view_->setCurrentItem(view_->topLevelItem(0));
}

// Copies what the widgets hold back into the items, unchecked; ApplyParams() judges it afterwards.
// Rows count from 0 and items from 1, hence the i + 1.
void FormAlaSett::takeEdits() {
  PropItems& items = list_.Items();
  for (int i = 0; i < view_->topLevelItemCount() && i < items.Count(); ++i) {
    QTreeWidgetItem* row = view_->topLevelItem(i);
    PropItem* item = items.Item(i + 1);
    if (item->Kind() == kItemGroup) continue;
    // A choice made in the box never reaches the row's own text, which still has the value from
    // showList(), so the box has to be asked first.
    if (auto* choice = qobject_cast<QComboBox*>(view_->itemWidget(row, 1)))
      item->SetValue(ui::ansi(choice->currentText()));
    else
      item->SetValue(ui::ansi(row->text(1)));
  }
}

void FormAlaSett::closeEvent(QCloseEvent* event) {
  // The close box only hides the dialog; the result stays false.
  event->ignore();
  reject();
}

// ---- holiday plan

HolidayPlanDlg::HolidayPlanDlg(QWidget* parent) : QDialog(parent, ui::kFixedDialog) {
  setObjectName("HolidayPlanDlg");
  setFixedSize(px(8310), px(5520));
  auto* layout = new QVBoxLayout(this);
  auto* instruction = new QLabel(text(kTextInstruction), this);
  instruction->setObjectName("InstrLabel");
  layout->addWidget(instruction);
  cal_ = new QCalendarWidget(this);
  cal_->setObjectName("Cal");
  cal_->installEventFilter(this);
  // The calendar is built from inner widgets, and a key press goes to the one with the focus
  // rather than to the calendar. Without the filter on them eventFilter() would miss Return and
  // Escape pressed in the day grid.
  for (QWidget* child : cal_->findChildren<QWidget*>()) child->installEventFilter(this);
  layout->addWidget(cal_);
  auto* row = new QHBoxLayout;
  row->addStretch();
  auto* ok = ui::button(this, "OKButton", text(kTextOk));
  ok->setDefault(true);
  auto* cancel = ui::button(this, "CancelButton", text(kTextCancel));
  for (QPushButton* b : {ok, cancel}) b->installEventFilter(this);
  row->addWidget(ok);
  row->addWidget(cancel);
  layout->addLayout(row);
  connect(ok, &QPushButton::clicked, this, [this] { this->ok(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // The clicked signal carries only the date, so the state of the Shift key is taken from the
  // application at that moment.
  connect(cal_, &QCalendarWidget::clicked, this,
          [this](QDate day) { ClickDay(day, QApplication::keyboardModifiers() & Qt::ShiftModifier); });
}

// Only stores the values; the calendar and the marked period are set up from them in ShowDlg(), so
// call this first.
void HolidayPlanDlg::Init(const std::string& title, QDate start, QDate end) {
  Title = title;
  StartDate = start;
  EndDate = end;
}

bool HolidayPlanDlg::ShowDlg(QWidget* parent) {
  setWindowTitle(qt(Title));
  if (StartDate.isValid()) cal_->setSelectedDate(StartDate);
  // A period handed in is shown as it is, however long.
  selStart_ = StartDate;
  // Without a valid end the period is the single start day. If the start is invalid too, both ends
  // are invalid and showSelection() marks nothing.
  selEnd_ = EndDate.isValid() ? EndDate : StartDate;
  showSelection();
  result_ = false;
  ui::execOver(*this, parent);
  return result_;
}

// A plain click starts a new period of one day; with Shift the period is stretched from its
// present start. From a start on the 10th, Shift and the 12th give 10 to 12, and Shift and the 8th
// then give 8 to 10, provided kMaxDays is at least 3.
void HolidayPlanDlg::ClickDay(QDate day, bool extend) {
  if (extend && selStart_.isValid()) {
    if (day < selStart_) {
      // The old start becomes the end and must be saved there before selStart_ is overwritten.
      // Both end days count, so the earliest start allowed is kMaxDays - 1 days before the end; an
      // earlier click is pulled up to it.
      selEnd_ = selStart_;
      selStart_ = std::max(day, selEnd_.addDays(-(kMaxDays - 1)));
    } else {
      selEnd_ = std::min(day, selStart_.addDays(kMaxDays - 1));
    }
  } else {
    selStart_ = selEnd_ = day;
  }
  showSelection();
}

void HolidayPlanDlg::showSelection() {
  // A null date clears the formats of all days. This precedes the validity test so that the marks
  // of the former period go away even when there is no new one.
  cal_->setDateTextFormat(QDate(), QTextCharFormat());
  if (!selStart_.isValid() || !selEnd_.isValid()) return;
  QTextCharFormat marked;
  marked.setBackground(palette().highlight());
  marked.setForeground(palette().highlightedText());
  for (QDate d = selStart_; d <= selEnd_; d = d.addDays(1)) cal_->setDateTextFormat(d, marked);
}

// The chosen period reaches StartDate and EndDate only here, so after Cancel or Escape they still
// hold what Init() was given. The OK button and the Return key handling both end in this method.
void HolidayPlanDlg::ok() {
  StartDate = selStart_;
  EndDate = selEnd_;
  result_ = true;
  accept();
}

bool HolidayPlanDlg::eventFilter(QObject* watched, QEvent* event) {
  // When the pointer enters either button, the focus moves to OK, which is found by the object
  // name given in the constructor; the two names have to stay the same.
  if (event->type() == QEvent::Enter && qobject_cast<QPushButton*>(watched)) {
    findChild<QPushButton*>("OKButton")->setFocus();
  } else if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // Returning true keeps the key from the calendar, which would otherwise handle it itself.
      // Keys pressed on the two buttons fail this test and go on to the normal handling.
      if (watched == cal_ || cal_->isAncestorOf(qobject_cast<QWidget*>(watched))) return ok(), true;
    } else if (key == Qt::Key_Escape) {
      if (watched == cal_ || cal_->isAncestorOf(qobject_cast<QWidget*>(watched))) return reject(), true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Handles Return when it arrives at the dialog itself, by calling ok() directly instead of going
// through the default button. Other keys, Escape among them, keep the behaviour of QDialog.
void HolidayPlanDlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return ok();
  QDialog::keyPressEvent(event);
}

}  // namespace vek::halda
