// The refresh of live values against a scripted controller: reads in order until the first
// failure, the sum alarm added to every refresh, the I/O metrics of each model, and the quiet
// refresh without a controller.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "haldamodel/alarms.h"
#include "haldamodel/io_set.h"
#include "haldamodel/job_services.h"
#include "io_fakes.h"
#include "job_fakes.h"

using namespace vek::halda;
using halda_test::IoTest;

namespace {

using halda_test::RecordingView;
using halda_test::VariableController;

// Runs RefreshMgr and IoSet with the fake view and controller installed as the job services. A
// test fills `controller.vars` with the values to be read, may set a failure or an inactive
// function, calls Refresh, and then checks the metrics' values, their order and both logs. The
// services are installed after the base set-up and removed before the base tear-down, while the
// fakes still exist.
class HaldaLiveValues : public IoTest {
 protected:
  void SetUp() override {
    IoTest::SetUp();
    SetJobServices(&view, &controller);
  }
  void TearDown() override {
    SetJobServices(nullptr, nullptr);
    IoTest::TearDown();
  }
  // `fc` is the function number that decides whether the metric is in use; tests that don't care
  // leave it 0.
  static std::shared_ptr<TesVar> metric(const std::string& name, int16_t fc = 0) {
    auto m = std::make_shared<TesVar>();
    m->Init(name, name, "", fc);
    return m;
  }
  /// The I/O set with every key the start-up gives it.
  static std::shared_ptr<IoSet> fullIoSet() {
    auto set = std::make_shared<IoSet>();
    set->Init();
    auto add = [&](const std::string& prefix, int count) {
      // Numbers run from 1 and the metric's name equals its key: add("DI", 3) gives DI1, DI2 and
      // DI3. Lists of names can therefore be read as lists of keys.
      for (int n = 1; n <= count; ++n) set->AddMetric(metric(prefix + std::to_string(n)), prefix + std::to_string(n));
    };
    add("AI", 2);
    add("UAI", 1);
    add("UI", 1);
    add("DI", 3);
    add("UDI", 1);
    // The counter input has a key without a number; none of the model cases below expects it.
    set->AddMetric(metric("CI", 300), "CI");
    add("AO", 2);
    add("UAO", 3);
    add("DO", 8);
    add("UDO", 3);
    return set;
  }
  // Keeps the manager's order, so a comparison checks the sequence as well as the content.
  static std::vector<std::string> names(const RefreshMgr& mgr) {
    std::vector<std::string> n;
    for (const auto& m : mgr.GetMetrics()) n.push_back(m->GetName());
    return n;
  }

  RecordingView view;
  VariableController controller;
};

}  // namespace

TEST_F(HaldaLiveValues, FirstFailedReadStopsTheRefresh) {
  RefreshMgr mgr;
  std::vector<std::shared_ptr<TesVar>> metrics;
  for (int i = 0; i < 10; ++i) {
    metrics.push_back(metric("V" + std::to_string(i)));
    // A stale value, so that a metric emptied by the refresh can be told from one it never
    // touched.
    metrics.back()->Value = Variant(int16_t(99));
    controller.vars["V" + std::to_string(i)] = Variant(int16_t(i + 1));
  }
  mgr.AddMetrics(metrics);
  // The third read is V2: V0 and V1 get 1 and 2, while V2 to V9 end up empty instead of keeping
  // 99.
  controller.failAt = 3;
  EXPECT_FALSE(mgr.Refresh(true));
  EXPECT_EQ(metrics[0]->Value, Variant(int16_t(1)));
  EXPECT_EQ(metrics[1]->Value, Variant(int16_t(2)));
  for (int i = 2; i < 10; ++i) EXPECT_TRUE(metrics[size_t(i)]->Value.isEmpty()) << i;
  EXPECT_EQ(controller.reads, 3);
  EXPECT_EQ(controller.log.front(), "connect 5 0");
  EXPECT_TRUE(view.saw("progress text 730 10"));
  // The progress still runs through all ten metrics although only three reads were made.
  EXPECT_EQ(view.steps, 10);
  EXPECT_EQ(view.log.back(), "update 1 0");
}

TEST_F(HaldaLiveValues, SumAlarmIsReadEvenWithoutOtherMetrics) {
  model.alarms = std::make_shared<AlarmSet>();
  model.alarms->Init();
  functions.inactive.insert(5);
  controller.vars["AlaModStat"] = Variant(int16_t(3));
  RefreshMgr mgr;
  mgr.AddMetric(metric("Off", 5));  // not in use: left out
  EXPECT_TRUE(mgr.GetMetrics().empty());
  EXPECT_TRUE(mgr.Refresh(true));
  // Refresh itself put the sum alarm into the manager's list, which was empty before the call.
  EXPECT_EQ(names(mgr), std::vector<std::string>{"AlaModStat"});
  EXPECT_EQ(controller.count("read AlaModStat"), 1);
  EXPECT_EQ(model.alarms->GetSumAlarmStatusText(), "Warning");
  controller.vars["AlaModStat"] = Variant(int16_t(7));
  // A second manager fills the same sum alarm variable, the one held by `model.alarms`, so the
  // text changes from the first result.
  RefreshMgr again;
  EXPECT_TRUE(again.Refresh(true));
  EXPECT_EQ(model.alarms->GetSumAlarmStatusText(), "Alarm");
  // A value outside the five codes shows as the number.
  model.alarms->GetSumAlarmVar()->Value = Variant(int16_t(4));
  EXPECT_EQ(model.alarms->GetSumAlarmStatusText(), "4");
  // A failed read leaves the sum alarm without text.
  controller.vars.erase("AlaModStat");
  RefreshMgr failing;
  EXPECT_FALSE(failing.Refresh(true));
  EXPECT_EQ(model.alarms->GetSumAlarmStatusText(), "");
}

TEST_F(HaldaLiveValues, IoSetAddsTheInputsAndOutputsOfTheModel) {
  const std::shared_ptr<IoSet> set = fullIoSet();
  // The lists show which keys a model takes and in what order: 6801 has all eight DO and no
  // universal rows, while 6301 takes only two of the three UAO.
  struct Case {
    int model;
    std::vector<std::string> names;
  } cases[] = {
      {6801, {"AI1", "AI2", "DI1", "DI2", "DI3", "DO1", "DO2", "DO3", "DO4", "DO5", "DO6", "DO7", "DO8"}},
      {6301, {"AI1", "UAI1", "DI1", "DI2", "UDI1", "UAO1", "UAO2", "DO1", "UDO1", "UDO2"}},
      {6203, {"AI1", "UAI1", "DI1", "UDI1", "AO1", "AO2", "DO1", "DO2", "DO3"}},
  };
  for (const Case& c : cases) {
    model.setModel(c.model);
    RefreshMgr mgr;
    set->Refresh(mgr);
    EXPECT_EQ(names(mgr), c.names) << c.model;
  }
  // A metric whose function is not in use is left out.
  set->GetMetric("DO5")->SetFunc(205);
  functions.inactive.insert(205);
  model.setModel(6801);
  RefreshMgr mgr;
  set->Refresh(mgr);
  EXPECT_EQ(mgr.GetMetrics().size(), 12u);
}

TEST_F(HaldaLiveValues, KeysAreUniqueAndFoundWithoutCase) {
  IoSet set;
  EXPECT_TRUE(set.AddMetric(metric("HaldaAI1Raw"), "AI1"));
  // "ai1" equals "AI1" when case is ignored, so the second metric is refused and the first one
  // stays. The key is independent of the metric's own name.
  EXPECT_FALSE(set.AddMetric(metric("Other"), "ai1"));
  EXPECT_EQ(set.GetMetric("Ai1")->GetName(), "HaldaAI1Raw");
  EXPECT_EQ(set.GetMetrics().Count(), 1u);
}

TEST_F(HaldaLiveValues, QuietRefreshWithoutControllerEmptiesEverything) {
  controller.connects = false;
  model.alarms = std::make_shared<AlarmSet>();
  model.alarms->Init();
  model.alarms->GetSumAlarmVar()->Value = Variant(int16_t(3));
  RefreshMgr mgr;
  auto a = metric("A");
  a->Value = Variant(int16_t(4));
  mgr.AddMetric(a);
  EXPECT_FALSE(mgr.Refresh(false));
  EXPECT_TRUE(a->Value.isEmpty());
  // The connection is tried once with the same rights as in a loud refresh, but with other flags;
  // Refresh(true) logs 0 there.
  EXPECT_EQ(controller.log, std::vector<std::string>{"connect 5 2147483648"});
  EXPECT_FALSE(view.saw("busy"));
  // The view is told to update even though nothing could be read, since the values have just been
  // emptied.
  EXPECT_EQ(view.log.back(), "update 1 0");
  EXPECT_TRUE(messages.shown.empty());
}
