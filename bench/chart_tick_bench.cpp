// One sampling tick of the real-time chart with four curves (the shift into the curves, the
// series update and an offscreen repaint) beside the same four curves kept the plain Qt Charts
// way: append the new point and remove the oldest with removePoints. Each runs on a young chart
// (100 samples) and on one a day old (every one of the 17281 points sampled), which shows that a
// tick does not grow with the chart's age.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLineSeries>
#include <QValueAxis>
#include <cmath>
#include <memory>

#include "haldachart/real_time_chart.h"
#include "ratio_reporter.h"

namespace {

using namespace vek::halda::chart;

class Wave : public RTCSignal {
 public:
  explicit Wave(std::string label) : label_(std::move(label)) {}
  std::string Label() const override { return label_; }
  std::string Unit() const override { return "C"; }
  bool Sample(double& value) override {
    value = 20 + 5 * std::sin(++n_ / 50.0);
    return true;
  }

 private:
  std::string label_;
  int n_ = 0;
};

void ChartTick(benchmark::State& state) {
  FormRealTimeChart chart;
  chart.resize(800, 600);
  chart.show();
  for (int i = 0; i < 4; ++i) chart.AddSignal(std::make_shared<Wave>("Curve " + std::to_string(i)), i % 2);
  for (int64_t i = 0; i < state.range(0); ++i) chart.HandleTimerTick();
  for (auto _ : state) {
    chart.HandleTimerTick();
    benchmark::DoNotOptimize(chart.grab());
  }
  chart.CloseChart();
}

void PlainChartsTick(benchmark::State& state) {
  QChartView view;
  view.resize(800, 560);
  auto* chart = view.chart();
  auto* time = new QDateTimeAxis;
  auto* left = new QValueAxis;
  chart->addAxis(time, Qt::AlignBottom);
  chart->addAxis(left, Qt::AlignLeft);
  left->setRange(-5, 40);
  std::vector<QLineSeries*> series;
  std::vector<Wave> waves;
  for (int i = 0; i < 4; ++i) {
    auto* s = new QLineSeries;
    chart->addSeries(s);
    s->attachAxis(time);
    s->attachAxis(left);
    series.push_back(s);
    waves.emplace_back("Curve " + std::to_string(i));
  }
  const qint64 start = 1'800'000'000'000;
  qint64 now = start;
  auto tick = [&] {
    now += 5000;
    for (size_t i = 0; i < series.size(); ++i) {
      double value = 0;
      waves[i].Sample(value);
      series[i]->append(double(now), value);
      if (series[i]->count() > kCurvePointCount) series[i]->removePoints(0, 1);
    }
    time->setRange(QDateTime::fromMSecsSinceEpoch(now - 540'000), QDateTime::fromMSecsSinceEpoch(now + 60'000));
  };
  view.show();
  // The chart's age as one list of points per series, the newest at `now`.
  const int64_t age = state.range(0);
  for (size_t i = 0; i < series.size(); ++i) {
    QList<QPointF> points;
    for (int64_t k = 0; k < age; ++k) {
      double value = 0;
      waves[i].Sample(value);
      points.append(QPointF(double(start + 5000 * (k + 1)), value));
    }
    series[i]->replace(points);
  }
  now = start + 5000 * age;
  for (auto _ : state) {
    tick();
    benchmark::DoNotOptimize(view.grab());
  }
}

BENCHMARK(ChartTick)
    ->Arg(100)
    ->Arg(kCurvePointCount)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(PlainChartsTick)
    ->Arg(100)
    ->Arg(kCurvePointCount)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int qtArgc = 1;
  static char name[] = "chart_tick_bench";
  static char* qtArgv[] = {name, nullptr};
  QApplication app(qtArgc, qtArgv);
  vek::bench::interleaveRepetitions(argc, argv);
  return vek::bench::runWithRatios(argc, argv,
                                   {{"ChartTick/17281/repeats:5", "PlainChartsTick/17281/repeats:5"},
                                    {"ChartTick/100/repeats:5", "PlainChartsTick/100/repeats:5"},
                                    {"ChartTick/17281/repeats:5", "ChartTick/100/repeats:5"}});
}
