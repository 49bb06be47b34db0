// Start-up steps whose subsystems are not built yet: each is empty until its owner defines it.
#include "runtime/startup_steps.h"

namespace vek::startup {

void applicationObjects() {}
void fileWatch() {}
void fileWatchRelease() {}
void stationProcessTable() {}
void stationProcessTableRelease() {}

}  // namespace vek::startup
