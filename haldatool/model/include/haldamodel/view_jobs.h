// The jobs a view runs on the object it shows or on one of its rows: load into the controller,
// synchronise with it, reset to defaults.
#pragma once

#include <cstdint>
#include <string>

#include "haldamodel/model_if.h"

namespace vek::halda {

/// A job of type `op` (0 load, 1 synchronise, 2 defaults) with confirmation, filled by the
/// object's `SynchCfg` with the filter, then run; its result.
bool RunViewJob(int16_t op, SynchableIf& object, const std::string& filter);

/// The category command of a row of a settings list: commands 0, 1 and 2 run that job on the
/// row's bound object when it takes part in synchronisation; other commands do nothing.
void RunRowCommand(int16_t cmd, PropItem* row, const std::string& filter);

}  // namespace vek::halda
