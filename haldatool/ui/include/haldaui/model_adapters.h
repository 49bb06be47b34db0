// The model's control loops, I/O set, system category, category sets and run objects as the views
// reach them: each view takes its own small interface, and these give the model's classes that
// shape (objects that answer the interface already are passed through).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "haldamodel/model_if.h"
#include "haldaui/config_views.h"
#include "haldaui/controller_if.h"
#include "haldaui/system_views.h"

namespace vek::halda::ViewModel {

/// The controller set (`ControllerSet`) as the controller view lists it; null for another object.
std::shared_ptr<ControllerSetIf> ControllerSetOf(const std::shared_ptr<ModelObject>& object);
/// The I/O set's metrics of inputs (AI, UAI, DI, UDI) and outputs (AO, UAO, DO, UDO).
std::shared_ptr<IoMetricsIf> IoMetricsOf(const std::shared_ptr<ModelObject>& object);
/// The system category's process picture; empty for another object.
std::string ProcPicPathOf(ModelObject* object);
/// The alarm set's groups, the time-group set's time groups, or what the object lists itself.
std::vector<std::shared_ptr<CfgCatIf>> SubCategoriesOf(const std::shared_ptr<ModelObject>& object);
/// A run object (`RunAnaObj`, `RunDigObj`) as the run-object view shows it; null otherwise.
std::shared_ptr<RunObjItemIf> RunObjOf(const std::shared_ptr<ModelObject>& object);

}  // namespace vek::halda::ViewModel
