// The workstation's binding to a logical computer of a project: the check before a run, the
// refresh of the workstation's channel and routing files from the bound computer's copies, and
// detaching. The binding program HostBind ("Prod:\Program\HostBind.Exe") does the binding.
#pragma once

#include <string>

namespace vek::toolcommon::CheckHostBindSub {

/// Whether a run in the project folder may start. An unbound workstation may run unless the
/// project keeps its communication settings per logical computer (HostBind is then started); a
/// bound one runs in its own project after refreshing its communication files, and is refused in
/// any other, with the offer to detach it.
bool CheckBinding(const std::u16string& projectFolder);
/// Brings "AllLocalUsers:\VEKcom.Ini" and "AllLocalUsers:\VEKcomRouting.Ini" up to the computer
/// folder's "VEKcom.Vek" and "VEKcomRouting.Vek" when either file time differs; True when nothing
/// had to be copied or both copies succeeded. A copy replaces its target only when complete.
bool UpdateCommSettings(const std::u16string& computerFolder);
/// Asks whether to go back to the settings the workstation had while detached, copies them back
/// on Yes and marks the workstation detached; False on Cancel or when a copy fails.
bool Detach();

}  // namespace vek::toolcommon::CheckHostBindSub
