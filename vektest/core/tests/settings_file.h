// VEKtest.ini of the test's own user folder, written and read as the user would.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "testkit/isolation.h"
#include "toolcommon/wrappers.h"
#include "vekglib/host_path.h"

namespace vek::vektest::tests {

struct SettingsFile {
  std::string path = files::toHostPath(
      toolcommon::toAnsi(toolcommon::VEKlibDLL::TransVirtDrive(u"CurrentUser:\\VEKtest.ini", 0x80000000u)));
  SettingsFile() { std::filesystem::remove(path); }
  ~SettingsFile() { std::filesystem::remove(path); }
  void put(const std::string& text) const { std::ofstream(path, std::ios::binary) << text; }
  std::string text() const { return testkit::readFile(path); }
  /// The value of a key as it stands in the file (quotes off), "" when missing.
  std::string value(const std::string& section, const std::string& key) const {
    return toolcommon::toAnsi(toolcommon::VEKintpDLL::GetProfileString(
        u"CurrentUser:\\VEKtest.ini", toolcommon::fromAnsi(section), toolcommon::fromAnsi(key), u""));
  }
};

}  // namespace vek::vektest::tests
