// Settings the library needs while it starts, before the settings readers and folders exist.
#pragma once

#include <cstdint>
#include <string>

namespace vek::settings {

/// The host path of the system folder: `$VEK_MACHINE_FOLDER`, else /var/lib/vek. It holds the
/// registry hives of the machine and stands in for the system Windows folder.
std::string systemFolderHost();

/// The host path of the all-local-users data folder (the known folders find it on first use).
std::string allLocalUsersFolderHost();

/// The value of `key` in `section` of a profile file (host path) as the settings reader reads it;
/// false when the file, the section or the key is missing. Names are matched by ASCII case.
bool readProfileValue(const std::string& hostFile, const char* section, const char* key, std::string& value);

/// An integer of "Morvane.ini" in the all-local-users data folder, read as the settings reader
/// reads integers: `fallback` when the file, the section or the key is missing. Section and key
/// names are matched by ASCII case. The layers below reach it through runtime/startup_settings.h.
int32_t readAllLocalUsersSettingInt(const char* section, const char* key, int32_t fallback);

}  // namespace vek::settings
