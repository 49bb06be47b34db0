// The viewer's main window and options dialog.
#include "form_main.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "toolcommon/gensub1.h"

namespace vek::vekvmsg {

namespace {

// Sizes and positions exchanged with the logic are in twips, taken as 15 to a pixel: values coming
// in are divided and values going out multiplied. The division drops the remainder, so 100 becomes
// 6 pixels and reads back as 90.
constexpr int kTwips = 15;

// The length is passed explicitly, so the text needs no terminating zero and an empty one gives an
// empty QString.
QString qt(const std::u16string& text) { return QString::fromUtf16(text.data(), qsizetype(text.size())); }
std::u16string tool(const QString& text) { return text.toStdU16String(); }

// Red sits in bits 16-23, green in 8-15 and blue in 0-7; the masks drop the top byte. 0xEAF0E8
// gives 234, 240, 232.
QColor colourOf(uint32_t rgb) { return QColor(int(rgb >> 16) & 0xFF, int(rgb >> 8) & 0xFF, int(rgb) & 0xFF); }

// Refilling also replaces the text of an editable box: Qt clears it and makes the first added item
// current. A text that is to stand in the box must therefore be set after this call.
void fillCombo(QComboBox* box, const std::vector<std::u16string>& items) {
  box->clear();
  for (const auto& item : items) box->addItem(qt(item));
}

}  // namespace

// Returns a reference, through which the FormMain constructor installs the beep.
std::function<void()>& beepFunction();

// ---- the options dialog

FormOptions::FormOptions(VEKviewMessageSub& sub, QWidget* parent) : QDialog(parent), sub_(sub) {
  setObjectName("FormOptions");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  auto* layout = new QVBoxLayout(this);
  auto* view = new QGroupBox("View ", this);
  view->setObjectName("FrameView");
  auto* grid = new QGridLayout(view);
  popUp_ = new QComboBox(view);
  popUp_->setObjectName("cmbAutoPopUp");
  sound_ = new QComboBox(view);
  sound_->setObjectName("cmbSound");
  for (QComboBox* box : {popUp_, sound_}) fillCombo(box, categoryItems());
  timeOut_ = new QLineEdit(view);
  timeOut_->setObjectName("txtTimeOut");
  timeFormat_ = new QComboBox(view);
  timeFormat_->setObjectName("cmbTimeFormat");
  fillCombo(timeFormat_, timeFormatItems());
  auto label = [](const char* text, QWidget* buddy, QWidget* parentWidget) {
    auto* l = new QLabel(text, parentWidget);
    l->setBuddy(buddy);
    return l;
  };
  grid->addWidget(label("&Auto pop-up on:", popUp_, view), 0, 0);
  grid->addWidget(popUp_, 0, 1);
  grid->addWidget(label("&Sound on:", sound_, view), 1, 0);
  grid->addWidget(sound_, 1, 1);
  grid->addWidget(label("&Pause (Auto Scroll) Time-Out:", timeOut_, view), 2, 0);
  grid->addWidget(timeOut_, 2, 1);
  grid->addWidget(new QLabel("seconds", view), 2, 2);
  grid->addWidget(label("&Time format:", timeFormat_, view), 3, 0);
  grid->addWidget(timeFormat_, 3, 1);
  layout->addWidget(view);

  auto* saveFrame = new QGroupBox(this);
  saveFrame->setObjectName("FrameSave");
  auto* saveLayout = new QVBoxLayout(saveFrame);
  save_ = new QCheckBox("Save to &files", saveFrame);
  save_->setObjectName("chkSave");
  // The third state stands for saveState 2; toForm and fromForm translate it.
  save_->setTristate(true);
  saveLayout->addWidget(save_);
  frameParts_ = new QWidget(saveFrame);
  auto* parts = new QGridLayout(frameParts_);
  parts->addWidget(
      new QLabel("The messages will be saved into files auto- matically (in folder Machine:\\VekLogFiles\\).",
                 frameParts_),
      0, 0, 1, 2);
  auto* viewButton = new QPushButton("&View...", frameParts_);
  viewButton->setObjectName("cmdView");
  parts->addWidget(viewButton, 1, 1);
  const char* names[3] = {"cmbSaveErrors", "cmbSaveWarnings", "cmbSaveInfo"};
  const char* labels[3] = {"E&rrors:", "&Warnings:", "&Information:"};
  // Runs backwards so that Information comes out on top while the index still matches saveFilter:
  // i = 2 lands in row 2, i = 1 in row 3 and i = 0 (errors) in row 4.
  for (int i = 2; i >= 0; --i) {
    filters_[i] = new QComboBox(frameParts_);
    filters_[i]->setEditable(true);
    filters_[i]->setObjectName(names[i]);
    const int row = 2 + (2 - i);
    parts->addWidget(label(labels[i], filters_[i], frameParts_), row, 0);
    parts->addWidget(filters_[i], row, 1);
  }
  interval_ = new QComboBox(frameParts_);
  interval_->setEditable(true);
  interval_->setObjectName("cmbInterval");
  fillCombo(interval_, intervalItems());
  deletion_ = new QComboBox(frameParts_);
  deletion_->setEditable(true);
  deletion_->setObjectName("cmbDeletion");
  fillCombo(deletion_, deletionItems());
  parts->addWidget(label("Interval to start a &new file:", interval_, frameParts_), 5, 0);
  parts->addWidget(interval_, 5, 1);
  parts->addWidget(label("&Delete files older than:", deletion_, frameParts_), 6, 0);
  parts->addWidget(deletion_, 6, 1);
  saveLayout->addWidget(frameParts_);
  layout->addWidget(saveFrame);

  auto* buttons = new QHBoxLayout;
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("cmdOK");
  ok->setDefault(true);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("cmdCancel");
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  // The dialog stays open with the user's entries when the options are not accepted. Hiding ends
  // exec() without setting a result, so the value returned by openOptions does not tell OK from
  // Cancel.
  connect(ok, &QPushButton::clicked, this, [this] {
    if (accept_()) hide();
  });
  // Cancel does not copy the widgets into the options record; the next openOptions fills them
  // afresh.
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(save_, &QCheckBox::stateChanged, this, [this] { enableSaveFrame(); });
  connect(viewButton, &QPushButton::clicked, this, [this] { sub_.ViewLogFolder(); });
}

// Only the full check mark enables the details. The partial state counts as off here, and the View
// button, being inside frameParts_, is disabled along with the boxes.
void FormOptions::enableSaveFrame() { frameParts_->setEnabled(save_->checkState() == Qt::Checked); }

// Copies the logic's options record into the widgets; fromForm is the way back, and the two must
// cover the same fields.
void FormOptions::toForm() {
  const OptionsForm& o = sub_.options();
  setWindowTitle(qt(o.caption));
  popUp_->setCurrentIndex(o.popUpIndex);
  sound_->setCurrentIndex(o.soundIndex);
  timeOut_->setText(qt(o.timeOutText));
  timeFormat_->setCurrentIndex(o.timeFormatIndex);
  save_->setCheckState(o.saveState == 1 ? Qt::Checked : o.saveState == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
  for (int i = 0; i < 3; ++i) {
    // The items go in before the text, because fillCombo would overwrite it.
    fillCombo(filters_[i], o.saveFilterItems[size_t(i)]);
    filters_[i]->setEditText(qt(o.saveFilter[size_t(i)]));
  }
  interval_->setEditText(qt(o.interval));
  deletion_->setEditText(qt(o.deletion));
  // Called explicitly, since stateChanged is not emitted when the check box already had the state
  // set above.
  enableSaveFrame();
}

// Takes the entries as they stand, without checking them: the editable boxes may hold text that is
// in no list, and an index is -1 when nothing is selected. SaveOptions decides whether they are
// accepted.
void FormOptions::fromForm() {
  OptionsForm& o = sub_.options();
  o.popUpIndex = popUp_->currentIndex();
  o.soundIndex = sound_->currentIndex();
  o.timeOutText = tool(timeOut_->text());
  o.timeFormatIndex = timeFormat_->currentIndex();
  o.saveState = save_->checkState() == Qt::Checked ? 1 : save_->checkState() == Qt::PartiallyChecked ? 2 : 0;
  for (int i = 0; i < 3; ++i) o.saveFilter[size_t(i)] = tool(filters_[i]->currentText());
  o.interval = tool(interval_->currentText());
  o.deletion = tool(deletion_->currentText());
}

// The record must be filled before SaveOptions looks at it. On success the widgets are loaded
// again, so they show the record as SaveOptions left it; on failure they keep what was typed.
bool FormOptions::accept_() {
  fromForm();
  if (!sub_.SaveOptions()) return false;
  toForm();
  return true;
}

int FormOptions::openOptions() {
  sub_.LoadOptions();
  toForm();
  // The dialog follows the main window's on-top state, otherwise it could open behind its owner.
  // Qt hides a visible window when its flags change, so this comes before exec().
  setWindowFlag(Qt::WindowStaysOnTopHint, sub_.alwaysOnTop());
  if (QWidget* owner = parentWidget()) {
    const QRect g = owner->frameGeometry();
    // Without a screen to ask, a 1920 x 1080 area is assumed.
    const QRect screen = owner->screen() ? owner->screen()->availableGeometry() : QRect(0, 0, 1920, 1080);
    toolcommon::FormRect o{g.x() * kTwips, g.y() * kTwips, g.width() * kTwips, g.height() * kTwips};
    // The size hint is used because the dialog may not have been shown yet and so has no final
    // size. PlaceNear calculates in twips, hence the conversions on the way in and out.
    toolcommon::FormRect d{0, 0, sizeHint().width() * kTwips, sizeHint().height() * kTwips};
    d = toolcommon::GenSub1::PlaceNear(o, d, screen.width() * kTwips, screen.height() * kTwips);
    move(d.left / kTwips, d.top / kTwips);
  }
  return exec();
}

// ---- the main window

FormMain::FormMain(SoundPlayer& sounds) : sounds_(sounds) {
  setObjectName("FormMain");
  setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  QFont font("MS Sans Serif");
  font.setPointSizeF(8.25);
  font.setBold(true);
  setFont(font);
  // 711 x 327 pixels.
  resize(10665 / kTwips, 4905 / kTwips);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, QColor(234, 240, 232));
  setPalette(palette);
  setAutoFillBackground(true);

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  bar_ = new QFrame(central);
  bar_->setObjectName("FilterBar");
  bar_->setFixedHeight(450 / kTwips);
  bar_->setStyleSheet(
      "#FilterBar { border-top: 1px solid rgb(119,157,172); border-bottom: 1px solid rgb(119,157,172); }");
  auto* barLayout = new QHBoxLayout(bar_);
  barLayout->setContentsMargins(2, 1, 2, 1);
  pause_ = new QToolButton(bar_);
  pause_->setObjectName("cmdPause");
  pause_->setCheckable(true);
  pause_->setText("||");
  // Clicking the button leaves the keyboard focus where it was, for example in the list.
  pause_->setFocusPolicy(Qt::NoFocus);
  barLayout->addWidget(pause_);
  barLayout->addWidget(new QLabel("Messages to show:", bar_));
  const char* labels[3] = {"E&rrors:", "&Warnings:", "&Information:"};
  const char* names[3] = {"cmbErrors", "cmbWarnings", "cmbInformation"};
  // Placed from Information to Errors, while index 0 stays errors, 1 warnings and 2 information.
  // The same index is passed to the logic in SetViewFilter and FillFilterList.
  for (int i = 2; i >= 0; --i) {
    filters_[i] = new FilterBox(bar_);
    filters_[i]->setObjectName(names[i]);
    filters_[i]->setEditable(true);
    // Pressing Enter on a typed filter must not add it to the drop-down list, whose items come
    // from setFilterItems.
    filters_[i]->setInsertPolicy(QComboBox::NoInsert);
    auto* l = new QLabel(labels[i], bar_);
    l->setBuddy(filters_[i]);
    barLayout->addWidget(l);
    barLayout->addWidget(filters_[i], 1);
  }
  layout->addWidget(bar_);
  layout->addSpacing(1);
  list_ = new QTableWidget(central);
  list_->setObjectName("List");
  list_->setColumnCount(6);
  list_->setHorizontalHeaderLabels({"C", "Text", "Application", "Event", "Time", "From"});
  list_->horizontalHeaderItem(0)->setTextAlignment(Qt::AlignLeft | Qt::AlignBottom);
  list_->verticalHeader()->hide();
  // topRow and setTopRow read the scroll bar value as a row number, which holds only with
  // scrolling per item.
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // At most one block of rows can be selected by the user; selectionEndRow relies on this and
  // looks at the first range only.
  list_->setSelectionMode(QAbstractItemView::ContiguousSelection);
  list_->setWordWrap(true);
  // Mouse events go to the viewport and keys to the table itself, so both are watched.
  list_->viewport()->installEventFilter(this);
  list_->installEventFilter(this);
  layout->addWidget(list_, 1);
  setCentralWidget(central);

  // Created once the bar and the list exist, because the logic calls back into this window. The
  // options dialog keeps a reference to it and so has to come after it.
  sub_ = std::make_unique<VEKviewMessageSub>(*this, sounds);
  options_ = new FormOptions(*sub_, this);

  QMenu* file = menuBar()->addMenu("&File");
  file->addAction("&Save", QKeySequence("Ctrl+S"), this, [this] { sub_->DumpToFile(); })->setObjectName("mnuSave");
  file->addAction("Save &As...", QKeySequence("F12"), this, [this] { sub_->SaveAs(); })->setObjectName("mnuSaveAs");
  file->addAction("E&xit", this, [this] { close(); })->setObjectName("mnuExit");
  QMenu* edit = menuBar()->addMenu("&Edit");
  edit->addAction("&Copy", QKeySequence("Ctrl+C"), this, [this] { sub_->CopySelection(); })->setObjectName("mnuCopy");
  edit->addAction("Copy &All", QKeySequence("Ctrl+A"), this, [this] { sub_->CopyAll(); })->setObjectName("mnuCopyAll");
  edit->addAction("Cl&ear", QKeySequence("Ctrl+D"), this, [this] { sub_->ClearList(); })->setObjectName("mnuClear");
  QMenu* tools = menuBar()->addMenu("&Tools");
  tools->addAction("&Options...", this, [this] { showOptions(); })->setObjectName("mnuOptions");
  pauseAction_ = tools->addAction("&Pause", QKeySequence("Ctrl+B"), this, [this] {
    sub_->TogglePause();
    list_->setFocus();
  });
  pauseAction_->setObjectName("mnuPause");
  QMenu* view = menuBar()->addMenu("&View");
  topAction_ = view->addAction("&Always On Top", QKeySequence("Ctrl+T"), this, [this] { sub_->ToggleAlwaysOnTop(); });
  topAction_->setObjectName("mnuAlwaysOnTop");
  topAction_->setCheckable(true);
  QMenu* help = menuBar()->addMenu("&Help");
  help->addAction("&About...", this,
                  [this] {
                    // The function is set from outside after construction; calling an empty
                    // std::function would throw.
                    if (aboutBox) aboutBox(this);
                  })
      ->setObjectName("mnuAbout");

  // The signal also fires when setPauseButton changes the button, so SetPause is then called from
  // within the logic's own call. Setting the state the button already has emits nothing, which
  // ends the circle.
  connect(pause_, &QToolButton::toggled, this, [this](bool on) { sub_->SetPause(on); });
  for (int i = 0; i < 3; ++i) {
    filters_[i]->beforeOpen = [this, i] { sub_->FillFilterList(i); };
    // activated comes only from a user's choice, so texts and items set by the logic do not
    // trigger a new filter. Typed text is taken over by Enter, below.
    connect(filters_[i], qOverload<int>(&QComboBox::activated), this, [this, i](int) { sub_->SetViewFilter(i); });
    connect(filters_[i]->lineEdit(), &QLineEdit::returnPressed, this, [this, i] {
      sub_->SetViewFilter(i);
      list_->setFocus();
    });
  }
  // Moves made by selectRow are reported as well; changes made by sync are not, as it blocks the
  // table's signals.
  connect(list_, &QTableWidget::currentCellChanged, this, [this](int, int, int, int) { sub_->OnEnterCell(); });
  timer_ = new QTimer(this);
  // Every 10 seconds, so a pause time-out acted on in PauseTick can be noticed up to that much
  // late.
  timer_->setInterval(10000);
  connect(timer_, &QTimer::timeout, this, [this] { sub_->PauseTick(); });
  timer_->start();
  // Watching the whole application lets Scroll Lock work whichever child has the focus. Installed
  // last, when everything eventFilter uses exists.
  qApp->installEventFilter(this);
  beepFunction() = [] { QApplication::beep(); };
}

FormMain::~FormMain() {
  // Removed first, so that no event reaches the filter while the window is being taken down.
  qApp->removeEventFilter(this);
  // Covers a window deleted without having been closed. After closeEvent, shutDown_ is set and the
  // logic is not shut down twice; without a view there is nothing to shut down.
  if (!shutDown_ && sub_->view()) sub_->Shutdown();
}

void FormMain::showOptions() { options_->openOptions(); }

void FormMain::setCaption(const std::u16string& caption) { setWindowTitle(qt(caption)); }
void FormMain::setApplicationTitle(const std::u16string& title) { QApplication::setApplicationDisplayName(qt(title)); }

// While painting is off, gridChanged only notes the changes; switching it on brings them into the
// table in one go.
void FormMain::setPainting(bool on) {
  painting_ = on;
  list_->setUpdatesEnabled(on);
  if (on) sync();
}

// Keeps the lowest changed row, -1 meaning none: after calls with 7, 4 and 9, sync starts at 4.
// Everything below is rewritten, so one number is enough.
void FormMain::gridChanged(int first) {
  if (dirtyFrom_ < 0 || first < dirtyFrom_) dirtyFrom_ = first;
  if (painting_) sync();
}

// Brings the table to the logic's grid from the first changed row on.
void FormMain::sync() {
  if (dirtyFrom_ < 0) return;
  const std::vector<GridRow>& grid = sub_->grid();
  // Row 0 of the grid is the heading, which the table keeps in its own header. Grid row r is
  // therefore table row r - 1: with 5 grid rows and dirtyFrom_ 3, table rows 2 and 3 of 0-3 are
  // rewritten.
  const int rows = int(grid.size()) - 1;
  // Adding or removing rows can move the current cell, which would call OnEnterCell in the middle
  // of the update.
  const QSignalBlocker block(list_);
  if (list_->rowCount() != rows) list_->setRowCount(rows);
  for (int r = std::max(1, dirtyFrom_); r <= rows; ++r) {
    const GridRow& row = grid[size_t(r)];
    for (int c = 0; c < 6; ++c) {
      // Cells are created on first use and reused afterwards; setRowCount deletes those of dropped
      // rows.
      QTableWidgetItem* item = list_->item(r - 1, c);
      if (!item) {
        item = new QTableWidgetItem;
        item->setTextAlignment(Qt::AlignLeft | Qt::AlignTop);
        list_->setItem(r - 1, c, item);
      }
      item->setText(qt(row.cells[size_t(c)]));
      // Colour 0 means no colour, and the empty brush also removes the one a reused cell had
      // before.
      if (c == 0) item->setBackground(row.colour ? QBrush(colourOf(row.colour)) : QBrush());
    }
    // A row without a height of its own gets one text line plus 45 twips (3 pixels).
    list_->setRowHeight(r - 1, std::max(1, (row.height ? row.height : lineHeight() + 45) / kTwips));
  }
  dirtyFrom_ = -1;
}

// Waiting user actions run inside this call, so the logic can be entered again, even by a close,
// before it returns.
void FormMain::processEvents() { QCoreApplication::processEvents(); }
int32_t FormMain::textWidth(const std::u16string& line) {
  return list_->fontMetrics().horizontalAdvance(qt(line)) * kTwips;
}
int32_t FormMain::lineHeight() { return fontMetrics().height() * kTwips; }
int32_t FormMain::headerRowHeight() { return list_->horizontalHeader()->sizeHint().height() * kTwips; }
int32_t FormMain::listHeight() { return list_->height() * kTwips; }
// The filter bar's 450 twips plus the 1-pixel gap below it (15); it has to change along with
// these.
int32_t FormMain::listTop() { return 465; }
int32_t FormMain::clientHeight() { return centralWidget()->height() * kTwips; }
int32_t FormMain::clientWidth() { return centralWidget()->width() * kTwips; }
// The layout gives the list the rest of the window below the filter bar.
void FormMain::setListGeometry(int32_t, int32_t) {}

// Rows count from 1, and the result is measured from the top of the list, header included. With
// 20-pixel rows, a 24-pixel header and no scrolling, row 3 is at (40 + 24) * 15 = 960. Rows
// scrolled off the top can give negative values; a row that does not exist gives the middle of the
// list.
int32_t FormMain::rowTop(int row) {
  if (row < 1 || row > list_->rowCount()) return listHeight() / 2;
  return list_->rowViewportPosition(row - 1) * kTwips + headerRowHeight();
}
int FormMain::topRow() { return list_->verticalScrollBar()->value() + 1; }
void FormMain::setTopRow(int row) {
  // Pending changes are brought in first, even with painting off, because the wanted row may not
  // be in the table yet.
  sync();
  list_->verticalScrollBar()->setValue(std::max(0, row - 1));
}
// Gives 0 when there is no current row, as Qt then reports -1.
int FormMain::currentRow() { return list_->currentRow() + 1; }
// Gives the end of the selection opposite the current row. With rows 5-8 selected, the result is 8
// when the current row is 5, and 5 when it is 8. Without a selection it is the current row itself.
int FormMain::selectionEndRow() {
  const QList<QTableWidgetSelectionRange> ranges = list_->selectedRanges();
  if (ranges.isEmpty()) return currentRow();
  const int cur = list_->currentRow();
  const QTableWidgetSelectionRange& r = ranges.first();
  return (r.topRow() == cur ? r.bottomRow() : r.topRow()) + 1;
}
void FormMain::selectRow(int row) {
  sync();
  if (row < 1 || row > list_->rowCount()) return;
  // NoUpdate moves the current cell without touching the selection, which is then set separately
  // to columns 1-5. Column 0, whose background carries the message colour, stays unselected.
  list_->setCurrentCell(row - 1, 1, QItemSelectionModel::NoUpdate);
  list_->clearSelection();
  list_->setRangeSelected(QTableWidgetSelectionRange(row - 1, 1, row - 1, 5), true);
}
int32_t FormMain::columnWidth(int column) { return list_->columnWidth(column) * kTwips; }
void FormMain::setColumnWidth(int column, int32_t width) { list_->setColumnWidth(column, width / kTwips); }
bool FormMain::isMinimised() { return isMinimized(); }
bool FormMain::isNormalState() { return !isMinimized() && !isMaximized() && !isFullScreen(); }
// The qualified call is needed: a plain isVisible() would call this method again without end.
bool FormMain::isVisible() { return QMainWindow::isVisible(); }
void FormMain::restoreFromMinimised() { showNormal(); }
void FormMain::showInFront() {
  // The window has to be visible before it can be raised and activated.
  show();
  raise();
  activateWindow();
}
void FormMain::minimise() { showMinimized(); }
void FormMain::setAlwaysOnTop(bool on) {
  // Brings the menu's check mark in line with the logic. setChecked does not emit triggered, so
  // ToggleAlwaysOnTop is not called again.
  topAction_->setChecked(on);
  // Leaves early when nothing changes, which spares the window the hiding and showing below.
  if (bool(windowFlags() & Qt::WindowStaysOnTopHint) == on) return;
  // Qt hides a window whose flags change, so its visibility and place are noted first and restored
  // afterwards. A window that was hidden stays hidden.
  const bool shown = QMainWindow::isVisible();
  const QRect g = geometry();
  setWindowFlag(Qt::WindowStaysOnTopHint, on);
  setGeometry(g);
  if (shown) show();
}
void FormMain::setPauseButton(bool pressed) { pause_->setChecked(pressed); }
void FormMain::setPauseMenuText(const std::u16string& text) { pauseAction_->setText(qt(text)); }
void FormMain::focusList() { list_->setFocus(); }
void FormMain::windowRect(int32_t& left, int32_t& top, int32_t& width, int32_t& height) {
  const QRect g = frameGeometry();
  left = g.x() * kTwips;
  top = g.y() * kTwips;
  width = g.width() * kTwips;
  height = g.height() * kTwips;
}
void FormMain::setWindowRect(int32_t left, int32_t top, int32_t width, int32_t height) {
  move(left / kTwips, top / kTwips);
  // Fewer than 15 twips would divide to 0, so at least one pixel is kept each way.
  resize(std::max(1, width / kTwips), std::max(1, height / kTwips));
}
void FormMain::setFilterText(int index, const std::u16string& text) { filters_[index]->setEditText(qt(text)); }
std::u16string FormMain::filterText(int index) { return tool(filters_[index]->currentText()); }
void FormMain::setFilterItems(int index, const std::vector<std::u16string>& items) {
  const QSignalBlocker block(filters_[index]);
  fillCombo(filters_[index], items);
}
void FormMain::setClipboard(const std::u16string& text) {
  QApplication::clipboard()->clear();
  QApplication::clipboard()->setText(qt(text));
}
void FormMain::beep() { sounds_.beep(); }
// Qt stacks override cursors, so each call with true needs its own call with false.
void FormMain::waitCursor(bool busy) {
  if (busy)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
}
// saveDialog, when set, takes the place of the Qt dialog. On cancelling, the result is false and
// chosen keeps its value.
bool FormMain::chooseSaveFile(const std::u16string& folder, const std::u16string& file, std::u16string& chosen) {
  QString result;
  if (saveDialog) {
    if (!saveDialog(qt(folder), qt(file), result)) return false;
  } else {
    QFileDialog dialog(this, QString(), qt(folder), "All files (*.*)");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Lets the user name a file that does not exist yet.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.selectFile(qt(file));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    result = dialog.selectedFiles().first();
  }
  chosen = tool(result);
  return true;
}

void FormMain::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // A resize may arrive while the constructor is still running, before the logic exists.
  if (sub_) sub_->ArrangeList();
}

void FormMain::closeEvent(QCloseEvent* event) {
  // The logic is shut down while the window and its widgets still exist; the flag set next keeps
  // the destructor from doing it again. The close is never refused.
  if (!shutDown_ && sub_->view()) sub_->Shutdown();
  shutDown_ = true;
  event->accept();
}

bool FormMain::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    QWidget* w = qobject_cast<QWidget*>(watched);
    // The filter sees the keys of the whole application. The options dialog is a window of its
    // own, so Scroll Lock pressed there is passed on untouched.
    const bool mine = w && w->window() == this;
    if (mine && key->key() == Qt::Key_ScrollLock) {
      sub_->TogglePause();
      return true;
    }
    if (watched == list_) {
      switch (key->key()) {
        case Qt::Key_Return:
        // Enter in the list minimises the viewer and is consumed, so the table does not see it.
        case Qt::Key_Enter: minimise(); return true;
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Up:
        // The key goes on to the table after HoldPause, so the selection still moves.
        case Qt::Key_Down: sub_->HoldPause(); break;
        default: break;
      }
    }
  } else if (event->type() == QEvent::MouseButtonRelease && watched == list_->viewport()) {
    sub_->HoldPause();
  }
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace vek::vekvmsg
