/*
 * Passes parameter groups and single parameters for a property list straight on to CatSub, and
 * keeps no state of its own.
 */
#include "haldacomm/prop_fill.h"

#include "haldamodel/category_host.h"

namespace vek::halda::PropList {

PropItem* AddParamGroup(PropItems& list, const std::shared_ptr<ParamGroup>& group) {
  return CatSub::FillParamGroup(list, group);
}

void AddParams(PropItems& list, const std::vector<std::shared_ptr<TesParam>>& params, bool onlyApplicable) {
  CatSub::FillParams(list, params, onlyApplicable);
}

}  // namespace vek::halda::PropList
