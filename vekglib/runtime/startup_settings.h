// Settings of "Morvane.ini" that the core runtime and the code pages read while the library starts.
// The settings layer reads them (settings/bootstrap_settings.cpp) and installs its reader when the
// library starts; the layers below it reach them only through this header.
#pragma once

#include <cstdint>

namespace vek::rt {

/// An integer of "Morvane.ini" in the all-local-users data folder, read as the settings reader
/// reads integers: `fallback` when the file, the section or the key is missing (and before the
/// settings layer installs its reader). Section and key names are matched by ASCII case.
int32_t readStartupSettingInt(const char* section, const char* key, int32_t fallback);

using StartupSettingReader = int32_t (*)(const char* section, const char* key, int32_t fallback);
void installStartupSettingReader(StartupSettingReader reader);

}  // namespace vek::rt
