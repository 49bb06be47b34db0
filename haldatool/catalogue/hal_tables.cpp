// The metric tables, the policy building blocks, the labels from the text file and the policies
// that follow other parameters' values.
#include "haldacatalogue/hal_tables.h"

#include "haldacomm/model_codes.h"

namespace vek::halda {

namespace HalTool {

// Creation and set-up are two steps: make_shared gives an empty policy and Init gives it its
// operands. SetApplicPolicies hands the result to a parameter, or to NewCombPolicy as one side of
// a combination.
std::shared_ptr<ApplicIf> NewStdPolicy(std::shared_ptr<TesParam> param, int op, Variant value) {
  auto policy = std::make_shared<StdApplicPolicy>();
  policy->Init(std::move(param), op, std::move(value));
  return policy;
}

// Either side may itself be a combination, so a condition of more than two terms is nested, as the
// test of parameter 85 for three values in SetApplicPolicies.
std::shared_ptr<ApplicIf> NewCombPolicy(std::shared_ptr<ApplicIf> first, int op, std::shared_ptr<ApplicIf> second) {
  auto policy = std::make_shared<CombApplicPolicy>();
  policy->Init(std::move(first), op, std::move(second));
  return policy;
}

// logType may be null, for a metric without an enumeration; SetLogType then receives the null
// pointer as it stands.
std::shared_ptr<TesVar> NewMetric(const std::string& name, const std::string& label, const std::string& unit,
                                  int16_t function, std::shared_ptr<TesParamTypeIf> logType) {
  auto metric = std::make_shared<TesVar>();
  metric->Init(name, label, unit, function);
  metric->SetLogType(std::move(logType));
  return metric;
}

}  // namespace HalTool

namespace {

// These are numbers of texts, not the units themselves; unit() looks them up.
constexpr int kTempUnit = 160, kPercentUnit = 174, kVoltUnit = 178, kCo2Unit = 179, kFlowUnit = 184;

// Text number 0 in a table row means "no unit": the result is empty and no text is looked up.
std::string unit(TesTool& tool, int text) { return text ? tool.GetText(text) : std::string(); }

// Each call makes a new object, so a caller that wants metrics to share an enumeration has to keep
// the pointer, as BuildStateMetrics does.
std::shared_ptr<TesEnumType> newEnum(TesTool& tool, int text, int16_t first) {
  auto type = std::make_shared<TesEnumType>();
  type->Init(tool.GetText(text), first);
  return type;
}

}  // namespace

// ---- metrics

void HalTables::BuildMetrics(TesTool& tool) {
  // Each step fills an array of its own and none reads what another has filled.
  BuildMeasurementMetrics(tool);
  BuildStateMetrics(tool);
  BuildPidMetrics(tool);
}

// A row's position is the number GetMetric takes, so a row inserted in the middle renumbers those
// after it. kMetrics has to match the row count: surplus rows do not compile, and missing ones
// would leave null names from which no std::string can be made.
void HalTables::BuildMeasurementMetrics(TesTool& tool) {
  static const struct {
    const char* name;
    int label, unit;
    int16_t function;
  } kRows[kMetrics] = {
      {"HaldaRoomTemp", 4000, kTempUnit, 0},    {"HaldaAIChangeOver", 4001, kTempUnit, 2},
      {"HaldaOutDoorTemp", 4002, kTempUnit, 3}, {"HaldaCondense", 4003, kPercentUnit, 4},
      {"HaldaRoomCO2", 4004, kCo2Unit, 5},      {"HaldaRoomRH", 4005, kPercentUnit, 6},
      {"DamperOutput", 4007, kPercentUnit, 7},  {"HaldaRoomFlow", 4008, kFlowUnit, 8},
      {"HaldaVoltInput", 4009, kVoltUnit, 9},   {"HaldaSetPAdjustment", 4203, kTempUnit, 0},
      {"AirflowTotal", 4006, kFlowUnit, 0},
  };
  for (int n = 0; n < kMetrics; ++n) {
    const auto& r = kRows[n];
    metrics_[size_t(n)] = HalTool::NewMetric(r.name, tool.GetText(r.label), unit(tool, r.unit), r.function, nullptr);
  }
}

// State metrics carry no unit; their values are read through an enumeration instead. The row's
// position is the number for GetStateMetric.
void HalTables::BuildStateMetrics(TesTool& tool) {
  static const struct {
    const char* name;
    int label;
    int16_t function;
    int text;
    int16_t first;
  } kRows[kStateMetrics] = {
      {"HaldaFanSpeed1", 4150, 201, 211, -1},       {"HaldaFanSpeed2", 4151, 201, 211, -1},
      {"HaldaFanSpeed3", 4152, 201, 211, -1},       {"HaldaForcedVentilation", 4153, 204, 211, -1},
      {"HaldaFanSpeed", 4254, 201, 221, 0},         {"HaldaUnitState", 4204, 0, 223, 0},
      {"HaldaChangeOverState", 4205, 305, 253, -1}, {"HaldaDICondenseAlarm", 402, 102, 214, -1},
      {"HaldaDIOpenWindow", 401, 101, 214, -1},     {"HaldaBypass", 400, 103, 214, -1},
      {"HaldaPresence", 400, 103, 214, -1},         {"HaldaLighting", 288, 211, 211, -1},
      {"HaldaJalusi", 291, 212, 254, -1},
  };
  // Rows with the same enumeration share its object.
  std::shared_ptr<TesEnumType> shared[kStateMetrics];
  for (int n = 0; n < kStateMetrics; ++n) {
    const auto& r = kRows[n];
    std::shared_ptr<TesEnumType> type;
    // Both the text and the first value must agree, because newEnum builds the type from the two.
    // Row 1 (211, -1) takes the object of row 0, while row 4 (221, 0) finds no match and gets a
    // new one.
    for (int k = 0; k < n && !type; ++k)
      if (kRows[k].text == r.text && kRows[k].first == r.first) type = shared[k];
    if (!type) type = newEnum(tool, r.text, r.first);
    // Reused objects are stored as well, so whichever earlier row matches has a non-null pointer
    // to give.
    shared[n] = type;
    stateMetrics_[size_t(n)] = HalTool::NewMetric(r.name, tool.GetText(r.label), "", r.function, type);
  }
}

void HalTables::BuildPidMetrics(TesTool& tool) {
  static const struct {
    const char* name;
    int label, unit;
    int16_t function;
    int text;
  } kRows[kPidMetrics] = {
      {"HaldaPIDOutput", 4250, kPercentUnit, 308, 0},
      {"HaldaHeatOutput", 4256, kPercentUnit, 306, 0},
      {"HaldaCoolOutput", 4257, kPercentUnit, 307, 0},
      {"HaldaPIDSetP", 4251, kTempUnit, 0, 0},
      {"HaldaPIDSelect", 4252, 0, 0, 209},
      {"HaldaPIDManSet", 4253, kPercentUnit, 0, 0},
  };
  // A text number of 0 means no enumeration and gives a null type; only HaldaPIDSelect has one.
  for (int n = 0; n < kPidMetrics; ++n) {
    const auto& r = kRows[n];
    pidMetrics_[size_t(n)] = HalTool::NewMetric(r.name, tool.GetText(r.label), unit(tool, r.unit), r.function,
                                                r.text ? newEnum(tool, r.text, 0) : nullptr);
  }
}

// The range is checked on the signed number, before the cast to size_t. A valid number still gives
// null until BuildMetrics has filled the array.
std::shared_ptr<TesVar> HalTables::GetMetric(int n) const {
  return n >= 0 && n < kMetrics ? metrics_[size_t(n)] : nullptr;
}
std::shared_ptr<TesVar> HalTables::GetStateMetric(int n) const {
  return n >= 0 && n < kStateMetrics ? stateMetrics_[size_t(n)] : nullptr;
}
std::shared_ptr<TesVar> HalTables::GetPidMetric(int n) const {
  return n >= 0 && n < kPidMetrics ? pidMetrics_[size_t(n)] : nullptr;
}

// ---- labels

void HalTables::SetParamLabels(TesTool& tool) {
  // Texts are found by offset: parameter 85 takes its label from text 1085 and its description
  // from 2085. A parameter unsupported at the time of the call is skipped, and one without a
  // description text keeps the description it has.
  for (int n = 0; n < 550; ++n) {
    const std::shared_ptr<TesParam> p = tool.GetParam(n);
    if (!p->IsSupported()) continue;
    p->SetLabel(tool.GetText(1000 + n));
    std::string descr;
    if (tool.GetTextEx(2000 + n, descr)) p->SetDescr(descr);
  }
  // Covers parameters 550 to 645 as 3 blocks of 8 groups of 4. For j = 1 and k = 2 the group
  // starts at 550 + 32 + 8 = 590, and its four labels end in texts 141\143, 141\144, 142\143 and
  // 142\144.
  for (int j = 0; j < 3; ++j)
    for (int k = 0; k < 8; ++k) {
      const std::string base = tool.GetText(106 + j) + ", " + tool.GetText(121 + k) + ", ";
      const int first = 550 + 32 * j + 4 * k;
      for (int i = 0; i < 4; ++i)
        tool.GetParam(first + i)->SetLabel(base + tool.GetText(i < 2 ? 141 : 142) + "\\" +
                                           tool.GetText(i % 2 ? 144 : 143));
    }
  // h counts from 1, so the first pair lies two above firstOffset: 644 labels parameters 646 to
  // 665, and 664 labels 666 to 685.
  auto holidays = [&](int firstOffset, int fromText, int toText) {
    for (int h = 1; h <= 10; ++h) {
      const std::string prefix = tool.GetText(151) + std::to_string(h) + "\\";
      tool.GetParam(firstOffset + 2 * h)->SetLabel(prefix + tool.GetText(fromText));
      tool.GetParam(firstOffset + 2 * h + 1)->SetLabel(prefix + tool.GetText(toText));
    }
  };
  holidays(644, 152, 153);
  for (int n = 0; n < 9; ++n) {
    tool.GetParam(686 + n)->SetLabel(tool.GetText(667));
    tool.GetParam(704 + n)->SetLabel(tool.GetText(666));
  }
  holidays(664, 143, 144);
}

// ---- policies on other parameters' values

void HalTables::SetApplicPolicies(TesTool& tool) {
  using HalTool::NewCombPolicy;
  using HalTool::NewStdPolicy;
  // Policies hold a condition on another parameter's value, so they need to be set only once and
  // not again when that value changes.
  auto p = [&](int n) { return tool.GetParam(n); };
  // The integer type passed in decides the type the Variant holds. Comparisons with parameter 340
  // use 32 bits, those with 16, 17, 18 and 85 use 16 bits.
  auto i16 = [](int v) { return Variant(int16_t(v)); };
  auto i32 = [](int32_t v) { return Variant(v); };

  p(341)->SetApplicPolicy(NewStdPolicy(p(340), kOpGreaterOrEqual, i32(HalTool::kRoomUnitModel)));

  // True when parameter 85 is 4, 5 or 8. Together with the next condition, value 5 admits 472 and
  // 473 but not 464 and 465, value 4 admits all four, and value 0 only 464 and 465.
  const auto co2 =
      NewCombPolicy(NewCombPolicy(NewStdPolicy(p(85), kOpEqual, i16(4)), kOpOr, NewStdPolicy(p(85), kOpEqual, i16(5))),
                    kOpOr, NewStdPolicy(p(85), kOpEqual, i16(8)));
  for (int n : {472, 473}) p(n)->SetApplicPolicy(co2);
  const auto presence = NewStdPolicy(p(85), kOpNotEqual, i16(5));
  for (int n : {464, 465}) p(n)->SetApplicPolicy(presence);
  p(484)->SetApplicPolicy(NewCombPolicy(NewStdPolicy(p(340), kOpEqual, i32(ModelCodes::ModelA(4))), kOpOr,
                                        NewStdPolicy(p(340), kOpEqual, i32(ModelCodes::ModelA(5)))));
  p(517)->SetApplicPolicy(NewStdPolicy(p(16), kOpEqual, i16(5)));
  p(518)->SetApplicPolicy(NewStdPolicy(p(17), kOpEqual, i16(6)));
  // One policy object serves both parameters, so altering it would affect 515 and 516 alike.
  const auto ec = NewStdPolicy(p(18), kOpEqual, i16(6));
  for (int n : {515, 516}) p(n)->SetApplicPolicy(ec);
}

CfgVersion HalTables::version() const { return host_.GetCfgVersion ? host_.GetCfgVersion() : CfgVersion{}; }

}  // namespace vek::halda
