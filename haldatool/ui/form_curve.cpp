// The setpoint-curve editor window and its front.
#include "haldaui/form_curve.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "haldaui/qt_text.h"
#include "toolcommon/wrappers.h"

namespace vek::halda {

namespace {

// The geometry works in twips and the widget in pixels: drawing divides by this factor, and mouse
// positions are multiplied by it.
constexpr float kTwips = float(toolcommon::kTwipsPerPixel);

// Holds the one runner that SetModalRunner sets and Show calls. As a function-local static it is
// built on first use, so it does not depend on the initialisation order of other files. An empty
// function means Show runs the dialog itself.
std::function<void(FormCurve&)>& modalRunner() {
  static std::function<void(FormCurve&)> runner;
  return runner;
}

// Looks the text up in the message file and falls back to the design text when no file is set or
// the message comes back empty, so a control is not left blank by a failed lookup.
QString caption(const std::string& file, uint32_t number, const char* design) {
  if (file.empty()) return QString::fromUtf8(design);
  const std::u16string text = toolcommon::VEKmsg::GetClientMsg(toolcommon::fromAnsi(file), number, 0);
  if (text.empty()) return QString::fromUtf8(design);
  return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

}  // namespace

// ---- CurvePlot

CurvePlot::CurvePlot(FormCurve& form, QWidget* parent) : QWidget(parent), form_(form) {
  setObjectName("CtrlCurve1");
  setFocusPolicy(Qt::StrongFocus);
  setAutoFillBackground(true);
  QPalette p = palette();
  // Automatic background filling uses the Window colour, so Window takes the Base colour to give
  // the plot the look of an input field.
  p.setColor(QPalette::Window, p.color(QPalette::Base));
  setPalette(p);
  setFixedSize(sizeHint());
  // Without tracking, move events arrive only while a button is held, so mouseMoveEvent sees drags
  // and not plain hovering.
  setMouseTracking(false);
}

QSize CurvePlot::sizeHint() const {
  return {int(std::lround(CurveGeometry::kPlotWidth / kTwips)), int(std::lround(CurveGeometry::kPlotHeight / kTwips))};
}

QPoint CurvePlot::Pixels(float left, float top) {
  return {int(std::lround(left / kTwips)), int(std::lround(top / kTwips))};
}

// Later drawing covers earlier drawing: grid, segments, limit lines, markers, then the outline on
// top.
void CurvePlot::paintEvent(QPaintEvent*) {
  const CurveGeometry& g = form_.Geometry();
  QPainter painter(this);
  // Grid: five vertical lines into six parts, six horizontal lines at the Y labels.
  painter.setPen(QPen(Qt::gray, 1, Qt::DotLine));
  for (int k = 1; k <= 5; ++k) {
    const int x = int(std::lround(width() * k / 6.0));
    painter.drawLine(x, 0, x, height());
  }
  const float span = g.YAxisMax() - g.YAxisMin();
  // An empty axis range would divide by zero below, so the horizontal lines are then left out.
  if (span > 0) {
    // The axis is taken as the label range plus 3 % of it at either end, 106 % in all. An axis
    // from -3 to 103 has span 106, so top is 100, bottom is 0 and the lines lie at 100, 80, 60,
    // 40, 20 and 0.
    const float top = g.YAxisMax() - span * 0.03f / 1.06f;
    const float bottom = g.YAxisMin() + span * 0.03f / 1.06f;
    for (int k = 0; k <= 5; ++k) {
      const float y = top - (top - bottom) * float(k) / 5;
      // Widget y grows downwards while curve values grow upwards, hence the subtraction from the
      // plot height.
      const int py = int(
          std::lround((CurveGeometry::kPlotHeight - (y - g.YAxisMin()) / span * CurveGeometry::kPlotHeight) / kTwips));
      painter.drawLine(0, py, width(), py);
    }
  }
  const int n = g.AntalKurvPunkter;
  const float half = CurveGeometry::kMarkerSize / 2;
  // Segments between the markers' centres.
  painter.setPen(QPen(Qt::black, 1));
  // With no point or a single one the condition fails at once and no segment is drawn.
  for (int i = 0; i + 1 < n; ++i)
    painter.drawLine(Pixels(g.MarkerLeft(i) + half, g.MarkerTop(i) + half),
                     Pixels(g.MarkerLeft(i + 1) + half, g.MarkerTop(i + 1) + half));
  // Limit lines: dashed, solid while their strip has the focus.
  for (int strip : {CurveGeometry::kLowLimit, CurveGeometry::kHighLimit}) {
    // Both conditions count: the geometry keeps its focused item when the keyboard focus goes to
    // another control, and the line is then dashed again.
    const bool focused = g.Focused() == strip && hasFocus();
    painter.setPen(QPen(Qt::blue, 1, focused ? Qt::SolidLine : Qt::DashLine));
    const int y = Pixels(0, g.StripTop(strip) + CurveGeometry::kStripHeight / 2).y();
    painter.drawLine(0, y, width(), y);
  }
  // Markers: green, the focused one red.
  const int size = int(std::lround(CurveGeometry::kMarkerSize / kTwips));
  for (int i = 0; i < n; ++i) {
    const QPoint at = Pixels(g.MarkerLeft(i), g.MarkerTop(i));
    painter.fillRect(QRect(at, QSize(size, size)), g.Focused() == i ? Qt::red : Qt::green);
  }
  if (g.OutlineVisible()) {
    painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRect(Pixels(g.OutlineLeft(), g.OutlineTop()), QSize(size, size)));
  }
}

void CurvePlot::mousePressEvent(QMouseEvent* event) {
  const QPointF at = event->position() * kTwips;
  CurveGeometry& g = form_.Geometry();
  const int item = g.ItemAt(float(at.x()), float(at.y()));
  // A press beside the items only hides the read-outs; the geometry keeps its focused item and
  // gets no MouseDown.
  if (item == CurveGeometry::kNone) {
    form_.ViewCurvePosLabels1(false);
    return;
  }
  // The focus moves first, so that MouseDown runs with the pressed item already focused.
  if (item != g.Focused()) form_.FocusItem(item);
  g.MouseDown(float(at.x()), float(at.y()));
  update();
}

void CurvePlot::mouseMoveEvent(QMouseEvent* event) {
  const QPointF at = event->position() * kTwips;
  CurveGeometry& g = form_.Geometry();
  g.MouseMove(float(at.x()), float(at.y()));
  form_.ViewCurvePointPos1(g.Focused());
  update();
}

void CurvePlot::mouseReleaseEvent(QMouseEvent*) {
  CurveGeometry& g = form_.Geometry();
  g.MouseUp();
  form_.ViewCurvePointPos1(g.Focused());
  update();
}

void CurvePlot::keyPressEvent(QKeyEvent* event) {
  CurveGeometry& g = form_.Geometry();
  CurveGeometry::Key key;
  switch (event->key()) {
    case Qt::Key_PageUp: key = CurveGeometry::kPageUp; break;
    case Qt::Key_PageDown: key = CurveGeometry::kPageDown; break;
    case Qt::Key_End: key = CurveGeometry::kEnd; break;
    case Qt::Key_Home: key = CurveGeometry::kHome; break;
    case Qt::Key_Left: key = CurveGeometry::kLeft; break;
    case Qt::Key_Right: key = CurveGeometry::kRight; break;
    case Qt::Key_Up: key = CurveGeometry::kUp; break;
    case Qt::Key_Down: key = CurveGeometry::kDown; break;
    // Returning here keeps key from being read unset, and the base class leaves keys such as Enter
    // and Escape to the dialog.
    default: QWidget::keyPressEvent(event); return;
  }
  // Shift, Ctrl and Alt are not told apart; the geometry only learns whether one of them is held.
  const bool modifier = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  g.KeyPress(key, modifier);
  form_.ViewCurvePointPos1(g.Focused());
  update();
}

// With three points the order is 0, 1, 2, high, low. Tab on 2 goes to the high limit, while Tab on
// the low limit or Shift+Tab on 0 falls through to the base class, which moves to another control.
bool CurvePlot::focusNextPrevChild(bool next) {
  // Tab walks the markers in use, then the high and the low limit, before leaving the plot.
  CurveGeometry& g = form_.Geometry();
  std::vector<int> order;
  for (int i = 0; i < g.AntalKurvPunkter; ++i) order.push_back(i);
  order.push_back(CurveGeometry::kHighLimit);
  order.push_back(CurveGeometry::kLowLimit);
  auto it = std::find(order.begin(), order.end(), g.Focused());
  // When the focused item is not in the list, for instance none at all, Tab enters at the first
  // marker and Shift+Tab at the low limit.
  if (it == order.end()) {
    form_.FocusItem(next ? order.front() : order.back());
    return true;
  }
  if (next && it + 1 != order.end()) {
    form_.FocusItem(*(it + 1));
    return true;
  }
  if (!next && it != order.begin()) {
    form_.FocusItem(*(it - 1));
    return true;
  }
  return QWidget::focusNextPrevChild(next);
}

// ---- FormCurve

FormCurve::FormCurve(QWidget* owner) : QDialog(owner) {
  setObjectName("FormCurve");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setModal(true);
  plot_ = new CurvePlot(*this, this);
  // Indices 0 to 5 are the Y labels, 6 to 11 and 16 the X labels, 12 and 13 the units. Slots 14
  // and 15 get no label here, so code must not use them as if they had one.
  for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16}) {
    auto* label = new QLabel(this);
    label->setObjectName("GridLabel");
    label->setProperty("Index", i);
    // Plain text keeps Qt from reading markup into captions and units that come from outside.
    label->setTextFormat(Qt::PlainText);
    gridLabels_[size_t(i)] = label;
  }
  labelX_ = new QLabel(this);
  labelX_->setObjectName("LabelXVal1");
  valueX_ = new QLabel(this);
  valueX_->setObjectName("CtrlXVal1");
  labelY_ = new QLabel(this);
  labelY_->setObjectName("LabelYVal1");
  valueY_ = new QLabel(this);
  valueY_->setObjectName("CtrlYVal1");
  for (QLabel* l : {labelX_, valueX_, labelY_, valueY_}) {
    l->setTextFormat(Qt::PlainText);
    l->setVisible(false);
  }
  ok_ = new QPushButton(this);
  ok_->setObjectName("ButtonChange");
  ok_->setDefault(true);
  ok_->setAutoDefault(true);
  cancel_ = new QPushButton(this);
  cancel_->setObjectName("ButtonClose");
  // Cancel does not become the default button by gaining focus, so Enter stays with OK.
  cancel_->setAutoDefault(false);
  connect(ok_, &QPushButton::clicked, this, &FormCurve::onOk);
  connect(cancel_, &QPushButton::clicked, this, &FormCurve::onCancel);

  // Y labels left of the plot at the heights of the grid lines, X labels under it at the
  // divisions; the units at the corners.
  const QSize plotSize = plot_->sizeHint();
  auto* yAxis = new QWidget(this);
  // The extra 16 pixels leave room for a label centred on a grid line near the bottom edge.
  yAxis->setFixedSize(48, plotSize.height() + 16);
  auto* xAxis = new QWidget(this);
  xAxis->setFixedSize(48 + plotSize.width() + 48, 20);
  for (int i = 0; i <= 5; ++i) {
    QLabel* label = gridLabels_[size_t(i)];
    label->setParent(yAxis);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  }
  gridLabels_[12]->setParent(this);
  // Label indices from left to right: the left edge, the five inner grid lines, the right edge.
  // Init fills the texts through the same table, so both must change together.
  const int xIndex[7] = {11, 6, 7, 8, 9, 10, 16};
  for (int k = 0; k < 7; ++k) {
    QLabel* label = gridLabels_[size_t(xIndex[k])];
    label->setParent(xAxis);
    label->setAlignment(Qt::AlignCenter);
    // Each label is 48 pixels wide and centred on its division. In a plot 600 pixels wide, k = 3
    // gives 48 + 300 - 24 = 324, whose centre 348 is the division's 300 plus the 48 of the Y axis.
    label->setGeometry(48 + int(std::lround(plotSize.width() * k / 6.0)) - 24, 0, 48, 20);
  }
  gridLabels_[13]->setParent(xAxis);
  // Starts 2 pixels after the rightmost X label and ends exactly at the strip's right edge.
  gridLabels_[13]->setGeometry(48 + plotSize.width() + 26, 0, 22, 20);
  yAxis_ = yAxis;
  for (QLabel* l : {valueX_, valueY_}) l->setMinimumWidth(110);
  auto* readOuts = new QGridLayout;
  readOuts->addWidget(labelX_, 0, 0);
  readOuts->addWidget(valueX_, 0, 1);
  readOuts->addWidget(labelY_, 1, 0);
  readOuts->addWidget(valueY_, 1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  auto* grid = new QGridLayout(this);
  // The X strip counts on the plot starting right after the 48-pixel Y axis; spacing here would
  // shift its labels against the grid lines.
  grid->setHorizontalSpacing(0);
  grid->addWidget(gridLabels_[12], 0, 0, Qt::AlignLeft | Qt::AlignBottom);
  grid->addLayout(readOuts, 0, 1, Qt::AlignRight);
  grid->addWidget(yAxis, 1, 0, Qt::AlignTop);
  grid->addWidget(plot_, 1, 1, Qt::AlignTop);
  grid->addWidget(xAxis, 2, 0, 1, 3, Qt::AlignLeft);
  grid->addLayout(buttons, 3, 0, 1, 3);
  layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void FormCurve::SetPoint(int index, float x, float y) {
  if (index < 0 || index >= CurveGeometry::kPoints) return;
  geometry_.X[size_t(index)] = x;
  geometry_.Y[size_t(index)] = y;
}

// An index out of range leaves x and y untouched, so the caller must have set them.
void FormCurve::GetPoint(int index, float& x, float& y) const {
  if (index < 0 || index >= CurveGeometry::kPoints) return;
  x = geometry_.X[size_t(index)];
  y = geometry_.Y[size_t(index)];
}

// Must run after the message file, units, points, limits and point count are set, since it turns
// them into texts and axis data. The geometry's own Init comes before its labels and axis range
// are read.
void FormCurve::Init() {
  ok_->setText(caption(MsgFile, 1, "OK"));
  cancel_->setText(caption(MsgFile, 3, "&Cancel"));
  labelX_->setText(caption(MsgFile, 4, "X Value:"));
  labelY_->setText(caption(MsgFile, 5, "Y Value:"));
  geometry_.Init();
  gridLabels_[12]->setText(qs(UnitY));
  gridLabels_[13]->setText(qs(UnitX));
  for (int i = 0; i <= 5; ++i) {
    QLabel* label = gridLabels_[size_t(i)];
    label->setText(qs(geometry_.YLabels()[size_t(i)]));
    // At the height of its grid line: the label values lie 3 % inside the axis at either end.
    const float span = geometry_.YAxisMax() - geometry_.YAxisMin();
    const float inner = span / 1.06f;
    // The same arithmetic as the grid in paintEvent; change both or labels and lines drift apart.
    // For an axis from -3 to 103, i = 1 gives 103 - 3 - 20 = 80.
    const float value = geometry_.YAxisMax() - span * 0.03f / 1.06f - inner * float(i) / 5;
    const int y = span > 0 ? int(std::lround((CurveGeometry::kPlotHeight -
                                              (value - geometry_.YAxisMin()) / span * CurveGeometry::kPlotHeight) /
                                             kTwips))
                           : 0;
    // Moving up 8 centres the 16-pixel label on its line; the clamp keeps the top one inside the
    // strip.
    label->setGeometry(0, std::max(0, y - 8), yAxis_->width() - 4, 16);
  }
  const int xIndex[7] = {11, 6, 7, 8, 9, 10, 16};
  for (int k = 0; k < 7; ++k) gridLabels_[size_t(xIndex[k])]->setText(qs(geometry_.XLabels()[size_t(k)]));
  Refresh();
}

void FormCurve::FocusItem(int item) {
  geometry_.Focus(item);
  plot_->setFocus();
  if (item == CurveGeometry::kNone) return;
  // All four read-outs are shown first, because ViewCurvePointPos1 then hides the X pair for a
  // limit; the other order would bring it back.
  ViewCurvePosLabels1(true);
  ViewCurvePointPos1(item);
  Refresh();
}

// PtNo only decides which read-outs apply. The numbers come from the geometry's edit values, so
// the item must already be focused there. For a point the visibility stays as it is, which is why
// a change from a limit to a point goes through FocusItem.
void FormCurve::ViewCurvePointPos1(int PtNo) {
  if (PtNo == CurveGeometry::kNone) return;
  const bool limit = PtNo == CurveGeometry::kLowLimit || PtNo == CurveGeometry::kHighLimit;
  valueY_->setText(qs(geometry_.ValueText(geometry_.EditY()) + " " + UnitY));
  if (limit) {
    labelX_->setVisible(false);
    valueX_->setVisible(false);
    labelY_->setVisible(true);
    valueY_->setVisible(true);
    return;
  }
  valueX_->setText(qs(geometry_.ValueText(geometry_.EditX()) + " " + UnitX));
}

void FormCurve::ViewCurvePosLabels1(bool State) {
  for (QLabel* l : {labelX_, valueX_, labelY_, valueY_}) l->setVisible(State);
}

void FormCurve::Refresh() { plot_->update(); }

void FormCurve::onOk() {
  // Show reads this flag and not the result of exec(), so the answer also holds when a modal
  // runner drives the form.
  OkPressed = true;
  geometry_.ClearModified();
  hide();
  done(Accepted);
}

void FormCurve::onCancel() {
  OkPressed = false;
  hide();
  // The qualified call is needed: a plain reject() would land in the override below and recurse
  // without end.
  QDialog::reject();
}

// Escape and the window's close button arrive here, so they count as Cancel.
void FormCurve::reject() { onCancel(); }

// ---- SetpCurveDlg

void SetpCurveDlg::AddPoint(float x, float y) { points_.emplace_back(x, y); }

void SetpCurveDlg::GetPoint(int i, float& x, float& y) const {
  if (i < 0 || i >= Count()) return;
  x = points_[size_t(i)].first;
  y = points_[size_t(i)].second;
}

// Replaces exec() in later calls of Show; an empty function brings it back.
void SetpCurveDlg::SetModalRunner(std::function<void(FormCurve&)> runner) { modalRunner() = std::move(runner); }

// Copies the members into a fresh form, runs it modally and copies limits and points back only
// after OK, so Cancel leaves this object as it was.
bool SetpCurveDlg::Show(QWidget* owner) {
  FormCurve form(owner);
  // With no message file, the buttons and read-outs take their built-in English texts.
  form.MsgFile.clear();
  form.setWindowTitle(qs(Caption));
  form.UnitX = UnitX;
  form.UnitY = UnitY;
  form.ControlCurveFloat() = FloatFlg ? 2 : 0;
  form.Kurva1L() = LowLimitY;
  form.Kurva1H() = HighLimitY;
  // The form holds at most kPoints points. Further ones are neither shown nor changed, as the copy
  // back uses the same n.
  const int n = std::min(Count(), CurveGeometry::kPoints);
  form.AntalKurvPunkter() = int16_t(n);
  for (int i = 0; i < n; ++i) form.SetPoint(i, points_[size_t(i)].first, points_[size_t(i)].second);
  form.Init();
  if (modalRunner())
    modalRunner()(form);
  else
    form.exec();
  if (!form.OkPressed) return false;
  LowLimitY = form.Kurva1L();
  HighLimitY = form.Kurva1H();
  for (int i = 0; i < n; ++i) form.GetPoint(i, points_[size_t(i)].first, points_[size_t(i)].second);
  return true;
}

}  // namespace vek::halda
