// The setpoint-curve editor's axes, mapping and travel rules.
#include "haldaui/curve_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "haldamodel/user_locale.h"

namespace vek::halda {

namespace {

/// The plain text of a single: up to seven significant digits, no trailing zeros.
std::string plainText(float value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.7g", double(value));
  std::string text = buffer;
  // A negative zero would otherwise label the axis with a minus sign.
  if (text == "-0") text = "0";
  const char decimal = userFormats().decimal;
  for (char& c : text)
    if (c == '.') c = decimal;
  return text;
}

}  // namespace

// One unit of the last decimal shown: two decimals give 0.01.
float CurveGeometry::Step() const { return float(1.0 / std::pow(10.0, decimals_)); }

std::string CurveGeometry::ValueText(float value) const {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals_, double(value));
  std::string text = buffer;
  // Text made up of minus, zeros and point alone is a zero, so "-0.00" becomes "0.00" while
  // "-0.10" keeps its sign. The test looks for a point and so must precede the swap of the decimal
  // sign.
  if (text.find_first_not_of("-0.") == std::string::npos && text[0] == '-') text.erase(0, 1);
  const char decimal = userFormats().decimal;
  for (char& c : text)
    if (c == '.') c = decimal;
  return text;
}

float CurveGeometry::Rounded(float value) const {
  const double scale = std::pow(10.0, decimals_);
  return float(std::round(double(value) * scale) / scale);
}

void CurveGeometry::Init() {
  xMin_ = 0;
  xMax_ = 0;
  // X[0] alone serves as the lowest value, so the points must be in ascending order; the bounds
  // set in Focus keep them so.
  const float lowest = std::nearbyint(X[0]);  // round half to even
  float highest = 0;
  for (int i = 0; i < kPoints; ++i) highest = std::max(highest, std::nearbyint(X[size_t(i)]));
  while (lowest < xMin_) xMin_ -= 10;
  while (highest > xMax_) xMax_ += 10;
  // The range is widened to a multiple of 30 so that the six sections of the axis are whole
  // numbers. Points from -10 to 40 give width 50, remainder 20, so the minimum moves to -20 and
  // each section spans 10.
  const int width = int(std::lround(xMax_ - xMin_));
  switch (width % 30) {
    case 10:
      xMin_ -= 10;
      xMax_ += 10;
      break;
    case 20: xMin_ -= 10; break;
    default: break;
  }
  const float low = std::floor(Kurva1L + 0.01f);
  const float high = std::floor(Kurva1H + 0.5f);
  // This sets the scales and offsets, so it must run before any value is turned into a position
  // below.
  SetupXYRange(high, low, xMax_, xMin_);
  const int n = std::clamp<int>(AntalKurvPunkter, 0, kPoints);
  for (int i = 0; i < n; ++i) MoveCurvePoint1(TopOf(Y[size_t(i)]), LeftOf(X[size_t(i)]), i);
  loTop_ = LimitTopOf(Kurva1L);
  hiTop_ = LimitTopOf(Kurva1H);
}

void CurveGeometry::SetupXYRange(float MaxYVal, float MinYVal, float MaxXVal, float MinXVal) {
  const float range = MaxYVal - MinYVal;
  if (ControlCurveFloat != 2)
    decimals_ = 0;
  else if (range > 100)
    decimals_ = 0;
  else if (range > 10)
    decimals_ = 1;
  else if (range > 1)
    decimals_ = 2;
  else if (range > 0.1f)
    decimals_ = 3;
  else
    decimals_ = 4;
  // Equal limits get a span of 2, which keeps yScale_ below from dividing by zero. The decimals
  // were already chosen from the original range.
  if (range == 0) MaxYVal = MinYVal + 2;
  const float span = MaxYVal - MinYVal;
  // A margin of 3% of the span is left at both ends: limits 20 and 80 give an axis from 18.2 to
  // 81.8, while the labels still run from 80 down to 20 in steps of 12.
  yMax_ = MaxYVal + 0.03f * span;
  yMin_ = MinYVal - 0.03f * span;
  yLabels_[0] = plainText(MaxYVal);
  for (int k = 1; k <= 4; ++k) yLabels_[size_t(k)] = plainText(MinYVal + span * float(5 - k) / 5);
  yLabels_[5] = plainText(MinYVal);
  while (MinXVal < xMin_) xMin_ -= 10;
  while (MaxXVal > xMax_) xMax_ += 10;
  const float width = xMax_ - xMin_;
  xLabels_[0] = plainText(xMin_);
  // Inner labels are cut, not rounded, to one decimal of distance from the minimum: with a width
  // of 40 the first lies at 6.6.
  for (int k = 1; k <= 5; ++k) xLabels_[size_t(k)] = plainText(xMin_ + std::floor(10 * float(k) * width / 6) / 10);
  xLabels_[6] = plainText(xMax_);
  xScale_ = kPlotWidth / (xMax_ - xMin_);
  yScale_ = kPlotHeight / (yMax_ - yMin_);
  // With these offsets xMin_ lands at left -h() and yMin_ at top kPlotHeight - h(). Tops shrink as
  // values grow; MouseMove inverts the same formulas.
  xOffset_ = -h() - xScale_ * xMin_;
  yOffset_ = yScale_ * yMin_ + kPlotHeight - h();
  limitOffset_ = kPlotHeight - hl() + yScale_ * yMin_;
}

void CurveGeometry::MoveCurvePoint1(float NewY, float NewX, int PtNo) {
  if (PtNo < 0 || PtNo >= kPoints) return;
  left_[size_t(PtNo)] = NewX;
  top_[size_t(PtNo)] = NewY;
}

// Selects what mouse and keys will act on and ends any drag. The bounds are left positions for a
// point, which stays a marker's width from its neighbours, but top positions for a limit, whose
// strip may not pass the other one. An unknown item selects nothing.
void CurveGeometry::Focus(int item) {
  focus_ = item;
  dragging_ = false;
  if (item >= 0 && item < AntalKurvPunkter) {
    editX_ = Rounded(X[size_t(item)]);
    editY_ = Rounded(Y[size_t(item)]);
    boundLow_ = item == 0 ? -h() : left_[size_t(item - 1)] + kMarkerSize;
    boundHigh_ = item == AntalKurvPunkter - 1 ? kPlotWidth - h() : left_[size_t(item + 1)] - kMarkerSize;
  } else if (item == kHighLimit) {
    editY_ = Rounded(Kurva1H);
    boundLow_ = 0;
    boundHigh_ = loTop_ - kStripHeight;
  } else if (item == kLowLimit) {
    editY_ = Rounded(Kurva1L);
    boundLow_ = hiTop_ + kStripHeight;
    boundHigh_ = kPlotHeight - 96 - hl();
  } else {
    focus_ = kNone;
  }
}

int CurveGeometry::ItemAt(float x, float y) const {
  // Points are tested before the strips, so a marker lying on a strip can still be picked; of two
  // overlapping markers the lower index wins.
  for (int i = 0; i < AntalKurvPunkter; ++i)
    if (x >= left_[size_t(i)] && x < left_[size_t(i)] + kMarkerSize && y >= top_[size_t(i)] &&
        y < top_[size_t(i)] + kMarkerSize)
      return i;
  for (int strip : {kHighLimit, kLowLimit})
    if (y >= StripTop(strip) && y < StripTop(strip) + kStripHeight) return strip;
  return kNone;
}

void CurveGeometry::MouseDown(float x, float y) {
  if (focus_ == kNone) return;
  dragging_ = true;
  // Indexes below kPoints are curve points, the rest are limits. The grab offset has opposite
  // signs in the two branches, and MouseMove undoes each in its own way.
  if (focus_ < kPoints) {
    dragX_ = left_[size_t(focus_)] - x;
    dragY_ = top_[size_t(focus_)] - y;
    outLeft_ = left_[size_t(focus_)];
    outTop_ = top_[size_t(focus_)];
    outline_ = true;
  } else {
    dragY_ = y - StripTop(focus_);
  }
}

void CurveGeometry::MouseMove(float x, float y) {
  if (!dragging_ || focus_ == kNone) return;
  if (focus_ < kPoints) {
    const float newTop = dragY_ + y;
    const float newLeft = dragX_ + x;
    // The values follow the pointer first; the move below then corrects them if the position hits
    // a bound, so the order matters.
    editY_ = Rounded((yOffset_ - newTop) / yScale_);
    editX_ = Rounded((newLeft - xOffset_) / xScale_);
    MoveDragSymbol1(focus_, newTop, newLeft);
  } else {
    const float newTop = y - dragY_;
    editY_ = Rounded((limitOffset_ - newTop) / yScale_);
    MoveCurveLimit(newTop, focus_);
  }
  modified_ = true;
}

void CurveGeometry::MouseUp() {
  if (!dragging_ || focus_ == kNone) return;
  dragging_ = false;
  if (focus_ < kPoints) {
    outline_ = false;
    MoveCurvePoint1(outTop_, outLeft_, focus_);
    X[size_t(focus_)] = editX_;
    Y[size_t(focus_)] = editY_;
    // Focus fills the edit values with rounded copies. The two lines after it put the stored ones
    // back, which are unrounded if the drag ended at a bound.
    Focus(focus_);
    editX_ = X[size_t(focus_)];
    editY_ = Y[size_t(focus_)];
  } else if (focus_ == kLowLimit) {
    Kurva1L = editY_;
  } else {
    Kurva1H = editY_;
  }
}

// Clamps the two directions separately, top to the plot and left to the bounds from Focus. An edit
// value is recalculated only where its direction was clamped.
void CurveGeometry::MoveDragSymbol1(int PtNo, float NewY, float NewX) {
  if (PtNo < 0 || PtNo >= kPoints) return;
  const float bottom = kPlotHeight - kMarkerSize;
  if (NewY < 0) {
    outTop_ = 0;
    editY_ = (yOffset_ - outTop_) / yScale_;
  } else if (NewY > bottom) {
    outTop_ = bottom;
    editY_ = (yOffset_ - outTop_) / yScale_;
  } else {
    outTop_ = NewY;
  }
  if (NewX < boundLow_) {
    outLeft_ = boundLow_;
    editX_ = (outLeft_ - xOffset_) / xScale_;
  } else if (NewX > boundHigh_) {
    outLeft_ = boundHigh_;
    editX_ = (outLeft_ - xOffset_) / xScale_;
  } else {
    outLeft_ = NewX;
  }
}

void CurveGeometry::MoveCurveLimit(float NewY, int LimitCtrl) {
  float top = NewY;
  if (NewY < boundLow_) {
    top = boundLow_;
    editY_ = (limitOffset_ - top) / yScale_;
  } else if (NewY > boundHigh_) {
    top = boundHigh_;
    editY_ = (limitOffset_ - top) / yScale_;
  }
  if (LimitCtrl == kLowLimit)
    loTop_ = top;
  else
    hiTop_ = top;
  modified_ = true;
}

void CurveGeometry::KeyPress(Key key, bool modifier) {
  if (focus_ == kNone) return;
  const float step = Step();
  if (focus_ < kPoints) {
    const float small = modifier ? 10 * step : step;
    switch (key) {
      case kPageUp: editY_ += 10 * step; break;
      case kPageDown: editY_ -= 10 * step; break;
      case kEnd: editX_ += 10 * step; break;
      case kHome: editX_ -= 10 * step; break;
      case kLeft: editX_ -= small; break;
      case kRight: editX_ += small; break;
      case kUp: editY_ += small; break;
      case kDown: editY_ -= small; break;
    }
    modified_ = true;
    // The new value goes through a position so that the drag's bounds apply to keys too. Rounding
    // follows the clamping, and only then is the point stored.
    MoveDragSymbol1(focus_, TopOf(editY_), LeftOf(editX_));
    outline_ = false;
    MoveCurvePoint1(outTop_, outLeft_, focus_);
    editX_ = Rounded(editX_);
    editY_ = Rounded(editY_);
    X[size_t(focus_)] = editX_;
    Y[size_t(focus_)] = editY_;
    return;
  }
  switch (key) {
    case kPageUp: editY_ += 10 * step; break;
    case kPageDown: editY_ -= 10 * step; break;
    case kUp: editY_ += step; break;
    case kDown: editY_ -= step; break;
    // Horizontal keys mean nothing for a limit, so they return before anything is marked as
    // modified.
    default: return;
  }
  modified_ = true;
  MoveCurveLimit(LimitTopOf(editY_), focus_);
  editY_ = Rounded(editY_);
  if (focus_ == kLowLimit)
    Kurva1L = editY_;
  else
    Kurva1H = editY_;
}

}  // namespace vek::halda
