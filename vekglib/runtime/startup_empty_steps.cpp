// Start-up steps that have nothing to do in this build: each stays empty until its subsystem
// defines it.
#include "runtime/startup_steps.h"

namespace vek::startup {

void applicationObjects() {}
void fileWatch() {}
void fileWatchRelease() {}

}  // namespace vek::startup
