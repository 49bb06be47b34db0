// The start-up settings: a plain reading of one integer from the all-local-users Morvane.ini.
#include "files/bootstrap_settings.h"

#include <cstdlib>
#include <fstream>
#include <strings.h>

#include "platform/system_info.h"

namespace vek::files {
namespace {

// Cuts both ends only; inner blanks stay. The carriage return is in the set because getline splits
// at LF and leaves the CR of a CR LF file on the line.
std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

}  // namespace

std::string allLocalUsersFolderHost() {
  std::string folder = platform::environmentVariable("VEK_MACHINE_FOLDER");
  return folder.empty() ? std::string("/var/lib/vek") : folder;
}

// The first match in the file wins, and `value` is written only then, so a false result leaves the
// caller's string as it was.
bool readProfileValue(const std::string& hostFile, const char* section, const char* key, std::string& value) {
  std::ifstream in(hostFile);
  if (!in) return false;
  std::string line;
  bool inSection = false;
  while (std::getline(in, line)) {
    line = trim(line);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      size_t close = line.find(']');
      // A heading without its closing bracket also ends the section before it.
      inSection = close != std::string::npos && strcasecmp(trim(line.substr(1, close - 1)).c_str(), section) == 0;
      continue;
    }
    if (!inSection) continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos || strcasecmp(trim(line.substr(0, eq)).c_str(), key) != 0) continue;
    // Only the first equals sign divides the line: `a=b=c` gives the key `a` and the value `b=c`.
    value = trim(line.substr(eq + 1));
    // Quotes go after the trim, so blanks inside them survive.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return true;
  }
  return false;
}

int32_t readAllLocalUsersSettingInt(const char* section, const char* key, int32_t fallback) {
  std::string value;
  if (!readProfileValue(allLocalUsersFolderHost() + "/Morvane.ini", section, key, value)) return fallback;
  // A key that is present but holds no digits gives 0, not `fallback`; `12abc` gives 12.
  return int32_t(std::strtol(value.c_str(), nullptr, 10));
}

}  // namespace vek::files
