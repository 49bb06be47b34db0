// What the views put into a property list while they rebuild it: a controller's live values, a
// parameter group with its parameters, and any collection of parameters.
#pragma once

#include <memory>
#include <vector>

#include "haldamodel/containers.h"
#include "haldamodel/model_if.h"
#include "haldamodel/prop_list.h"

namespace vek::halda::PropList {

/// A read-only row (1201) for each variable that applies, in order: no key, its label as caption,
/// its description, the variable as the row's object. `Var` answers GetLabel() and GetDescr(); a
/// variable without ApplicIf always applies.
template <class Var>
void AddVars(PropItems& list, const std::vector<std::shared_ptr<Var>>& vars) {
  for (const std::shared_ptr<Var>& var : vars) {
    if (!var) continue;
    if (auto* applic = dynamic_cast<ApplicIf*>(var.get()); applic && !applic->IsApplicable()) continue;
    PropItem* row = list.Add(0, {}, var->GetLabel(), kItemReadOnly);
    row->SetDescription(var->GetDescr());
    row->SetTag(var);
  }
}

/// The group's heading (1200: its name as key, its label as caption and description, the group as
/// the row's object), then a row for every one of its parameters; the heading, whose expanded
/// state the caller sets.
PropItem* AddParamGroup(PropItems& list, const std::shared_ptr<ParamGroup>& group);

/// A row for each parameter, in order, through VerMgr::AddParamItem: with `onlyApplicable` false
/// every parameter gets one (disabled when it does not apply), with true only those that apply.
void AddParams(PropItems& list, const std::vector<std::shared_ptr<TesParam>>& params, bool onlyApplicable);

}  // namespace vek::halda::PropList
