// The alarm view of tab 2.
#include "haldaui/alarm_view.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>

#include "dialog_support.h"
#include "haldaui/option_dialogs.h"

namespace vek::halda {

using ui::px;
using ui::qt;
using ui::text;

namespace {

// Each value is the first text number of a run and the loops in OnInit add the index. With five
// class boxes, six status boxes and four buttons the runs abut: 650 to 654, 655 to 660, 661 to
// 664, then the headers from 665. One more box or button would run into the next run.
enum : int { kTextClassBox = 650, kTextStatusBox = 655, kTextButton = 661, kTextFirstHeader = 665 };
// Two alarm classes with rules of their own. An event point gets other pictures and can be neither
// acknowledged nor blocked; an alarm of class 4 gets no row in FillGrid and fails PassesFilter.
enum : int16_t { kEventPoint = 3, kNotListed = 4 };
/// Row height of an alarm row, in grid units (points).
constexpr int kAlarmRowHeight = 11;
constexpr int kColumns = 4;
/// The boxes ticked on a fresh installation.
constexpr std::array<bool, AlarmView::kClassBoxes> kClassDesign{true, true, true, false, false};
// Box 0 of either row overrides the rest of its row. It is ticked here, so the unticked second
// status box has no effect until box 0 is cleared.
constexpr std::array<bool, AlarmView::kStatusBoxes> kStatusDesign{true, false, true, true, true, true};
const char* const kButtonNames[] = {"Acknowledge", "Block", "Unblock", "Settings..."};

/// The status box of a status (5 is box 4, 7 box 5); 0 for a status without one.
int statusBox(int16_t status) {
  // Status and box number agree only up to 3, so 5 and 7 are mapped by hand. The 0 is not box 0:
  // callers read it as "no box".
  switch (status) {
    case 1:
    case 2:
    case 3: return status;
    case 5: return 4;
    case 7: return 5;
    default: return 0;
  }
}

/// The alarm pictures of `imlAla`: a coloured disc per number.
QIcon picture(int number) {
  // The index is the number that PictureOf returns, so the two must change together. The
  // constructor asks for one picture per element of pictures_, and this table must have an entry
  // for each.
  static const QColor colours[] = {Qt::transparent,     Qt::green,       Qt::gray, Qt::yellow, Qt::transparent,
                                   QColor(255, 140, 0), Qt::transparent, Qt::red,  Qt::cyan,   Qt::magenta};
  QPixmap pixmap(12, 12);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(colours[number]);
  painter.setPen(Qt::black);
  painter.drawEllipse(1, 1, 10, 10);
  return QIcon(pixmap);
}

}  // namespace

bool AlarmViewHost::EditSettings(const std::shared_ptr<AlarmItem>& alarm) {
  FormAlaSett dialog;
  return dialog.ShowDlg(alarm, MainWindow());
}

// Builds the widgets with their design ticks and captions only. The texts by number come in
// OnInit, the stored ticks and the rows in FillGrid. The page owns the widgets as their Qt parent.
AlarmView::AlarmView(AlarmViewHost& host, QWidget* page) : QObject(page), host_(host), page_(page) {
  shape_ = new QWidget(page);
  shape_->setObjectName("Shape1");
  panel_ = new QWidget(page);
  panel_->setObjectName("SmartUI1");
  auto* boxes = new QGridLayout(panel_);
  for (int i = 0; i < kClassBoxes; ++i) {
    classChk_[size_t(i)] = new QCheckBox(panel_);
    classChk_[size_t(i)]->setObjectName(QString("ClassChk(%1)").arg(i));
    classChk_[size_t(i)]->setChecked(kClassDesign[size_t(i)]);
    boxes->addWidget(classChk_[size_t(i)], 0, i);
  }
  for (int i = 0; i < kStatusBoxes; ++i) {
    statusChk_[size_t(i)] = new QCheckBox(panel_);
    statusChk_[size_t(i)]->setObjectName(QString("StatusChk(%1)").arg(i));
    statusChk_[size_t(i)]->setChecked(kStatusDesign[size_t(i)]);
    boxes->addWidget(statusChk_[size_t(i)], 1, i);
  }
  for (int i = 0; i < kButtons; ++i) {
    alaCmd_[size_t(i)] = new QPushButton(kButtonNames[i], panel_);
    alaCmd_[size_t(i)]->setObjectName(QString("AlaCmd(%1)").arg(i));
    boxes->addWidget(alaCmd_[size_t(i)], 2, i);
  }
  grid_ = new QTableWidget(kRows, kColumns, page);
  grid_->setObjectName("AlaSpread");
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->verticalHeader()->hide();
  // The main window routes the events of the grid, the boxes and the buttons (RouteAlarmPage).
  grid_->setContextMenuPolicy(Qt::PreventContextMenu);
  for (int n = 0; n < int(pictures_.size()); ++n) pictures_[size_t(n)] = picture(n);
}

// ---- ViewIf

void AlarmView::OnInit() {
  // Runs before the first showing: colours and texts are set, then the controls stay disabled
  // until OnShow enables them.
  QPalette look = grid_->palette();
  look.setColor(QPalette::Base, QColor(232, 240, 234));
  look.setColor(QPalette::Text, Qt::black);
  look.setColor(QPalette::Button, page_->palette().color(QPalette::Button));
  grid_->setPalette(look);
  QStringList headers;
  for (int c = 0; c < kColumns; ++c) headers << text(kTextFirstHeader + c);
  grid_->setHorizontalHeaderLabels(headers);
  for (int i = 0; i < kClassBoxes; ++i) classChk_[size_t(i)]->setText(text(kTextClassBox + i));
  for (int i = 0; i < kStatusBoxes; ++i) statusChk_[size_t(i)]->setText(text(kTextStatusBox + i));
  for (int i = 0; i < kButtons; ++i) alaCmd_[size_t(i)]->setText(text(kTextButton + i));
  EnableControls(false);
}

// The controls are enabled first, because FillGrid then works out which boxes and buttons stay
// usable. The alarm set is refreshed last, when the rows it concerns exist.
void AlarmView::OnShow() {
  EnableControls(true);
  Layout();
  FillGrid();
  host_.FocusTabStrip();
  host_.RefreshAlarmSet(false);
}

// The ticks are written to the host's settings, from which the next FillGrid loads them. Cancel is
// left alone, so this view does not hold up the hiding.
void AlarmView::OnHide(bool& /*Cancel*/) {
  SaveFilter();
  EnableControls(false);
}

// A changed configuration can add or remove alarms, so the rows are built anew. Changed values
// need only the status cells and the filter, which keeps the rows and the selection.
void AlarmView::OnUpdate(int16_t Hint, const ViewArgs&) {
  if (Hint == kHintConfig) {
    FillGrid();
    host_.RefreshAlarmSet(false);
  } else if (Hint == kHintValues) {
    UpdateStatus();
  }
}

int32_t AlarmView::OnCmd(int16_t Cmd, const ViewArgs&) {
  // Rows are counted from 1 here, so 0 means that no row is current and the commands on an object
  // do nothing.
  const int row = ActiveRow();
  switch (Cmd) {
    case kViewLoad:
      if (row >= 1) host_.LoadAll(RowObject(row));
      return 0;
    case kViewSynch:
      if (row >= 1) host_.SynchAll(RowObject(row));
      return 0;
    case kViewDefaults:
      if (row >= 1) host_.SetDefaults(RowObject(row));
      return 0;
    case kViewRefresh: host_.RefreshAlarmSet(true); return 0;
    // The answer depends on the selection: 2 with a current row, 0 without one.
    case kViewMenu: return row >= 1 ? 2 : 0;
    case kViewFocus: grid_->setFocus(); return 0;
    case kViewValidate: SaveFilter(); return 1;
    case kViewLayout: Layout(); return 0;
    default: return 0;
  }
}

// ---- events

void AlarmView::OnClassChange() {
  // A ticked box 0 lets every listed class pass, so the single boxes are greyed but keep their
  // ticks for when it is cleared.
  for (int i = 1; i < kClassBoxes; ++i) classChk_[size_t(i)]->setEnabled(!classChk_[0]->isChecked());
  ApplyFilter();
}

void AlarmView::OnStatusChange() {
  for (int i = 1; i < kStatusBoxes; ++i) statusChk_[size_t(i)]->setEnabled(!statusChk_[0]->isChecked());
  ApplyFilter();
}

void AlarmView::OnSelect() { UpdateButtons(); }

void AlarmView::OnAlaCmd(int index) {
  // The status may have changed since the buttons were last set. They are worked out again first,
  // so the isEnabled test below refuses an action that the present status no longer allows.
  UpdateButtons();
  const int row = ActiveRow();
  if (row < 1 || index < 0 || index >= kButtons || !alaCmd_[size_t(index)]->isEnabled()) return;
  // The shared pointer is a copy, so the alarm stays alive through the action even if the rows are
  // rebuilt meanwhile.
  const std::shared_ptr<AlarmItem> alarm = RowObject(row).alarm;
  if (!alarm) return;
  bool done = false;
  switch (index) {
    case kAck: done = alarm->Ack(); break;
    case kBlock: done = alarm->Block(); break;
    case kUnblock: done = alarm->Unblock(); break;
    // Only the settings button is left here, as the index was checked against kButtons above.
    // EditSettings does its own updating, hence the return.
    default: EditSettings(alarm, row); return;
  }
  if (done) host_.RefreshAlarm(*alarm, false);
}

// ---- the grid

int AlarmView::ActiveRow() const { return grid_->currentRow() + 1; }

// Picks an index into pictures_. An event point with status 1 gives 8 and with status 7 gives 9;
// another class with status 7 gives 7. A status without a box, such as 4, gives 0, which
// UpdateStatus shows as no icon.
int AlarmView::PictureOf(int16_t status, int16_t alarmClass) {
  if (!statusBox(status)) return 0;
  if (alarmClass == kEventPoint && status == 1) return 8;
  if (alarmClass == kEventPoint && status == 7) return 9;
  return status;
}

// Takes a row counted from 1, while the table counts from 0. The table owns the new items and
// deletes those they replace, so this can be called again after the settings have changed.
void AlarmView::setAlarmCells(int row, AlarmItem& alarm) {
  grid_->setItem(row - 1, 1, new QTableWidgetItem(qt(alarm.GetClassAsStr())));
  grid_->setItem(row - 1, 2, new QTableWidgetItem(qt(alarm.GetDelayAsStr())));
}

// Lays out each active group as a bold row followed by its listed alarms, and notes in slots_ what
// each row stands for. UpdateStatus, ApplyFilter and UpdateButtons rely on slots_ matching the
// rows.
void AlarmView::FillGrid() {
  grid_->clearContents();
  // Opens the full number of rows so that every setItem below has a valid row; the surplus is cut
  // off after the loop.
  grid_->setRowCount(kRows);
  int r = 1;
  for (const std::shared_ptr<AlarmGroupItem>& group : host_.GetAlarmGrps()) {
    if (!group || !group->IsActive() || r > kRows) continue;
    auto* label = new QTableWidgetItem(qt(group->GetLabel()));
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    grid_->setItem(r - 1, 0, label);
    grid_->setRowHeight(r - 1, grid_->verticalHeader()->defaultSectionSize());
    // A slot holds either a group or an alarm. An empty alarm pointer is how the other methods
    // recognise a group row.
    slots_[size_t(r - 1)] = {group, nullptr};
    ++r;
    for (const std::shared_ptr<AlarmItem>& alarm : group->GetAlarms()) {
      if (r > kRows) break;
      if (!alarm || !alarm->IsActive() || alarm->GetClass() == kNotListed) continue;
      grid_->setItem(r - 1, 0, new QTableWidgetItem("    " + qt(alarm->GetLabel())));
      setAlarmCells(r, *alarm);
      grid_->setItem(r - 1, 3, new QTableWidgetItem);
      // Eleven points at 20 twips each give the 220 that px turns into pixels.
      grid_->setRowHeight(r - 1, px(kAlarmRowHeight * 20));
      slots_[size_t(r - 1)] = {nullptr, alarm};
      ++r;
    }
  }
  // r is the next free row. One group with two listed alarms fills rows 1 to 3 and leaves r at 4,
  // so three rows remain.
  grid_->setRowCount(r - 1);
  // The order matters: the ticks must be loaded before updateEnables looks at the two boxes 0 and
  // before ApplyFilter decides which rows to hide.
  LoadFilter();
  updateEnables();
  ApplyFilter();
}

// Renews the picture of each alarm row and filters it again, since a new status can move an alarm
// in or out of the ticked boxes. Painting is held back until all rows are done.
void AlarmView::UpdateStatus() {
  grid_->setUpdatesEnabled(false);
  for (int r = 1; r <= grid_->rowCount(); ++r) {
    const std::shared_ptr<AlarmItem>& alarm = slots_[size_t(r - 1)].alarm;
    if (!alarm) continue;
    const int number = PictureOf(alarm->GetStatus(), alarm->GetClass());
    auto* cell = new QTableWidgetItem;
    cell->setData(Qt::UserRole, number);
    if (number) cell->setIcon(pictures_[size_t(number)]);
    grid_->setItem(r - 1, 3, cell);
    grid_->setRowHidden(r - 1, !PassesFilter(*alarm));
  }
  grid_->setUpdatesEnabled(true);
  UpdateButtons();
}

// An alarm must pass both rows of boxes. Class c belongs to box c + 1, because box 0 stands for
// all: class 1 with status 7 needs class box 2 and status box 5, unless a box 0 is ticked.
bool AlarmView::PassesFilter(AlarmItem& alarm) const {
  const int16_t alarmClass = alarm.GetClass();
  // This range check keeps the index c + 1 inside classChk_.
  if (alarmClass == kNotListed || alarmClass < 0 || alarmClass >= kClassBoxes - 1) return false;
  const bool classPasses = classChk_[0]->isChecked() || classChk_[size_t(alarmClass + 1)]->isChecked();
  const int box = statusBox(alarm.GetStatus());
  // A status without a box cannot be filtered out by status, so the class alone decides.
  if (!box) return classPasses;
  return classPasses && (statusChk_[0]->isChecked() || statusChk_[size_t(box)]->isChecked());
}

void AlarmView::ApplyFilter() {
  grid_->setUpdatesEnabled(false);
  for (int r = 1; r <= grid_->rowCount(); ++r)
    if (const std::shared_ptr<AlarmItem>& alarm = slots_[size_t(r - 1)].alarm)
      grid_->setRowHidden(r - 1, !PassesFilter(*alarm));
  grid_->setUpdatesEnabled(true);
}

void AlarmView::UpdateButtons() {
  const int row = ActiveRow();
  // Without a valid row the buttons keep the state they have.
  if (row < 1 || row > grid_->rowCount()) return;
  // All start off, which is what a group row gets. An alarm always allows the settings; its status
  // adds the rest. Status 5, for example, gives Acknowledge, Block and Settings, while an event
  // point gets Settings alone.
  std::array<bool, kButtons> on{false, false, false, false};
  if (const std::shared_ptr<AlarmItem>& alarm = RowObject(row).alarm) {
    on[kSettings] = true;
    const int16_t status = alarm->GetStatus();
    if (alarm->GetClass() != kEventPoint) {
      if (status == 1 || status == 3) on[kBlock] = true;
      if (status == 2) on[kUnblock] = true;
      if (status == 5 || status == 7) on[kAck] = on[kBlock] = true;
    }
  }
  for (int i = 0; i < kButtons; ++i) alaCmd_[size_t(i)]->setEnabled(on[size_t(i)]);
}

void AlarmView::EditSettings(const std::shared_ptr<AlarmItem>& alarm, int row) {
  // Nothing is redrawn or marked as modified unless the host reports true. After that the class
  // may be a different one, so the cells, the filter and the buttons are all brought up to date.
  if (!host_.EditSettings(alarm)) return;
  setAlarmCells(row, *alarm);
  grid_->setRowHidden(row - 1, !PassesFilter(*alarm));
  UpdateButtons();
  host_.SetModified();
}

// ---- filters, enables, layout

void AlarmView::LoadFilter() {
  // The present tick is handed over as the default, so a key that was never stored leaves the box
  // as it is. Text that is not a number does the same, and any number but 0 ticks the box.
  auto load = [&](QCheckBox* box, const std::string& key) {
    const std::string value = host_.GetSetting(key, box->isChecked() ? "1" : "0");
    if (const std::optional<int16_t> n = ui::toInt16(qt(value))) box->setChecked(*n != 0);
  };
  for (int i = 0; i < kClassBoxes; ++i) load(classChk_[size_t(i)], "Class" + std::to_string(i) + "_Value");
  for (int i = 0; i < kStatusBoxes; ++i) load(statusChk_[size_t(i)], "Status" + std::to_string(i) + "_Value");
}

// Writes the keys LoadFilter reads, such as Class0_Value, with 1 for a tick and 0 for none. The
// two methods must keep the same key names.
void AlarmView::SaveFilter() {
  for (int i = 0; i < kClassBoxes; ++i)
    host_.SetSetting("Class" + std::to_string(i) + "_Value", classChk_[size_t(i)]->isChecked() ? "1" : "0");
  for (int i = 0; i < kStatusBoxes; ++i)
    host_.SetSetting("Status" + std::to_string(i) + "_Value", statusChk_[size_t(i)]->isChecked() ? "1" : "0");
}

// Applies the greying rule of OnClassChange and OnStatusChange to both rows of boxes at once,
// without filtering again.
void AlarmView::updateEnables() {
  for (int i = 1; i < kClassBoxes; ++i) classChk_[size_t(i)]->setEnabled(!classChk_[0]->isChecked());
  for (int i = 1; i < kStatusBoxes; ++i) statusChk_[size_t(i)]->setEnabled(!statusChk_[0]->isChecked());
  UpdateButtons();
}

void AlarmView::EnableControls(bool enabled) {
  grid_->setEnabled(enabled);
  for (QCheckBox* box : classChk_) box->setEnabled(enabled);
  for (QCheckBox* box : statusChk_) box->setEnabled(enabled);
  for (QPushButton* button : alaCmd_) button->setEnabled(enabled);
  // Switching on enabled every box and button alike, so the finer rules must be applied
  // afterwards.
  if (enabled) updateEnables();
}

void AlarmView::Layout() {
  QTabWidget* tabs = nullptr;
  // Climbs from the page to the tab widget around it, whose size is the measure here. Without one
  // the page's own size is used.
  for (QWidget* w = page_; w && !tabs; w = w->parentWidget()) tabs = qobject_cast<QTabWidget*>(w);
  const int width = tabs ? tabs->width() : page_->width();
  const int strip = tabs ? tabs->tabBar()->height() : 0;
  // The height includes the tab strip in both cases, as the strip is subtracted again below.
  const int height = tabs ? tabs->height() : page_->height() + strip;
  const int panelHeight = panel_->sizeHint().height();
  // The panel takes the height it asks for and the grid starts right under it. The limit at 0
  // keeps a very small window from giving negative sizes.
  panel_->setGeometry(0, 0, std::max(0, width - px(90)), panelHeight);
  grid_->setGeometry(0, panelHeight, std::max(0, width - grid_->x() - px(105)),
                     std::max(0, height - strip - px(345) - panelHeight));
  shape_->setGeometry(0, 0, std::max(0, width - shape_->x() - px(90)), std::max(0, height - strip - px(315)));
}

}  // namespace vek::halda
