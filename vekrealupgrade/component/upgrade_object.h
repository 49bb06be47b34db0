// The VEKrealUpgrade component's module: its one class CVEKrealUpgrade.
#pragma once

#include "vekglib/com_server.h"
#include "vekrealupgrade/vekrealupgrade.h"

namespace vek::vekrealupgrade {

/// The component's module: object map CVEKrealUpgrade; type library VEKrealUpgradeCommand 1.0.
component::ComModule& module();

}  // namespace vek::vekrealupgrade
