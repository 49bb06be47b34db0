// The configuration categories, the live values of inputs and outputs, the alarm points with their
// groups, and the run objects, each built once at start-up.
#include <vector>

#include "haldacatalogue/hal_tables.h"

namespace vek::halda {

namespace {

// One group of a category. The numbers in params are handed to the group in the order written, so
// reordering a list reorders the parameters in the group.
struct GroupRow {
  const char* key;
  int label;
  std::vector<int> params;
};

// One table-driven category. The key serves twice, as the category's own key and as the key it is
// added under in the set; label is a text number resolved through the tool when the category is
// built.
struct CategoryRow {
  const char* key;
  int label;
  int16_t image;
  std::vector<GroupRow> groups;
};

// The row is a function-local static, built on the first call and kept until the program ends, so
// the returned reference stays valid.
const CategoryRow& controllerCategory() {
  static const CategoryRow row{"CTRL_CFG",
                               500,
                               2,
                               {{"CTRL_FUNC", 501, {85, 118, 119, 94}},
                                {"FAN_CFG", 502, {90, 91, 86, 87, 88, 89, 486, 515, 516}},
                                {"VAV_CFG", 504, {92, 93}}}};
  return row;
}

const CategoryRow& valveCategory() {
  // The category and its first group both take text 540, so changing that text changes both
  // captions.
  static const CategoryRow row{"VALVE_CFG",
                               540,
                               4,
                               {{"KTB_VALVE_TYPE", 540, {487}},
                                {"VALVE_TYPE", 541, {225, 226, 227}},
                                {"VALVE_RT", 542, {240, 241, 242}},
                                {"VALVE_PULSE", 543, {243, 244}},
                                {"VALVE_NC_NO", 547, {245, 246}},
                                {"VALVE_EXER", 544, {250, 251, 252, 253, 254, 255, 256, 257}}}};
  return row;
}

const CategoryRow& miscCategory() {
  static const CategoryRow row{"MISC_CFG",
                               264,
                               6,
                               {{"UNIT_STATE", 503, {100, 101, 103, 102, 104, 105}},
                                {"PRESENCE", 289, {461, 462, 471}},
                                {"CHANGE_OVER", 286, {450, 451, 452, 523}},
                                {"LIGHTNING", 288, {459, 460}},
                                {"CO2FUNC", 290, {463, 464, 465, 472, 473}},
                                {"JALUSI", 291, {466, 467, 468}},
                                {"ROOMCTRL", 300, {475, 476}},
                                {"SOLVIKCOMBI", 293, {479, 495, 496, 480, 481, 482, 483}},
                                {"PLON-14", 294, {507, 497, 508, 498, 499, 500, 501, 502, 503, 504, 505}},
                                {"MISC", 264, {454, 456, 469, 493, 494, 457, 458, 470, 477, 474, 478, 506, 489, 492}}}};
  return row;
}

// Makes a new type on each call, so callers wanting one type for several metrics must keep the
// result and pass it on. Here text 211 goes with a first value of -1, and texts 209, 210 and 220
// with 0.
std::shared_ptr<TesEnumType> newEnum(TesTool& tool, int text, int16_t first) {
  auto type = std::make_shared<TesEnumType>();
  type->Init(tool.GetText(text), first);
  return type;
}

}  // namespace

// ---- categories

void HalTables::BuildCategories(TesTool& tool) {
  // Without model parts nothing is built, and no CfgCatSet is added to the model collection.
  ModelParts* parts = host_.parts;
  if (!parts) return;
  auto set = std::make_shared<CfgCatSet>();
  set->Init();
  tool.GetModelCollection().Add(set, "CfgCatSet");

  // Created by the first table-driven category and then shared: the lambda captures this pointer
  // by reference, so the later ones reuse the same validator.
  std::shared_ptr<ModelObject> validator;
  auto generic = [&](const CategoryRow& row) {
    if (!validator) validator = parts->NewGenCfgCatValidator();
    std::vector<std::shared_ptr<ParamGroup>> groups;
    for (const GroupRow& g : row.groups) {
      auto group = std::make_shared<ParamGroup>();
      group->Init(g.key, tool.GetText(g.label));
      for (int n : g.params) group->AddParam(tool.GetParam(n));
      groups.push_back(group);
    }
    set->AddCategory(parts->NewGenCfgCat(row.key, tool.GetText(row.label), row.image, validator, groups), row.key);
  };

  // Fixed and table-driven categories alternate, and the numbers 1 to 6 follow the order of
  // adding: SysCfg 1, CTRL_CFG 2, IoCfg 3, VALVE_CFG 4, AiCfg 5, MISC_CFG 6. A category inserted
  // between them breaks that match.
  set->AddCategory(parts->NewSysCfg(1, tool.GetImagesFolder() + "\\Halda Pictures\\HaldaPicture1.bmp"), "SysCfg");
  generic(controllerCategory());
  set->AddCategory(parts->NewIoCfg(3), "IoCfg");
  generic(valveCategory());
  set->AddCategory(parts->NewAiCfg(5), "AiCfg");
  generic(miscCategory());
}

// ---- I/O metrics

void HalTables::BuildIoMetrics(TesTool& tool) {
  ModelParts* parts = host_.parts;
  if (!parts) return;
  std::shared_ptr<ModelObject> ioSet = parts->NewIoSet();
  const auto digital = newEnum(tool, 211, -1);
  const std::string volts = tool.GetText(178);
  // Only digital points get the enum type, and they all share the one instance; analogue points
  // pass null and may carry a unit instead.
  auto add = [&](const std::string& key, const std::string& name, int label, const std::string& unit, int16_t function,
                 bool isDigital) {
    parts->AddIoMetric(
        *ioSet, HalTool::NewMetric(name, tool.GetText(label), unit, function, isDigital ? digital : nullptr), key);
  };
  auto k = [](int n) { return std::to_string(n); };
  // The label is the same as for UDI1 below, 1005: the analogue and digital readings of this input
  // share one caption. UAO1 to UAO3 and UDO1 to UDO3 likewise share 1016 to 1018.
  add("UAI1", "HaldaUAnaIn1", 1005, "", 0, false);
  for (int n = 1; n <= 2; ++n) add("AI" + k(n), "HaldaAI" + k(n) + "Raw", 999 + n, "", 0, false);
  add("UI1", "HaldaUI1Raw", 1001, "", 0, false);
  for (int n = 1; n <= 3; ++n) add("DI" + k(n), "HaldaDigIn" + k(n), 1001 + n, "", 0, true);
  add("UDI1", "HaldaUDigIn1", 1005, "", 0, true);
  // The one point here with a function number other than 0.
  add("CI", "HaldaCIn", 1030, "", 300, true);
  for (int n = 1; n <= 2; ++n) add("AO" + k(n), "HaldaAnaOut" + k(n), 1005 + n, volts, 0, false);
  for (int n = 1; n <= 3; ++n) add("UAO" + k(n), "HaldaUAnaOut" + k(n), 1015 + n, volts, 0, false);
  // Labels are the base plus n, so DO1 to DO8 take 1008 to 1015, directly after AO2 at 1007 and
  // before UAO1 at 1016.
  for (int n = 1; n <= 8; ++n) add("DO" + k(n), "HaldaDigOut" + k(n), 1007 + n, "", 0, true);
  for (int n = 1; n <= 3; ++n) add("UDO" + k(n), "HaldaUDigOut" + k(n), 1015 + n, "", 0, true);
  tool.SetIoSet(ioSet);
}

// ---- alarms

std::shared_ptr<ModelObject> HalTables::GetAlarm(int n) {
  // Alarms are created on first request and kept in their slot, so repeated calls with one number
  // give the same object. A number outside the slots, or absent model parts, gives null.
  if (n < 0 || n >= int(alarms_.size()) || !host_.parts) return nullptr;
  auto& slot = alarms_[size_t(n)];
  if (!slot) slot = host_.parts->NewAlarm();
  return slot;
}

// Dereferences GetAlarm(0) to GetAlarm(8) without a test, so alarms_ must already have at least
// nine slots.
void HalTables::BuildAlarms(TesTool& tool) {
  ModelParts* parts = host_.parts;
  if (!parts) return;
  std::shared_ptr<ModelObject> set = parts->NewAlarmSet();
  parts->AddAlarmSetParam(*set, tool.GetParam(375));
  parts->AddAlarmSetParam(*set, tool.GetParam(380));
  tool.GetModelCollection().Add(set, "AlarmSet");

  // Indexed by alarm number; 0 means the alarm has no limit parameter. Only alarms 2 to 5 have
  // one.
  const int limits[9] = {0, 0, 379, 376, 377, 378, 0, 0, 0};
  for (int n = 0; n < 9; ++n) {
    std::shared_ptr<ModelObject> alarm = GetAlarm(n);
    parts->InitAlarm(*alarm, int16_t(n));
    // Each alarm takes its parameters in a fixed order. Alarm 3, for example, gets 707, then 689,
    // then its limit 376, and parameter 689 is given text 172 as its unit.
    parts->AddAlarmParam(*alarm, tool.GetParam(704 + n));
    parts->AddAlarmParam(*alarm, tool.GetParam(686 + n));
    if (limits[n]) {
      parts->AddAlarmParam(*alarm, tool.GetParam(limits[n]));
      // The result is used at once, so parameters 688 to 691 must exist before the alarms are
      // built.
      tool.GetParam(686 + n)->SetUnit(tool.GetText(172));
    }
  }
  // Members come through GetAlarm, so a group holds the very alarms set up in the loop above. The
  // two calls below place each of the nine alarms in exactly one group.
  auto group = [&](int label, std::initializer_list<int> members) {
    std::shared_ptr<ModelObject> g = parts->NewAlarmGroup(tool.GetText(label), 300);
    for (int n : members) parts->AddGroupAlarm(*g, GetAlarm(n));
    parts->AddAlarmGroup(*set, g);
  };
  group(300, {3, 4, 5, 6});
  group(264, {0, 1, 2, 7, 8});
}

// ---- run objects

void HalTables::BuildRunObjects(TesTool& tool) {
  ModelParts* parts = host_.parts;
  if (!parts) return;
  auto set = std::make_shared<TesContainer>();
  set->Init();
  tool.GetModelCollection().Add(set, "RunObjSet");
  auto analogue = std::make_shared<TesContainer>();
  analogue->Init();
  set->AddChild(analogue, "RunAnaObjSet");
  auto digital = std::make_shared<TesContainer>();
  digital->Init();
  set->AddChild(digital, "RunDigObjSet");

  // One 0 to 100 validator serves the setpoints of all analogue run objects, matching their
  // percent unit.
  auto setpoints = std::make_shared<RangeValidator>();
  setpoints->Init(0, 100);
  const auto analogueMode = newEnum(tool, 209, 0);
  const auto fanMode = newEnum(tool, 220, 0);
  const auto digitalMode = newEnum(tool, 210, 0);
  const auto digitalOutput = newEnum(tool, 211, -1);
  const std::string percent = tool.GetText(174);

  static const struct {
    const char* name;
    int label;
    const char *mode, *output, *setpoint;
    int16_t activity;
  } kAnalogue[] = {
      {"HEATING", 4256, "HaldaHeatOutputSelect", "HaldaHeatOutput", "HaldaHeatOutputManual", 301},
      {"COOLING", 4257, "HaldaCoolOutputSelect", "HaldaCoolOutput", "HaldaCoolOutputManual", 302},
      {"FORCEDVENTUAO3", 505, "HaldaForcedVentSelect", "HaldaUO3Output", "HaldaUo3OutputManual", 15},
  };
  for (const auto& r : kAnalogue) {
    // Each row makes its own metrics, even where names repeat: HaldaForcedVentSelect is used here
    // with the enum of text 209 and in the digital table with that of text 210.
    auto mode = HalTool::NewMetric(r.mode, tool.GetText(4252), "", 0, analogueMode);
    auto output = HalTool::NewMetric(r.output, tool.GetText(4255), percent, 0, nullptr);
    auto setpoint = HalTool::NewMetric(r.setpoint, tool.GetText(4253), percent, 0, nullptr);
    analogue->AddChild(
        parts->NewRunAnaObj(r.name, tool.GetText(r.label), mode, output, setpoint, setpoints, r.activity, 1), r.name);
  }

  // The fan row has no output name. Its fan flag must stay true, because that keeps the null
  // pointer from being passed to NewMetric as a name.
  static const struct {
    const char* name;
    int label;
    const char *mode, *output;
    bool fan;
    int16_t activity;
  } kDigital[] = {
      {"FANCTRL", 502, "HaldaFanSelect", nullptr, true, 201},
      {"FORCEDVENT", 505, "HaldaForcedVentSelect", "HaldaForcedVentilation", false, 204},
      {"FORCEDVENTUDO3", 505, "HaldaForcedVentSelect", "HaldaForcedVentilation", false, 25},
      {"LIGTHNING", 506, "HaldaLightSelect", "HaldaLighting", false, 211},
  };
  for (const auto& r : kDigital) {
    auto mode = HalTool::NewMetric(r.mode, tool.GetText(268), "", 0, r.fan ? fanMode : digitalMode);
    // The fan shows an existing state metric as its output, where the other rows create a new one.
    auto output = r.fan ? GetStateMetric(4) : HalTool::NewMetric(r.output, tool.GetText(4255), "", 0, digitalOutput);
    // Keeps the fan's mode metric in the tables as well, the same object its run object receives.
    // It stays unset by this method when there are no model parts.
    if (r.fan) fanMode_ = mode;
    digital->AddChild(parts->NewRunDigObj(r.name, tool.GetText(r.label), mode, output, r.activity), r.name);
  }
}

}  // namespace vek::halda
