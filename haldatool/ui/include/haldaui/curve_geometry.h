// The setpoint-curve editor's rules without a window: the axes from the points and the limits,
// the number of decimals, the mapping between values and positions in the plot (twips), and how
// points and limit lines travel under the mouse and the keys.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vek::halda {

class CurveGeometry {
 public:
  static constexpr int kPoints = 8;
  /// The plot and its items as designed, in twips.
  static constexpr float kPlotWidth = 5400, kPlotHeight = 3392;
  static constexpr float kMarkerSize = 165, kStripHeight = 45;

  /// Items that take the focus.
  enum Item : int { kNone = -1, kLowLimit = 8, kHighLimit = 9 };
  /// Keys of the editor.
  enum Key { kPageUp, kPageDown, kEnd, kHome, kLeft, kRight, kUp, kDown };

  // ---- the curve (public variables of the window)
  std::array<float, 9> X{}, Y{};
  int16_t AntalKurvPunkter = 0;
  float Kurva1L = 0, Kurva1H = 0;
  /// 2: fractional values; else whole numbers.
  int16_t ControlCurveFloat = 0;

  /// The axes from the points and the limits, then every item placed.
  void Init();
  void SetupXYRange(float MaxYVal, float MinYVal, float MaxXVal, float MinXVal);

  // ---- what Init worked out
  float XMin() const { return xMin_; }
  float XMax() const { return xMax_; }
  float YAxisMin() const { return yMin_; }
  float YAxisMax() const { return yMax_; }
  int Decimals() const { return decimals_; }
  float Step() const;
  /// Top to bottom (GridLabel 0 to 5).
  const std::array<std::string, 6>& YLabels() const { return yLabels_; }
  /// Left to right (GridLabel 11, 6 to 10, 16).
  const std::array<std::string, 7>& XLabels() const { return xLabels_; }

  // ---- positions in the plot, twips
  float MarkerLeft(int i) const { return left_[size_t(i)]; }
  float MarkerTop(int i) const { return top_[size_t(i)]; }
  float StripTop(int item) const { return item == kLowLimit ? loTop_ : hiTop_; }
  /// Where a value lies.
  float TopOf(float y) const { return yOffset_ - y * yScale_; }
  float LeftOf(float x) const { return x * xScale_ + xOffset_; }
  float LimitTopOf(float y) const { return limitOffset_ - y * yScale_; }
  bool OutlineVisible() const { return outline_; }
  float OutlineLeft() const { return outLeft_; }
  float OutlineTop() const { return outTop_; }

  // ---- editing
  /// The item with the focus takes its values and its travel bounds.
  void Focus(int item);
  int Focused() const { return focus_; }
  /// The pair being edited (X, Y; a limit's value in Y).
  float EditX() const { return editX_; }
  float EditY() const { return editY_; }
  bool Modified() const { return modified_; }
  void ClearModified() { modified_ = false; }
  /// The item under a point of the plot (markers first), or kNone.
  int ItemAt(float x, float y) const;
  /// A mouse drag of the focused item: press, move with a button held, release (plot twips).
  void MouseDown(float x, float y);
  void MouseMove(float x, float y);
  void MouseUp();
  /// A key on the focused item; `modifier` while Shift, Ctrl or Alt is held.
  void KeyPress(Key key, bool modifier);
  /// The value as the read-outs show it: current decimals, the user's decimal separator.
  std::string ValueText(float value) const;
  /// The value formatted and read back.
  float Rounded(float value) const;

  void MoveCurvePoint1(float NewY, float NewX, int PtNo);
  void MoveDragSymbol1(int PtNo, float NewY, float NewX);
  void MoveCurveLimit(float NewY, int LimitCtrl);

 private:
  float h() const { return kMarkerSize / 2; }
  float hl() const { return kStripHeight / 2; }

  float xMin_ = 0, xMax_ = 0, yMin_ = 0, yMax_ = 0;
  float xScale_ = 1, yScale_ = 1, xOffset_ = 0, yOffset_ = 0, limitOffset_ = 0;
  int decimals_ = 0;
  std::array<std::string, 6> yLabels_;
  std::array<std::string, 7> xLabels_;
  std::array<float, kPoints> left_{}, top_{};
  float loTop_ = 0, hiTop_ = 0;
  int focus_ = kNone;
  float editX_ = 0, editY_ = 0;
  float boundLow_ = 0, boundHigh_ = 0;  // left and right for a point, top and bottom for a strip
  float dragX_ = 0, dragY_ = 0;
  bool dragging_ = false;
  bool outline_ = false;
  float outLeft_ = 0, outTop_ = 0;
  bool modified_ = false;
};

}  // namespace vek::halda
