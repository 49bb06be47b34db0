// The plot of a chart window: a Qt Charts view that draws the plot model's curves, its axes,
// the read-out cursor and the rubber band of a zoom.
#pragma once

#include <QChartView>
#include <QDateTimeAxis>
#include <QGraphicsLineItem>
#include <QLineSeries>
#include <QRubberBand>
#include <QValueAxis>
#include <vector>

#include "haldachart/chart_model.h"

namespace vek::halda::chart {

class FormRealTimeChart;

/// Milliseconds since 1970 of a date-time in days since 30 December 1899 (wall clock as UTC).
double ToAxisMs(double days);
double FromAxisMs(double ms);

class ChartView : public QChartView {
  Q_OBJECT
 public:
  ChartView(PlotModel& model, FormRealTimeChart& form, QWidget* parent);

  /// Series, pens, markers and points as the model holds them.
  void SyncCurves();
  /// Axis ranges and grids as the model holds them.
  void ApplyAxes();
  /// Places the cursor line at the model's cursor index.
  void PlaceCursor();
  QLineSeries* SeriesOf(const std::string& name) const;
  QDateTimeAxis* TimeAxis() const { return time_; }
  QValueAxis* LeftAxis() const { return left_; }
  QValueAxis* RightAxis() const { return right_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int indexAt(const QPointF& viewPos) const;
  void points(const PlotCurve& curve, QList<QPointF>& out) const;

  PlotModel& model_;
  FormRealTimeChart& form_;
  QDateTimeAxis* time_;
  QValueAxis* left_;
  QValueAxis* right_;
  std::vector<QLineSeries*> series_;
  QGraphicsLineItem* cursorLine_;
  QRubberBand* band_ = nullptr;
  QPoint bandOrigin_;
};

}  // namespace vek::halda::chart
