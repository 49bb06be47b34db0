// Settings the library needs while it starts, before the settings readers and folders exist.
#pragma once

#include <cstdint>
#include <string>

namespace vek::files {

/// The host path of the system folder: `$VEK_MACHINE_FOLDER`, else /var/lib/vek. It holds the
/// registry hives of the machine and stands in for the system Windows folder.
std::string systemFolderHost();

/// The host path of the all-local-users data folder (the known folders find it on first use).
std::string allLocalUsersFolderHost();

/// An integer of "Morvane.ini" in the all-local-users data folder, read as the settings reader
/// reads integers: `fallback` when the file, the section or the key is missing. Section and key
/// names are matched by ASCII case.
int32_t readAllLocalUsersSettingInt(const char* section, const char* key, int32_t fallback);

}  // namespace vek::files
