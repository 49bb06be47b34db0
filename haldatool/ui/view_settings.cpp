// The views' choices in the tool's private settings file.
#include "haldaui/view_settings.h"

#include <cstdlib>

#include "haldacore/tes_tool.h"
#include "vekglib/intp_api.h"

namespace vek::halda::ViewSettings {

std::string Get(const std::string& section, const std::string& key, const std::string& def) {
  const char* value = VEKintpGetProfileString(TesTool::kSettingsFile, section.c_str(), key.c_str(), def.c_str());
  // A null result becomes `def`, since building a std::string from a null pointer is undefined.
  return value ? std::string(value) : def;
}

void Set(const std::string& section, const std::string& key, const std::string& value) {
  VEKintpSetProfileString(TesTool::kSettingsFile, section.c_str(), key.c_str(), value.c_str(), VEKINTP_SET_NO_TEST);
}

int32_t GetInt(const std::string& section, const std::string& key, int32_t def) {
  // The default goes in as text, so when Get hands it back the parse below yields `def` again.
  const std::string text = Get(section, key, std::to_string(def));
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  // strtol leaves `end` at the start when it finds no number: "abc" or an empty text gives `def`,
  // while "12px" gives 12.
  if (end == text.c_str()) return def;
  return int32_t(value);
}

bool GetBool(const std::string& section, const std::string& key, bool def) {
  const std::string text = Get(section, key, def ? "-1" : "0");
  if (text.empty()) return def;
  // Only these two spellings mean false; other non-empty text, such as "-1" or "no", counts as
  // true.
  if (text == "0" || KeysEqual(text, "False")) return false;
  return true;
}

void SetBool(const std::string& section, const std::string& key, bool value) { Set(section, key, value ? "-1" : "0"); }

}  // namespace vek::halda::ViewSettings
