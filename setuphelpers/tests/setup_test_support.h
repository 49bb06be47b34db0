// What the setup helpers' tests share: the test's private folders and small file helpers.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/filesystem.h"
#include "platform/whole_file.h"
#include "vekglib/codepages.h"

namespace setup_test {

inline std::string env(const char* name) { return std::getenv(name) ? std::getenv(name) : ""; }
/// The test's system folder (the machine's registry, the stand-in of the Windows folder).
inline std::string system() { return env("VEK_MACHINE_FOLDER"); }
inline std::string appData() { return env("VEK_LOCAL_APPDATA"); }
inline std::string root() { return env("VEK_TEST_ROOT"); }
inline std::u16string wide(const std::string& s) { return vek::cp::utf8ToUtf16(s); }

inline std::string made(const std::string& folder) {
  vek::platform::makeDirectories(folder, 0755);
  return folder;
}

inline void write(const std::string& path, const std::string& text) {
  made(path.substr(0, path.rfind('/')));
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string read(const std::string& path) {
  std::string text;
  return vek::platform::readWholeFile(path, text) ? std::string("<missing>") : text;
}

inline bool exists(const std::string& path) { return vek::platform::pathExists(path); }

}  // namespace setup_test
