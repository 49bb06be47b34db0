// The alarms: settings, live status and commands of each alarm point, their groups, and the set
// with the general parameters and the sum alarm.
#include "haldamodel/alarms.h"

#include "haldamodel/group_state.h"
#include "haldamodel/job_services.h"
#include "haldamodel/model_access.h"
#include "haldamodel/param_cls.h"
#include "haldamodel/param_items.h"
#include "haldamodel/param_types.h"
#include "haldamodel/services.h"
#include "haldamodel/view_jobs.h"
#include "vekglib/messages.h"

namespace vek::halda {

namespace {

// Models the controller's alarms in three layers: single points, groups of points, and a set that
// adds general parameters and the sum alarm. Calls to clear, store, synchronise, refresh or print
// pass from the set through its groups to each Alarm, which decides for itself whether to take
// part. The settings pages tag their rows with the parameters, and an edit is reset, validated,
// applied and shown again in that order. Commands take another path: they write a variable on the
// controller directly and wait for its confirmation.
enum : int {
  kTextSumAlarmLabels = 212,
  kTextGeneral = 260,
  kTextFirstAlarm = 400,
  kTextAlarms = 702,
};

/// Blocking and unblocking need the service level.
constexpr int16_t kCommandRights = 3;
/// The controller's confirmation of a command.
constexpr int16_t kConfirmed = 255;
/// The status codes the controller shows.
constexpr const char* kStatusCodes = "1\\2\\3\\5\\7";

// Has to list the same codes as kStatusCodes, or GetStatus would drop a code that the sum alarm
// can still name.
bool isStatusCode(int16_t v) { return v == 1 || v == 2 || v == 3 || v == 5 || v == 7; }

// ---- the rows of the two settings categories

/// A row of a parameter: a choice row for an enumeration, else a text row; the value with the unit.
void addParamRow(PropItems& items, const std::shared_ptr<TesParam>& param, bool choiceForEnum) {
  // Null for a parameter that is no enumeration and whenever choiceForEnum is false; the row then
  // becomes a text row.
  auto* enumeration = choiceForEnum ? dynamic_cast<TesEnumType*>(param->GetLogType()) : nullptr;
  PropItem* row = items.Add(0, {}, param->GetLabel(0), enumeration ? kItemChoice : kItemText);
  if (enumeration) CfgCatCls::FillEnumItem(*row, *enumeration, param->GetDefValAsStr(kFmtDisplay));
  row->SetValue(param->AddUnit(param->GetValAsStr(kFmtDisplay)));
  row->SetDescription(param->GetDescr());
  row->SetTag(param);
}

void addGroupRow(PropItems& items, const std::string& key, const std::string& caption,
                 std::shared_ptr<ModelObject> tag) {
  PropItem* group = items.Add(0, key, caption, kItemGroup);
  group->SetDescription(caption);
  group->SetTag(std::move(tag));
  // Read from the section that AlarmSettingsCat::Validate saves to, so a group reopens as it was
  // left.
  group->SetExpanded(ReadGroupExpanded(AlarmSet::kViewSection, key));
}

}  // namespace

// ---- Alarm

void Alarm::Init(int16_t no) {
  // No counts from 0, the controller's names from 1: number 4 takes text 404 and the variable
  // AlaData.AlaPt5_Status.
  No = no;
  Label = Texts().GetText(kTextFirstAlarm + no);
  status_ = std::make_shared<TesVar>();
  status_->Init("AlaData.AlaPt" + std::to_string(no + 1) + "_Status", "", "", 0);
  func_ = 0;
  supported_ = true;
}

// Refresh, printing and the rows ask this, whereas the configuration calls ask only supported_. A
// supported alarm whose function is off therefore keeps its settings in the file.
bool Alarm::IsActive() { return Functions().IsFuncActive(func_) && supported_; }

void Alarm::AddParam(const std::shared_ptr<TesParam>& param) {
  if (!param) return;
  // Changes the shared parameter itself. Init must have run before, since Label is the prefix.
  param->SetLabel(Label + "\\" + param->GetLabel(0));
  params_.push_back(param);
}

// Each kind of parameter forms a block with one number per alarm, so alarm 0 has the block's first
// number and alarm 3 the one three further on.
std::shared_ptr<TesParam> Alarm::param(int first) const { return TheModel().GetParam(first + No); }

int16_t Alarm::GetClass() {
  // A missing parameter or a value that is not a whole number gives class 0.
  const std::shared_ptr<TesParam> p = param(kFirstClassParam);
  return p ? toInteger(p->Value).value_or(int16_t(0)) : int16_t(0);
}

std::string Alarm::GetClassAsStr() {
  const std::shared_ptr<TesParam> p = param(kFirstClassParam);
  return p ? p->GetValAsStr(kFmtDisplay) : std::string();
}

std::string Alarm::GetDelayAsStr() {
  const std::shared_ptr<TesParam> p = param(kFirstDelayParam);
  return p ? p->AddUnit(p->GetValAsStr(kFmtDisplay)) : std::string();
}

int16_t Alarm::GetStatus() {
  // An invalid status reads as 0, and so does a code outside the list: 4 gives 0, 5 stays 5.
  if (!status_ || !status_->IsValid()) return 0;
  const int16_t v = toInteger(status_->Value).value_or(int16_t(0));
  return isStatusCode(v) ? v : int16_t(0);
}

// Acknowledging passes false and so skips the connection at service level that blocking and
// unblocking ask for.
bool Alarm::Ack() { return WriteCommand(kAckVariable, false); }
bool Alarm::Block() { return WriteCommand(kBlockVariable, true); }
bool Alarm::Unblock() { return WriteCommand(kUnblockVariable, true); }

bool Alarm::WriteCommand(const std::string& varName, bool checkFlg) {
  JobControllerIf& controller = JobController();
  // Connecting comes before the busy state is set, so a refused connection can return without
  // having to clear it.
  if (checkFlg && !controller.Connect(kCommandRights, 0)) return false;
  JobView().SetBusy(true);
  bool confirmed = false;
  // The controller counts alarms from 1, hence No + 1. A failed write skips the waiting and
  // returns false.
  if (controller.WriteVarByName(varName, Variant(int16_t(No + 1)))) {
    // The controller names the command done by writing 255 into the same variable.
    for (int read = 0; read < kConfirmReads; ++read) {
      Variant value;
      if (!controller.ReadVarByName(varName, value)) break;
      if (toInteger(value) == kConfirmed) {
        confirmed = true;
        break;
      }
    }
  }
  // No return stands between the two SetBusy calls, so this line is reached whether or not the
  // command was confirmed.
  JobView().SetBusy(false);
  return confirmed;
}

void Alarm::ClearConfig(bool) {
  if (!supported_) return;
  for (const auto& p : params_) p->ClearConfig(true);
}

// An unsupported alarm neither reads nor writes its parameters, and ClearConfig leaves them alone
// as well.
void Alarm::ReadConfig(VEKINTPHANDLE hIntp) {
  if (supported_) TesSub::ReadParams(hIntp, params_);
}

void Alarm::SaveConfig(VEKINTPHANDLE hIntp) {
  if (supported_) TesSub::SaveParams(hIntp, params_);
}

void Alarm::SynchCfg(SynchCfgMgr& mgr, const std::string& Filter) {
  if (!supported_) return;
  for (const auto& p : params_) p->SynchCfg(mgr, Filter);
}

void Alarm::Refresh(RefreshMgr& mgr) {
  if (IsActive()) mgr.AddMetric(status_);
}

void Alarm::PrintCfg(PrintGroup& grp, const std::string& Aspect) {
  if (!IsActive()) return;
  std::shared_ptr<PrintGroup> sub = grp.AddGroup(Label);
  for (const auto& p : params_) p->PrintCfg(*sub, Aspect);
}

// ---- the settings categories

void AlarmSettingsCat::OnSelect(const std::string&, PropCtrl*, PropItem*, PropItem* oldItem) {
  if (!oldItem) return;
  // The reset comes first so that validation sees the text that will be applied. A refused row
  // keeps its text and the parameter its value; an accepted one is shown again from the parameter.
  CfgCatCls::ResetItemToDefault(oldItem);
  if (!CfgCatCls::ValidateItem(oldItem)) return;
  CfgCatCls::ApplyItem(oldItem);
  CfgCatCls::ShowParamValue(oldItem);
}

void AlarmSettingsCat::UndoChange(const std::string&, PropCtrl*, PropItem* propItem) {
  CfgCatCls::ShowParamValue(propItem);
}

bool AlarmSettingsCat::Validate(const std::string&, PropCtrl* propCtrl) {
  if (!propCtrl) return true;
  // Done before the row is checked, so the state of the groups is kept even when validation fails.
  SaveGroupsExpanded(AlarmSet::kViewSection, *propCtrl);
  PropItem* current = propCtrl->CurrentItem();
  if (!current) return true;
  CfgCatCls::ResetItemToDefault(current);
  // Unlike OnSelect, which merely leaves the parameter unchanged, a refused row is reported to the
  // caller here.
  if (!CfgCatCls::ValidateItem(current)) return false;
  CfgCatCls::ApplyItem(current);
  CfgCatCls::ShowParamValue(current);
  return true;
}

// ---- AlarmGroup

void AlarmGroup::Init(const std::string& label, int16_t fc) {
  label_ = label;
  func_ = fc;
}

// Needs the group's own function and at least one active alarm, so an empty group is inactive.
bool AlarmGroup::IsActive() {
  if (!Functions().IsFuncActive(func_)) return false;
  for (const auto& e : alarms_)
    if (e.item->IsActive()) return true;
  return false;
}

bool AlarmGroup::AddAlarm(const std::shared_ptr<Alarm>& ala) {
  // The number as text is the key GetAlarm searches by. A null alarm is refused with false.
  return ala && alarms_.Add(ala, std::to_string(ala->No));
}

std::shared_ptr<Alarm> AlarmGroup::GetAlarm(int16_t no) const {
  std::shared_ptr<Alarm> a = alarms_.Find(std::to_string(no));
  // An unknown number is reported and still returns null, so the caller has to check the result.
  if (!a) VEKmsgAssert(("AlarmGroup.GetAlarm: no alarm " + std::to_string(no)).c_str(), 0);
  return a;
}

// This and the storing and synchronising calls below reach inactive alarms too; each alarm tests
// its own support.
void AlarmGroup::ClearConfig(bool childrenFlg) {
  for (const auto& e : alarms_) e.item->ClearConfig(childrenFlg);
}

void AlarmGroup::ReadConfig(VEKINTPHANDLE hIntp) {
  for (const auto& e : alarms_) e.item->ReadConfig(hIntp);
}

void AlarmGroup::SaveConfig(VEKINTPHANDLE hIntp) {
  for (const auto& e : alarms_) e.item->SaveConfig(hIntp);
}

void AlarmGroup::SynchCfg(SynchCfgMgr& mgr, const std::string& Filter) {
  for (const auto& e : alarms_) e.item->SynchCfg(mgr, Filter);
}

void AlarmGroup::Refresh(RefreshMgr& mgr) {
  if (!IsActive()) return;
  for (const auto& e : alarms_) e.item->Refresh(mgr);
}

void AlarmGroup::PrintCfg(PrintGroup& grp, const std::string& Aspect) {
  std::shared_ptr<PrintGroup> sub = grp.AddGroup(label_);
  for (const auto& e : alarms_) e.item->PrintCfg(*sub, Aspect);
}

void AlarmGroup::OnUpdate(const std::string&, PropCtrl* propCtrl) {
  if (!propCtrl) return;
  PropItems& items = propCtrl->Items();
  items.Clear();
  for (const auto& e : alarms_) {
    const std::shared_ptr<Alarm>& alarm = e.item;
    if (!alarm->IsActive()) continue;
    // The heading carries the alarm itself as its tag, while the rows below it carry parameters.
    addGroupRow(items, "Ala" + std::to_string(alarm->No), alarm->Label, alarm);
    for (const auto& p : alarm->GetParams())
      if (p->IsActive()) addParamRow(items, p, true);
  }
}

int16_t AlarmGroup::OnCmd(const std::string&, PropCtrl*, PropItem* propItem, int16_t Cmd) {
  RunRowCommand(Cmd, propItem, {});
  return 0;
}

// ---- AlarmSet

void AlarmSet::Init() {
  auto type = std::make_shared<TesDiscrEnumType>();
  // Labels and codes are matched by position and the codes have gaps, so the fourth label belongs
  // to code 5, not 4.
  type->Init(Texts().GetText(kTextSumAlarmLabels), kStatusCodes);
  sumAlarm_ = std::make_shared<TesVar>();
  sumAlarm_->Init(kSumAlarmVariable, "", "", 0);
  sumAlarm_->SetLogType(type);
}

void AlarmSet::AddAlarmGrp(const std::shared_ptr<AlarmGroup>& alaGrp) {
  if (alaGrp) groups_.push_back(alaGrp);
}

void AlarmSet::AddParam(const std::shared_ptr<TesParam>& param) {
  if (param) params_.push_back(param);
}

// Empty until Init has created the variable.
std::string AlarmSet::GetSumAlarmStatusText() { return sumAlarm_ ? sumAlarm_->GetValAsStr() : std::string(); }

void AlarmSet::ClearConfig(bool childrenFlg) {
  for (const auto& p : params_) p->ClearConfig(true);
  for (const auto& g : groups_) g->ClearConfig(childrenFlg);
}

namespace {

// The section helpers take a list of a more general type, into which a vector of group pointers
// does not convert by itself.
TesSub::StorableList storables(const std::vector<std::shared_ptr<AlarmGroup>>& groups) {
  return TesSub::StorableList(groups.begin(), groups.end());
}

}  // namespace

void AlarmSet::ReadConfig(VEKINTPHANDLE hIntp) { TesSub::ReadOwnSection(hIntp, kSection, params_, storables(groups_)); }

void AlarmSet::SaveConfig(VEKINTPHANDLE hIntp) { TesSub::SaveOwnSection(hIntp, kSection, params_, storables(groups_)); }

void AlarmSet::SynchCfg(SynchCfgMgr& mgr, const std::string& Filter) {
  for (const auto& p : params_) p->SynchCfg(mgr, Filter);
  // A filter limits the job to the general parameters; groups are reached only with an empty one.
  if (!Filter.empty()) return;
  for (const auto& g : groups_) g->SynchCfg(mgr, Filter);
}

void AlarmSet::Refresh(RefreshMgr& mgr) {
  for (const auto& g : groups_) g->Refresh(mgr);
}

void AlarmSet::PrintCfg(PrintGroup& grp, const std::string& Aspect) {
  // Prints for an empty aspect, meaning everything, or for its own.
  if (!Aspect.empty() && Aspect != "ALARMS") return;
  std::shared_ptr<PrintGroup> sub = grp.AddGroup(Texts().GetText(kTextAlarms));
  for (const auto& p : params_) p->PrintCfg(*sub, Aspect);
  for (const auto& g : groups_) g->PrintCfg(*sub, Aspect);
}

std::string AlarmSet::Label(const std::string&) { return Texts().GetText(kTextAlarms); }

void AlarmSet::OnUpdate(const std::string&, PropCtrl* propCtrl) {
  if (!propCtrl) return;
  PropItems& items = propCtrl->Items();
  items.Clear();
  // lock() gives null when no shared pointer owns the set, where shared_from_this would throw; the
  // heading then has no tag.
  addGroupRow(items, "GENERAL", Texts().GetText(kTextGeneral), weak_from_this().lock());
  // Passing false makes enumerations plain text rows here, unlike the choice rows of AlarmGroup.
  for (const auto& p : params_)
    if (p->IsActive()) addParamRow(items, p, false);
}

int16_t AlarmSet::OnCmd(const std::string&, PropCtrl*, PropItem* propItem, int16_t Cmd) {
  RunRowCommand(Cmd, propItem, "CONTEXT");
  return 0;
}

}  // namespace vek::halda
