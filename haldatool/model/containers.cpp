// The keyed container, the parameter group and the category set.
#include "haldamodel/containers.h"

#include "haldamodel/param_cls.h"
#include "haldamodel/services.h"
#include "vekglib/messages.h"

namespace vek::halda {

namespace {

constexpr int kTextConfiguration = 277;

// A null object gives a null result, so the checks on adding also refuse null pointers. The raw
// pointer is valid only as long as the shared object lives.
template <class If, class T>
If* as(const std::shared_ptr<T>& object) {
  return dynamic_cast<If*>(object.get());
}

}  // namespace

// ---- TesContainer

void TesContainer::Init() {}

// A child must offer all three interfaces, or it is refused with false; the loops below reach the
// children through them.
bool TesContainer::AddChild(const std::shared_ptr<ModelObject>& child, const std::string& key) {
  if (!as<ConfigurableIf>(child) || !as<StorableIf>(child) || !as<RefreshableIf>(child)) return false;
  return children_.Add(child, key);
}

// An unknown key is not reported here, unlike in CfgCatSet::GetCategory.
std::shared_ptr<ModelObject> TesContainer::GetChild(const std::string& key) const { return children_.Find(key); }

const KeyedCollection<ModelObject>& TesContainer::GetChildren() const { return children_; }

void TesContainer::ClearConfig(bool childrenFlg) {
  for (const auto& e : children_)
    if (auto* o = as<ConfigurableIf>(e.item)) o->ClearConfig(childrenFlg);
}

void TesContainer::ReadConfig(VEKINTPHANDLE hIntp) {
  for (const auto& e : children_)
    if (auto* o = as<StorableIf>(e.item)) o->ReadConfig(hIntp);
}

void TesContainer::SaveConfig(VEKINTPHANDLE hIntp) {
  for (const auto& e : children_)
    if (auto* o = as<StorableIf>(e.item)) o->SaveConfig(hIntp);
}

void TesContainer::Refresh(RefreshMgr& mgr) {
  for (const auto& e : children_)
    if (auto* o = as<RefreshableIf>(e.item)) o->Refresh(mgr);
}

// A plain container prints nothing and does not pass the call on to its children.
void TesContainer::PrintCfg(PrintGroup&, const std::string&) {}

// ---- ParamGroup

void ParamGroup::Init(const std::string& name, const std::string& label) {
  Name = name;
  Label = label;
}

// Null is dropped here, which lets the loops below use the entries without a test.
void ParamGroup::AddParam(const std::shared_ptr<TesParam>& param) {
  if (param) params_.push_back(param);
}

const std::vector<std::shared_ptr<TesParam>>& ParamGroup::GetParams() const { return params_; }

// The flag is ignored; the parameters are cleared with true in either case.
void ParamGroup::ClearConfig(bool) {
  for (const auto& p : params_) p->ClearConfig(true);
}

// Reading and saving hand over the same list in the same order.
void ParamGroup::ReadConfig(VEKINTPHANDLE hIntp) { TesSub::ReadParams(hIntp, params_); }

void ParamGroup::SaveConfig(VEKINTPHANDLE hIntp) { TesSub::SaveParams(hIntp, params_); }

// The caller's filter is not passed on: the parameters get an empty one.
void ParamGroup::SynchCfg(SynchCfgMgr& mgr, const std::string&) {
  for (const auto& p : params_) p->SynchCfg(mgr, std::string());
}

// The parameters go into a subgroup titled with the label; if it cannot be added, nothing is
// printed.
void ParamGroup::PrintCfg(PrintGroup& grp, const std::string& Aspect) {
  const std::shared_ptr<PrintGroup> sub = grp.AddGroup(Label);
  if (!sub) return;
  for (const auto& p : params_) p->PrintCfg(*sub, Aspect);
}

// ---- CfgCatSet

void CfgCatSet::Init() {}

// A category needs four interfaces, and being refreshable is not one of them. A null category
// fails the first check.
bool CfgCatSet::AddCategory(const std::shared_ptr<CfgCatIf>& cat, const std::string& key) {
  if (!as<ConfigurableIf>(cat) || !as<StorableIf>(cat) || !as<SynchableIf>(cat) || !as<PrintableIf>(cat)) return false;
  return categories_.Add(cat, key);
}

// A missing key is reported and null is still returned, so callers have to test the result.
std::shared_ptr<CfgCatIf> CfgCatSet::GetCategory(const std::string& key) const {
  std::shared_ptr<CfgCatIf> cat = categories_.Find(key);
  if (!cat) VEKmsgAssert(("CfgCatSet.GetCategory: no category '" + key + "'").c_str(), 0);
  return cat;
}

const KeyedCollection<CfgCatIf>& CfgCatSet::GetCategories() const { return categories_; }

void CfgCatSet::ClearConfig(bool childrenFlg) {
  for (const auto& e : categories_)
    if (auto* o = as<ConfigurableIf>(e.item)) o->ClearConfig(childrenFlg);
}

void CfgCatSet::ReadConfig(VEKINTPHANDLE hIntp) {
  for (const auto& e : categories_)
    if (auto* o = as<StorableIf>(e.item)) o->ReadConfig(hIntp);
}

void CfgCatSet::SaveConfig(VEKINTPHANDLE hIntp) {
  for (const auto& e : categories_)
    if (auto* o = as<StorableIf>(e.item)) o->SaveConfig(hIntp);
}

// The filter goes to the categories unchanged, so each category decides what it takes.
void CfgCatSet::SynchCfg(SynchCfgMgr& mgr, const std::string& Filter) {
  for (const auto& e : categories_)
    if (auto* o = as<SynchableIf>(e.item)) o->SynchCfg(mgr, Filter);
}

void CfgCatSet::PrintCfg(PrintGroup& grp, const std::string& Aspect) {
  // An empty aspect or "CONFIG" prints the set; for another aspect not even the heading is added.
  if (!Aspect.empty() && Aspect != "CONFIG") return;
  const std::shared_ptr<PrintGroup> sub = grp.AddGroup(Texts().GetText(kTextConfiguration));
  if (!sub) return;
  for (const auto& e : categories_)
    if (auto* o = as<PrintableIf>(e.item)) o->PrintCfg(*sub, Aspect);
}

}  // namespace vek::halda
