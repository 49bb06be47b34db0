// The analogue input category.
#include "haldamodel/ai_cfg.h"

#include "haldamodel/category_host.h"
#include "haldamodel/group_state.h"
#include "haldamodel/io_cfg.h"
#include "haldamodel/io_set.h"
#include "haldamodel/model_access.h"
#include "haldamodel/param_cls.h"
#include "haldamodel/param_items.h"
#include "haldamodel/services.h"
#include "haldamodel/synch_cfg.h"
#include "haldamodel/tes_param.h"
#include "haldamodel/tes_var.h"

namespace vek::halda {

namespace {

// Shows the analogue inputs as property rows and carries their parameters, 60 to 76, to and from
// the configuration, the controller and the printout. OnUpdate builds the rows, and each row's tag
// decides its later treatment: a TesParam can be edited and synchronised, a TesVar receives live
// values, and a heading has none. Rows must therefore exist before LiveRefresh fills them, the
// order OnShow keeps. Accepted edits end in HideEmptyGroups, since a parameter's value can change
// which rows are shown.
enum : int {
  kFirst = 60,
  kCount = 17,
  kInternalTemp = 60,
  kFirstInputComp = 61,
  kUiComp = 63,
  kTempFilter = 64,
};

enum : int {
  kTextLabel = 590,
  kTextTemp = 591,
  kTextCond = 592,
  kTextCo2 = 593,
  kTextRh = 594,
  kTextRaw = 595,
  kTextFlow = 596,
};

/// The groups of parameters: key, caption, first parameter and count.
struct ParamGroupRow {
  const char* key;
  int caption;
  int first;
  int count;
};
// The ranges adjoin without gaps, 60-64, 65-67, 68-70, 71-73 and 74-76, and their 17 numbers equal
// kCount. Storing and printing go by kFirst and kCount, while the display and the synchronising of
// one group go by this table, so both must change together.
constexpr ParamGroupRow kGroups[] = {
    {"TEMP", kTextTemp, 60, 5}, {"COND", kTextCond, 65, 3}, {"CO2", kTextCo2, 68, 3},
    {"RH", kTextRh, 71, 3},     {"FLOW", kTextFlow, 74, 3},
};

std::shared_ptr<TesParam> param(int number) { return TheModel().GetParam(number); }

std::shared_ptr<IoCfg> io() { return TheModel().GetIoCfg(); }

// Null when there is no input set; callers then leave the metric out.
std::shared_ptr<TesVar> ioMetric(const std::string& key) {
  const std::shared_ptr<IoSet> set = CategoryHost().GetIoSet();
  return set ? set->GetMetric(key) : nullptr;
}

bool universalInputModel() { return AiCfg::IsUniversalInputModel(CatSub::ModelCode()); }

/// The value of an input's function parameter as a whole number.
int functionOf(const std::shared_ptr<TesParam>& p) {
  // A missing parameter or a value that is no whole number counts as 0, which fails the "> 1"
  // tests in OnUpdate, so such an input gets no analogue row.
  if (!p) return 0;
  return toInteger(p->Value).value_or(int16_t(0));
}

void addParamRow(PropItems& items, int number) {
  const std::shared_ptr<TesParam> p = param(number);
  if (!p) return;
  PropItem* row = items.Add(0, {}, p->GetLabel(0), kItemText);
  row->SetValue(p->AddUnit(p->GetValAsStr(kFmtDisplay)));
  row->SetDescription(p->GetDescr());
  row->SetTag(p);
  // An inactive parameter still gets its row, only hidden and disabled, so that HideEmptyGroups
  // can judge the group by what is visible.
  const bool active = p->IsActive();
  row->SetVisible(active);
  row->SetEnabled(active);
}

/// A read-only row of a live value, shown while the input's function parameter is active.
void addLiveRow(PropItems& items, const std::string& key, const std::shared_ptr<TesParam>& function,
                const std::string& metricKey) {
  // The value stays empty here; ShowLiveValues finds the row by its metric tag and fills it in.
  // Without a function parameter the row is hidden.
  PropItem* row = items.Add(0, key, function ? function->GetLabel(0) : std::string(), kItemReadOnly);
  if (const std::shared_ptr<TesVar> m = ioMetric(metricKey)) {
    row->SetDescription(m->GetDescr());
    row->SetTag(m);
  }
  row->SetVisible(function && function->IsActive());
}

}  // namespace

void AiCfg::Init(int16_t image) {
  label_ = Texts().GetText(kTextLabel);
  image_ = image;
}

int16_t AiCfg::GetInputCount() {
  const std::shared_ptr<IoCfg> cfg = io();
  return cfg ? int16_t(cfg->GetAiCount() + cfg->GetUiCount()) : int16_t(0);
}

void AiCfg::ClearConfig(bool) {
  for (const std::shared_ptr<TesParam>& p : CatSub::ParamRange(kFirst, kCount)) p->ClearConfig(true);
}

// Reading and saving name the same section and parameter range, so what one writes the other finds
// again.
void AiCfg::ReadConfig(VEKINTPHANDLE hIntp) {
  TesSub::ReadOwnSection(hIntp, kSection, CatSub::ParamRange(kFirst, kCount), {});
}

void AiCfg::SaveConfig(VEKINTPHANDLE hIntp) {
  TesSub::SaveOwnSection(hIntp, kSection, CatSub::ParamRange(kFirst, kCount), {});
}

void AiCfg::SynchCfg(SynchCfgMgr& mgr, const std::string&) { CatSub::SynchParamRange(mgr, kFirst, kCount); }

void AiCfg::PrintCfg(PrintGroup& grp, const std::string&) {
  if (const std::shared_ptr<PrintGroup> sub = grp.AddGroup(label_))
    CatSub::PrintParamRange(*sub, Texts().GetText(kTextTemp), kFirst, kCount);
}

void AiCfg::OnUpdate(const std::string&, PropCtrl* propCtrl) {
  if (!propCtrl) return;
  PropItems& items = propCtrl->Items();
  items.Clear();
  const std::shared_ptr<IoCfg> cfg = io();
  const int16_t aiCount = cfg ? cfg->GetAiCount() : int16_t(0);
  const int16_t uiCount = cfg ? cfg->GetUiCount() : int16_t(0);
  for (const ParamGroupRow& g : kGroups) {
    CatSub::AddGroupRow(items, kSection, g.key, Texts().GetText(g.caption), true);
    // The other groups list every number in their range; the temperature group picks its rows by
    // the inputs present.
    if (g.first != kInternalTemp) {
      for (int n = g.first; n < g.first + g.count; ++n) addParamRow(items, n);
      continue;
    }
    addParamRow(items, kInternalTemp);
    for (int i = 0; i < GetInputCount(); ++i) addParamRow(items, kFirstInputComp + i);
    if (uiCount > 0 && functionOf(cfg->GetUi(0)) > 1) addParamRow(items, kUiComp);
    addParamRow(items, kTempFilter);
  }
  CatSub::AddGroupRow(items, kSection, "RAW", Texts().GetText(kTextRaw), true);
  const bool universal = universalInputModel();
  // Row keys count from 0 and metric names from 1, so AI0 shows metric AI1. On a universal input
  // model the second input is the universal one and takes key and metric UI1: two inputs give AI0
  // and UI1.
  for (int16_t i = 0; i < aiCount; ++i) {
    if (i == 1 && universal)
      addLiveRow(items, "UI1", cfg->GetAi(i), "UI1");
    else
      addLiveRow(items, "AI" + std::to_string(i), cfg->GetAi(i), "AI" + std::to_string(i + 1));
  }
  for (int16_t j = 0; j < uiCount; ++j) {
    const std::shared_ptr<TesParam> function = cfg->GetUi(j);
    if (functionOf(function) > 1) addLiveRow(items, "UAI" + std::to_string(j), function, "UAI" + std::to_string(j + 1));
  }
  // Has to come last, as it judges each group by the rows already added.
  HideEmptyGroups(propCtrl);
}

// Only hides; nothing in here makes a group visible again.
void AiCfg::HideEmptyGroups(PropCtrl* propCtrl) {
  if (!propCtrl) return;
  PropItems& items = propCtrl->Items();
  CatSub::WalkGroups(
      items, [](PropItem&) {},
      [&items](PropItem& group, int shown) {
        // A heading without a key cannot be looked up in the list and is left alone.
        if (group.Key().empty() || shown > 0) return;
        if (PropItem* found = items.Item(group.Key())) found->SetVisible(false);
      });
}

void AiCfg::OnShow(const std::string& Aspect, PropCtrl* propCtrl) {
  OnUpdate(Aspect, propCtrl);
  LiveRefresh(propCtrl);
}

void AiCfg::LiveRefresh(PropCtrl* propCtrl) {
  CategoryHost().Refresh(*this);
  ShowLiveValues(propCtrl);
}

void AiCfg::ShowLiveValues(PropCtrl* propCtrl) {
  if (!propCtrl) return;
  PropItems& items = propCtrl->Items();
  // Items are numbered from 1. Rows tagged with a parameter, and headings, give no TesVar and keep
  // their text.
  for (int32_t i = 1; i <= items.Count(); ++i)
    if (PropItem* item = items.Item(i))
      if (const std::shared_ptr<TesVar> m = item->TagAs<TesVar>()) item->SetValue(m->GetValAsStr());
}

void AiCfg::Refresh(RefreshMgr& mgr) {
  const std::shared_ptr<IoCfg> cfg = io();
  if (!cfg) return;
  const int16_t aiCount = cfg->GetAiCount();
  const auto add = [&mgr](const std::string& key) {
    if (const std::shared_ptr<TesVar> m = ioMetric(key)) mgr.AddMetric(m);
  };
  if (universalInputModel()) {
    // With two inputs this asks for AI1 and then UI1, the pair OnUpdate shows.
    for (int16_t i = 1; i <= aiCount - 1; ++i) add("AI" + std::to_string(i));
    add("UI1");
    return;
  }
  for (int16_t i = 1; i <= aiCount; ++i) add("AI" + std::to_string(i));
  // Every universal input is asked for, whatever its function, whereas OnUpdate shows a row only
  // for a function above 1.
  for (int16_t j = 1; j <= cfg->GetUiCount(); ++j) add("UAI" + std::to_string(j));
}

// Leaving a row is what takes over its text; oldItem is null when no row was selected before.
void AiCfg::OnSelect(const std::string&, PropCtrl* propCtrl, PropItem*, PropItem* oldItem) {
  if (oldItem && CatSub::TakeItem(oldItem)) HideEmptyGroups(propCtrl);
}

void AiCfg::OnChange(const std::string& Aspect, PropCtrl* propCtrl, PropItem* propItem) {
  if (CfgCatCls::ApplyChoice(Aspect, propCtrl, propItem)) HideEmptyGroups(propCtrl);
}

void AiCfg::UndoChange(const std::string&, PropCtrl* propCtrl, PropItem* propItem) {
  CfgCatCls::ShowParamValue(propItem);
  HideEmptyGroups(propCtrl);
}

bool AiCfg::Validate(const std::string&, PropCtrl* propCtrl) {
  if (!propCtrl) return true;
  // Saved before the current row is checked, so the open and closed groups are remembered even
  // when the row is refused.
  SaveGroupsExpanded(kSection, *propCtrl);
  if (PropItem* current = propCtrl->CurrentItem()) {
    if (!CatSub::TakeItem(current)) return false;
    HideEmptyGroups(propCtrl);
  }
  // No check runs across the rows.
  return true;
}

int16_t AiCfg::OnCmd(const std::string&, PropCtrl* propCtrl, PropItem* propItem, int16_t Cmd) {
  switch (Cmd) {
    case kCmdLoad:
    case kCmdSynch:
    case kCmdDefaults: SynchItem(Cmd, propItem); return 0;
    case kCmdRefresh: LiveRefresh(propCtrl); return 0;
    case kCmdWhichMenu: return GetMenuState(propItem);
    default: return 0;
  }
}

// Returns 2 where SynchItem has something to work on, a parameter row or a parameter group's
// heading, and 1 for the RAW heading, live rows and no row at all.
int16_t AiCfg::GetMenuState(PropItem* propItem) {
  if (!propItem) return 1;
  if (!propItem->Tag()) return propItem->Key() == "RAW" ? 1 : 2;
  return propItem->TagAs<TesParam>() ? 2 : 1;
}

void AiCfg::SynchItem(int16_t jobType, PropItem* propItem) {
  SynchCfgMgr job;
  CatSub::StartJob(job, jobType);
  // A row without a tag is taken for a heading and matched by key: "CO2" queues parameters 68, 69
  // and 70. "RAW" matches no group, so nothing is queued for it.
  if (propItem && !propItem->Tag()) {
    for (const ParamGroupRow& g : kGroups)
      if (propItem->Key() == g.key) CatSub::SynchParamRange(job, g.first, g.count);
  } else if (const std::shared_ptr<TesParam> p = propItem ? propItem->TagAs<TesParam>() : nullptr) {
    p->SynchCfg(job, std::string());
  }
  // Runs in every case, also when no parameter was queued.
  job.Synch();
}

}  // namespace vek::halda
