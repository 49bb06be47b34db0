// The categories' host and its stand-in, and the steps the categories share.
#include "haldamodel/category_host.h"

#include "haldamodel/group_state.h"
#include "haldamodel/job_services.h"
#include "haldamodel/model_access.h"
#include "haldamodel/param_items.h"
#include "haldamodel/synch_cfg.h"
#include "vekglib/intp_api.h"

namespace vek::halda {

namespace {

CategoryHostIf* host_ = nullptr;

constexpr int kModelParam = 340;
constexpr int16_t kNoRights = 5;
constexpr int32_t kQuiet = int32_t(0x80000000u);

}  // namespace

void CategoryHostIf::AddParams(PropItems& list, const std::vector<std::shared_ptr<TesParam>>& params,
                               bool onlyApplicable) {
  CatSub::FillParams(list, params, onlyApplicable);
}

PropItem* CategoryHostIf::AddParamGroup(PropItems& list, const std::shared_ptr<ParamGroup>& group) {
  return CatSub::FillParamGroup(list, group);
}

// Without a connection nothing is gathered or refreshed. Otherwise the object first puts what it
// wants into the manager, which then refreshes it in one go, so the order of the two calls
// matters.
void CategoryHostIf::Refresh(RefreshableIf& object) {
  if (!JobController().Connect(kNoRights, kQuiet)) return;
  RefreshMgr mgr;
  object.Refresh(mgr);
  mgr.Refresh(false);
}

void SetCategoryHost(CategoryHostIf* host) { host_ = host; }

CategoryHostIf& CategoryHost() {
  static CategoryHostIf standIn;
  return host_ ? *host_ : standIn;
}

namespace CatSub {

void FillParams(PropItems& list, const std::vector<std::shared_ptr<TesParam>>& params, bool onlyApplicable) {
  for (const std::shared_ptr<TesParam>& param : params)
    if (param) VerMgr::AddParamItem(list, param, onlyApplicable);
}

// Returns the heading row, or null without a group. The heading goes in before its parameters
// because WalkGroups ties rows to the last heading above them.
PropItem* FillParamGroup(PropItems& list, const std::shared_ptr<ParamGroup>& group) {
  if (!group) return nullptr;
  PropItem* heading = list.Add(0, group->Name, group->Label, kItemGroup);
  heading->SetDescription(heading->Caption());
  heading->SetTag(group);
  FillParams(list, group->GetParams(), false);
  return heading;
}

// The key gets a suffix, so "Pump" is looked up as "Pump_Expanded". True is passed as -1, and a
// nonzero answer counts as true.
bool ReadExpanded(const std::string& section, const std::string& key, bool def) {
  return VEKintpGetProfileLogic(kToolSettingsFile, section.c_str(), (key + "_Expanded").c_str(), def ? -1 : 0) != 0;
}

PropItem* AddGroupRow(PropItems& list, const std::string& section, const std::string& key, const std::string& caption,
                      bool expandedByDefault) {
  PropItem* row = list.Add(0, key, caption, kItemGroup);
  row->SetDescription(caption);
  row->SetExpanded(ReadExpanded(section, key, expandedByDefault));
  return row;
}

// Covers first up to but not including first + count: 10 and 3 ask for 10, 11 and 12. Numbers the
// model does not know are left out, so the result can be shorter than count.
std::vector<std::shared_ptr<TesParam>> ParamRange(int first, int count) {
  std::vector<std::shared_ptr<TesParam>> params;
  for (int n = first; n < first + count; ++n)
    if (std::shared_ptr<TesParam> p = TheModel().GetParam(n)) params.push_back(std::move(p));
  return params;
}

// The requested rights are 1 only while the range is synchronised; the caller's earlier setting is
// put back afterwards.
void SynchParamRange(SynchCfgMgr& mgr, int first, int count) {
  const int16_t before = mgr.SetReqAccessRights(1);
  for (const std::shared_ptr<TesParam>& p : ParamRange(first, count)) p->SynchCfg(mgr, std::string());
  mgr.SetReqAccessRights(before);
}

std::shared_ptr<PrintGroup> PrintParamRange(PrintGroup& grp, const std::string& heading, int first, int count) {
  std::shared_ptr<PrintGroup> sub = grp.AddGroup(heading);
  if (!sub) return nullptr;
  for (const std::shared_ptr<TesParam>& p : ParamRange(first, count)) p->PrintCfg(*sub, std::string());
  return sub;
}

// Calls row for plain rows and groupEnd once a group's rows are through. Heading A, one visible
// and one hidden row, then heading B give groupEnd(A, 1) and groupEnd(B, 0).
void WalkGroups(PropItems& items, const std::function<void(PropItem& row)>& row,
                const std::function<void(PropItem& group, int shown)>& groupEnd) {
  PropItem* group = nullptr;
  int shown = 0;
  for (int32_t i = 1; i <= items.Count(); ++i) {
    PropItem* item = items.Item(i);
    if (!item) continue;
    if (item->Kind() != kItemGroup) {
      row(*item);
      // Visibility is read after the callback, so a row that the callback hides is not counted.
      if (item->Visible() == 1) ++shown;
      continue;
    }
    if (group) groupEnd(*group, shown);
    group = item;
    // This also drops the count of rows that stood above the first heading.
    shown = 0;
  }
  // The last group has no heading after it to close it.
  if (group) groupEnd(*group, shown);
}

// Validation comes before applying, so a refused item returns false with its value not applied.
bool TakeItem(PropItem* item) {
  CfgCatCls::ResetItemToDefault(item);
  if (!CfgCatCls::ValidateItem(item)) return false;
  CfgCatCls::ApplyItem(item);
  CfgCatCls::ShowParamValue(item);
  return true;
}

int32_t ModelCode() { return ParamAsInt(kModelParam); }

void StartJob(SynchCfgMgr& mgr, int16_t jobType) {
  mgr.Init(jobType, true);
  mgr.SetReqAccessRights(1);
}

}  // namespace CatSub

}  // namespace vek::halda
