// What the chart's tests share: the application, a scripted host with a fixed clock, scripted
// signals and a scripted controller variable reader.
#pragma once

#include <QApplication>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "haldachart/real_time_chart.h"
#include "haldachart/tes_rtc.h"

namespace vek::halda::chart::testing {

inline QApplication& app() {
  static int argc = 1;
  static char name[] = "haldachart_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* instance = new QApplication(argc, argv);
  return *instance;
}

/// 28 December 2026, 12:00:00 in days since 30 December 1899.
inline constexpr double kNoon = 46384.5;

class ScriptedHost : public ChartHost {
 public:
  double Now() override { return now; }
  bool AskYesNo(const std::string& text) override {
    questions.push_back(text);
    return yes;
  }
  void ShowError(const std::string& text) override { errors.push_back(text); }
  std::optional<std::string> SaveFileName(QWidget*, const std::string& filter) override {
    filters.push_back(filter);
    return chosen;
  }
  double now = kNoon;
  bool yes = true;
  std::optional<std::string> chosen;
  std::vector<std::string> questions, errors, filters;
};

/// A signal whose samples the test gives: a queue of values, then the last one; none fails.
class ScriptedSignal : public RTCSignal {
 public:
  ScriptedSignal(std::string label, std::string unit = "C") : label_(std::move(label)), unit_(std::move(unit)) {}
  std::string Label() const override { return label_; }
  std::string Unit() const override { return unit_; }
  bool Sample(double& value) override {
    ++reads;
    if (!values.empty()) {
      current = values.front();
      values.pop_front();
    }
    if (!current) return false;
    value = *current;
    return true;
  }
  std::deque<std::optional<double>> values;
  std::optional<double> current = 20.0;
  int reads = 0;

 private:
  std::string label_, unit_;
};

/// A chart with the scripted host installed for its life.
struct ChartFixture {
  ChartFixture() {
    app();
    SetChartHost(&host);
    chart = std::make_unique<FormRealTimeChart>();
  }
  ~ChartFixture() {
    chart.reset();
    SetChartHost(nullptr);
  }
  std::shared_ptr<ScriptedSignal> Signal(const std::string& label, double value = 20.0) {
    auto s = std::make_shared<ScriptedSignal>(label);
    s->current = value;
    return s;
  }
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) chart->HandleTimerTick();
  }
  ScriptedHost host;
  std::unique_ptr<FormRealTimeChart> chart;
};

/// A folder of the test's own: below its isolated root when it has one, so that tests running
/// in parallel never share it.
inline std::filesystem::path TempDir() {
  static int made = 0;
  const char* root = std::getenv("VEK_TEST_ROOT");
  const std::filesystem::path base = root ? std::filesystem::path(root) : std::filesystem::temp_directory_path();
  auto dir = base / ("haldachart." + std::to_string(std::random_device{}()) + "." + std::to_string(++made));
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace vek::halda::chart::testing
