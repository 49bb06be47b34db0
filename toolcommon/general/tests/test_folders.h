// What the shared tool modules' tests share: empty folders of the test's own machine.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace vek::toolcommon::tests {

/// A folder below the test's machine root (VEK_TEST_ROOT), made empty.
inline std::string folder(const std::string& name) {
  const char* root = std::getenv("VEK_TEST_ROOT");
  const std::string path = std::string(root ? root : "/tmp") + "/" + name;
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
  return path;
}

}  // namespace vek::toolcommon::tests
