#include "haldacomm/prop_fill.h"

#include "haldamodel/param_items.h"

namespace vek::halda::PropList {

PropItem* AddParamGroup(PropItems& list, const std::shared_ptr<ParamGroup>& group) {
  if (!group) return nullptr;
  PropItem* heading = list.Add(0, group->Name, group->Label, kItemGroup);
  heading->SetDescription(heading->Caption());
  heading->SetTag(group);
  AddParams(list, group->GetParams(), false);
  return heading;
}

void AddParams(PropItems& list, const std::vector<std::shared_ptr<TesParam>>& params, bool onlyApplicable) {
  for (const std::shared_ptr<TesParam>& param : params)
    if (param) VerMgr::AddParamItem(list, param, onlyApplicable);
}

}  // namespace vek::halda::PropList
