// Curves, sampling, pause, colours, intervals and the time axis of the real-time chart.
#include <QAction>
#include <QComboBox>
#include <QTest>
#include <QTreeWidget>
#include <cmath>
#include <gtest/gtest.h>

#include "chart_fixture.h"

namespace vek::halda::chart {
namespace {

using testing::ChartFixture;

// Exercises the chart with scripted signals and calls its timer tick by hand, so no test waits for
// real time. The host's clock stands still at noon, and the chart's time moves on with the ticks
// instead. Curves are checked from their end: the newest sample lies at kCurvePointCount - 1, and
// points that have no sample yet are masked. The tests of RTCCurve and of the file extensions need
// no chart at all.
constexpr double kSec = 1.0 / kSecondsPerDay;

// Found by its object name and not checked for null, so the name must stay. Column 0 holds the
// label, 1 the scale and 2 the value.
QTreeWidget& legend(FormRealTimeChart& chart) { return *chart.findChild<QTreeWidget*>("LegendList"); }

TEST(RealTimeChart, TakesFourCurvesAndEachLabelOnce) {
  ChartFixture f;
  EXPECT_TRUE(f.chart->AddSignal(f.Signal("a"), 0));
  // A known label is refused on the other scale too, and takes up no place: three more curves
  // still fit after it.
  EXPECT_FALSE(f.chart->AddSignal(f.Signal("a"), 1));
  EXPECT_EQ(legend(*f.chart).topLevelItemCount(), 1);
  EXPECT_TRUE(f.chart->AddSignal(f.Signal("b"), 0));
  EXPECT_TRUE(f.chart->AddSignal(f.Signal("c"), 1));
  EXPECT_TRUE(f.chart->AddSignal(f.Signal("d"), 1));
  EXPECT_FALSE(f.chart->AddSignal(f.Signal("e"), 0));
  f.chart->UpdateToolbar();
  EXPECT_FALSE(f.chart->Button("ADD")->isEnabled());
  EXPECT_EQ(legend(*f.chart).topLevelItemCount(), 4);
  EXPECT_EQ(legend(*f.chart).topLevelItem(2)->text(1), "Right");
}

TEST(RealTimeChart, ANewCurveShowsExactlyTheTicksSinceItCame) {
  ChartFixture f;
  auto s = f.Signal("t");
  ASSERT_TRUE(f.chart->AddSignal(s, 0));
  PlotCurve& dpc = *f.chart->Plot().Find("t");
  EXPECT_EQ(dpc.MaskedCount(), kCurvePointCount);
  EXPECT_TRUE(legend(*f.chart).topLevelItem(0)->text(2).isEmpty());
  for (int k = 1; k <= 3; ++k) {
    s->current = 10.0 + k;
    f.chart->HandleTimerTick();
  }
  // The ticks sampled 11, 12 and 13, so three points are unmasked and the oldest of them lies
  // third from the end.
  EXPECT_EQ(dpc.MaskedCount(), kCurvePointCount - 3);
  EXPECT_EQ(dpc.Y(kCurvePointCount - 1), 13.0);
  EXPECT_EQ(dpc.Y(kCurvePointCount - 3), 11.0);
  // The last point lies at the chart's time.
  EXPECT_NEAR(dpc.Time(kCurvePointCount - 1), f.chart->ChartTime(), 1e-9);
}

TEST(RealTimeChart, BadSamplesPlotAs32768) {
  struct Case {
    std::optional<double> read;
    double plotted;
    const char* legend;
  };
  // The limits are not symmetric: 32767.5 is already out of range while -32768.5 is still in. That
  // agrees with rounding halves to even into 16 bits, where the first becomes 32768 and the second
  // -32768. A value in range is plotted unrounded, and the legend shows at most two decimals,
  // 21.125 as 21.12. A failed read plots like a value out of range.
  const Case cases[] = {
      {40000.0, 32768.0, "32768 C"},      {32767.5, 32768.0, "32768 C"}, {std::nullopt, 32768.0, "32768 C"},
      {-32768.5, -32768.5, "-32768.5 C"}, {21.125, 21.125, "21.12 C"},   {-32769.0, 32768.0, "32768 C"},
  };
  for (const auto& c : cases) {
    // A new chart for each case, so that the last point comes from this case alone.
    ChartFixture f;
    auto s = f.Signal("v");
    s->current = c.read;
    ASSERT_TRUE(f.chart->AddSignal(s, 0));
    f.chart->HandleTimerTick();
    EXPECT_EQ(f.chart->Plot().Find("v")->Y(kCurvePointCount - 1), c.plotted) << c.legend;
    EXPECT_EQ(legend(*f.chart).topLevelItem(0)->text(2).toStdString(), c.legend);
  }
}

TEST(RealTimeChart, APauseEndsByItselfOnThe361stTick) {
  ChartFixture f;
  auto a = f.Signal("a", 1.0);
  ASSERT_TRUE(f.chart->AddSignal(a, 0));
  f.Ticks(2);
  f.chart->SetPauseMode(true);
  EXPECT_TRUE(f.chart->Button("PAUSE")->isChecked());
  const double axisBefore = f.chart->Plot().axes.time.max;
  a->current = 0.1;
  f.Ticks(10);
  // A curve added during the pause buffers from its first tick.
  auto b = f.Signal("b", 2.0);
  ASSERT_TRUE(f.chart->AddSignal(b, 0));
  // With the 10 ticks before, this makes 360, the last count at which the pause still holds.
  f.Ticks(350);
  EXPECT_TRUE(f.chart->Paused());
  EXPECT_EQ(f.chart->PauseTicks(), 360);
  // Only the two samples from before the pause are in the curve; the others wait in the buffer.
  EXPECT_EQ(f.chart->Plot().Find("a")->MaskedCount(), kCurvePointCount - 2);
  f.chart->HandleTimerTick();
  EXPECT_FALSE(f.chart->Paused());
  EXPECT_EQ(f.chart->PauseTicks(), 0);
  PlotCurve& pa = *f.chart->Plot().Find("a");
  PlotCurve& pb = *f.chart->Plot().Find("b");
  // The 361st tick is buffered as well before the pause ends, so a gains 361 points and b, which
  // came 10 ticks later, 351.
  EXPECT_EQ(pa.MaskedCount(), kCurvePointCount - 2 - 361);
  EXPECT_EQ(pb.MaskedCount(), kCurvePointCount - 351);
  // The axis stood still during the pause and now catches up by 361 ticks of 5 seconds, 1805
  // seconds.
  EXPECT_NEAR(f.chart->Plot().axes.time.max - axisBefore, 361 * 5 * kSec, 1e-9);
  EXPECT_NEAR(pa.Time(kCurvePointCount - 1), pb.Time(kCurvePointCount - 1), 1e-9);
  EXPECT_NEAR(pa.Time(kCurvePointCount - 1), f.chart->ChartTime(), 1e-9);
  // Buffered samples are single precision.
  EXPECT_EQ(pa.Y(kCurvePointCount - 1), double(0.1f));
  EXPECT_EQ(NumberText(pa.Y(kCurvePointCount - 1)), "0.100000001490116");
  // Outside a pause the sample goes to the curve in double precision, so 0.1 is exact again.
  f.Ticks(1);
  EXPECT_EQ(pa.Y(kCurvePointCount - 1), 0.1);
}

TEST(RealTimeChart, AFreedColourIsTheNextOneGivenOut) {
  ChartFixture f;
  ASSERT_TRUE(f.chart->AddSignal(f.Signal("r"), 0));
  ASSERT_TRUE(f.chart->AddSignal(f.Signal("g"), 0));
  ASSERT_TRUE(f.chart->AddSignal(f.Signal("b"), 0));
  EXPECT_EQ(f.chart->Plot().Find("g")->PenColor(), Rgb(0, 255, 0));
  // Green becomes free although blue, given out later, is still in use; the next curve must get
  // green and not a fourth colour.
  f.chart->RemoveSignal("g");
  f.chart->RemoveSignal("nothing");
  ASSERT_TRUE(f.chart->AddSignal(f.Signal("n"), 0));
  EXPECT_EQ(f.chart->Plot().Find("n")->PenColor(), Rgb(0, 255, 0));
  // Only the colour is reused, not the place: the order is now r, b, n.
  EXPECT_EQ(f.chart->Curves().back()->Signal->Label(), "n");
  EXPECT_EQ(legend(*f.chart).topLevelItem(2)->text(0), "n");
}

TEST(RealTimeChart, RemovingTheLastCurveTurnsTheCursorOff) {
  ChartFixture f;
  ASSERT_TRUE(f.chart->AddSignal(f.Signal("only"), 0));
  f.chart->SetCursor(true);
  EXPECT_TRUE(f.chart->IsCursorActive());
  f.chart->RemoveSignal("only");
  EXPECT_FALSE(f.chart->IsCursorActive());
  EXPECT_FALSE(f.chart->Button("CURSOR")->isChecked());
  f.chart->UpdateToolbar();
  for (const char* key : {"EXPORT", "PRINT", "REMOVE_ALL", "CURSOR"}) EXPECT_FALSE(f.chart->Button(key)->isEnabled());
  // Without a curve the requested mode is turned down, and 0 comes back.
  EXPECT_EQ(f.chart->InteractionModeRequested(2), 0);
}

TEST(RealTimeChart, TheIntervalListAndTheTimeAxis) {
  ChartFixture f;
  auto& combo = *f.chart->findChild<QComboBox*>("IntervalCombo");
  QStringList items;
  for (int i = 0; i < combo.count(); ++i) items << combo.itemText(i);
  EXPECT_EQ(items.join("|"),
            "1 minutes|5 minutes|10 minutes|15 minutes|30 minutes|1 hours|3 hours|6 hours|12 hours|24 hours");
  EXPECT_EQ(combo.currentIndex(), 2);
  // Before OpenChart a change of the box leaves the span.
  combo.setCurrentIndex(5);
  // Entry 5 stands for one hour, but the span is still the 600 seconds of entry 2.
  EXPECT_NEAR(f.chart->Span(), 600 * kSec, 1e-12);
  f.chart->SetInterval(600);
  // The chart's time lies at nine tenths of the span: of 600 seconds, 540 are behind it and 60
  // ahead.
  EXPECT_NEAR(f.chart->Plot().axes.time.min, f.chart->ChartTime() - 540 * kSec, 1e-9);
  EXPECT_NEAR(f.chart->Plot().axes.time.max, f.chart->ChartTime() + 60 * kSec, 1e-9);
  f.chart->OpenChart(nullptr, nullptr);
  combo.setCurrentIndex(0);
  EXPECT_NEAR(f.chart->Span(), 60 * kSec, 1e-12);
  f.chart->Scroll(0);
  // Scroll(0) moves the view back by one whole span. At 60 seconds the right edge goes from 6
  // seconds ahead of the chart's time to 54 behind it.
  EXPECT_NEAR(f.chart->Plot().axes.time.max, f.chart->ChartTime() + 6 * kSec - 60 * kSec, 1e-9);
  f.chart->HandleTimerTick();
  // The scrolled view keeps its distance and moves along with the ticks until Home is called.
  EXPECT_NEAR(f.chart->Plot().axes.time.max, f.chart->ChartTime() + 6 * kSec - 60 * kSec, 1e-9);
  f.chart->Home();
  EXPECT_NEAR(f.chart->Plot().axes.time.max, f.chart->ChartTime() + 6 * kSec, 1e-9);
}

TEST(RealTimeChart, ZoomStepsAndHome) {
  ChartFixture f;
  ASSERT_TRUE(f.chart->AddSignal(f.Signal("z"), 0));
  const AxesState start = f.chart->Plot().axes;
  AxesState zoomed = start;
  zoomed.left = {10, 20};
  f.chart->Plot().ZoomTo(zoomed);
  f.chart->ZoomChanged();
  EXPECT_TRUE(f.chart->Button("ZOOM_OUT")->isEnabled());
  f.chart->ZoomOut();
  EXPECT_EQ(f.chart->Plot().axes, start);
  EXPECT_FALSE(f.chart->Button("ZOOM_OUT")->isEnabled());
  // Ctrl+Up zooms in one step, Ctrl+Down goes back.
  auto* dp = f.chart->findChild<QWidget*>("dp");
  QTest::keyClick(dp, Qt::Key_Up, Qt::ControlModifier);
  EXPECT_TRUE(f.chart->Plot().CanZoomOut());
  // One step halves the time span.
  EXPECT_NEAR(f.chart->Plot().axes.time.max - f.chart->Plot().axes.time.min, (start.time.max - start.time.min) / 2,
              1e-9);
  QTest::keyClick(dp, Qt::Key_Down, Qt::ControlModifier);
  EXPECT_EQ(f.chart->Plot().axes, start);
  f.chart->Plot().ZoomTo(zoomed);
  f.chart->Home();
  EXPECT_EQ(f.chart->Plot().axes.left, start.left);
  // Home also discards the zoom steps, so there is nothing left to go back to.
  EXPECT_FALSE(f.chart->Plot().CanZoomOut());
}

TEST(RealTimeChart, TheCursorShowsThePointUnderIt) {
  ChartFixture f;
  auto s = f.Signal("c");
  ASSERT_TRUE(f.chart->AddSignal(s, 0));
  s->values = {1.0, 2.0, 3.0};
  f.Ticks(3);
  f.chart->SetCursor(true);
  EXPECT_EQ(legend(*f.chart).headerItem()->text(2), "Value at cursor");
  // The last three points are 1, 2 and 3, so the one before the last is 2.
  f.chart->CursorMoved(kCurvePointCount - 2);
  EXPECT_EQ(legend(*f.chart).topLevelItem(0)->text(2), "2 C");
  f.chart->CursorMoved(10);
  // Point 10 is still masked, which gives an empty text and not a zero.
  EXPECT_TRUE(legend(*f.chart).topLevelItem(0)->text(2).isEmpty());
  f.chart->SetCursor(false);
  EXPECT_EQ(legend(*f.chart).topLevelItem(0)->text(2), "3 C");
  EXPECT_EQ(legend(*f.chart).headerItem()->text(2), "Value");
}

TEST(RTCCurve, ExitPauseModeAppendsAndUnmasks) {
  PlotCurve dpc("x", 0.0, 5 * kSec, 0, 0);
  RTCCurve curve(nullptr);
  curve.ExitPauseMode(dpc, 5 * kSec);
  // With an empty buffer, leaving the pause changes nothing.
  EXPECT_EQ(dpc.MaskedCount(), kCurvePointCount);
  // Samples that come after the buffer is full are dropped and do not push out the oldest: 0 to
  // 360 stay, so the curve ends at 360 and not at 399.
  for (int i = 0; i < 400; ++i) curve.AddSample(i);
  EXPECT_EQ(curve.GetSampleCount(), kPauseBufferSize);
  curve.ExitPauseMode(dpc, 5 * kSec);
  EXPECT_EQ(curve.GetSampleCount(), 0);
  EXPECT_EQ(dpc.MaskedCount(), kCurvePointCount - 361);
  EXPECT_EQ(dpc.Y(kCurvePointCount - 1), 360.0);
  // Each appended sample shifts the curve's origin by one step of 5 seconds.
  EXPECT_NEAR(dpc.XOrigin(), 361 * 5 * kSec, 1e-12);
}

TEST(ChartTexts, ExtensionsIgnoreCase) {
  EXPECT_EQ(GetFileExtension(""), "");
  EXPECT_EQ(GetFileExtension("/tmp/Values"), "");
  // The extension comes back in capitals and without its dot.
  EXPECT_EQ(GetFileExtension("/tmp/Values.Txt"), "TXT");
}

}  // namespace
}  // namespace vek::halda::chart
