// The parameter catalogue: 713 numbered parameters, the blocks built by counters, the single
// definitions of the compiled table, the alarms, then labels, validators and policies.
#include "haldacore/hal_tool.h"

#include <map>
#include <utility>

#include "haldacore/catalogue_entries.h"
#include "haldacore/tes_tool.h"
#include "haldamodel/validators.h"

namespace vek::halda::HalTool {

// Builds the parameter catalogue step by step. Each number first gets an empty parameter;
// DefineParam then fills in the day plans, holidays, compiled table entries and alarms, and only
// after that do labels, validators and policies follow, as they work on defined parameters. Types
// and range validators are shared objects: parameters with the same enumeration or the same bounds
// point to one instance.
const char* const kModelCodes =
    "6801\\6802\\6803\\6804\\6811\\6812\\6813\\6814\\6821\\6822\\6823\\6824\\6301\\6302\\6303\\6304\\6305\\6306\\"
    "6307\\6308\\6309\\6310\\6311\\6312\\6321\\6322\\6323\\6317\\6316\\6313\\6315\\6314\\6330\\6331\\6201\\6202\\"
    "6203\\6204\\6205";

namespace {

// The counted blocks lie end to end: 3 * 8 * 4 = 96 day plan times fill 550 to 645, holiday dates
// 646 to 665, holiday times 666 to 685, alarm delays 686 to 694. A larger count would run into the
// next block.
constexpr int kFirstDayPlan = 550;
constexpr int kTimeGroups = 3, kDayPlans = 8;
constexpr int kFirstHolidayDate = 646, kFirstHolidayTime = 666, kHolidays = 10;
constexpr int kFirstAlarmDelay = 686, kFirstAlarmClass = 704, kAlarms = 9;
constexpr int kTextModels = 205;
constexpr int kTextAlarmDelayUnit = 164;
constexpr int kTextAlarmClasses = 208;
constexpr double kAlarmDelayMax = 32767;

/// One enumeration object per (text, minimum), made and initialised on first use.
class EnumTypes {
 public:
  explicit EnumTypes(TesTool& tool) : tool_(tool) {}
  std::shared_ptr<TesEnumType> get(int16_t text, int16_t minVal) {
    // The same text with another minimum is another type, so both belong to the key. A change to a
    // returned object shows in each parameter that shares it.
    auto& slot = types_[{text, minVal}];
    if (!slot) {
      slot = std::make_shared<TesEnumType>();
      slot->Init(tool_.GetText(text), minVal);
    }
    return slot;
  }

 private:
  TesTool& tool_;
  std::map<std::pair<int16_t, int16_t>, std::shared_ptr<TesEnumType>> types_;
};

// Text number 0 means no unit.
std::string unitText(TesTool& tool, int16_t text) { return text ? tool.GetText(text) : std::string(); }

}  // namespace

void DefineParam(TesTool& tool, int16_t number, const std::string& name, const std::string& unit,
                 std::shared_ptr<TesParamTypeIf> logType, int16_t function) {
  // The slot must already hold a parameter: this fills it and does not create it.
  TesParam& p = *tool.Slot(number);
  p.Init(name, unit, std::move(logType), "");
  p.SetFunc(function);
}

void BuildCatalogue(TesTool& tool, DefinitionTables& tables) {
  for (int n = 0; n < TesTool::kParamCount; ++n) {
    // Numbers that no definition below reaches keep this empty parameter, so a slot is not null
    // after the build.
    tool.Slot(n) = std::make_shared<TesParam>();
    tool.Slot(n)->SetId(int16_t(n));
  }

  const auto time = std::make_shared<TesTimeType>();
  for (int g = 0; g < kTimeGroups; ++g)
    for (int d = 0; d < kDayPlans; ++d) {
      // k counts the plans across the groups: group 1, plan 2 gives k = 8 * 1 + 2 = 10 and n = 550
      // + 40 = 590, so its times T1 to T4 are 590 to 593.
      const int k = kDayPlans * g + d;
      const int n = kFirstDayPlan + 4 * k;
      const std::string post = "timedp.posts(" + std::to_string(k) + ").T";
      for (int t = 0; t < 4; ++t) DefineParam(tool, int16_t(n + t), post + std::to_string(t + 1), "", time, 0);
    }

  const auto date = std::make_shared<TesDateType>();
  for (int h = 0; h < kHolidays; ++h) {
    const std::string post = "timehp.posts(" + std::to_string(h) + ").";
    // From and To take neighbouring numbers: holiday 3 has its dates at 652 and 653 and, in the
    // next loop, its times at 672 and 673.
    DefineParam(tool, int16_t(kFirstHolidayDate + 2 * h), post + "FromDate", "", date, 0);
    DefineParam(tool, int16_t(kFirstHolidayDate + 2 * h + 1), post + "ToDate", "", date, 0);
  }
  for (int h = 0; h < kHolidays; ++h) {
    const std::string post = "timehp.posts(" + std::to_string(h) + ").";
    // Unlike the day plan times, these get no logical type.
    DefineParam(tool, int16_t(kFirstHolidayTime + 2 * h), post + "FromTime", "", nullptr, 0);
    DefineParam(tool, int16_t(kFirstHolidayTime + 2 * h + 1), post + "ToTime", "", nullptr, 0);
  }

  // Lives only for this build; the parameters keep the types alive through their shared pointers.
  EnumTypes enums(tool);
  std::shared_ptr<TesDiscrEnumType> models;
  for (const CatalogueEntry& e : CatalogueEntries()) {
    std::shared_ptr<TesParamTypeIf> type;
    switch (e.type) {
      case CatalogueType::None: break;
      case CatalogueType::Enum: type = enums.get(e.typeText, e.typeMin); break;
      // The version gives its entries later.
      case CatalogueType::EnumByVersion: type = std::make_shared<TesEnumType>(); break;
      case CatalogueType::Model:
        // The model list is made at the first entry that needs it and reused for later ones.
        if (!models) {
          models = std::make_shared<TesDiscrEnumType>();
          models->Init(tool.GetText(kTextModels), kModelCodes);
        }
        type = models;
        break;
      case CatalogueType::Time: type = time; break;
      case CatalogueType::Date: type = date; break;
    }
    DefineParam(tool, e.number, e.name, unitText(tool, e.unitText), std::move(type), e.function);
  }

  const std::string delayUnit = tool.GetText(kTextAlarmDelayUnit);
  for (int m = 0; m < kAlarms; ++m) {
    // Names count from 1 and numbers from m: alarm 1 has its delay at 686 and its class at 704.
    const std::string alarm = std::to_string(m + 1);
    DefineParam(tool, int16_t(kFirstAlarmDelay + m), "AlaData.AlaPt" + alarm + "_DelayValue", delayUnit, nullptr, 0);
    DefineParam(tool, int16_t(kFirstAlarmClass + m), "HaldaALarmCategory(" + alarm + ")", "",
                enums.get(kTextAlarmClasses, 0), 0);
  }

  tables.SetParamLabels(tool);
  SetValidators(tool);
  tables.SetApplicPolicies(tool);
}

void SetValidators(TesTool& tool) {
  std::map<std::pair<double, double>, std::shared_ptr<RangeValidator>> validators;
  auto range = [&](double lo, double hi) {
    // The key is the exact pair of bounds, so entries with equal limits get the same validator.
    auto& slot = validators[{lo, hi}];
    if (!slot) {
      slot = std::make_shared<RangeValidator>();
      slot->Init(lo, hi);
    }
    return slot;
  };
  for (const CatalogueEntry& e : CatalogueEntries())
    if (e.hasRange) tool.Slot(e.number)->SetValidator(range(e.lo, e.hi));
  for (int m = 0; m < kAlarms; ++m) tool.Slot(kFirstAlarmDelay + m)->SetValidator(range(0, kAlarmDelayMax));
}

}  // namespace vek::halda::HalTool
