// The real-time chart's data without a window: signals and owners, the pause buffer of a
// curve, the plot's curves of one day of points, the colour slots, the intervals, the sample
// check and the export file.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vek::halda::chart {

class FormRealTimeChart;

/// A chartable value. Texts are 8-bit in the ANSI code page.
class RTCSignal {
 public:
  virtual ~RTCSignal() = default;
  virtual std::string Label() const = 0;
  virtual std::string Unit() const = 0;
  /// Reads the present value; false when the read failed (newValue unchanged).
  virtual bool Sample(double& newValue) = 0;
};

/// The owner of a chart window.
class RTCClient {
 public:
  virtual ~RTCClient() = default;
  /// The chart window is unloading.
  virtual void OnRTCClose(FormRealTimeChart* rtc) = 0;
  /// The user pressed ADD and wants to pick signals for the chart.
  virtual void OnRTCBrowse(FormRealTimeChart* rtc) = 0;
};

/// Points of one day at 5 s, both ends counted.
inline constexpr int kCurvePointCount = 17281;
/// Samples a pause buffers at most.
inline constexpr int kPauseBufferSize = 361;
inline constexpr double kSecondsPerDay = 86400.0;
/// The value plotted for a failed or out-of-range sample.
inline constexpr double kBadSample = 32768.0;

/// One curve of the plot: fixed X offsets of SamplePeriod from its origin and a ring of Y
/// values, so that shifting a value in at the end costs the same whatever the chart's age.
/// A point below the masked count has no valid value.
class PlotCurve {
 public:
  PlotCurve(std::string name, double xOrigin, double xStep, uint32_t color, int axis);

  const std::string& Name() const { return name_; }
  uint32_t PenColor() const { return color_; }
  int Axis() const { return axis_; }
  void SetAxis(int axis) { axis_ = axis; }
  bool Markers() const { return markers_; }
  void SetMarkers(bool on) { markers_ = on; }
  int PointCount() const { return kCurvePointCount; }
  double XOrigin() const { return xOrigin_; }
  void SetXOrigin(double origin) { xOrigin_ = origin; }
  double XStep() const { return xStep_; }
  /// Offset of point i from the origin (days).
  double X(int i) const { return xStep_ * i; }
  double Y(int i) const { return y_[size_t((head_ + i) % kCurvePointCount)]; }
  /// Shifts the values in at the end, dropping as many of the oldest; X values stay.
  void Shift(const double* values, int count);
  int MaskedCount() const { return masked_; }
  void SetMaskedCount(int count) { masked_ = count < 0 ? 0 : count; }
  /// Sample time of point i: its X value plus the origin.
  double Time(int i) const { return xOrigin_ + X(i); }

 private:
  std::string name_;
  double xOrigin_;
  double xStep_;
  uint32_t color_;
  int axis_;
  bool markers_ = false;
  std::vector<double> y_;
  int head_ = 0;
  int masked_ = kCurvePointCount;
};

/// One charted signal of one window with its pause buffer.
class RTCCurve {
 public:
  explicit RTCCurve(std::shared_ptr<RTCSignal> signal) : Signal(std::move(signal)) {}
  std::shared_ptr<RTCSignal> Signal;
  int16_t GetSampleCount() const { return count_; }
  /// Stores the value as single precision; a buffer that is full drops it.
  void AddSample(double value);
  /// Appends the buffered samples to the plot curve and empties the buffer.
  void ExitPauseMode(PlotCurve& dpc, double samplePeriod);

 private:
  std::array<float, kPauseBufferSize> buffer_{};
  int16_t count_ = 0;
};

/// An RGB value as 0x00BBGGRR.
inline constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); }

/// The six colour slots of a chart, handed out in table order.
class ColorSlots {
 public:
  ColorSlots();
  struct Slot {
    uint32_t color;
    int swatch;
    bool inUse;
  };
  /// The first free slot, marked in use; none when every slot is taken.
  std::optional<int> AllocColor();
  /// Frees the slot that holds the colour; false when no slot in use holds it.
  bool FreeColor(uint32_t color);
  const Slot& At(int index) const { return slots_[size_t(index)]; }

 private:
  std::array<Slot, 6> slots_;
};

/// The selectable spans in seconds.
inline constexpr std::array<int, 10> kIntervals = {60, 300, 600, 900, 1800, 3600, 10800, 21600, 43200, 86400};

/// Rounds to a whole number (half to even) and accepts -32768..32767.
bool IsValidSample(double value);
/// The sample to plot: the read value, or 32768 for a failed read or an out-of-range value.
double SampleOf(RTCSignal& signal);

/// The legend's value text: rounded to `decimals` (half to even), in single precision, a
/// blank and the unit. UTF-8.
std::string ValueText(double value, int decimals, const std::string& unitUtf8);

/// The time axis and the value axes with the plot's zoom steps.
struct AxisRange {
  double min = 0;
  double max = 0;
  bool operator==(const AxisRange&) const = default;
};
struct AxesState {
  AxisRange time;
  AxisRange left;
  AxisRange right;
  bool operator==(const AxesState&) const = default;
};

/// The plot model: curves in order, axes, zoom steps and the read-out cursor.
class PlotModel {
 public:
  std::vector<std::unique_ptr<PlotCurve>>& Curves() { return curves_; }
  PlotCurve* Find(const std::string& name);
  PlotCurve& Add(const std::string& name, double xOrigin, double xStep, uint32_t color, int axis);
  bool Remove(const std::string& name);

  AxesState axes;
  bool leftGrid = true;
  bool rightGrid = true;
  /// Pans the time axis by a signed difference (days).
  void Pan(double days) {
    axes.time.min += days;
    axes.time.max += days;
  }
  /// Zooms to the given axes; the present ones become a zoom step.
  void ZoomTo(const AxesState& next);
  bool CanZoomOut() const { return !zoomSteps_.empty(); }
  void ZoomOut();
  void CancelZoom();

  bool cursorShown = false;
  int cursorIndex = kCurvePointCount - 1;

 private:
  std::vector<std::unique_ptr<PlotCurve>> curves_;
  std::vector<AxesState> zoomSteps_;
};

/// The locale's short date, ", " and long time of a date-time in days since 30 December 1899.
std::string DateTimeText(double days);
/// The locale's general date (short date and long time) of the same.
std::string GeneralDateText(double days);
/// A number as the locale writes a double (15 significant digits, no grouping).
std::string NumberText(double value);

/// Writes the export of the curves to `path` as ANSI text with CR LF line ends: a new file
/// beside it, renamed over it when complete. False with `error` set when it fails; an old
/// file is then left as it was.
bool WriteExportFile(const std::string& path, const std::string& timeTitle, PlotModel& plot, std::string& error);

/// The extension of a path in upper case; empty for none.
std::string GetFileExtension(const std::string& path);

}  // namespace vek::halda::chart
