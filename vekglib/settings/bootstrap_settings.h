// Settings the library needs while it starts, before the settings readers and folders exist.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/startup_settings.h"

namespace vek::files {

/// The host path of the system folder: `$VEK_MACHINE_FOLDER`, else /var/lib/vek. It holds the
/// registry hives of the machine and stands in for the system Windows folder.
std::string systemFolderHost();

/// The host path of the all-local-users data folder (the known folders find it on first use).
std::string allLocalUsersFolderHost();

/// The value of `key` in `section` of a profile file (host path) as the settings reader reads it;
/// false when the file, the section or the key is missing. Names are matched by ASCII case.
bool readProfileValue(const std::string& hostFile, const char* section, const char* key, std::string& value);

}  // namespace vek::files
