// HaldaTool's real-time chart against VEKcom32 and the simulated Halda controller: the chart
// command opens an empty chart that reports to the main window, the chart's ADD opens the signal
// browser over the tool's signal tree, and two live values added there are sampled by the chart's
// own timer while the controller changes them; once the controller is gone the chart plots the
// mark of a lost value and the status shows the loss without a message box. The controller page's
// chart entry charts the room controller's values the same way.
#include <QChartView>
#include <QDir>
#include <QImage>
#include <QLineSeries>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <cmath>
#include <iostream>
#include <set>

#include "haldachart/real_time_chart.h"
#include "haldachart/rtc_dialogs.h"
#include "haldachart/tes_rtc.h"
#include "haldaui/prop_list_ctrl.h"
#include "haldaui/tes_tool_view.h"
#include "program_line_fixture.h"
#include "vekglib/qt/qt_companion.h"

using namespace vek::halda;
using vek::halda::testing::HaldaProgramLine;
using vek::halda::testing::testFolder;
using vek::halda::testing::waitFor;

namespace {

namespace chart = vek::halda::chart;

constexpr int kLast = chart::kCurvePointCount - 1;

/// A charted value and how the simulated controller moves it at each read: from its start by its
/// step, back at the start after ten reads.
struct Followed {
  const char* label;
  double start;
  double step;
};
const Followed kFollowed[] = {{"Room temperature", 21.5, 0.1}, {"Controller setpoint", 0.0, 0.5}};
const Followed kHeating{"Heating", 0.0, 10.0};

/// The step of the controller's cycle that gives `value`; -1 for a value the cycle never gives.
int cycleStep(const Followed& f, double value) {
  for (int k = 0; k < 10; ++k)
    if (std::fabs(value - (f.start + k * f.step)) < 1e-4) return k;
  return -1;
}

std::string treeText(const QTreeWidget& tree) {
  std::string out;
  std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
    out += std::string(size_t(depth) * 2, ' ') + item->text(0).toStdString() + "\n";
    for (int i = 0; i < item->childCount(); ++i) walk(item->child(i), depth + 1);
  };
  for (int i = 0; i < tree.topLevelItemCount(); ++i) walk(tree.topLevelItem(i), 0);
  return out;
}

/// Pixels of the image in that colour.
int pixelsOf(const QImage& image, QRgb colour) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) ++n;
  return n;
}

class HaldaProgramChart : public HaldaProgramLine {
 protected:
  void SetUp() override {
    HaldaProgramLine::SetUp();
    // The server outlasts the chart's five seconds between two samples.
    ::setenv("VEK_COMSERVER_IDLE", "10", 1);
  }
  // The controller's setpoint and its heating output move as the room temperature does; a poll
  // ends the controller.
  std::vector<std::string> simulatorOptions() const override {
    return {"--drift", "HaldaPIDSetP=0.5", "--drift", "HaldaHeatOutput=10", "--fault", "0x98:close"};
  }
};

TEST_F(HaldaProgramChart, TwoValuesAddedInTheBrowserFollowTheController) {
  // The chart's timer runs in the window's event loop, as it does in the program.
  vek::qt::installWaitBackend();
  FormMain& window = open();
  ASSERT_TRUE(window.isVisible());
  ASSERT_TRUE(chart::TesRTCMgr::Charts().empty());

  // The chart command opens an empty chart with the tool's scales.
  window.Dispatch("TOOLS", "RTC");
  ASSERT_EQ(chart::TesRTCMgr::Charts().size(), 1u);
  chart::FormRealTimeChart* rtc = chart::TesRTCMgr::Charts().front();
  EXPECT_TRUE(rtc->isVisible());
  EXPECT_TRUE(rtc->Curves().empty());
  EXPECT_EQ(rtc->NoOfDecimals, program->Tool().GetNoOfDecimals());
  EXPECT_EQ(std::make_pair(rtc->LeftMin(), rtc->LeftMax()), std::make_pair(-5.0, 40.0));
  EXPECT_EQ(std::make_pair(rtc->RightMin(), rtc->RightMax()), std::make_pair(-5.0, 105.0));

  // ADD goes to the main window, which opens the signal browser over the chart; there the two
  // values are added, the first one twice, and the browser is closed.
  std::string caption, tree;
  std::vector<std::string> missing;
  int browsers = 0;
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* browser = qobject_cast<chart::FormRTCBrowser*>(QApplication::activeModalWidget());
    if (!browser) return;
    poll.stop();
    ++browsers;
    caption = browser->windowTitle().toStdString();
    tree = treeText(browser->ParamList());
    auto* insert = browser->findChild<QPushButton*>("InsertButton");
    for (const char* label : {kFollowed[0].label, kFollowed[1].label, kFollowed[0].label}) {
      // The room controller's folder bears the room's name too: the signal is the leaf.
      QTreeWidgetItem* signal = nullptr;
      for (QTreeWidgetItem* item : browser->ParamList().findItems(label, Qt::MatchExactly | Qt::MatchRecursive))
        if (!signal && item->childCount() == 0) signal = item;
      if (!signal) {
        missing.push_back(label);
        continue;
      }
      browser->ParamList().setCurrentItem(signal);
      insert->click();
    }
    browser->findChild<QPushButton*>("CloseButton")->click();
  });
  poll.start();
  rtc->Button("ADD")->trigger();
  poll.stop();
  EXPECT_EQ(browsers, 1);
  EXPECT_EQ(caption, "Add curve");
  EXPECT_TRUE(missing.empty()) << "not in the browser's tree:\n" << tree;
  ASSERT_EQ(rtc->Curves().size(), 2u) << tree;
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(rtc->Curves()[i]->Signal->Label(), kFollowed[i].label);
    EXPECT_EQ(rtc->Plot().Curves()[i]->Axis(), 0);
  }

  // The chart's own timer samples both values; the series follow the controller's cycle read by
  // read (nothing else reads these values while the chart runs).
  constexpr int kTicks = 4;
  EXPECT_TRUE(waitFor(
      [&] {
        for (const auto& dpc : rtc->Plot().Curves())
          if (dpc->MaskedCount() > chart::kCurvePointCount - kTicks) return false;
        return true;
      },
      60000));
  auto* view = rtc->findChild<QChartView*>();
  ASSERT_NE(view, nullptr);
  for (size_t i = 0; i < 2; ++i) {
    const Followed& f = kFollowed[i];
    chart::PlotCurve& dpc = *rtc->Plot().Curves()[i];
    const int sampled = chart::kCurvePointCount - dpc.MaskedCount();
    ASSERT_GE(sampled, kTicks);
    std::vector<int> steps;
    std::string values;
    for (int p = chart::kCurvePointCount - sampled; p <= kLast; ++p) {
      steps.push_back(cycleStep(f, dpc.Y(p)));
      values += " " + std::to_string(dpc.Y(p));
    }
    SCOPED_TRACE(std::string(f.label) + ":" + values);
    for (size_t k = 0; k < steps.size(); ++k) {
      ASSERT_GE(steps[k], 0) << f.label << ": " << dpc.Y(kLast - int(steps.size() - 1 - k));
      if (k) {
        EXPECT_EQ(steps[k], (steps[k - 1] + 1) % 10) << f.label << " at sample " << k;
      }
    }
    // The drawn series holds the sampled points with their values.
    QLineSeries* series = nullptr;
    for (QAbstractSeries* s : view->chart()->series())
      if (s->name() == QString::fromLatin1(f.label)) series = qobject_cast<QLineSeries*>(s);
    ASSERT_NE(series, nullptr) << f.label;
    const QList<QPointF> points = series->points();
    ASSERT_EQ(points.size(), sampled) << f.label;
    for (int p = 0; p < sampled; ++p)
      EXPECT_DOUBLE_EQ(points[p].y(), dpc.Y(chart::kCurvePointCount - sampled + p)) << f.label << " " << p;
  }

  // A screenshot of the chart: both curves are drawn in their colours (red, then green) in the
  // plot, not only in the legend's swatches.
  const QImage shot = rtc->grab().toImage();
  const std::string path = testFolder() + "/haldatool_chart_two_values.png";
  ASSERT_TRUE(shot.save(QString::fromStdString(path)));
  std::cout << "screenshot: " << path << std::endl;
  QDir().mkpath(VEK_SCREENSHOT_DIR);
  shot.save(QStringLiteral(VEK_SCREENSHOT_DIR "/haldatool_chart_two_values.png"));
  std::set<QRgb> colours;
  for (int y = 0; y < shot.height() && colours.size() < 16; y += 4)
    for (int x = 0; x < shot.width(); x += 4) colours.insert(shot.pixel(x, y));
  EXPECT_GE(colours.size(), 16u) << "the screenshot is blank";
  const QImage plot = shot.copy(
      QRect(view->mapTo(rtc, QPoint(0, 0)) * shot.devicePixelRatio(), view->size() * shot.devicePixelRatio()));
  EXPECT_GT(pixelsOf(plot, qRgb(255, 0, 0)), 0) << "no red curve in " << path;
  EXPECT_GT(pixelsOf(plot, qRgb(0, 255, 0)), 0) << "no green curve in " << path;

  // The controller goes: the next ticks plot the mark of a lost value, the status shows the lost
  // connection and no message box opens.
  QLabel* status = program->Chrome().StatusPane("CONN_STATUS");
  ASSERT_NE(status, nullptr);
  const QString connected = status->text();
  EXPECT_FALSE(TheModule().Poll());
  EXPECT_EQ(sim->waitExit(30000), 0);
  const int before = chart::kCurvePointCount - rtc->Plot().Curves()[0]->MaskedCount();
  EXPECT_TRUE(waitFor(
      [&] {
        const auto& curves = rtc->Plot().Curves();
        return chart::kCurvePointCount - curves[0]->MaskedCount() >= before + 2 &&
               chart::kCurvePointCount - curves[1]->MaskedCount() >= before + 2;
      },
      60000));
  for (const auto& dpc : rtc->Plot().Curves()) EXPECT_EQ(dpc->Y(kLast), chart::kBadSample) << dpc->Name();
  EXPECT_NE(status->text(), connected);
  for (const auto& box : boxes.shown()) ADD_FAILURE() << "message box: " << box.text;

  // Closing the main window closes the chart with it.
  window.close();
  EXPECT_TRUE(chart::TesRTCMgr::Charts().empty());
  program.reset();
  vek::qt::removeWaitBackend();
}

TEST_F(HaldaProgramChart, TheControllerPagesChartSamplesTheRoomControllersValues) {
  vek::qt::installWaitBackend();
  FormMain& window = open();
  ASSERT_TRUE(window.isVisible());
  window.SSTab1()->setCurrentIndex(1);
  QApplication::processEvents();
  ASSERT_EQ(program->Chrome().ActiveSlot(), 1);
  auto* list = window.findChild<PropListCtrl*>("CtrlPropList");
  ASSERT_NE(list, nullptr);
  auto* room = dynamic_cast<PropListItem*>(list->Items().Item("ROOM"));
  ASSERT_NE(room, nullptr);
  room->MakeCurrent();

  // The context menu's chart entry charts the room controller's first applicable actual value on
  // the left and its first applicable output on the right (this room has no setpoint to chart).
  window.Dispatch("CTXMENU_DEF", "RTC");
  ASSERT_EQ(chart::TesRTCMgr::Charts().size(), 1u);
  chart::FormRealTimeChart* rtc = chart::TesRTCMgr::Charts().front();
  std::vector<std::pair<std::string, int>> curves;
  for (const auto& dpc : rtc->Plot().Curves()) curves.emplace_back(dpc->Name(), dpc->Axis());
  ASSERT_EQ(curves, (std::vector<std::pair<std::string, int>>{{"Unit state", 0}, {kHeating.label, 1}}));

  // Its timer samples them from the controller: the unit state stays, the heating output moves.
  chart::PlotCurve& state = *rtc->Plot().Curves()[0];
  chart::PlotCurve& heating = *rtc->Plot().Curves()[1];
  EXPECT_TRUE(waitFor([&] { return heating.MaskedCount() <= kLast - 2; }, 30000));
  std::vector<int> steps;
  for (int p = heating.MaskedCount(); p <= kLast; ++p) {
    EXPECT_EQ(state.Y(p), 0.0);
    steps.push_back(cycleStep(kHeating, heating.Y(p)));
    ASSERT_GE(steps.back(), 0) << heating.Y(p);
    if (steps.size() > 1) {
      EXPECT_EQ(steps.back(), (steps[steps.size() - 2] + 1) % 10);
    }
  }
  for (const auto& box : boxes.shown()) ADD_FAILURE() << "message box: " << box.text;

  // Closed by its close box, the chart leaves the open charts.
  rtc->close();
  EXPECT_TRUE(chart::TesRTCMgr::Charts().empty());
  program.reset();
  vek::qt::removeWaitBackend();
}

}  // namespace
