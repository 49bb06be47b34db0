// Run objects: which are in use by function code, mode and setpoint changes written into the
// controller after the connection, manual mode, metrics and refresh.
#include <gtest/gtest.h>

#include "haldamodel/io_cfg.h"
#include "haldamodel/run_objs.h"
#include "haldamodel/validators.h"
#include "schedule_fixture.h"

namespace halda_test {
namespace {

// Checks when run objects count as active, and what they write to a controller that merely
// records. The fixture sets the model and the universal outputs in the schedule catalogue, and
// these together with functions.inactive decide whether an object is in use. ChangeMode and
// ChangeSetp leave their traces in controller.log, controller.written and jobView.log, which the
// tests compare. RecordingRefresh notes the names of the metrics an active object hands over for
// refreshing.
class RecordingRefresh : public RefreshMgr {
 public:
  void AddMetric(const std::shared_ptr<TesVar>& m) override { added.push_back(m->GetName()); }
  void AddMetrics(const std::vector<std::shared_ptr<TesVar>>& metrics) override {
    for (const auto& m : metrics) added.push_back(m->GetName());
  }
  std::vector<std::string> added;
};

class RunObjs : public ScheduleTest {
 protected:
  void SetUp() override {
    ScheduleTest::SetUp();
    // The ids follow the order of the texts from 0, so Manual is 1 here and On is 1 in the digital
    // list.
    analogueMode->Init("Auto\\Manual\\Off", 0);
    digitalMode->Init("Auto\\On\\Off", 0);
    range->Init(0, 100);
    // The types agree with what the tests expect to be written: a float for the setpoint, an
    // int16_t for the mode.
    names.add("HaldaUo3OutputManual", kTypeReal);
    names.add("HaldaForcedVentSelect", kTypeInteger);
    // The last argument, 1, is the mode value that HasManualMode takes as manual.
    ana.Init("FORCEDVENTUAO3", "text 505", metric("HaldaForcedVentSelect", "", analogueMode),
             metric("HaldaUO3Output", "%"), metric("HaldaUo3OutputManual", "%"), range, 15, 1);
    // 25 is the function code under which the function manager can switch this object off.
    dig.Init("FORCEDVENTUDO3", "text 505", metric("HaldaForcedVentSelect", "", digitalMode),
             metric("HaldaForcedVentilation", ""), 25);
  }
  std::shared_ptr<TesVar> metric(const std::string& name, const std::string& unit,
                                 std::shared_ptr<TesParamTypeIf> type = nullptr) {
    auto v = std::make_shared<TesVar>();
    v->Init(name, name, unit, 0);
    v->SetLogType(std::move(type));
    return v;
  }
  // Outputs 1 to 3 lie on parameters 16 to 18, so uo(3, 2) sets parameter 18 to 2.
  void uo(int n, int16_t value) { param(15 + n)->Value = Variant(value); }

  std::shared_ptr<TesEnumType> analogueMode = std::make_shared<TesEnumType>();
  std::shared_ptr<TesEnumType> digitalMode = std::make_shared<TesEnumType>();
  std::shared_ptr<RangeValidator> range = std::make_shared<RangeValidator>();
  RunAnaObj ana;
  RunDigObj dig;
};

/// A model whose outputs are as asked, among the models of the I/O table.
int16_t modelWith(bool analogue, int16_t digital) {
  std::vector<int32_t> codes;
  for (int32_t c = 6201; c <= 6205; ++c) codes.push_back(c);
  for (int32_t c = 6301; c <= 6331; ++c) codes.push_back(c);
  for (int32_t c = 6801; c <= 6824; ++c) codes.push_back(c);
  // The first match wins. 0 lies in none of the ranges and so can mean that no model fits.
  for (int32_t c : codes) {
    const IoCounts n = IoCfg::CountsOf(c);
    // For analogue outputs it matters only whether there are any; the digital ones must match in
    // number.
    if ((n.ao > 0) == analogue && n.dout == digital) return int16_t(c);
  }
  return 0;
}

TEST_F(RunObjs, TheFunctionCodeChoosesTheRule) {
  const int16_t code = modelWith(true, 3);
  ASSERT_NE(code, 0) << "no model with analogue and three digital outputs";
  param(340)->Value = Variant(code);
  uo(1, 3);
  uo(2, 1);
  uo(3, 1);
  // With both codes out of use, 40 is refused for either kind of output but 25 for the digital
  // kind alone. The table below holds for this model, these outputs and this list together.
  functions.inactive = {25, 40};
  const struct {
    int32_t fc;
    bool analogue, digital;
  } cases[] = {
      {12, true, true},  {13, true, true},   {14, false, false}, {15, false, false}, {16, true, true},
      {18, true, true},  {19, false, false}, {22, false, false}, {23, false, false}, {24, true, true},
      {25, true, false}, {40, false, false}, {41, true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsOutputFuncActive(c.fc, true), c.analogue) << c.fc;
    EXPECT_EQ(IsOutputFuncActive(c.fc, false), c.digital) << c.fc;
  }
  // Looks for a model with the same number of digital outputs but no analogue one, so that the
  // missing analogue output is what turns code 12 off. Without such a model this check is left
  // out.
  const int16_t without = modelWith(false, IoCfg::CountsOf(code).dout);
  if (without) {
    param(340)->Value = Variant(without);
    EXPECT_FALSE(IsOutputFuncActive(12, true));
  }
}

TEST_F(RunObjs, UniversalOutputThreeDecidesTheAnalogueForcedVentilation) {
  const struct {
    int16_t uo3;
    bool active;
  } cases[] = {{0, false}, {1, false}, {2, true}, {3, true}, {4, true}, {5, false}};
  // The values 2 to 4 make it active; 1 and 5 are the neighbours just outside.
  for (const auto& c : cases) {
    uo(3, c.uo3);
    EXPECT_EQ(ana.IsActive(), c.active) << c.uo3;
  }
}

TEST_F(RunObjs, TheDigitalForcedVentilationFollowsTheFunctionManager) {
  uo(3, 1);
  EXPECT_TRUE(dig.IsActive());
  // The output value stays at 1, so the change comes from the function manager alone.
  functions.inactive = {25};
  EXPECT_FALSE(dig.IsActive());
  uo(3, 3);
  functions.inactive = {};
  EXPECT_TRUE(dig.IsActive());
  RunFanObj fan;
  fan.Init("FAN", "fan", metric("HaldaFanSelect", ""), 15);
  uo(3, 1);
  EXPECT_TRUE(fan.IsActive());
  // A fan object brings its mode variable as its single metric.
  EXPECT_EQ(fan.GetMetrics().Count(), 1u);
}

TEST_F(RunObjs, ASetpointIsANumberInRangeWithOrWithoutItsUnit) {
  const struct {
    const char* text;
    bool accepted;
    float value;
    size_t messages;
  } cases[] = {
      {"55 %", true, 55, 0},  {"55", true, 55, 0},   {"100", true, 100, 0},
      {"100.5", false, 0, 1}, {"-1 %", false, 0, 1}, {"abc", false, 0, 0},
  };
  // A number outside 0 to 100 is refused with one message, whereas text that is no number is
  // refused without any.
  for (const auto& c : cases) {
    messages.shown.clear();
    // No case expects -7, so a result that was not written shows up.
    float value = -7;
    EXPECT_EQ(ana.ValidateSetp(c.text, value), c.accepted) << c.text;
    if (c.accepted) {
      EXPECT_FLOAT_EQ(value, c.value) << c.text;
    }
    EXPECT_EQ(messages.shown.size(), c.messages) << c.text;
  }
  float refused = 0;
  ASSERT_FALSE(ana.ValidateSetp("100.5", refused));
  // rfind from position 0 gives 0 only if the message begins with this text.
  EXPECT_EQ(messages.shown.back().rfind("Out of range, expected ", 0), 0u) << messages.shown.back();
}

TEST_F(RunObjs, ChangesConnectFirstAndWriteNothingWithoutTheConnection) {
  // The mode needs a value first: an object whose mode was never read refuses ChangeMode before it
  // connects.
  ana.GetModeVar()->Value = Variant(int16_t(0));
  controller.connects = false;
  EXPECT_FALSE(ana.ChangeMode("Manual"));
  EXPECT_FALSE(ana.ChangeSetp(40));
  // One connection attempt for each change and no write after it.
  EXPECT_EQ(controller.log, (std::vector<std::string>{"connect 3", "connect 3"}));

  controller.connects = true;
  controller.log.clear();
  EXPECT_TRUE(ana.ChangeMode("manual"));
  EXPECT_EQ(controller.written, Variant(int16_t(1)));
  EXPECT_TRUE(ana.ChangeSetp(40));
  EXPECT_EQ(controller.written, Variant(40.0f));
  // Each change connects for itself before it writes; the second does not rely on the first one's
  // connection.
  EXPECT_EQ(controller.log, (std::vector<std::string>{"connect 3", "write HaldaForcedVentSelect", "connect 3",
                                                      "write HaldaUo3OutputManual"}));
  // Two pairs for the two changes that wrote. The log was not cleared, so the refused connections
  // above left no entry in it.
  EXPECT_EQ(jobView.log, (std::vector<std::string>{"busy", "idle", "busy", "idle"}));

  controller.writable = false;
  EXPECT_FALSE(ana.ChangeSetp(40));
  // A failed write still ends the busy state.
  EXPECT_EQ(jobView.log.back(), "idle");
}

TEST_F(RunObjs, AModeIsChosenByItsTextWhateverItsCase) {
  dig.GetModeVar()->Value = Variant(int16_t(0));
  EXPECT_TRUE(dig.ChangeMode("on"));
  EXPECT_EQ(controller.written, Variant(int16_t(1)));
  controller.log.clear();
  EXPECT_FALSE(dig.ChangeMode("Sometimes"));
  // An unknown text is refused after connecting: there is no write, and the user sees no message.
  EXPECT_EQ(controller.log, std::vector<std::string>{"connect 3"});
  EXPECT_TRUE(messages.shown.empty());
  // A mode never read is not valid: nothing is asked.
  dig.GetModeVar()->Reset();
  controller.log.clear();
  EXPECT_FALSE(dig.IsValid());
  EXPECT_FALSE(dig.ChangeMode("On"));
  EXPECT_TRUE(controller.log.empty());
}

TEST_F(RunObjs, ManualModeNeedsAValidModeOfTheManualValue) {
  // The mode has not been read yet, so it is not valid and cannot count as manual.
  EXPECT_FALSE(ana.HasManualMode());
  ana.GetModeVar()->Value = Variant(int16_t(1));
  EXPECT_TRUE(ana.HasManualMode());
  ana.GetModeVar()->Value = Variant(int16_t(2));
  EXPECT_FALSE(ana.HasManualMode());
  EXPECT_EQ(ana.GetEnum()->GetIdCount(), 3);
}

TEST_F(RunObjs, MetricsAreFoundByVariableNameAndRefreshedOnlyWhenActive) {
  // Metrics are indexed from 0 with the mode first, so the output is item 1. The lookup by name
  // ignores case and gives null for an unknown name.
  EXPECT_EQ(dig.GetMetric("HaldaForcedVentilation"), dig.GetMetrics().Item(1));
  EXPECT_EQ(dig.GetMetric("haldaforcedventselect"), dig.GetModeVar());
  EXPECT_EQ(dig.GetMetric("HaldaLighting"), nullptr);

  RecordingRefresh refresh;
  // With output 3 at 1 the analogue object is inactive and adds nothing; 2 makes it active.
  uo(3, 1);
  ana.Refresh(refresh);
  EXPECT_TRUE(refresh.added.empty());
  uo(3, 2);
  ana.Refresh(refresh);
  dig.Refresh(refresh);
  // Three metrics of the analogue object, then two of the digital one, each with its mode first.
  // The mode's name appears twice because each object has a variable of its own.
  EXPECT_EQ(refresh.added, (std::vector<std::string>{"HaldaForcedVentSelect", "HaldaUO3Output", "HaldaUo3OutputManual",
                                                     "HaldaForcedVentSelect", "HaldaForcedVentilation"}));
}

TEST_F(RunObjs, APolicyNarrowsApplicability) {
  uo(3, 2);
  auto never = std::make_shared<StdApplicPolicy>();
  // Parameter 16 is not set to 99 in this test, so the condition does not hold.
  never->Init(param(16), kOpEqual, Variant(int16_t(99)));
  EXPECT_TRUE(ana.IsApplicable());
  ana.SetApplicPolicy(never);
  EXPECT_FALSE(ana.IsApplicable());
  // The policy changes whether the object applies, but not whether it is active.
  EXPECT_TRUE(ana.IsActive());
}

}  // namespace
}  // namespace halda_test
