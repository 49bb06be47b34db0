// The setpoint-curve editor: up to eight points joined by segments and the low and high limit
// lines, moved with the mouse or the keys (`FormCurve`), and the front that hands a curve in and
// takes it back when the user confirms (`SetpCurveDlg`).
#pragma once

#include <QDialog>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "haldaui/curve_geometry.h"

class QLabel;
class QPushButton;

namespace vek::halda {

class FormCurve;

/// `CtrlCurve1`: the plot area; draws the grid, the segments, the markers, the limit lines and the
/// drag outline of the window's geometry, and takes the mouse and the keys.
class CurvePlot : public QWidget {
  Q_OBJECT

 public:
  CurvePlot(FormCurve& form, QWidget* parent);
  QSize sizeHint() const override;
  /// A point of the plot in pixels for a position in twips.
  static QPoint Pixels(float left, float top);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  FormCurve& form_;
};

class FormCurve : public QDialog {
  Q_OBJECT

 public:
  explicit FormCurve(QWidget* owner = nullptr);

  // ---- public variables, set before Init and read after the window closed
  std::string UnitX, UnitY;
  std::string MsgFile;
  bool OkPressed = false;
  int16_t& AntalKurvPunkter() { return geometry_.AntalKurvPunkter; }
  float& Kurva1L() { return geometry_.Kurva1L; }
  float& Kurva1H() { return geometry_.Kurva1H; }
  int16_t& ControlCurveFloat() { return geometry_.ControlCurveFloat; }

  void SetPoint(int index, float x, float y);
  void GetPoint(int index, float& x, float& y) const;
  /// Loads the captions, sets up the axes and places the items; once, before the window shows.
  void Init();

  CurveGeometry& Geometry() { return geometry_; }
  CurvePlot* Plot() const { return plot_; }
  /// The focused item takes the focus (a marker 0 to 7, or a limit strip).
  void FocusItem(int item);
  /// The read-outs of the edited values; `State` false hides the four labels.
  void ViewCurvePointPos1(int PtNo);
  void ViewCurvePosLabels1(bool State);
  void Refresh();
  /// Escape and the close box.
  void reject() override;

 private:
  void onOk();
  void onCancel();

  CurveGeometry geometry_;
  CurvePlot* plot_;
  std::array<QLabel*, 17> gridLabels_{};
  QLabel *labelX_, *valueX_, *labelY_, *valueY_;
  QPushButton *ok_, *cancel_;
  QWidget* yAxis_ = nullptr;
};

/// The front of the curve editor the controller view drives.
class SetpCurveDlg {
 public:
  std::string Caption, UnitX, UnitY;
  float HighLimitY = 0, LowLimitY = 0;
  bool FloatFlg = false;

  void AddPoint(float x, float y);
  /// Point `i` of those added (or edited, after a confirmed Show).
  void GetPoint(int i, float& x, float& y) const;
  int Count() const { return int(points_.size()); }
  /// Opens the editor modally over the owner: true when the user confirms.
  bool Show(QWidget* owner);

  /// How the editor is run modally (tests install their own; null: `exec`).
  static void SetModalRunner(std::function<void(FormCurve&)> runner);

 private:
  std::vector<std::pair<float, float>> points_;
};

}  // namespace vek::halda
