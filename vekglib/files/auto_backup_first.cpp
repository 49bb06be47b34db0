// AutoBackup in its first form: [MORVANE] AutoBackup of Morvane.ini in the user data folder, a
// logical value, off when missing.
#include "files/auto_backup_seam.h"
#include "files/bootstrap_settings.h"
#include "files/known_folders.h"
#include "vekglib/host_path.h"
#include "vekglib/locale.h"

namespace vek::files {

bool autoBackupEnabled() {
  const KnownFolders& folders = knownFolders();
  std::string value;
  if (!folders.initialised || folders.userSettings.empty() ||
      !readProfileValue(toHostPathW(folders.userSettings), "MORVANE", "AutoBackup", value))
    return false;
  for (const char* yes : {"1", "-1", "yes", "true", "on", "y", "j", "ja"})
    if (vek::locale::equal(value.c_str(), yes)) return true;
  return false;
}

}  // namespace vek::files
