// What the settings tests share, the server's among them: settings sections from a table.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "comsettings/channel_config.h"

namespace vek::comsettings::settings_tests {

/// A settings section whose keys come from `keys`, others from their defaults.
inline SettingsSection section(std::string name, std::map<std::string, std::string> keys) {
  SettingsSection s;
  s.name = std::move(name);
  s.keys = [keys](const char* key, const char* def) {
    auto it = keys.find(key);
    return it == keys.end() ? std::string(def) : it->second;
  };
  return s;
}

}  // namespace vek::comsettings::settings_tests
