// AutoBackup in its first form: [MORVANE] AutoBackup of Morvane.ini in the user data folder
// ($VEK_USER_FOLDER), a logical value, off when missing.
#include "files/auto_backup_seam.h"
#include "files/bootstrap_settings.h"
#include "platform/system_info.h"
#include "vekglib/locale.h"

namespace vek::files {

bool autoBackupEnabled() {
  const std::string folder = platform::environmentVariable("VEK_USER_FOLDER");
  std::string value;
  if (folder.empty() || !readProfileValue(folder + "/Morvane.ini", "MORVANE", "AutoBackup", value)) return false;
  for (const char* yes : {"1", "-1", "yes", "true", "on", "y", "j", "ja"})
    if (vek::locale::equal(value.c_str(), yes)) return true;
  return false;
}

}  // namespace vek::files
