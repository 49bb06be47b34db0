// AutoBackup: [MORVANE] AutoBackup of "MORVANE.Ini" in the user data folder, a logical value read
// with the profile functions, off when missing.
#include "files/auto_backup.h"
#include "settings/known_folders.h"
#include "settings/settings_values.h"

namespace vek::files {

bool autoBackupEnabled() {
  if (!settings::knownFolders().initialised) return false;
  return settings::getProfileLogic("MORVANE.Ini", "MORVANE", "AutoBackup", false);
}

}  // namespace vek::files
