// The setpoint-curve editor: its axes and decimals from the points and limits, and what the mouse
// and the keys do to points and limit lines in the window.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <cmath>

#include "haldaui/curve_geometry.h"
#include "haldaui/form_curve.h"
#include "ui_fixture.h"

using namespace vek::halda;

namespace {

// Builds a geometry whose Y values rise from the low limit in equal parts. The divisor is the
// number of points, so the last point stays below the high limit: three points between 15 and 25
// get 15, 18.33 and 21.67. Points, limits and the decimals setting are filled in before Init.
CurveGeometry curve(std::vector<float> xs, float low, float high, bool fractional) {
  CurveGeometry g;
  g.AntalKurvPunkter = int16_t(xs.size());
  for (size_t i = 0; i < xs.size(); ++i) {
    g.X[i] = xs[i];
    g.Y[i] = low + (high - low) * float(i) / float(xs.size());
  }
  g.Kurva1L = low;
  g.Kurva1H = high;
  g.ControlCurveFloat = fractional ? 2 : 0;
  g.Init();
  return g;
}

// The expected axis is 60 or 30 wide with both ends on multiples of ten: -20 to 20 becomes -30 to
// 30, while 0 to 30 fits exactly and gets no margin.
TEST(CurveGeometry, TheXAxisCoversThePointsInSixDivisionsOfTen) {
  const struct {
    std::vector<float> xs;
    float min, max;
  } cases[] = {
      {{-20, -10, 0, 10, 20}, -30, 30}, {{0, 10, 20, 40}, -10, 50}, {{0, 15, 30}, 0, 30}, {{5, 12, 30}, 0, 30},
      {{-25, -10, 0}, -30, 0},
  };
  for (const auto& c : cases) {
    const CurveGeometry g = curve(c.xs, 15, 25, true);
    EXPECT_EQ(g.XMin(), c.min) << c.xs.front();
    EXPECT_EQ(g.XMax(), c.max) << c.xs.front();
  }
  const CurveGeometry g = curve({-20, 0, 20}, 15, 25, true);
  const std::array<std::string, 7> labels{"-30", "-20", "-10", "0", "10", "20", "30"};
  EXPECT_EQ(g.XLabels(), labels);
}

TEST(CurveGeometry, TheYAxisAndDecimalsFollowTheLimits) {
  // Labels run from the high limit down, 25 to 15 in five steps of 2. The axis itself reaches 3
  // percent of the span past both limits, here 0.3.
  const CurveGeometry g = curve({0, 10, 20}, 15, 25, true);
  const std::array<std::string, 6> labels{"25", "23", "21", "19", "17", "15"};
  EXPECT_EQ(g.YLabels(), labels);
  EXPECT_EQ(g.Decimals(), 2);
  EXPECT_FLOAT_EQ(g.Step(), 0.01f);
  EXPECT_FLOAT_EQ(g.YAxisMax(), 25.3f);
  EXPECT_FLOAT_EQ(g.YAxisMin(), 14.7f);

  // Equal limits would leave the axis without height, so its ends come out as if the limits were
  // 20 and 22, with 3 percent of 2 (0.06) added on each side. The decimals still follow the real
  // span of 0 and reach 4.
  const CurveGeometry equal = curve({0, 10, 20}, 20, 20, true);
  EXPECT_EQ(equal.Decimals(), 4);
  EXPECT_FLOAT_EQ(equal.YAxisMax(), 22 + 0.06f);
  EXPECT_FLOAT_EQ(equal.YAxisMin(), 20 - 0.06f);

  // Each boundary belongs to the finer side: a span of 100 already gets 1 decimal, 10 gets 2 and 1
  // gets 3.
  const struct {
    float low, high;
    int decimals;
  } ranges[] = {{0, 150, 0}, {0, 100, 1}, {0, 11, 1}, {0, 10, 2}, {0, 2, 2}, {0, 1, 3}};
  for (const auto& r : ranges) EXPECT_EQ(curve({0, 10}, r.low, r.high, true).Decimals(), r.decimals) << r.high;
  EXPECT_EQ(curve({0, 10}, 15, 25, false).Decimals(), 0);
}

TEST(CurveGeometry, AWholeNumberCurveStepsByOneAndTen) {
  CurveGeometry g = curve({0, 10, 20}, 0, 100, false);
  g.Focus(1);
  // Kept before the first key, which rounds the value: 33.33 becomes 33 + 1 = 34 on Up, then 24 on
  // Page Down.
  const float y = g.Y[1];
  g.KeyPress(CurveGeometry::kUp, false);
  EXPECT_FLOAT_EQ(g.Y[1], std::round(y) + 1);
  g.KeyPress(CurveGeometry::kPageDown, false);
  EXPECT_FLOAT_EQ(g.Y[1], std::round(y) + 1 - 10);
  g.KeyPress(CurveGeometry::kRight, true);  // ×10 with a modifier, stopped at the neighbour
  // The move of 10 would put the point on its neighbour at X 20. X must stay whole as well as
  // clear of the neighbour, so a gap may remain and the check is an inequality.
  EXPECT_LE(g.MarkerLeft(1) + CurveGeometry::kMarkerSize, g.MarkerLeft(2) + 0.01f);
  EXPECT_EQ(g.X[1], std::round(g.X[1]));
  EXPECT_TRUE(g.Modified());
}

TEST(CurveGeometry, TheHighLimitNeverPassesTheLowOne) {
  CurveGeometry g = curve({0, 10, 20}, 15, 25, true);
  g.Focus(CurveGeometry::kHighLimit);
  // A page step is ten steps of 0.01 here, so 200 presses ask for 20 units, twice the span, and
  // must meet the stop.
  for (int i = 0; i < 200; ++i) g.KeyPress(CurveGeometry::kPageDown, false);
  EXPECT_LE(g.StripTop(CurveGeometry::kHighLimit) + CurveGeometry::kStripHeight,
            g.StripTop(CurveGeometry::kLowLimit) + 0.01f);
  EXPECT_GT(g.Kurva1H, g.Kurva1L);
  g.Focus(CurveGeometry::kLowLimit);
  for (int i = 0; i < 400; ++i) g.KeyPress(CurveGeometry::kPageUp, false);
  EXPECT_GE(g.StripTop(CurveGeometry::kLowLimit) + 0.01f,
            g.StripTop(CurveGeometry::kHighLimit) + CurveGeometry::kStripHeight);
}

// Base classes are constructed before members, so the application exists before the fixture builds
// its form. Qt needs a QApplication before the first widget; a call in the fixture's constructor
// body would come too late.
struct AppFirst {
  AppFirst() { uitest::app(); }
};

struct FormCurveTest : ::testing::Test, AppFirst {
  FormCurveTest() {
    form.UnitX = "C";
    form.UnitY = "C";
    form.ControlCurveFloat() = 2;
    form.Kurva1L() = 15;
    form.Kurva1H() = 25;
    form.AntalKurvPunkter() = 3;
    form.SetPoint(0, 0, 18);
    form.SetPoint(1, 10, 20);
    form.SetPoint(2, 20, 22);
    form.Init();
    form.show();
    QApplication::processEvents();
  }
  /// The centre of marker i in pixels of the plot.
  QPoint centre(int i) {
    const float half = CurveGeometry::kMarkerSize / 2;
    return CurvePlot::Pixels(form.Geometry().MarkerLeft(i) + half, form.Geometry().MarkerTop(i) + half);
  }
  // Presses on the marker's current centre, so a second drag finds the marker where the first one
  // left it. The target may lie outside the plot, because the events are sent straight to that
  // widget.
  void drag(int i, QPoint to) {
    QWidget* plot = form.Plot();
    QTest::mousePress(plot, Qt::LeftButton, {}, centre(i));
    QTest::mouseMove(plot, to);
    QTest::mouseRelease(plot, Qt::LeftButton, {}, to);
  }
  FormCurve form;
};

TEST_F(FormCurveTest, ADraggedPointStopsEdgeToEdgeAtItsNeighbour) {
  drag(1, centre(2) + QPoint(40, 0));
  // A reference, so the checks after the second drag read the moved marker and not a copy from
  // before it.
  const CurveGeometry& g = form.Geometry();
  EXPECT_FLOAT_EQ(g.MarkerLeft(1), g.MarkerLeft(2) - CurveGeometry::kMarkerSize);
  EXPECT_LT(form.Geometry().X[1], 20);
  drag(1, centre(0) - QPoint(40, 0));
  EXPECT_FLOAT_EQ(g.MarkerLeft(1), g.MarkerLeft(0) + CurveGeometry::kMarkerSize);
}

TEST_F(FormCurveTest, APointDraggedAboveThePlotStopsAtTheTopUnrounded) {
  // Tops grow downwards from 0 at the upper edge, so -60 asks for a place above the plot.
  drag(1, QPoint(centre(1).x(), -60));
  const CurveGeometry& g = form.Geometry();
  EXPECT_FLOAT_EQ(g.MarkerTop(1), 0);
  const float atTop = g.Y[1];
  // The value of the top position: (Y offset − 0) / Y scale.
  EXPECT_FLOAT_EQ(atTop, g.TopOf(0) / (g.TopOf(0) - g.TopOf(1)));
  // A dragged value is normally compared at two decimals; at the stop the value is the exact one
  // for top 0, which lies above the high limit of 25 but close to the axis end of 25.3.
  EXPECT_NE(atTop, g.Rounded(atTop));
  EXPECT_GT(atTop, 25);
  EXPECT_LT(atTop, g.YAxisMax() + 1);
}

TEST_F(FormCurveTest, EnterConfirmsAndEscapeCancels) {
  form.FocusItem(1);
  QTest::keyClick(form.Plot(), Qt::Key_Up);
  EXPECT_FLOAT_EQ(form.Geometry().Y[1], 20.01f);
  EXPECT_EQ(form.findChild<QLabel*>("CtrlYVal1")->text(), "20.01 C");
  QTest::keyClick(form.Plot(), Qt::Key_Return);
  EXPECT_TRUE(form.OkPressed);
  EXPECT_FALSE(form.isVisible());

  // A second form, since Return has closed the first. Escape goes to the form itself here, so the
  // key must work without the plot receiving it.
  FormCurve other;
  other.AntalKurvPunkter() = 1;
  other.Init();
  other.show();
  QTest::keyClick(&other, Qt::Key_Escape);
  EXPECT_FALSE(other.OkPressed);
  EXPECT_FALSE(other.isVisible());
}

TEST_F(FormCurveTest, WithoutAMessageFileTheDesignCaptionsStand) {
  EXPECT_EQ(form.findChild<QPushButton*>("ButtonChange")->text(), "OK");
  EXPECT_EQ(form.findChild<QPushButton*>("ButtonClose")->text(), "&Cancel");
  EXPECT_EQ(form.findChild<QLabel*>("LabelXVal1")->text(), "X Value:");
  EXPECT_EQ(form.findChild<QLabel*>("LabelYVal1")->text(), "Y Value:");
  QDir().mkpath(VEK_SCREENSHOT_DIR);
  form.FocusItem(1);
  form.grab().save(QString(VEK_SCREENSHOT_DIR) + "/form_curve.png");
}

TEST(SetpCurveDlg, ACancelLeavesThePointsAndOkTakesTheEdits) {
  uitest::app();
  SetpCurveDlg dlg;
  dlg.FloatFlg = true;
  dlg.LowLimitY = 15;
  dlg.HighLimitY = 25;
  for (int i = 0; i < 8; ++i) dlg.AddPoint(float(i * 5), 18);
  // The runner takes the place of the modal loop: it gets the form that Show has filled and plays
  // the user's keys, so the test does not block.
  SetpCurveDlg::SetModalRunner([](FormCurve& f) {
    f.show();
    f.FocusItem(3);
    QTest::keyClick(f.Plot(), Qt::Key_PageUp);
    QTest::keyClick(f.Plot(), Qt::Key_Escape);
  });
  EXPECT_FALSE(dlg.Show(nullptr));
  float x = 0, y = 0;
  dlg.GetPoint(3, x, y);
  EXPECT_FLOAT_EQ(y, 18);
  SetpCurveDlg::SetModalRunner([](FormCurve& f) {
    f.show();
    f.FocusItem(3);
    QTest::keyClick(f.Plot(), Qt::Key_PageUp);
    QTest::keyClick(f.Plot(), Qt::Key_Return);
  });
  EXPECT_TRUE(dlg.Show(nullptr));
  dlg.GetPoint(3, x, y);
  // One Page Up adds 0.1 to 18. A result of 18.2 would mean that the cancelled edit had been kept.
  EXPECT_FLOAT_EQ(y, 18.1f);
  // The runner is set on the class, not on dlg, so it would otherwise stay in force for later
  // tests.
  SetpCurveDlg::SetModalRunner(nullptr);
}

}  // namespace
