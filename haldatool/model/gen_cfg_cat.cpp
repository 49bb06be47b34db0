// The generic configuration category and the program's cross checks.
#include "haldamodel/gen_cfg_cat.h"

#include "haldamodel/category_host.h"
#include "haldamodel/group_state.h"
#include "haldamodel/param_cls.h"
#include "haldamodel/param_items.h"
#include "haldamodel/prop_list.h"
#include "haldamodel/synch_cfg.h"

namespace vek::halda {

// ---- GenCfgCatValidator

bool GenCfgCatValidator::IsCfgCatValid(GenCfgCat& cat, std::shared_ptr<TesParam>& InvalidParam) {
  // Cleared first, so that a parameter left from an earlier check is not taken for the culprit of
  // this one.
  InvalidParam.reset();
  if (cat.GetName() == "CTRL_CFG") return IsVentCfgValid(InvalidParam);
  if (cat.GetName() == "CTRL_MODE") return IsMoreVentCfgValid(InvalidParam);
  return true;
}

bool GenCfgCatValidator::IsVentCfgValid(std::shared_ptr<TesParam>& InvalidParam) {
  InvalidParam.reset();
  return true;
}

bool GenCfgCatValidator::IsMoreVentCfgValid(std::shared_ptr<TesParam>& InvalidParam) {
  InvalidParam.reset();
  return true;
}

// ---- GenCfgCat

void GenCfgCat::Init(const std::string& key, const std::string& label, int16_t image,
                     std::shared_ptr<GenCfgCatValidatorIf> validator) {
  key_ = key;
  label_ = label;
  image_ = image;
  validator_ = std::move(validator);
}

// Null groups are dropped here, which lets the loops over groups_ use their entries without a
// test.
void GenCfgCat::AddParamGroup(const std::shared_ptr<ParamGroup>& group) {
  if (group) groups_.push_back(group);
}

// The flag is ignored: each group is cleared together with its children.
void GenCfgCat::ClearConfig(bool) {
  for (const std::shared_ptr<ParamGroup>& g : groups_) g->ClearConfig(true);
}

// The groups are read from the section named by the category's key. SaveConfig uses the same key,
// so changing it would leave stored values unread.
void GenCfgCat::ReadConfig(VEKINTPHANDLE hIntp) {
  TesSub::ReadOwnSection(hIntp, key_, {}, TesSub::StorableList(groups_.begin(), groups_.end()));
}

void GenCfgCat::SaveConfig(VEKINTPHANDLE hIntp) {
  TesSub::SaveOwnSection(hIntp, key_, {}, TesSub::StorableList(groups_.begin(), groups_.end()));
}

void GenCfgCat::SynchCfg(SynchCfgMgr& mgr, const std::string& Filter) {
  // The groups join the job with rights level 1. The earlier level is put back afterwards, so that
  // whatever joins the same job later keeps its own requirement.
  const int16_t before = mgr.SetReqAccessRights(1);
  for (const std::shared_ptr<ParamGroup>& g : groups_) g->SynchCfg(mgr, Filter);
  mgr.SetReqAccessRights(before);
}

void GenCfgCat::PrintCfg(PrintGroup& grp, const std::string& Aspect) {
  const std::shared_ptr<PrintGroup> sub = grp.AddGroup(label_);
  if (!sub) return;
  for (const std::shared_ptr<ParamGroup>& g : groups_) g->PrintCfg(*sub, Aspect);
}

// Rebuilds the whole list, so row pointers obtained earlier must not be used afterwards. Each
// heading gets its remembered open state, and applicability is worked out last because it needs
// all the rows in place.
void GenCfgCat::OnUpdate(const std::string&, PropCtrl* propCtrl) {
  if (!propCtrl) return;
  PropItems& items = propCtrl->Items();
  items.Clear();
  for (const std::shared_ptr<ParamGroup>& g : groups_)
    if (PropItem* heading = CategoryHost().AddParamGroup(items, g))
      heading->SetExpanded(ReadGroupExpanded(key_, g->Name));
  UpdateItemStates(propCtrl);
}

// Shows and enables the rows whose parameter applies, then hides each keyed group left without a
// shown row. It has to run after a value changes, since one parameter's value can decide whether
// another applies.
void GenCfgCat::UpdateItemStates(PropCtrl* propCtrl) {
  if (!propCtrl) return;
  PropItems& items = propCtrl->Items();
  CatSub::WalkGroups(
      items,
      [](PropItem& row) {
        // A row with no applicability object bound to it counts as not applicable and is hidden.
        const std::shared_ptr<ApplicIf> applic = row.TagAs<ApplicIf>();
        const bool applies = applic && applic->IsApplicable();
        row.SetEnabled(applies);
        row.SetVisible(applies);
      },
      [&items](PropItem& group, int shown) {
        // The heading is looked up again by its key, so a group without one keeps its visibility.
        if (group.Key().empty()) return;
        if (PropItem* found = items.Item(group.Key())) found->SetVisible(shown > 0);
      });
}

void GenCfgCat::OnSelect(const std::string&, PropCtrl* propCtrl, PropItem*, PropItem* oldItem) {
  // The row being left is stored first. If its text is refused, nothing was stored and the states
  // need no update.
  if (oldItem && CatSub::TakeItem(oldItem)) UpdateItemStates(propCtrl);
}

void GenCfgCat::OnChange(const std::string& Aspect, PropCtrl* propCtrl, PropItem* propItem) {
  // Unless the choice was applied, neither the row states nor the run objects are touched.
  if (!CfgCatCls::ApplyChoice(Aspect, propCtrl, propItem)) return;
  UpdateItemStates(propCtrl);
  CategoryHost().SetupRunDigObjs();
}

void GenCfgCat::UndoChange(const std::string&, PropCtrl* propCtrl, PropItem* propItem) {
  CfgCatCls::ShowParamValue(propItem);
  UpdateItemStates(propCtrl);
}

// The groups' open states are saved before the current row is checked, so they are kept even when
// validation fails. Without a list only the category check runs.
bool GenCfgCat::Validate(const std::string&, PropCtrl* propCtrl) {
  if (!propCtrl) return CheckCategory(propCtrl);
  SaveGroupsExpanded(key_, *propCtrl);
  if (PropItem* current = propCtrl->CurrentItem()) {
    if (!CatSub::TakeItem(current)) return false;
    UpdateItemStates(propCtrl);
  }
  return CheckCategory(propCtrl);
}

bool GenCfgCat::CheckCategory(PropCtrl* propCtrl) {
  if (!validator_) return true;
  std::shared_ptr<TesParam> invalid;
  if (validator_->IsCfgCatValid(*this, invalid)) return true;
  // The offending row becomes current when the validator named a parameter and the list has a row
  // for it; the result is false either way.
  if (invalid)
    if (PropItem* row = FindParamItem(propCtrl, invalid)) row->MakeCurrent();
  return false;
}

PropItem* GenCfgCat::FindParamItem(PropCtrl* propCtrl, const std::shared_ptr<TesParam>& param) {
  if (!propCtrl) return nullptr;
  PropItems& items = propCtrl->Items();
  // Rows are numbered from 1. The match is by object identity, not by value, so two parameters
  // holding equal values are not confused.
  for (int32_t i = 1; i <= items.Count(); ++i) {
    PropItem* item = items.Item(i);
    if (item && item->Kind() != kItemGroup && item->Tag() == std::static_pointer_cast<ModelObject>(param)) return item;
  }
  return nullptr;
}

// The return value is 0 for every command. Load, synchronise and defaults act on the object bound
// to the row, with an empty filter; other commands do nothing.
int16_t GenCfgCat::OnCmd(const std::string&, PropCtrl*, PropItem* propItem, int16_t Cmd) {
  if (Cmd != kCmdLoad && Cmd != kCmdSynch && Cmd != kCmdDefaults) return 0;
  SynchCfgMgr job;
  CatSub::StartJob(job, Cmd);
  if (const std::shared_ptr<SynchableIf> bound = propItem ? propItem->TagAs<SynchableIf>() : nullptr)
    bound->SynchCfg(job, std::string());
  job.Synch();
  return 0;
}

}  // namespace vek::halda
