// The schedules' services and their stand-ins.
#include "haldamodel/schedule_services.h"

#include <utility>

#include "haldamodel/synch_cfg.h"

namespace vek::halda {

namespace {

// Used until real counts are set, so callers of OutputCounts need no null test and simply see no
// outputs.
class NoOutputs final : public OutputCountsIf {
 public:
  int16_t GetAoCount() override { return 0; }
  int16_t GetDoCount() override { return 0; }
};

ParamLookup g_lookup;
// Neither pointer is owned: the objects must outlive their use here or be replaced through
// SetScheduleServices first.
OutputCountsIf* g_outputs = nullptr;
ScheduleViewIf* g_view = nullptr;

}  // namespace

void SetParamLookup(ParamLookup lookup) { g_lookup = std::move(lookup); }

// Null also when no look-up has been set, so callers must test the result.
std::shared_ptr<TesParam> CatalogueParam(int number) { return g_lookup ? g_lookup(number) : nullptr; }

void RunSynchJob(int16_t type, SynchableIf& object, const std::string& filter) {
  // Each job has its own manager. The object only enters its parameters in SynchCfg; the work
  // starts with Synch, so the order of these calls matters.
  SynchCfgMgr mgr;
  mgr.Init(type, true);
  object.SynchCfg(mgr, filter);
  mgr.Synch();
}

void ScheduleViewIf::LoadAll(SynchableIf& object, const std::string& filter) {
  RunSynchJob(SynchCfgMgr::kLoad, object, filter);
}

void ScheduleViewIf::SynchAll(SynchableIf& object, const std::string& filter) {
  RunSynchJob(SynchCfgMgr::kSynch, object, filter);
}

void ScheduleViewIf::SetDefaults(SynchableIf& object, const std::string& filter) {
  RunSynchJob(SynchCfgMgr::kReset, object, filter);
}

void SetScheduleServices(OutputCountsIf* outputs, ScheduleViewIf* view) {
  g_outputs = outputs;
  g_view = view;
}

OutputCountsIf& OutputCounts() {
  static NoOutputs standIn;
  return g_outputs ? *g_outputs : standIn;
}

ScheduleViewIf& ScheduleView() {
  static ScheduleViewIf standIn;
  return g_view ? *g_view : standIn;
}

}  // namespace vek::halda
