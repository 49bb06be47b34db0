// The real-time chart window: sampling, pause, time axis, toolbar, legend, export and layout.
#include "haldachart/real_time_chart.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <map>

#include "chart_view.h"
#include "haldachart/rtc_dialogs.h"
#include "toolcommon/gensub1.h"
#include "vekglib/codepages.h"
#include "vekglib/loops.h"
#include "vekglib/messages.h"

namespace vek::halda::chart {

namespace {

// Samples the charted signals on a timer and shows them as scrolling curves with a legend, a
// toolbar and a time label. A timer callback finds its chart by id and runs one tick, which either
// shifts the new values into the plot model or, while paused, puts them into each curve's pause
// buffer. Handlers change the plot model first and then go through applyAxes(), which brings the
// drawn view in line with it. The signal label ties together a charted curve, its plot curve and
// its legend row. Unloading stops the timer, takes the chart out of the registry and tells the
// client.
ChartHost defaultHost;
// Not owned; null means that TheChartHost() falls back to the default host.
ChartHost* installedHost = nullptr;

// Charts that have not unloaded, by id. Timers carry the id instead of a pointer, so a callback
// that arrives after unload() finds nothing instead of a dead window.
std::map<uintptr_t, FormRealTimeChart*>& openCharts() {
  static std::map<uintptr_t, FormRealTimeChart*> charts;
  return charts;
}
// Counts up from 1, so 0, the initial value of id_, never names a registered chart.
uintptr_t nextId = 1;

QString qtText(const std::string& utf8) { return QString::fromStdString(utf8); }
QString ansiQt(const std::string& ansi) {
  const std::u16string wide = cp::ansiToWide(ansi);
  return QString::fromUtf16(wide.data(), qsizetype(wide.size()));
}
std::u16string wide(const std::string& utf8) {
  const QString q = QString::fromStdString(utf8);
  return std::u16string(reinterpret_cast<const char16_t*>(q.utf16()), size_t(q.size()));
}

QString text(int number) { return qtText(RealTimeChart::GetText(number)); }

// The lowest byte is red: Rgb(255, 255, 0) is 0x0000FFFF and comes out as yellow.
QColor qtColor(uint32_t rgb) { return QColor(int(rgb & 0xFF), int((rgb >> 8) & 0xFF), int((rgb >> 16) & 0xFF)); }

/// The legend's colour image list by swatch index.
QIcon swatch(int index) {
  static const uint32_t colors[6] = {Rgb(0, 0, 0),     Rgb(255, 255, 0), Rgb(0, 255, 0),
                                     Rgb(255, 0, 255), Rgb(255, 0, 0),   Rgb(0, 0, 255)};
  QPixmap pixmap(12, 12);
  // An index outside the table takes the nearest end instead of reading past it.
  pixmap.fill(qtColor(colors[std::clamp(index, 0, 5)]));
  return QIcon(pixmap);
}

// Runs parallel to kIcons, and the same index picks the button text 20 + i. A button that is moved
// or added must change in all three places. The keys also serve as the object names that Button()
// searches for.
constexpr const char* kKeys[12] = {"EXPORT", "PRINT",  "ADD",  "REMOVE_ALL", "LEFT_GRID", "RIGHT_GRID",
                                   "MARKER", "CURSOR", "HOME", "ZOOM_OUT",   "PAUSE",     "OPTIONS"};
constexpr QStyle::StandardPixmap kIcons[12] = {QStyle::SP_DialogSaveButton,    QStyle::SP_FileIcon,
                                               QStyle::SP_FileDialogNewFolder, QStyle::SP_TrashIcon,
                                               QStyle::SP_ArrowLeft,           QStyle::SP_ArrowRight,
                                               QStyle::SP_DialogApplyButton,   QStyle::SP_FileDialogContentsView,
                                               QStyle::SP_DirHomeIcon,         QStyle::SP_TitleBarNormalButton,
                                               QStyle::SP_MediaPause,          QStyle::SP_FileDialogDetailedView};
// These buttons are checkable; their handlers receive the new checked state, while the other
// buttons just trigger an action.
bool twoState(const std::string& key) {
  return key == "LEFT_GRID" || key == "RIGHT_GRID" || key == "MARKER" || key == "CURSOR" || key == "PAUSE";
}
// 1440 twips to the inch at 96 dots per inch make 15 twips a pixel. The division truncates: 1300
// twips give 86 pixels.
constexpr int px(int twips) { return twips / 15; }

}  // namespace

// ---- the host

double ChartHost::Now() {
  const QDateTime now = QDateTime::currentDateTime();
  // Relabels the local wall clock as UTC without converting it, so that the epoch milliseconds
  // count local time. Using the current time directly would shift the chart by the zone's offset.
  const QDateTime wall(now.date(), now.time(), Qt::UTC);
  // Day 25569 is 1 January 1970 counted from 30 December 1899, so noon of that day gives 0.5 +
  // 25569 = 25569.5.
  return double(wall.toMSecsSinceEpoch()) / (kSecondsPerDay * 1000.0) + 25569.0;
}

bool ChartHost::AskYesNo(const std::string& textUtf8) { return toolcommon::GenSub1::AskYesNo(wide(textUtf8)); }

void ChartHost::ShowError(const std::string& textUtf8) { toolcommon::GenSub1::ShowMessage(wide(textUtf8)); }

std::optional<std::string> ChartHost::SaveFileName(QWidget* owner, const std::string& filterUtf8) {
  QFileDialog dialog(owner);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(qtText(filterUtf8));
  dialog.setOption(QFileDialog::ReadOnly, false);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().front().toStdString();
}

void SetChartHost(ChartHost* host) { installedHost = host; }
ChartHost& TheChartHost() { return installedHost ? *installedHost : defaultHost; }

// ---- the module

namespace RealTimeChart {

// The message system delivers ANSI text, which is converted to UTF-8 here. A number without a text
// gives an empty string.
std::string GetText(int number) {
  int32_t kind = 0;
  const char* found = VEKmsgGetClientMsg("Prod:\\Texts\\RealTimeChart", uint32_t(number), 0, &kind);
  return found ? ansiQt(found).toStdString() : std::string();
}

std::string GetFileExtension(const std::string& path) { return chart::GetFileExtension(path); }

// Leaves `path` untouched and returns false when the dialog is cancelled or the name is blank
// after trimming. For example, " log " becomes "log.txt", while "log.csv" stays as it is.
bool AskExportFile(QWidget* owner, std::string& path) {
  const std::string filter = GetText(130) + " (*.txt);;" + GetText(131) + " (*.*)";
  auto chosen = TheChartHost().SaveFileName(owner, filter);
  if (!chosen) return false;
  std::string name = *chosen;
  // Cuts at an embedded NUL before trimming, so that blanks in front of the NUL go as well.
  if (const size_t nul = name.find('\0'); nul != std::string::npos) name.resize(nul);
  name = QString::fromStdString(name).trimmed().toStdString();
  // The name stays as chosen: file names differ by case here.
  if (name.empty()) return false;
  if (GetFileExtension(name).empty()) name += ".txt";
  path = name;
  return true;
}

// Exceptions from a signal or the plot stop here and do not travel into the timer library that
// made the call.
void OnChartTimer(uintptr_t userValue, uint32_t, uint32_t, void*) {
  FormRealTimeChart* chart = FormRealTimeChart::FromId(userValue);
  if (!chart) return;
  try {
    chart->HandleTimerTick();
  } catch (...) {
    // The rest of the tick is skipped; the next one runs normally.
  }
}

}  // namespace RealTimeChart

// ---- the window

FormRealTimeChart* FormRealTimeChart::FromId(uintptr_t id) {
  auto it = openCharts().find(id);
  return it == openCharts().end() ? nullptr : it->second;
}

// The order of the steps matters: the setters below look up toolbar buttons and redraw through
// dp_, so the toolbar and the view must exist first. chartTime_ must be set before SetInterval()
// derives the time axis from it.
FormRealTimeChart::FormRealTimeChart(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("FormRealTimeChart");
  // Closing only hides the window; whoever holds the chart still has a valid object afterwards.
  setAttribute(Qt::WA_DeleteOnClose, false);
  resize(px(7830), px(7290));
  setWindowTitle(text(10));

  toolbar_ = new QToolBar(this);
  toolbar_->setObjectName("Toolbar1");
  toolbar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
  toolbar_->setIconSize(QSize(16, 16));
  for (int i = 0; i < 12; ++i) {
    const char* key = kKeys[i];
    QAction* action = toolbar_->addAction(style()->standardIcon(kIcons[i]), text(20 + i));
    action->setObjectName(key);
    action->setToolTip(text(20 + i));
    action->setCheckable(twoState(key));
    // Connected to triggered and not to toggled: setChecked() in the setters does not emit
    // triggered, so a setter called from code does not come back through buttonClicked().
    connect(action, &QAction::triggered, this, [this, key](bool checked) { buttonClicked(key, checked); });
    if (std::string(key) == "PAUSE") {
      intervalCombo_ = new QComboBox(toolbar_);
      intervalCombo_->setObjectName("IntervalCombo");
      intervalCombo_->setToolTip(text(32));
      // Inserted before the PAUSE action, which puts the combo to the left of that button.
      toolbar_->insertWidget(action, intervalCombo_);
    }
  }

  dp_ = new ChartView(plot_, *this, this);
  dp_->installEventFilter(this);

  const char* arrows[4] = {"<<", "<", ">", ">>"};
  for (int i = 0; i < 4; ++i) {
    scrollButtons_[i] = new QToolButton(this);
    scrollButtons_[i]->setObjectName(QString("ScrollButton%1").arg(i));
    scrollButtons_[i]->setText(arrows[i]);
    scrollButtons_[i]->setFixedSize(px(255), px(255));
    connect(scrollButtons_[i], &QToolButton::clicked, this, [this, i] { Scroll(i); });
  }
  scrollBar_ = new QWidget(this);
  scrollBar_->setObjectName("ScrollBar");
  dateTimeLabel_ = new QLabel(scrollBar_);
  dateTimeLabel_->setObjectName("DateTimeLabel");
  dateTimeLabel_->setAlignment(Qt::AlignCenter);

  legend_ = new QTreeWidget(this);
  legend_->setObjectName("LegendList");
  legend_->setColumnCount(3);
  legend_->setRootIsDecorated(false);
  legend_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  legend_->setHeaderLabels({text(40), text(41), text(42)});
  legend_->setFixedHeight(px(1300));
  legend_->installEventFilter(this);
  // Mouse events of an item view arrive at its viewport and key presses at the view itself, so the
  // filter has to sit on both.
  legend_->viewport()->installEventFilter(this);
  connect(legend_, &QTreeWidget::itemDoubleClicked, this, [this] { ShowCurveProperties(); });

  curveMenu_ = new QMenu(this);
  curveMenu_->setObjectName("CurveMenu");
  QAction* remove = curveMenu_->addAction(text(50));
  remove->setObjectName("RemoveCurveMenuItem");
  curveMenu_->addSeparator();
  QAction* props = curveMenu_->addAction(text(51));
  props->setObjectName("CurvePropertiesMenuItem");
  connect(remove, &QAction::triggered, this, [this] { RemoveSelectedCurve(); });
  connect(props, &QAction::triggered, this, [this] { ShowCurveProperties(); });

  // Loading: the present size is the minimum; grids on, markers, cursor and pause off.
  minSize_ = size();
  SetLeftGrid(true);
  SetRightGrid(true);
  SetMarkers(false);
  SetCursor(false);
  SetPauseMode(false);
  FillIntervalCombo(*intervalCombo_);
  // Index 2 of kIntervals is 600 seconds and must agree with SetInterval(600) below. It is chosen
  // before the signal is connected, so no handler runs.
  intervalCombo_->setCurrentIndex(2);
  connect(intervalCombo_, &QComboBox::currentIndexChanged, this, [this](int index) { intervalChanged(index); });

  id_ = nextId++;
  // Registered before the timer starts, so the first callback can already find the chart.
  openCharts()[id_] = this;
  timer_ = VEKlibSetTimer(id_, 0, 50, &RealTimeChart::OnChartTimer, VEK_TIMER_ALT_MSG, nullptr);

  chartTime_ = TheChartHost().Now();
  showTimeLabel(nullptr);
  plot_.axes.left = {leftMin_, leftMax_};
  plot_.axes.right = {rightMin_, rightMax_};
  SetInterval(600);
  // A hidden window gets its resize event only when it is shown, so the first layout is done by
  // hand.
  layoutControls();
}

FormRealTimeChart::~FormRealTimeChart() { unload(); }

// Keeps the order of kIntervals, because intervalChanged() and ShowOptions() use the combo index
// as an index into that table. 10800 seconds reads as 3 with text 72, 300 seconds as 5 with text
// 71.
void FormRealTimeChart::FillIntervalCombo(QComboBox& combo) const {
  combo.clear();
  for (int seconds : kIntervals) {
    if (seconds >= 3600)
      combo.addItem(QString::number(seconds / 3600) + " " + text(72));
    else if (seconds >= 60)
      combo.addItem(QString::number(seconds / 60) + " " + text(71));
    else
      combo.addItem(QString::number(seconds) + " " + text(70));
  }
}

QAction* FormRealTimeChart::Button(const char* key) const { return toolbar_->findChild<QAction*>(key); }

RTCCurve* FormRealTimeChart::CurveOf(const std::string& label) {
  for (auto& c : curves_)
    if (c->Signal->Label() == label) return c.get();
  return nullptr;
}

// The common last step of changes to curves, grids, scales or time span: the model is changed
// first, then this redraws from it.
void FormRealTimeChart::applyAxes() {
  // The series hold the visible points only: a new time span takes others.
  dp_->SyncCurves();
  dp_->ApplyAxes();
}

// Puts the present time nine tenths of the way across, leaving a tenth free on the right. With a
// span of 600 s the axis runs from 540 s before chartTime_ to 60 s after it.
void FormRealTimeChart::setTimeAxis() { plot_.axes.time = {chartTime_ - span_ + span_ / 10, chartTime_ + span_ / 10}; }

// The range is kept twice: leftMin_ and leftMax_ hold the chosen scale that the options dialog
// shows, while plot_.axes holds what is drawn and is replaced by a zoom.
void FormRealTimeChart::SetLeftScale(double min, double max) {
  leftMin_ = min;
  leftMax_ = max;
  plot_.axes.left = {min, max};
  applyAxes();
}

void FormRealTimeChart::SetRightScale(double min, double max) {
  rightMin_ = min;
  rightMax_ = max;
  plot_.axes.right = {min, max};
  applyAxes();
}

// Returns false for a null signal, a fifth curve, a label already charted or when no colour is
// free. These checks come before the first lasting change, so a refusal leaves the chart as it
// was. Any yIndex other than 0 means the right axis.
bool FormRealTimeChart::AddSignal(std::shared_ptr<RTCSignal> sig, int yIndex) {
  if (!sig || curves_.size() >= 4) return false;
  const std::string label = sig->Label();
  if (CurveOf(label)) return false;
  const auto slot = colorSlots_.AllocColor();
  if (!slot) return false;
  const auto& s = colorSlots_.At(*slot);
  curves_.push_back(std::make_unique<RTCCurve>(std::move(sig)));
  // Appended at the end like the entry in curves_, so that a row index and a curve index mean the
  // same signal; updateLegendRow() relies on this.
  auto* row = new QTreeWidgetItem(legend_);
  row->setText(0, ansiQt(label));
  row->setIcon(0, swatch(s.swatch));
  row->setText(1, text(yIndex != 0 ? 61 : 60));
  // The origin lies one day back, so the last of the 17281 points, 17280 steps of 5 s later, falls
  // exactly on chartTime_.
  PlotCurve& dpc = plot_.Add(label, chartTime_ - historyLength_, samplePeriod_, s.color, yIndex != 0 ? 1 : 0);
  dpc.SetMarkers(markers_);
  // Marks all points as having no value yet; each tick then uncovers one more from the right end.
  dpc.SetMaskedCount(kCurvePointCount);
  RefreshPlot();
  return true;
}

// Takes the curve out of the plot, the legend and the colour slots, but leaves its entry in
// curves_ to the caller, which may be looping over that vector.
void FormRealTimeChart::removeCurve(RTCCurve& curve) {
  const std::string label = curve.Signal->Label();
  PlotCurve* dpc = plot_.Find(label);
  // Hides the cursor while the last plot curve still exists, because a cursor needs a curve to
  // read from.
  if (IsCursorActive() && plot_.Curves().size() == 1) SetCursor(false);
  if (!dpc || !colorSlots_.FreeColor(dpc->PenColor())) return;
  plot_.Remove(label);
  if (QTreeWidgetItem* row = rowOf(label)) delete row;
}

void FormRealTimeChart::RemoveSignal(const std::string& label) {
  RTCCurve* curve = CurveOf(label);
  if (!curve) return;
  removeCurve(*curve);
  curves_.erase(std::find_if(curves_.begin(), curves_.end(), [&](auto& c) { return c.get() == curve; }));
  RefreshPlot();
}

void FormRealTimeChart::RemoveAllSignals() {
  // During this loop curves_ still holds entries whose plot curve is gone; code reached from here
  // looks the plot curve up by label and skips those it does not find.
  for (auto& curve : curves_) removeCurve(*curve);
  curves_.clear();
  RefreshPlot();
}

void FormRealTimeChart::SetInterval(int intervalInSecs) {
  span_ = intervalInSecs / kSecondsPerDay;
  setTimeAxis();
  applyAxes();
}

void FormRealTimeChart::OpenChart(RTCClient* client, QWidget* parent) {
  client_ = client;
  applyAxes();
  UpdateToolbar();
  if (parent) {
    // Changing the parent hides a widget, so show() must follow. The Window flag keeps the chart a
    // top-level window instead of embedding it in the parent.
    setParent(parent, Qt::Window);
  }
  show();
  // Until this is set, intervalChanged() ignores changes of the combo.
  opened_ = true;
}

void FormRealTimeChart::CloseChart() {
  unload();
  hide();
}

// Reached from CloseChart(), closeEvent() and the destructor, but does its work once. The flag is
// set and client_ cleared before the client is called, so a client that closes the chart again
// from OnRTCClose() returns at once.
void FormRealTimeChart::unload() {
  if (unloaded_) return;
  unloaded_ = true;
  if (timer_) VEKlibKillTimer(timer_);
  timer_ = nullptr;
  openCharts().erase(id_);
  RTCClient* client = client_;
  client_ = nullptr;
  if (client) client->OnRTCClose(this);
}

void FormRealTimeChart::closeEvent(QCloseEvent* event) {
  unload();
  event->accept();
}

void FormRealTimeChart::SetLeftGrid(bool on) {
  plot_.leftGrid = on;
  Button("LEFT_GRID")->setChecked(on);
  applyAxes();
}

void FormRealTimeChart::SetRightGrid(bool on) {
  plot_.rightGrid = on;
  Button("RIGHT_GRID")->setChecked(on);
  applyAxes();
}

void FormRealTimeChart::SetMarkers(bool on) {
  markers_ = on;
  Button("MARKER")->setChecked(on);
  for (auto& c : plot_.Curves()) c->SetMarkers(on);
  RefreshPlot();
}

void FormRealTimeChart::SetCursor(bool on) {
  Button("CURSOR")->setChecked(on);
  if (plot_.cursorShown != on) CursorShownOrHidden(on);
}

// Drops the zoom steps and puts the time axis back around chartTime_, which also undoes any
// scrolling.
void FormRealTimeChart::Home() {
  plot_.CancelZoom();
  setTimeAxis();
  applyAxes();
  ZoomChanged();
}

void FormRealTimeChart::ZoomOut() {
  if (!plot_.CanZoomOut()) return;
  plot_.ZoomOut();
  applyAxes();
  ZoomChanged();
}

void FormRealTimeChart::ZoomChanged() { Button("ZOOM_OUT")->setEnabled(plot_.CanZoomOut()); }

int FormRealTimeChart::InteractionModeRequested(int mode) const { return mode == 2 && curves_.empty() ? 0 : mode; }

// Returns the mode before the call, so a caller can restore it later. Leaving the pause flushes
// the buffers; asking for the mode already in force just sets the button again.
bool FormRealTimeChart::SetPauseMode(bool pause) {
  const bool previous = paused_;
  if (pause != paused_) {
    paused_ = pause;
    if (!pause) flushPauseBuffers();
  }
  Button("PAUSE")->setChecked(paused_);
  return previous;
}

// With the cursor on, shows the value at the cursor, or blank where the curve is masked. Otherwise
// shows `sampled` if given, else the newest point, or blank if the curve has no value at all.
void FormRealTimeChart::updateLegendRow(int row, RTCCurve& curve, PlotCurve& dpc, std::optional<double> sampled) {
  QTreeWidgetItem* item = legend_->topLevelItem(row);
  if (!item) return;
  const std::string unit = ansiQt(curve.Signal->Unit()).toStdString();
  if (IsCursorActive()) {
    if (plot_.cursorIndex < dpc.MaskedCount())
      item->setText(2, QString());
    else
      item->setText(2, qtText(ValueText(dpc.Y(plot_.cursorIndex), NoOfDecimals, unit)));
  } else {
    const double value = sampled ? *sampled : dpc.Y(kCurvePointCount - 1);
    if (!sampled && dpc.MaskedCount() >= kCurvePointCount)
      item->setText(2, QString());
    else
      item->setText(2, qtText(ValueText(value, NoOfDecimals, unit)));
  }
}

// Curves can differ in origin, so the cursor time is that of the last curve found. With the cursor
// on and no curve, the label keeps its text.
void FormRealTimeChart::showTimeLabel(const PlotCurve* last) {
  if (IsCursorActive() && last)
    dateTimeLabel_->setText(qtText(DateTimeText(last->Time(plot_.cursorIndex))));
  else if (!IsCursorActive())
    dateTimeLabel_->setText(qtText(DateTimeText(chartTime_)));
}

void FormRealTimeChart::HandleTimerTick() {
  if (unloaded_) return;
  // Each tick counts as one sample period of 5 s; the clock is read once, in the constructor. Time
  // also runs on while paused.
  chartTime_ += samplePeriod_;
  const PlotCurve* last = nullptr;
  int n = 0;
  for (auto& curve : curves_) {
    const double value = SampleOf(*curve->Signal);
    if (paused_) {
      curve->AddSample(value);
      ++n;
      continue;
    }
    PlotCurve* dpc = plot_.Find(curve->Signal->Label());
    if (dpc) {
      dpc->Shift(&value, 1);
      // Shifting moves each value one index down and the origin moves one step up, so a plotted
      // value keeps its time and the new one lands on chartTime_.
      dpc->SetXOrigin(dpc->XOrigin() + samplePeriod_);
      // A new curve goes from 17281 masked points to 17280 on its first tick, which makes just the
      // last point, index 17280, valid.
      if (dpc->MaskedCount() > 0) dpc->SetMaskedCount(dpc->MaskedCount() - 1);
      updateLegendRow(n, *curve, *dpc, value);
      last = dpc;
    }
    // Counts curves without a plot curve too, to keep n equal to the legend row.
    ++n;
  }
  if (paused_) {
    ++pauseTicks_;
    // The 361st tick fills the pause buffers (kPauseBufferSize), so the pause ends by itself
    // before a sample would be dropped. That is 361 × 5 s, about 30 minutes.
    if (pauseTicks_ > 360) SetPauseMode(false);
    return;
  }
  plot_.Pan(samplePeriod_);
  showTimeLabel(last);
  RefreshPlot();
}

void FormRealTimeChart::flushPauseBuffers() {
  const PlotCurve* last = nullptr;
  int n = 0;
  for (auto& curve : curves_) {
    if (PlotCurve* dpc = plot_.Find(curve->Signal->Label())) {
      curve->ExitPauseMode(*dpc, samplePeriod_);
      updateLegendRow(n, *curve, *dpc, std::nullopt);
      last = dpc;
    }
    ++n;
  }
  showTimeLabel(last);
  // Paused ticks do not pan the time axis, so it makes up for them here: 12 ticks move it by 60 s.
  // This must come before pauseTicks_ is cleared.
  plot_.Pan(pauseTicks_ * samplePeriod_);
  pauseTicks_ = 0;
  RefreshPlot();
}

void FormRealTimeChart::RefreshPlot() { applyAxes(); }

void FormRealTimeChart::CursorMoved(int index) {
  // Keeps the index within 0 to 17280, whatever the view reports.
  plot_.cursorIndex = std::clamp(index, 0, kCurvePointCount - 1);
  const PlotCurve* last = nullptr;
  int n = 0;
  for (auto& curve : curves_) {
    if (PlotCurve* dpc = plot_.Find(curve->Signal->Label())) {
      updateLegendRow(n, *curve, *dpc, std::nullopt);
      last = dpc;
    }
    ++n;
  }
  showTimeLabel(last);
  dp_->PlaceCursor();
}

void FormRealTimeChart::CursorShownOrHidden(bool shown) {
  plot_.cursorShown = shown;
  // Passes the unchanged index to rewrite the legend values and the time label, which switch
  // between the cursor's point and the newest one.
  CursorMoved(plot_.cursorIndex);
  Button("CURSOR")->setChecked(shown);
  legend_->headerItem()->setText(2, text(shown ? 43 : 42));
}

void FormRealTimeChart::Scroll(int button) {
  // The outer buttons move by a whole span, the inner ones by a tenth: 600 s or 60 s at ten
  // minutes. chartTime_ is not changed, so later ticks pan on from the scrolled position.
  const double steps[4] = {-span_, -span_ / 10, span_ / 10, span_};
  plot_.Pan(steps[std::clamp(button, 0, 3)]);
  applyAxes();
}

void FormRealTimeChart::intervalChanged(int index) {
  if (!opened_ || index < 0 || index >= int(kIntervals.size())) return;
  // Drops the zoom steps first, as they hold axes of the previous span.
  Home();
  SetInterval(kIntervals[size_t(index)]);
}

void FormRealTimeChart::UpdateToolbar() {
  const bool any = !curves_.empty();
  for (const char* key : {"EXPORT", "PRINT", "REMOVE_ALL", "CURSOR"}) Button(key)->setEnabled(any);
  Button("ADD")->setEnabled(curves_.size() < 4);
  Button("ZOOM_OUT")->setEnabled(plot_.CanZoomOut());
}

void FormRealTimeChart::buttonClicked(const char* keyName, bool checked) {
  const std::string key = keyName;
  if (key == "EXPORT") {
    ExportChart();
  } else if (key == "PRINT") {
    // Printing the chart produces nothing.
  } else if (key == "ADD") {
    if (client_) client_->OnRTCBrowse(this);
  } else if (key == "REMOVE_ALL") {
    if (TheChartHost().AskYesNo(RealTimeChart::GetText(81))) RemoveAllSignals();
  } else if (key == "LEFT_GRID") {
    SetLeftGrid(checked);
  } else if (key == "RIGHT_GRID") {
    SetRightGrid(checked);
  } else if (key == "MARKER") {
    SetMarkers(checked);
  } else if (key == "CURSOR") {
    SetCursor(checked);
    dp_->setFocus();
  } else if (key == "HOME") {
    Home();
  } else if (key == "ZOOM_OUT") {
    ZoomOut();
  } else if (key == "PAUSE") {
    SetPauseMode(checked);
  } else if (key == "OPTIONS") {
    ShowOptions();
  }
  // Runs after every button, since adding, removing or zooming can change which buttons are
  // usable.
  UpdateToolbar();
}

QTreeWidgetItem* FormRealTimeChart::rowOf(const std::string& label) const {
  const QString q = ansiQt(label);
  for (int i = 0; i < legend_->topLevelItemCount(); ++i)
    if (legend_->topLevelItem(i)->text(0) == q) return legend_->topLevelItem(i);
  return nullptr;
}

void FormRealTimeChart::ExportChart() {
  std::string path;
  if (!RealTimeChart::AskExportFile(this, path)) return;
  ExportToFile(path);
}

void FormRealTimeChart::ExportToFile(const std::string& path) {
  if (plot_.Curves().empty()) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Holding the pause keeps ticks that arrive during the writing out of the plot curves; their
  // samples wait in the buffers. A chart that was already paused stays paused afterwards.
  const bool wasPaused = SetPauseMode(true);
  std::string failed;
  const bool written = WriteExportFile(path, RealTimeChart::GetText(94), plot_, failed);
  SetPauseMode(wasPaused);
  QApplication::restoreOverrideCursor();
  // Shown after the pause and the wait cursor are undone, so neither lasts while the box waits for
  // the user.
  if (!written) TheChartHost().ShowError("The file \"" + failed + "\" could not be written.");
}

void FormRealTimeChart::ShowOptions() {
  FormRTCOptions dialog(this);
  // The dialog starts from the present values; an entry that is not a number keeps its value and
  // so counts as unchanged below.
  dialog.IntervalIndex = int16_t(intervalCombo_->currentIndex());
  dialog.LeftMax = leftMax_;
  dialog.LeftMin = leftMin_;
  dialog.RightMax = rightMax_;
  dialog.RightMin = rightMin_;
  FillIntervalCombo(dialog.IntervalCombo());
  if (!dialog.ShowDlg(this)) return;
  const bool interval = dialog.IntervalIndex != intervalCombo_->currentIndex();
  const bool left = dialog.LeftMax != leftMax_ || dialog.LeftMin != leftMin_;
  const bool right = dialog.RightMax != rightMax_ || dialog.RightMin != rightMin_;
  if (interval || left || right) Home();
  if (interval && dialog.IntervalIndex >= 0 && dialog.IntervalIndex < int(kIntervals.size())) {
    SetInterval(kIntervals[size_t(dialog.IntervalIndex)]);
    // On an open chart this also fires intervalChanged(), which runs Home() and sets the same span
    // again. The scales follow afterwards, so that the new ranges are the last ones written.
    intervalCombo_->setCurrentIndex(dialog.IntervalIndex);
  }
  if (left) SetLeftScale(dialog.LeftMin, dialog.LeftMax);
  if (right) SetRightScale(dialog.RightMin, dialog.RightMax);
}

void FormRealTimeChart::ShowCurveProperties() {
  QTreeWidgetItem* row = legend_->currentItem();
  if (!row) return;
  // The row shows Unicode, but curves are found by their ANSI label, so the text is converted
  // back.
  const std::u16string w(reinterpret_cast<const char16_t*>(row->text(0).utf16()), size_t(row->text(0).size()));
  const std::string label = cp::wideToAnsi(w);
  PlotCurve* dpc = plot_.Find(label);
  if (!dpc) return;
  FormRTCProps dialog(this);
  dialog.CurveName = label;
  dialog.CurveColor = dpc->PenColor();
  dialog.CurveScale = int16_t(dpc->Axis());
  if (!dialog.ShowDlg(this)) return;
  if (dialog.CurveScale != dpc->Axis()) {
    dpc->SetAxis(dialog.CurveScale);
    RefreshPlot();
  }
  row->setText(1, text(dpc->Axis() != 0 ? 61 : 60));
}

void FormRealTimeChart::RemoveSelectedCurve() {
  QTreeWidgetItem* row = legend_->currentItem();
  if (!row) return;
  const QString question = text(80).replace("@CURVE", row->text(0));
  if (!TheChartHost().AskYesNo(question.toStdString())) return;
  const std::u16string w(reinterpret_cast<const char16_t*>(row->text(0).utf16()), size_t(row->text(0).size()));
  RemoveSignal(cp::wideToAnsi(w));
  UpdateToolbar();
}

void FormRealTimeChart::popupCurveMenu(const QPoint& globalPos) { curveMenu_->popup(globalPos); }

// Returning true consumes the event, which keeps the tree from handling these keys itself. They
// are swallowed even when no row is selected.
bool FormRealTimeChart::eventFilter(QObject* watched, QEvent* event) {
  if (watched == legend_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    QTreeWidgetItem* row = legend_->currentItem();
    switch (key->key()) {
      case Qt::Key_F6: dp_->setFocus(); return true;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        if (row) ShowCurveProperties();
        return true;
      case Qt::Key_Delete:
        if (row) RemoveSelectedCurve();
        return true;
      case Qt::Key_Menu:
        if (row) {
          const QRect r = legend_->visualItemRect(row);
          popupCurveMenu(legend_->viewport()->mapToGlobal(QPoint(r.left() + px(100), r.bottom())));
        }
        return true;
      default: break;
    }
  }
  if (watched == legend_->viewport() && event->type() == QEvent::MouseButtonRelease) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    // The press before this release has already made the clicked row current, so the menu acts on
    // that row.
    if (mouse->button() == Qt::RightButton && legend_->currentItem()) {
      popupCurveMenu(mouse->globalPosition().toPoint());
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void FormRealTimeChart::keyPressEvent(QKeyEvent* event) { QWidget::keyPressEvent(event); }

void FormRealTimeChart::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (isMinimized()) return;
  if (!isMaximized()) {
    if (height() < minSize_.height()) {
      // The correcting resize brings a new resize event that does the layout, hence the return. A
      // window dragged to 400 × 300 goes to 400 × 486, then to 522 × 486, and is laid out then.
      resize(width(), minSize_.height());
      return;
    }
    if (width() < minSize_.width()) {
      resize(minSize_.width(), height());
      return;
    }
  }
  layoutControls();
}

void FormRealTimeChart::layoutControls() {
  const int w = width(), h = height();
  const int gap = px(50);
  const QSize b = scrollButtons_[0]->size();
  const int l = legend_->height();
  toolbar_->setGeometry(0, 0, w, toolbar_->sizeHint().height());
  const int top = toolbar_->height();
  dp_->setGeometry(0, top, w, std::max(0, h - top - gap - b.height() - gap - l));
  // Stacked from the bottom up: at height 486 the legend takes 86, the gap 3 and the buttons 17,
  // so the buttons start at 380. The plot gets what remains under the toolbar, never less than 0.
  const int buttonsTop = h - l - gap - b.height();
  scrollButtons_[0]->move(0, buttonsTop);
  scrollButtons_[1]->move(b.width(), buttonsTop);
  scrollButtons_[2]->move(w - 2 * b.width(), buttonsTop);
  scrollButtons_[3]->move(w - b.width(), buttonsTop);
  // Reaches one gap under the buttons on both sides: at width 522 it runs from 31 to 491, while
  // the buttons end at 34 and start again at 488.
  scrollBar_->setGeometry(2 * b.width() - gap, buttonsTop, std::max(0, w - 4 * b.width() + 2 * gap), b.height());
  dateTimeLabel_->setGeometry(0, 0, scrollBar_->width(), scrollBar_->height());
  legend_->setGeometry(0, h - l, w, l);
  legend_->header()->resizeSection(0, w / 3);
  legend_->header()->resizeSection(1, w / 5);
  legend_->header()->resizeSection(2, w / 5);
}

}  // namespace vek::halda::chart
