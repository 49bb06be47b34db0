// What the library's start-up needs of the shared objects.
#pragma once

namespace vek::rt {

/// Enters the routines of VEKGLib's shared objects in this process's table.
void registerSharedObjectRoutines();

}  // namespace vek::rt
