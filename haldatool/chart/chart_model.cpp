// The chart's data: curves, pause buffers, colour slots, samples, zoom steps and the export.
#include "haldachart/chart_model.h"

#include <QDateTime>
#include <QLocale>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>

#include "haldamodel/value.h"
#include "toolcommon/wrappers.h"
#include "vekglib/codepages.h"

namespace vek::halda::chart {

// The curve has its full length from the start, with NaN in each point that has no sample yet.
// Shift later replaces points and does not change the length.
PlotCurve::PlotCurve(std::string name, double xOrigin, double xStep, uint32_t color, int axis)
    : name_(std::move(name)),
      xOrigin_(xOrigin),
      xStep_(xStep),
      color_(color),
      axis_(axis),
      y_(size_t(kCurvePointCount), std::numeric_limits<double>::quiet_NaN()) {}

// If more values come than the ring holds, the loop starts at count - kCurvePointCount, so that
// just the newest ones are written.
void PlotCurve::Shift(const double* values, int count) {
  // The ring's head is the oldest point: writing over it and moving on drops it.
  for (int k = std::max(0, count - kCurvePointCount); k < count; ++k) {
    y_[size_t(head_)] = values[k];
    head_ = (head_ + 1) % kCurvePointCount;
  }
}

// A full buffer drops new samples and keeps the earlier ones, so a long pause preserves its
// beginning.
void RTCCurve::AddSample(double value) {
  if (count_ >= kPauseBufferSize) return;
  buffer_[size_t(count_)] = float(value);
  ++count_;
}

// Moves the samples collected during the pause into the curve in one go, oldest first, and empties
// the buffer for the next pause. With nothing collected the curve stays untouched.
void RTCCurve::ExitPauseMode(PlotCurve& dpc, double samplePeriod) {
  if (count_ <= 0) return;
  std::array<double, kPauseBufferSize> values{};
  for (int i = 0; i < count_; ++i) values[size_t(i)] = double(buffer_[size_t(i)]);
  dpc.Shift(values.data(), count_);
  // Each shifted sample drops the oldest point, so the time of the first point moves on by as many
  // periods. The period must be in the unit of the curve's origin.
  dpc.SetXOrigin(dpc.XOrigin() + count_ * samplePeriod);
  // New samples push the unsampled points out at the old end: with 10 masked points, 3 samples
  // leave 7, and 12 samples leave 0.
  dpc.SetMaskedCount(count_ < dpc.MaskedCount() ? dpc.MaskedCount() - count_ : 0);
  count_ = 0;
}

// The order of the slots is the order in which colours are handed out, so red comes first and
// black last.
ColorSlots::ColorSlots()
    : slots_{{{Rgb(255, 0, 0), 4, false},
              {Rgb(0, 255, 0), 2, false},
              {Rgb(0, 0, 255), 5, false},
              {Rgb(255, 0, 255), 3, false},
              {Rgb(255, 255, 0), 1, false},
              {Rgb(0, 0, 0), 0, false}}} {}

// Takes the first free slot, so a freed colour is used again before later ones. With all slots
// taken the result is empty, and the caller has to handle that.
std::optional<int> ColorSlots::AllocColor() {
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (!slots_[i].inUse) {
      slots_[i].inUse = true;
      return int(i);
    }
  }
  return std::nullopt;
}

// Searches by colour among the slots in use; an unknown or already free colour changes nothing and
// returns false.
bool ColorSlots::FreeColor(uint32_t color) {
  for (auto& slot : slots_) {
    if (slot.inUse && slot.color == color) {
      slot.inUse = false;
      return true;
    }
  }
  return false;
}

// The range is tested after rounding: 32767.4 passes as 32767, while 32767.5 rounds to 32768 and
// fails. At the lower end -32768.5 rounds to -32768 and still passes.
bool IsValidSample(double value) {
  if (!std::isfinite(value)) return false;
  const double rounded = std::nearbyint(value);  // the default rounding: half to even
  return rounded >= -32768.0 && rounded <= 32767.0;
}

// A failed read and a value out of range both become kBadSample, so callers have one mark to test
// for.
double SampleOf(RTCSignal& signal) {
  double value = 0;
  if (!signal.Sample(value) || !IsValidSample(value)) return kBadSample;
  return value;
}

namespace {

QLocale userLocale() {
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  return locale;
}

// Day 25569 becomes 0 ms, the start of 1970. Rounding to whole milliseconds keeps a tiny error in
// the day fraction from showing the second before.
QDateTime toDateTime(double days) {
  // Automation dates are wall-clock times: kept in UTC so that no zone shifts them.
  const double ms = std::round((days - 25569.0) * kSecondsPerDay * 1000.0);
  return QDateTime::fromMSecsSinceEpoch(qint64(ms), Qt::UTC);
}

std::string utf8(const QString& text) { return text.toStdString(); }

/// The locale's long time; the times are wall-clock times, so without a zone.
QString longTime(const QLocale& locale, const QTime& time) {
  // In a Qt time format "t" stands for the time zone; removing it can leave a space at the end,
  // which trimmed() takes off.
  QString format = locale.timeFormat(QLocale::LongFormat);
  format.remove('t');
  return locale.toString(time, format.trimmed());
}

}  // namespace

// Seven digits suit a float: 21.2 is held as about 21.2000008 and still prints as 21.2.
std::string ValueText(double value, int decimals, const std::string& unitUtf8) {
  const float single = float(roundHalfEven(value, decimals));
  return utf8(userLocale().toString(double(single), 'g', 7)) + " " + unitUtf8;
}

std::string NumberText(double value) { return utf8(userLocale().toString(value, 'g', 15)); }

std::string DateTimeText(double days) {
  const QLocale locale;
  const QDateTime t = toDateTime(days);
  return utf8(locale.toString(t.date(), QLocale::ShortFormat) + ", " + longTime(locale, t.time()));
}

std::string GeneralDateText(double days) {
  const QLocale locale;
  const QDateTime t = toDateTime(days);
  return utf8(locale.toString(t.date(), QLocale::ShortFormat) + " " + longTime(locale, t.time()));
}

// The model keeps ownership. The pointer stays valid while other curves are added, because each
// curve is allocated on its own, but not after its Remove.
PlotCurve* PlotModel::Find(const std::string& name) {
  for (auto& curve : curves_)
    if (curve->Name() == name) return curve.get();
  return nullptr;
}

// The name is not compared with those present; Find and Remove take the first match, so callers
// should keep names unique.
PlotCurve& PlotModel::Add(const std::string& name, double xOrigin, double xStep, uint32_t color, int axis) {
  curves_.push_back(std::make_unique<PlotCurve>(name, xOrigin, xStep, color, axis));
  return *curves_.back();
}

bool PlotModel::Remove(const std::string& name) {
  auto it = std::find_if(curves_.begin(), curves_.end(), [&](const auto& c) { return c->Name() == name; });
  if (it == curves_.end()) return false;
  curves_.erase(it);
  return true;
}

// The current axes must be saved before they are replaced, as ZoomOut returns to them.
void PlotModel::ZoomTo(const AxesState& next) {
  zoomSteps_.push_back(axes);
  axes = next;
}

void PlotModel::ZoomOut() {
  if (zoomSteps_.empty()) return;
  axes = zoomSteps_.back();
  zoomSteps_.pop_back();
}

// The first saved step holds the axes from before any zoom, so one call undoes them all.
void PlotModel::CancelZoom() {
  if (!zoomSteps_.empty()) axes = zoomSteps_.front();
  zoomSteps_.clear();
}

// Writes to a ".new" file beside the target and renames it at the end, so a failed write leaves an
// existing export as it was. On failure error receives the path.
bool WriteExportFile(const std::string& path, const std::string& timeTitle, PlotModel& plot, std::string& error) {
  namespace fs = std::filesystem;
  const fs::path target = fs::u8path(path);
  fs::path temp = target;
  temp += ".new";
  auto toAnsi = [](const std::string& text) {
    const QString q = QString::fromStdString(text);
    return cp::wideToAnsi(std::u16string(reinterpret_cast<const char16_t*>(q.utf16()), size_t(q.size())));
  };
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) {
      error = path;
      return false;
    }
    auto& curves = plot.Curves();
    std::string line = toAnsi(timeTitle);
    for (auto& curve : curves) line += "\t" + curve->Name();
    out << line << "\r\n";
    for (int i = 0; i < kCurvePointCount && !curves.empty(); ++i) {
      std::string cells;
      bool any = false;
      for (auto& curve : curves) {
        cells += '\t';
        // A masked point leaves an empty cell so that the columns stay aligned; a row in which
        // every curve is masked is left out.
        if (i >= curve->MaskedCount()) {
          cells += NumberText(curve->Y(i));
          any = true;
        }
      }
      if (any) out << toAnsi(GeneralDateText(curves.front()->Time(i))) << cells << "\r\n";
    }
    // Flushing brings out write errors still held back by the buffer, such as a full disk, before
    // the state is tested.
    out.flush();
    if (!out) {
      out.close();
      std::error_code ignored;
      fs::remove(temp, ignored);
      error = path;
      return false;
    }
  }
  std::error_code ec;
  fs::rename(temp, target, ec);
  if (ec) {
    fs::remove(temp, ec);
    error = path;
    return false;
  }
  return true;
}

std::string GetFileExtension(const std::string& path) {
  if (path.empty()) return {};
  const QString q = QString::fromStdString(path);
  std::u16string extension;
  if (!toolcommon::VEKlibDLL::GetExtension(
          std::u16string(reinterpret_cast<const char16_t*>(q.utf16()), size_t(q.size())), extension))
    return {};
  // The result has no leading dot and is in capitals, so callers can compare it directly.
  if (!extension.empty() && extension.front() == u'.') extension.erase(0, 1);
  const QString ext = QString::fromUtf16(extension.data(), qsizetype(extension.size())).toUpper();
  return ext.toStdString();
}

}  // namespace vek::halda::chart
