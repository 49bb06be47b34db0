// Settings the library needs while it starts, before the settings readers and folders exist.
#pragma once

#include <cstdint>
#include <string>

namespace vek::files {

/// The host path of the all-local-users data folder: `$VEK_MACHINE_FOLDER`, else /var/lib/vek.
std::string allLocalUsersFolderHost();

/// An integer of "Morvane.ini" in the all-local-users data folder, read as the settings reader
/// reads integers: `fallback` when the file, the section or the key is missing. Section and key
/// names are matched by ASCII case.
int32_t readAllLocalUsersSettingInt(const char* section, const char* key, int32_t fallback);

}  // namespace vek::files
