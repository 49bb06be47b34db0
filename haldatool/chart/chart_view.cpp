// The chart's plot drawn with Qt Charts.
#include "chart_view.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QMouseEvent>
#include <cmath>

#include "haldachart/real_time_chart.h"

namespace vek::halda::chart {

// Qt's time axis counts milliseconds from 1970, the model counts days. The two functions are
// inverses and must be changed together; day 25569 is 0 ms.
double ToAxisMs(double days) { return (days - 25569.0) * kSecondsPerDay * 1000.0; }
double FromAxisMs(double ms) { return ms / (kSecondsPerDay * 1000.0) + 25569.0; }

namespace {
// Red is in the lowest byte: 0x0000FF gives pure red, not blue.
QColor qtColor(uint32_t rgb) { return QColor(int(rgb & 0xFF), int((rgb >> 8) & 0xFF), int((rgb >> 16) & 0xFF)); }
}  // namespace

// Builds the chart with one time axis and two value axes but no series; those come with
// SyncCurves. The chart takes ownership of the axes added to it, while model and form are only
// referenced and must outlive the view.
ChartView::ChartView(PlotModel& model, FormRealTimeChart& form, QWidget* parent)
    : QChartView(new QChart, parent),
      model_(model),
      form_(form),
      time_(new QDateTimeAxis),
      left_(new QValueAxis),
      right_(new QValueAxis) {
  setObjectName("dp");
  chart()->legend()->hide();
  chart()->setBackgroundBrush(palette().button());
  time_->setFormat("HH:mm:ss");
  chart()->addAxis(time_, Qt::AlignBottom);
  chart()->addAxis(left_, Qt::AlignLeft);
  chart()->addAxis(right_, Qt::AlignRight);
  cursorLine_ = new QGraphicsLineItem(chart());
  cursorLine_->setPen(QPen(Qt::darkGray, 1, Qt::DashLine));
  cursorLine_->setZValue(20);
  cursorLine_->hide();
  setRenderHint(QPainter::Antialiasing, false);
  // Key presses reach the view only while it has the focus, which this policy lets it take by
  // click as well as by Tab.
  setFocusPolicy(Qt::StrongFocus);
}

QLineSeries* ChartView::SeriesOf(const std::string& name) const {
  const QString q = QString::fromStdString(name);
  for (auto* s : series_)
    if (s->name() == q) return s;
  return nullptr;
}

void ChartView::points(const PlotCurve& curve, QList<QPointF>& out) const {
  // Only the sampled points of the visible time span and one beyond each edge are handed to
  // the series, so that a tick costs the same however long the chart has run.
  out.clear();
  // With origin 0, step 1 and a visible span of 10.5 to 20.5, lo is 9 and hi is 22. The points
  // beyond the edges let the line run on to the border of the plot.
  const double lo = std::floor((model_.axes.time.min - curve.XOrigin()) / curve.XStep()) - 1;
  const double hi = std::ceil((model_.axes.time.max - curve.XOrigin()) / curve.XStep()) + 1;
  // The limits are applied while the numbers are still doubles, so a span far from the curve
  // cannot overflow the int. If it misses the curve altogether, last falls below first and the
  // list stays empty.
  const int first = int(std::max<double>(curve.MaskedCount(), lo));
  const int last = int(std::min<double>(kCurvePointCount - 1, hi));
  if (last < first) return;
  out.reserve(last - first + 1);
  const double origin = ToAxisMs(curve.XOrigin());
  const double step = curve.XStep() * kSecondsPerDay * 1000.0;
  for (int i = first; i <= last; ++i) out.append(QPointF(origin + step * i, curve.Y(i)));
}

// Brings the chart's series in line with the model, matching them by name: drops those without a
// curve, creates missing ones and refreshes axis, pen and points of each. Run it after a change to
// the curves or to the visible time span.
void ChartView::SyncCurves() {
  auto& curves = model_.Curves();
  // Series whose curve is gone leave the chart.
  for (auto it = series_.begin(); it != series_.end();) {
    if (!model_.Find((*it)->name().toStdString())) {
      // removeSeries hands ownership back to the caller, so the series has to be deleted here.
      chart()->removeSeries(*it);
      delete *it;
      it = series_.erase(it);
    } else {
      ++it;
    }
  }
  QList<QPointF> pts;
  for (auto& curve : curves) {
    QLineSeries* s = SeriesOf(curve->Name());
    if (!s) {
      s = new QLineSeries;
      s->setName(QString::fromStdString(curve->Name()));
      chart()->addSeries(s);
      s->attachAxis(time_);
      series_.push_back(s);
    }
    QValueAxis* wanted = curve->Axis() == 0 ? left_ : right_;
    QValueAxis* other = curve->Axis() == 0 ? right_ : left_;
    // A curve may have changed sides since the last call; the old axis must go, or the series
    // would stay tied to both.
    if (s->attachedAxes().contains(other)) s->detachAxis(other);
    if (!s->attachedAxes().contains(wanted)) s->attachAxis(wanted);
    QPen pen(qtColor(curve->PenColor()));
    pen.setWidth(1);
    if (s->pen() != pen) s->setPen(pen);
    s->setPointsVisible(curve->Markers());
    points(*curve, pts);
    // Replacing all points at once costs one update of the chart instead of one for each point.
    s->replace(pts);
  }
  PlaceCursor();
}

// Copies ranges and grid settings from the model to the Qt axes. The cursor line lies in pixels,
// so it has to be placed again once the ranges have moved.
void ChartView::ApplyAxes() {
  time_->setRange(QDateTime::fromMSecsSinceEpoch(qint64(std::llround(ToAxisMs(model_.axes.time.min))), Qt::UTC),
                  QDateTime::fromMSecsSinceEpoch(qint64(std::llround(ToAxisMs(model_.axes.time.max))), Qt::UTC));
  left_->setRange(model_.axes.left.min, model_.axes.left.max);
  right_->setRange(model_.axes.right.min, model_.axes.right.max);
  left_->setGridLineVisible(model_.leftGrid);
  right_->setGridLineVisible(model_.rightGrid);
  PlaceCursor();
}

// The cursor is an index into the curve added last, whose times give its position. The 0 is a
// dummy height, as the line always spans the whole plot area.
void ChartView::PlaceCursor() {
  auto& curves = model_.Curves();
  if (!model_.cursorShown || curves.empty()) {
    cursorLine_->hide();
    return;
  }
  const PlotCurve& last = *curves.back();
  const QPointF at = chart()->mapToPosition(QPointF(ToAxisMs(last.Time(model_.cursorIndex)), 0), nullptr);
  const QRectF area = chart()->plotArea();
  cursorLine_->setLine(at.x(), area.top(), at.x(), area.bottom());
  // A cursor outside the visible time span is hidden but keeps its index, so it shows again when
  // the span returns.
  cursorLine_->setVisible(at.x() >= area.left() && at.x() <= area.right());
}

// The reverse of PlaceCursor, using the same curve: a click 12.4 steps after the origin gives
// index 12, and clicks outside the curve give its first or last point. Without curves the index
// stays as it is.
int ChartView::indexAt(const QPointF& viewPos) const {
  auto& curves = model_.Curves();
  if (curves.empty()) return model_.cursorIndex;
  const QPointF value = chart()->mapToValue(mapToScene(viewPos.toPoint()), nullptr);
  const PlotCurve& last = *curves.back();
  const double days = FromAxisMs(value.x());
  const long index = std::lround((days - last.XOrigin()) / last.XStep());
  return int(std::clamp<long>(index, 0, kCurvePointCount - 1));
}

void ChartView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QChartView::mousePressEvent(event);
  // While the cursor is shown the left button moves it and no zoom band starts. Otherwise the form
  // must grant mode 2 first.
  if (model_.cursorShown) {
    form_.CursorMoved(indexAt(event->position()));
    return;
  }
  if (form_.InteractionModeRequested(2) != 2) return;
  bandOrigin_ = event->pos();
  if (!band_) band_ = new QRubberBand(QRubberBand::Rectangle, this);
  band_->setGeometry(QRect(bandOrigin_, QSize()));
  band_->show();
}

void ChartView::mouseMoveEvent(QMouseEvent* event) {
  if (model_.cursorShown && (event->buttons() & Qt::LeftButton)) {
    form_.CursorMoved(indexAt(event->position()));
    return;
  }
  // normalized() lets the band be drawn in any direction, also up and to the left.
  if (band_ && band_->isVisible()) band_->setGeometry(QRect(bandOrigin_, event->pos()).normalized());
}

void ChartView::mouseReleaseEvent(QMouseEvent* event) {
  if (!band_ || !band_->isVisible()) return QChartView::mouseReleaseEvent(event);
  band_->hide();
  const QRect r = QRect(bandOrigin_, event->pos()).normalized();
  // A band under 4 pixels in either direction is taken as a click and does not zoom.
  if (r.width() < 4 || r.height() < 4) return;
  const QPointF a = mapToScene(r.topLeft());
  const QPointF b = mapToScene(r.bottomRight());
  const QPointF la = chart()->mapToValue(a, nullptr), lb = chart()->mapToValue(b, nullptr);
  AxesState next = model_.axes;
  next.time = {FromAxisMs(la.x()), FromAxisMs(lb.x())};
  // Pixels grow downwards and values upwards, so the lower corner gives the minimum.
  next.left = {lb.y(), la.y()};
  // The right axis follows the same share of its range.
  const double top = (chart()->plotArea().bottom() - a.y()) / chart()->plotArea().height();
  // For a plot 200 pixels high and a band from 50 to 150 pixels below its top, the shares are 0.75
  // and 0.25; a right axis of 0 to 100 becomes 25 to 75.
  const double bottom = (chart()->plotArea().bottom() - b.y()) / chart()->plotArea().height();
  const double span = model_.axes.right.max - model_.axes.right.min;
  next.right = {model_.axes.right.min + bottom * span, model_.axes.right.min + top * span};
  model_.ZoomTo(next);
  // The model has the new span by now, so the points are chosen for it before the axes move; the
  // form is told last, when all is in place.
  SyncCurves();
  ApplyAxes();
  form_.ZoomChanged();
}

void ChartView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F6) {
    if (auto* legend = form_.findChild<QWidget*>("LegendList")) legend->setFocus();
    return;
  }
  // The arrow keys move the cursor by one point and stop at both ends of the curve.
  if (model_.cursorShown && (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right)) {
    form_.CursorMoved(
        std::clamp(model_.cursorIndex + (event->key() == Qt::Key_Left ? -1 : 1), 0, kCurvePointCount - 1));
    return;
  }
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  if (ctrl && event->key() == Qt::Key_Down) {
    form_.ZoomOut();
    return;
  }
  if (ctrl && event->key() == Qt::Key_Up) {
    // One zoom step into the middle half of every axis.
    auto half = [](AxisRange r) {
      // A range of 0 to 100 becomes 25 to 75, so each press halves the span around its middle.
      const double quarter = (r.max - r.min) / 4;
      return AxisRange{r.min + quarter, r.max - quarter};
    };
    model_.ZoomTo({half(model_.axes.time), half(model_.axes.left), half(model_.axes.right)});
    SyncCurves();
    ApplyAxes();
    form_.ZoomChanged();
    return;
  }
  // The plot's own keys for these do nothing here.
  switch (event->key()) {
    case Qt::Key_F:
    case Qt::Key_Tab:
    case Qt::Key_Up:
    case Qt::Key_Down: return;
    default: break;
  }
  QChartView::keyPressEvent(event);
}

void ChartView::resizeEvent(QResizeEvent* event) {
  // The base class has to lay out the chart first, since the cursor line is drawn from the new
  // plot area.
  QChartView::resizeEvent(event);
  PlaceCursor();
}

}  // namespace vek::halda::chart
