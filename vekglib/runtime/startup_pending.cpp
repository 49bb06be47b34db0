// Start-up steps whose subsystems are not built yet: each is empty until its owner defines it.
#include "runtime/startup_steps.h"

namespace vek::startup {

void knownFolders() {}
void messageClientLock() {}
void messageClientLockRelease() {}
void applicationObjects() {}
void fileWatch() {}
void fileWatchRelease() {}
void networkNames() {}
void helpWindow() {}
void helpWindowRelease() {}
void stationProcessTable() {}
void stationProcessTableRelease() {}
void virtualDrives() {}
void virtualDrivesRelease() {}
void messageSystem() {}
void messageSystemRelease() {}

}  // namespace vek::startup
