// AutoBackup: [MORVANE] AutoBackup of "MORVANE.Ini" in the user data folder, a logical value read
// with the profile functions, off when missing.
#include "files/auto_backup_seam.h"
#include "files/known_folders.h"
#include "files/profile_api.h"

namespace vek::files {

bool autoBackupEnabled() {
  if (!knownFolders().initialised) return false;
  return getProfileLogic("MORVANE.Ini", "MORVANE", "AutoBackup", false);
}

}  // namespace vek::files
