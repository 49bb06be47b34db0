// The start-up settings: integers of the all-local-users Morvane.ini, read by the settings reader
// with names matched by ASCII case, since the code page itself is one of them.
#include "settings/bootstrap_settings.h"

#include "platform/system_info.h"
#include "runtime/startup_settings.h"
#include "runtime/startup_steps.h"
#include "settings/known_folders.h"
#include "settings/settings_reader.h"

namespace vek::settings {

std::string systemFolderHost() {
  std::string folder = platform::environmentVariable("VEK_MACHINE_FOLDER");
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder.empty() ? std::string("/var/lib/vek") : folder;
}

std::string allLocalUsersFolderHost() { return processDataFolders().allLocalUsersHost; }

bool readProfileValue(const std::string& hostFile, const char* section, const char* key, std::string& value) {
  static const char kMissing[] = "\x01\x02missing\x02\x01";
  const ProfileReader reader(ProfileReader::StartupFile{hostFile});
  value = reader.GetStringA(section, key, kMissing);
  return value != kMissing;
}

int32_t readAllLocalUsersSettingInt(const char* section, const char* key, int32_t fallback) {
  const ProfileReader reader(ProfileReader::StartupFile{allLocalUsersFolderHost() + "/Morvane.ini"});
  return reader.GetInt(section, key, fallback);
}

}  // namespace vek::settings

namespace vek::startup {

void settingsHooks() { rt::installStartupSettingReader(&settings::readAllLocalUsersSettingInt); }

}  // namespace vek::startup
