// The views' choices in the tool's private settings file, one section per view.
#pragma once

#include <cstdint>
#include <string>

namespace vek::halda::ViewSettings {

std::string Get(const std::string& section, const std::string& key, const std::string& def);
/// Creates the file when it is missing, without a message.
void Set(const std::string& section, const std::string& key, const std::string& value);
/// An integer; the default when the key is missing or holds no number.
int32_t GetInt(const std::string& section, const std::string& key, int32_t def);
/// A logic value ("0" and "False" are false); the default when the key is missing.
bool GetBool(const std::string& section, const std::string& key, bool def);
void SetBool(const std::string& section, const std::string& key, bool value);

}  // namespace vek::halda::ViewSettings
