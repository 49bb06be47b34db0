// The control loops and their set.
#include "haldamodel/controllers.h"

#include "haldamodel/category_host.h"
#include "haldamodel/group_state.h"
#include "haldamodel/param_cls.h"
#include "haldamodel/param_items.h"
#include "haldamodel/prop_list.h"
#include "haldamodel/services.h"
#include "haldamodel/view_jobs.h"
#include "vekglib/messages.h"

namespace vek::halda {

namespace {

constexpr int kTextControllers = 701;

// An empty filter takes both kinds of parameter. The comparison is exact, so "user" in small
// letters matches neither this test nor the next.
bool takesUser(const std::string& filter) { return filter.empty() || filter == "USER"; }
bool takesService(const std::string& filter) { return filter.empty() || filter == "SERVICE"; }

void clearAll(const ParamVector& params) {
  for (const std::shared_ptr<TesParam>& p : params) p->ClearConfig(true);
}

void synchAll(const ParamVector& params, SynchCfgMgr& mgr, const std::string& filter) {
  for (const std::shared_ptr<TesParam>& p : params) p->SynchCfg(mgr, filter);
}

void printAll(const ParamVector& params, PrintGroup& grp, const std::string& aspect) {
  for (const std::shared_ptr<TesParam>& p : params) p->PrintCfg(grp, aspect);
}

}  // namespace

// ---- Controller

void Controller::Init(const std::string& name, const std::string& label, int16_t functionCode) {
  // Name, label and function code have to be set before metrics are added, since AddMetric builds
  // descriptions from the label.
  Name = name;
  Label = label;
  func_ = functionCode;
  supported_ = true;
}

// The function state is asked for anew at each call, so the answer can change while the program
// runs.
bool Controller::IsActive() { return Functions().IsFuncActive(func_) && supported_; }

// An active controller without a policy is applicable; with one, the policy has the last word.
bool Controller::IsApplicable() {
  if (!IsActive()) return false;
  return !policy_ || policy_->IsApplicable();
}

void Controller::AddUserParam(const std::shared_ptr<TesParam>& p) {
  if (p) userParams_.push_back(p);
}

void Controller::AddServiceParam(const std::shared_ptr<TesParam>& p) {
  if (p) serviceParams_.push_back(p);
}

void Controller::AddMetric(const std::shared_ptr<TesVar>& m) {
  if (!m) return;
  metrics_.push_back(m);
  // With label "Heater" a metric labelled "Power" is described as "Heater, Power". This changes
  // the shared variable itself, so other holders see the new description too.
  m->SetDescr(Label + ", " + m->GetLabel());
}

// Actual values and outputs are also entered as metrics, so Refresh needs just the one list.
void Controller::AddActual(const std::shared_ptr<TesVar>& m) {
  if (!m) return;
  actuals_.push_back(m);
  AddMetric(m);
}

void Controller::AddOutput(const std::shared_ptr<TesVar>& m) {
  if (!m) return;
  outputs_.push_back(m);
  AddMetric(m);
}

// A setpoint is kept in its own list and also filed by its type: a parameter joins the user
// parameters, a variable the metrics. An object of another type stays in the setpoint list alone.
void Controller::AddSetpoint(const std::shared_ptr<ModelObject>& s) {
  if (!s) return;
  setpoints_.push_back(s);
  if (auto p = std::dynamic_pointer_cast<TesParam>(s))
    AddUserParam(p);
  else if (auto m = std::dynamic_pointer_cast<TesVar>(s))
    AddMetric(m);
}

// The flag is ignored, and an unsupported controller keeps its values.
void Controller::ClearConfig(bool) {
  if (!supported_) return;
  clearAll(userParams_);
  clearAll(serviceParams_);
  if (curve_) curve_->ClearConfig(true);
}

void Controller::ReadConfig(VEKINTPHANDLE hIntp) {
  if (!supported_) return;
  // Works on a copy, so that appending the service parameters leaves the user list as it is.
  // SaveConfig builds the same order: user, service, then the curve.
  ParamVector params = userParams_;
  params.insert(params.end(), serviceParams_.begin(), serviceParams_.end());
  TesSub::StorableList inSection;
  if (curve_) inSection.push_back(curve_);
  TesSub::ReadOwnSection(hIntp, SectionName(), params, inSection);
}

void Controller::SaveConfig(VEKINTPHANDLE hIntp) {
  if (!supported_) return;
  ParamVector params = userParams_;
  params.insert(params.end(), serviceParams_.begin(), serviceParams_.end());
  TesSub::StorableList inSection;
  if (curve_) inSection.push_back(curve_);
  TesSub::SaveOwnSection(hIntp, SectionName(), params, inSection);
}

// The curve goes with the user parameters: "USER" takes both, "SERVICE" the service parameters,
// and an empty filter all three.
void Controller::SynchCfg(SynchCfgMgr& mgr, const std::string& Filter) {
  if (!supported_) return;
  if (takesUser(Filter)) {
    synchAll(userParams_, mgr, Filter);
    if (curve_) curve_->SynchCfg(mgr, Filter);
  }
  if (takesService(Filter)) synchAll(serviceParams_, mgr, Filter);
}

void Controller::Refresh(RefreshMgr& mgr) {
  // A controller that does not apply adds no metrics, so its values are not gathered for this
  // refresh.
  if (IsApplicable()) mgr.AddMetrics(metrics_);
}

// Printing asks whether the controller applies, while reading, saving and synchronising ask only
// whether it is supported.
void Controller::PrintCfg(PrintGroup& grp, const std::string& Aspect) {
  if (!IsApplicable()) return;
  const std::shared_ptr<PrintGroup> sub = grp.AddGroup(Label);
  if (!sub) return;
  printAll(userParams_, *sub, Aspect);
  printAll(serviceParams_, *sub, Aspect);
  if (curve_) curve_->PrintCfg(*sub, Aspect);
}

// ---- ControllerSet

bool ControllerSet::AddController(const std::shared_ptr<Controller>& c) { return c && controllers_.Add(c, c->Name); }

void ControllerSet::AddParam(const std::shared_ptr<TesParam>& p) {
  if (p) params_.push_back(p);
}

void ControllerSet::AddMetric(const std::shared_ptr<TesVar>& m) {
  if (m) metrics_.push_back(m);
}

void ControllerSet::AddSysMetric(const std::shared_ptr<TesVar>& m) {
  if (!m) return;
  sysMetrics_.push_back(m);
  AddMetric(m);
}

// An unknown key is reported and gives null, which callers have to expect.
std::shared_ptr<Controller> ControllerSet::GetController(const std::string& key) const {
  std::shared_ptr<Controller> c = controllers_.Find(key);
  if (!c) VEKmsgAssert(("ControllerSet.GetController: no controller '" + key + "'").c_str(), 0);
  return c;
}

// The set's own parameters are cleared in either case; the flag decides about the controllers.
void ControllerSet::ClearConfig(bool childrenFlg) {
  clearAll(params_);
  if (!childrenFlg) return;
  for (const auto& e : controllers_) e.item->ClearConfig(childrenFlg);
}

// The set's own parameters have a section of their own, and the controllers follow with theirs.
void ControllerSet::ReadConfig(VEKINTPHANDLE hIntp) {
  TesSub::ReadOwnSection(hIntp, "ControllerSet", params_, {});
  for (const auto& e : controllers_) e.item->ReadConfig(hIntp);
}

void ControllerSet::SaveConfig(VEKINTPHANDLE hIntp) {
  TesSub::SaveOwnSection(hIntp, "ControllerSet", params_, {});
  for (const auto& e : controllers_) e.item->SaveConfig(hIntp);
}

void ControllerSet::SynchCfg(SynchCfgMgr& mgr, const std::string& Filter) {
  if (takesUser(Filter)) synchAll(params_, mgr, Filter);
  if (takesService(Filter))
    for (const auto& e : controllers_) e.item->SynchCfg(mgr, Filter);
}

void ControllerSet::Refresh(RefreshMgr& mgr) {
  mgr.AddMetrics(metrics_);
  for (const auto& e : controllers_) e.item->Refresh(mgr);
}

void ControllerSet::PrintCfg(PrintGroup& grp, const std::string& Aspect) {
  if (!Aspect.empty() && Aspect != "CONTROLLERS") return;
  const std::shared_ptr<PrintGroup> sub = grp.AddGroup(Texts().GetText(kTextControllers));
  if (!sub) return;
  printAll(params_, *sub, Aspect);
  for (const auto& e : controllers_) e.item->PrintCfg(*sub, Aspect);
}

// ---- the controller settings category

std::string ControllerSet::Label(const std::string&) { return Texts().GetText(kTextControllers); }

// Builds the list anew. Controllers without service parameters, or not applicable now, get no
// heading.
void ControllerSet::OnUpdate(const std::string&, PropCtrl* propCtrl) {
  if (!propCtrl) return;
  PropItems& items = propCtrl->Items();
  items.Clear();
  for (const auto& e : controllers_) {
    const std::shared_ptr<Controller>& c = e.item;
    if (c->GetServiceParams().empty() || !c->IsApplicable()) continue;
    PropItem* group = CatSub::AddGroupRow(items, kSettingsSection, c->Name, c->Label, true);
    group->SetTag(c);
    CategoryHost().AddParams(items, c->GetServiceParams(), false);
  }
  // Comes last because it works on the rows just added.
  refreshEnabled(propCtrl);
}

// Rows are counted from 1. Headings are left alone; a row whose tag cannot tell whether it applies
// is disabled.
void ControllerSet::refreshEnabled(PropCtrl* propCtrl) {
  PropItems& items = propCtrl->Items();
  for (int32_t i = 1; i <= items.Count(); ++i) {
    PropItem* item = items.Item(i);
    if (!item || item->Kind() == kItemGroup) continue;
    const std::shared_ptr<ApplicIf> applic = item->TagAs<ApplicIf>();
    item->SetEnabled(applic && applic->IsApplicable());
  }
}

bool ControllerSet::takeItem(PropCtrl* propCtrl, PropItem* item) {
  if (!CatSub::TakeItem(item)) return false;
  // An applied value may change whether other parameters apply, so all rows are gone through
  // again.
  refreshEnabled(propCtrl);
  return true;
}

// The row being left is taken over here. A refusal is not passed on, as the method returns
// nothing.
void ControllerSet::OnSelect(const std::string&, PropCtrl* propCtrl, PropItem*, PropItem* oldItem) {
  if (propCtrl && oldItem) takeItem(propCtrl, oldItem);
}

// Shows the parameter's value in the row again without applying anything.
void ControllerSet::UndoChange(const std::string&, PropCtrl* propCtrl, PropItem* propItem) {
  if (!propCtrl) return;
  CfgCatCls::ShowParamValue(propItem);
  refreshEnabled(propCtrl);
}

bool ControllerSet::Validate(const std::string&, PropCtrl* propCtrl) {
  if (!propCtrl) return true;
  // The open and closed groups are saved first, so they are kept even when the current row is then
  // refused.
  SaveGroupsExpanded(kSettingsSection, *propCtrl);
  PropItem* current = propCtrl->CurrentItem();
  // The current row has not been left yet, so OnSelect has not taken it over. Without a current
  // row there is nothing to refuse.
  return !current || takeItem(propCtrl, current);
}

int16_t ControllerSet::OnCmd(const std::string& Aspect, PropCtrl*, PropItem* propItem, int16_t Cmd) {
  RunRowCommand(Cmd, propItem, Aspect);
  return 0;
}

}  // namespace vek::halda
