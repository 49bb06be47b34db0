// Periods of the day, day plans, time groups and their set.
#include "haldamodel/schedules.h"

#include "haldamodel/model_access.h"
#include "haldamodel/param_cls.h"
#include "haldamodel/param_items.h"
#include "haldamodel/services.h"
#include "haldamodel/view_jobs.h"
#include "vekglib/intp_api.h"

namespace vek::halda {

namespace {

constexpr int kFirstTimeParam = 550;
constexpr int kTextPeriod0 = 141;
constexpr int kTextDayplan0 = 121;
constexpr int kTextTimegroup0 = 106;
constexpr int kTextTimegroupSet = 105;
constexpr int kTextInvalid = 340;
constexpr int kTextPeriodExpected = 347;
constexpr const char* kSettingsFile = "Halda tool.Ini";
constexpr const char* kExpanded = "_Expanded";
constexpr const char* kAspectTimeSched = "TIME_SCHED";
constexpr const char* kContext = "CONTEXT";

/// The period bound to an item the period steps work on: a text item with a period.
std::shared_ptr<Dayperiod> periodOf(PropItem* item) {
  // Group rows carry a Dayplan as their tag, so they are sorted out before a Dayperiod is asked
  // for.
  if (!item || item->Kind() == kItemGroup) return nullptr;
  return item->TagAs<Dayperiod>();
}

/// The value of a key of a section; `def` when it is missing.
std::string keyValue(VEKINTPHANDLE section, const std::string& key, const std::string& def) {
  const char* value = nullptr;
  const char* comment = nullptr;
  VEKINTPOBJECT found = VEKintpGetProfileParamByName(section, key.c_str(), &value, &comment, def.c_str(), nullptr, 0);
  // A look-up goes on from the last one of that name: a key read before is found by the second.
  if (!found) found = VEKintpGetProfileParamByName(section, key.c_str(), &value, &comment, def.c_str(), nullptr, 0);
  // A missing key, a key without a value and the library's undefined mark all end in the default.
  if (!found || !value || value == VEKintpGetUndefinedAttr()) return def;
  return value;
}

}  // namespace

// ---- Dayperiod

void Dayperiod::Init(int16_t pid, int sid) {
  Label = Texts().GetText(sid);
  pid_ = pid;
}

// Start and stop have consecutive numbers, so pid_ alone identifies the pair. A negative pid_
// means that the period is not bound to parameters; the methods below test for null for that
// reason.
std::shared_ptr<TesParam> Dayperiod::GetStartParam() const { return pid_ < 0 ? nullptr : TheModel().GetParam(pid_); }
std::shared_ptr<TesParam> Dayperiod::GetStopParam() const { return pid_ < 0 ? nullptr : TheModel().GetParam(pid_ + 1); }

// Only a period from zero to zero counts as unused. One from 08:00 to 08:00 is still active, and
// so is one from 00:00 to 24:00.
bool Dayperiod::IsActive() {
  const std::shared_ptr<TesParam> start = GetStartParam(), stop = GetStopParam();
  if (!start || !stop) return false;
  const bool startsAtZero = float(toDouble(start->Value).value_or(0)) == 0.0f;
  return !(startsAtZero && compareAsVariants(stop->Value, start->Value) == 0);
}

void Dayperiod::ClearConfig(bool) {
  if (const std::shared_ptr<TesParam> start = GetStartParam()) start->ClearConfig(true);
  if (const std::shared_ptr<TesParam> stop = GetStopParam()) stop->ClearConfig(true);
}

std::string Dayperiod::GetAsStr(int fmt) {
  const std::shared_ptr<TesParam> start = GetStartParam(), stop = GetStopParam();
  if (!start || !stop) return {};
  // SetAsStr takes this form apart again at the dash. The text is empty if either parameter is
  // missing.
  return start->GetValAsStr(fmt) + " - " + stop->GetValAsStr(fmt);
}

bool Dayperiod::SetAsStr(const std::string& text, int fmt) {
  // An empty text means "back to the cleared state" and not an error. ReadConfig relies on this
  // for keys that are missing.
  if (text.empty()) {
    ClearConfig(true);
    return true;
  }
  // The first dash divides the text: "08:00 - 16:00" gives "08:00 " and " 16:00". The blanks left
  // over do no harm to a time, as TesTimeType::ParseTime trims them.
  const size_t dash = text.find('-');
  const std::shared_ptr<TesParam> start = GetStartParam(), stop = GetStopParam();
  if (dash == std::string::npos || !start || !stop) return false;
  // Both halves are set even if the first one fails, so a false result can leave one of them
  // changed. On rows, ValidatePropItem runs beforehand for that reason.
  const bool startSet = start->SetValAsStr(text.substr(0, dash), fmt);
  const bool stopSet = stop->SetValAsStr(text.substr(dash + 1), fmt);
  return startSet && stopSet;
}

// Accepts the empty text because SetAsStr takes it as a request to clear. A text without a dash
// gets a message here; missing parameters give false without one.
bool Dayperiod::IsValid(const std::string& text) {
  if (text.empty()) return true;
  const size_t dash = text.find('-');
  if (dash == std::string::npos) {
    Messages().ShowMessage(TextWith(kTextInvalid, {"@Expected", Texts().GetText(kTextPeriodExpected)}));
    return false;
  }
  const std::shared_ptr<TesParam> start = GetStartParam(), stop = GetStopParam();
  if (!start || !stop) return false;
  // Both halves are checked, so that two bad times give two messages.
  const bool startValid = start->IsValid(text.substr(0, dash));
  const bool stopValid = stop->IsValid(text.substr(dash + 1));
  return startValid && stopValid;
}

void Dayperiod::SynchCfg(SynchCfgMgr& mgr, const std::string&) {
  if (const std::shared_ptr<TesParam> start = GetStartParam()) mgr.Add(start);
  if (const std::shared_ptr<TesParam> stop = GetStopParam()) mgr.Add(stop);
}

// ---- Dayplan

void Dayplan::Init(int16_t tgId, int16_t dpId) {
  // The label comes from the text table and is for display, while the name is fixed and goes into
  // keys, so saved files do not depend on the language of the texts.
  Label = Texts().GetText(kTextDayplan0 + dpId);
  Name = "Dayplan" + std::to_string(dpId);
  for (int16_t i = 0; i < 2; ++i) {
    auto period = std::make_shared<Dayperiod>();
    // A period takes two numbers, a plan four and a group of eight plans 32, so no two periods
    // overlap. Group 1, plan 2, second period: 550 + 32 + 8 + 2 = 592 for the start and 593 for
    // the stop.
    period->Init(int16_t(kFirstTimeParam + 32 * tgId + 4 * dpId + 2 * i), kTextPeriod0 + i);
    periods_[size_t(i)] = period;
  }
}

// Gives null only for an index out of range. A period that was not created yet is made here, so
// loops up to GetPeriodCount can use the result untested.
std::shared_ptr<Dayperiod> Dayplan::GetPeriod(int16_t perIdx) {
  if (perIdx < 0 || perIdx >= GetPeriodCount()) return nullptr;
  std::shared_ptr<Dayperiod>& period = periods_[size_t(perIdx)];
  if (!period) period = std::make_shared<Dayperiod>();
  return period;
}

// Gives keys such as "Dayplan2.Period1". Reading and saving both use it, so a change here makes
// existing entries unreadable.
std::string Dayplan::key(int16_t perIdx) const { return Name + ".Period" + std::to_string(perIdx); }

void Dayplan::ClearConfig(bool) {
  for (int16_t i = 0; i < GetPeriodCount(); ++i) GetPeriod(i)->ClearConfig(true);
}

void Dayplan::ReadConfig(VEKINTPHANDLE hIntp) {
  // A missing key arrives as an empty text, which clears the period; no value from an earlier
  // configuration stays behind.
  for (int16_t i = 0; i < GetPeriodCount(); ++i) GetPeriod(i)->SetAsStr(keyValue(hIntp, key(i), ""), kFmtPlain);
}

void Dayplan::SaveConfig(VEKINTPHANDLE hIntp) {
  for (int16_t i = 0; i < GetPeriodCount(); ++i) {
    VEKINTPOBJECT line =
        VEKintpNewProfileParam(key(i).c_str(), GetPeriod(i)->GetAsStr(kFmtPlain).c_str(), VEKintpGetUndefinedAttr());
    // A line that could not be inserted has no place in the section, so it is deleted here rather
    // than leaked.
    if (line && !VEKintpInsertIntpObjectLast(hIntp, line)) VEKintpDeleteIntpObject(&line);
  }
}

void Dayplan::SynchCfg(SynchCfgMgr& mgr, const std::string& Filter) {
  for (int16_t i = 0; i < GetPeriodCount(); ++i) GetPeriod(i)->SynchCfg(mgr, Filter);
}

void Dayplan::PrintCfg(PrintGroup& grp, const std::string&) {
  // Both periods share one line, as in "08:00 - 12:00, 13:00 - 17:00". The method counts on
  // exactly two periods, the number that Init creates.
  grp.AddItem(Label, GetPeriod(0)->GetAsStr(kFmtDisplay) + ", " + GetPeriod(1)->GetAsStr(kFmtDisplay));
}

// ---- Timegroup

void Timegroup::Init(int16_t index, int32_t fc) {
  label_ = Texts().GetText(kTextTimegroup0 + index);
  Name = "Timegroup" + std::to_string(index);
  fc_ = fc;
  // Emptied first, so that a second Init replaces the plans instead of adding eight more.
  dayplans_.clear();
  // Eight plans of four parameters fill the 32 numbers of a group. A ninth would run into the
  // numbers of the next group.
  for (int16_t d = 0; d < 8; ++d) {
    auto plan = std::make_shared<Dayplan>();
    plan->Init(index, d);
    dayplans_.push_back(plan);
  }
}

void Timegroup::SetApplicPolicy(std::shared_ptr<ApplicIf> ap) { policy_ = std::move(ap); }

bool Timegroup::IsActive() { return Functions().IsFuncActive(int16_t(fc_)); }

bool Timegroup::IsApplicable() {
  // As in RunObjCls, the policy is asked even if the function is inactive.
  const bool active = IsActive();
  const bool policyHolds = !policy_ || policy_->IsApplicable();
  return active && policyHolds;
}

void Timegroup::ClearConfig(bool childrenFlg) {
  for (const auto& plan : dayplans_) plan->ClearConfig(childrenFlg);
}

void Timegroup::ReadConfig(VEKINTPHANDLE hIntp) {
  // The plans of all groups have the same names, so each group needs a section of its own to keep
  // their keys apart.
  TesSub::ReadOwnSection(hIntp, Name, {}, {dayplans_.begin(), dayplans_.end()});
}

void Timegroup::SaveConfig(VEKINTPHANDLE hIntp) {
  TesSub::SaveOwnSection(hIntp, Name, {}, {dayplans_.begin(), dayplans_.end()});
}

void Timegroup::SynchCfg(SynchCfgMgr& mgr, const std::string& Filter) {
  // A group that does not apply is left out of transfer and printout, but ReadConfig, SaveConfig
  // and ClearConfig handle it all the same, so its settings are not lost from the file.
  if (!IsApplicable()) return;
  for (const auto& plan : dayplans_) plan->SynchCfg(mgr, Filter);
}

void Timegroup::PrintCfg(PrintGroup& grp, const std::string& Aspect) {
  if (!IsApplicable()) return;
  const std::shared_ptr<PrintGroup> sub = grp.AddGroup(label_);
  for (const auto& plan : dayplans_) plan->PrintCfg(*sub, Aspect);
}

std::string Timegroup::Label(const std::string&) { return label_; }
int16_t Timegroup::Image(const std::string&) { return 1; }
void Timegroup::OnShow(const std::string& Aspect, PropCtrl* propCtrl) { OnUpdate(Aspect, propCtrl); }

void Timegroup::ProcessPropItem(PropItem* item) {
  const std::shared_ptr<Dayperiod> period = periodOf(item);
  // Only an emptied text row is handled. The cleared period is written back into the row, so the
  // validation that follows sees real times.
  if (!period || item->Kind() != kItemText || !item->Value().empty()) return;
  period->ClearConfig(true);
  item->SetValue(period->GetAsStr(kFmtDisplay));
}

bool Timegroup::ValidatePropItem(PropItem* item) {
  const std::shared_ptr<Dayperiod> period = periodOf(item);
  if (!period) return true;
  if (period->IsValid(item->Value())) return true;
  // The focus returns to the bad row, so the user can correct the text, which is left as typed.
  item->MakeCurrent();
  return false;
}

void Timegroup::UpdateDayperiod(PropItem* item) {
  if (const std::shared_ptr<Dayperiod> period = periodOf(item)) period->SetAsStr(item->Value(), kFmtDisplay);
}

void Timegroup::UpdatePropItem(PropItem* item) {
  // Shows the stored period in its standard form, replacing whatever spelling was typed.
  if (const std::shared_ptr<Dayperiod> period = periodOf(item)) item->SetValue(period->GetAsStr(kFmtDisplay));
}

// The order is fixed: an emptied row is first filled with the cleared period, then checked, and
// only a valid text reaches the parameters. The last step shows what was stored. On false the
// parameters are untouched by the typed text.
bool Timegroup::applyItem(PropItem* item) {
  ProcessPropItem(item);
  if (!ValidatePropItem(item)) return false;
  UpdateDayperiod(item);
  UpdatePropItem(item);
  return true;
}

void Timegroup::OnSelect(const std::string&, PropCtrl*, PropItem*, PropItem* oldItem) {
  // The result is not needed: if the old row is refused, ValidatePropItem has already made it
  // current again, which undoes the move.
  if (oldItem) applyItem(oldItem);
}

void Timegroup::OnChange(const std::string&, PropCtrl*, PropItem*) {}

// Reading the row back from the parameters discards text that was not applied yet.
void Timegroup::UndoChange(const std::string&, PropCtrl*, PropItem* propItem) { UpdatePropItem(propItem); }

bool Timegroup::Validate(const std::string&, PropCtrl* propCtrl) {
  // Without a control there is no open edit, so only the category's own check remains.
  if (!propCtrl) return CheckCat();
  PropItems& items = propCtrl->Items();
  for (int32_t i = 1; i <= items.Count(); ++i) {
    PropItem* item = items.Item(i);
    if (!item || item->Kind() != kItemGroup) continue;
    // The open or closed state of the groups is saved before the current row is checked, so it is
    // kept even if validation fails. OnUpdate reads the same key, for example "Dayplan3_Expanded"
    // in the section of this group.
    VEKintpSetProfileLogic(kSettingsFile, Name.c_str(), (item->Key() + kExpanded).c_str(), item->Expanded() ? -1 : 0,
                           VEKINTP_SET_NO_TEST);
  }
  // The current row has not been left yet, so OnSelect has not applied it; without this step its
  // last edit would be missed.
  if (PropItem* current = propCtrl->CurrentItem())
    if (!applyItem(current)) return false;
  return CheckCat();
}

void Timegroup::OnUpdate(const std::string&, PropCtrl* propCtrl) {
  if (!propCtrl) return;
  PropItems& items = propCtrl->Items();
  // The rows are rebuilt from scratch, so text not yet applied is lost and row pointers from
  // before can no longer be used.
  items.Clear();
  for (const auto& plan : dayplans_) {
    PropItem* group = items.Add(0, plan->Name, plan->Label, kItemGroup);
    group->SetDescription(group->Caption());
    group->SetTag(plan);
    // The default of -1 stands for true, so a group without a saved state starts expanded.
    group->SetExpanded(VEKintpGetProfileLogic(kSettingsFile, Name.c_str(), (group->Key() + kExpanded).c_str(), -1) !=
                       0);
    for (int16_t p = 0; p < plan->GetPeriodCount(); ++p) {
      const std::shared_ptr<Dayperiod> period = plan->GetPeriod(p);
      // Periods go into the same list right after their group, not into its entries. Validate
      // therefore meets both kinds in one loop and has to pick out the groups.
      PropItem* row = items.Add(0, {}, period->Label, kItemText);
      row->SetValue(period->GetAsStr(kFmtDisplay));
      row->SetDescription(row->Caption());
      row->SetTag(period);
    }
  }
}

int16_t Timegroup::OnCmd(const std::string&, PropCtrl*, PropItem* propItem, int16_t Cmd) {
  RunRowCommand(Cmd, propItem, "");
  return 0;
}

// ---- TimegroupSet

void TimegroupSet::Init() { label_ = Texts().GetText(kTextTimegroupSet); }

void TimegroupSet::AddTimegroup(std::shared_ptr<Timegroup> tg) {
  // Null groups are turned away here, so the loops over timegroups_ can use each element untested.
  if (tg) timegroups_.push_back(std::move(tg));
}

void TimegroupSet::ClearConfig(bool childrenFlg) {
  for (const auto& tg : timegroups_) tg->ClearConfig(childrenFlg);
}

void TimegroupSet::ReadConfig(VEKINTPHANDLE hIntp) {
  // All groups get the same handle; each finds its own section by name.
  for (const auto& tg : timegroups_) tg->ReadConfig(hIntp);
}

void TimegroupSet::SaveConfig(VEKINTPHANDLE hIntp) {
  for (const auto& tg : timegroups_) tg->SaveConfig(hIntp);
}

void TimegroupSet::SynchCfg(SynchCfgMgr& mgr, const std::string& Filter) {
  // Whether a group applies is decided by the group itself, so the set passes the job on to all of
  // them.
  for (const auto& tg : timegroups_) tg->SynchCfg(mgr, Filter);
}

void TimegroupSet::PrintCfg(PrintGroup& grp, const std::string& Aspect) {
  // An empty aspect stands for the whole configuration; any other aspect than the time schedule
  // leaves the set out.
  if (!Aspect.empty() && Aspect != kAspectTimeSched) return;
  // The heading group is added even if no time group applies. That does no harm, because a group
  // without children prints nothing.
  const std::shared_ptr<PrintGroup> sub = grp.AddGroup(label_);
  for (const auto& tg : timegroups_) tg->PrintCfg(*sub, Aspect);
}

std::string TimegroupSet::Label(const std::string&) { return label_; }
int16_t TimegroupSet::Image(const std::string&) { return 1; }
void TimegroupSet::OnShow(const std::string& Aspect, PropCtrl* propCtrl) { OnUpdate(Aspect, propCtrl); }

void TimegroupSet::OnSelect(const std::string&, PropCtrl*, PropItem*, PropItem* oldItem) {
  if (!oldItem) return;
  // The default has to be put in before the check, because an emptied row or the bracketed default
  // entry would otherwise be judged as typed. If the check fails, the row keeps its text and
  // ValidateItem takes the focus back to it.
  CfgCatCls::ResetItemToDefault(oldItem);
  if (!CfgCatCls::ValidateItem(oldItem)) return;
  CfgCatCls::ApplyItem(oldItem);
  // Shown again after storing, so that the row has the standard form and its unit.
  CfgCatCls::ShowParamValue(oldItem);
}

void TimegroupSet::OnChange(const std::string&, PropCtrl*, PropItem*) {}

void TimegroupSet::UndoChange(const std::string&, PropCtrl*, PropItem* propItem) {
  CfgCatCls::ShowParamValue(propItem);
}

bool TimegroupSet::Validate(const std::string&, PropCtrl* propCtrl) {
  // A missing control and a control without a current row are treated alike: there is no edit to
  // apply, and only CheckCat decides.
  if (PropItem* current = propCtrl ? propCtrl->CurrentItem() : nullptr) {
    CfgCatCls::ResetItemToDefault(current);
    if (!CfgCatCls::ValidateItem(current)) return false;
    CfgCatCls::ApplyItem(current);
    CfgCatCls::ShowParamValue(current);
  }
  return CheckCat();
}

void TimegroupSet::OnUpdate(const std::string&, PropCtrl* propCtrl) {
  // The set shows no rows of its own, so the list is emptied to remove those of the category shown
  // before.
  if (propCtrl) propCtrl->Items().Clear();
}

int16_t TimegroupSet::OnCmd(const std::string&, PropCtrl*, PropItem* propItem, int16_t Cmd) {
  RunRowCommand(Cmd, propItem, kContext);
  return 0;
}

}  // namespace vek::halda
