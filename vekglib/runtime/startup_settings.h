// Settings of "Morvane.ini" that the core runtime and the code pages read while the library starts.
// The settings layer reads them (settings/bootstrap_settings.cpp); the layers below it reach them
// only through this header.
#pragma once

#include <cstdint>

namespace vek::files {

/// An integer of "Morvane.ini" in the all-local-users data folder, read as the settings reader
/// reads integers: `fallback` when the file, the section or the key is missing. Section and key
/// names are matched by ASCII case.
int32_t readAllLocalUsersSettingInt(const char* section, const char* key, int32_t fallback);

}  // namespace vek::files
