// What the file-layer tests share: a drive C: of their own, a box that answers as told, and a
// record of the files declared changed.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "files/file_changed.h"
#include "paths/host_path.h"
#include "settings/known_folders.h"
#include "testkit/isolation.h"
#include "testkit/scripted_message_box.h"

namespace filetest {

inline std::mutex& changedLock() {
  static std::mutex lock;
  return lock;
}
inline std::vector<std::string>& changedFiles() {
  static std::vector<std::string> files;
  return files;
}
inline void recordChange(const std::string& path) {
  std::lock_guard<std::mutex> g(changedLock());
  changedFiles().push_back(path);
}

/// Drive C: is a folder of the test's own root; boxes answer Cancel unless told otherwise.
class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* root = std::getenv("VEK_TEST_ROOT");
    ASSERT_NE(root, nullptr);
    drive_ = std::string(root) + "/drive-c";
    std::filesystem::create_directories(drive_);
    ::setenv("VEK_DRIVE_MAP", ("C=" + drive_).c_str(), 1);
    previousHook_ = vek::files::setFileChangedHookForTesting(&recordChange);
    changedFiles().clear();
  }
  void TearDown() override {
    vek::files::setFileChangedHookForTesting(previousHook_);
    ::unsetenv("VEK_DRIVE_MAP");
  }

  /// Host path of a file on drive C: ("a\\b.txt" or "a/b.txt").
  std::string host(std::string relative) const {
    for (char& c : relative)
      if (c == '\\') c = '/';
    return drive_ + "/" + relative;
  }
  void write(const std::string& relative, const std::string& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(host(relative)).parent_path());
    std::ofstream(host(relative), std::ios::binary) << bytes;
  }
  std::string read(const std::string& relative) const { return vek::testkit::readFile(host(relative)); }
  bool exists(const std::string& relative) const { return std::filesystem::exists(host(relative)); }
  std::vector<std::string> listing(const std::string& relative = "") const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(host(relative))) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  // AutoBackup lives in the user data folder's settings file.
  void setAutoBackup(bool on) const {
    const std::string settings = vek::paths::toHostPathW(vek::settings::knownFolders().userSettings);
    ASSERT_FALSE(settings.empty());
    std::filesystem::create_directories(std::filesystem::path(settings).parent_path());
    std::ofstream(settings) << "[MORVANE]\r\nAutoBackup=\"" << (on ? "Yes" : "No") << "\"\r\n";
  }
  std::vector<std::string> changed() const {
    std::lock_guard<std::mutex> g(changedLock());
    return changedFiles();
  }

  vek::testkit::ScriptedMessageBox boxes_{vek::kIdCancel};
  std::string drive_;

 private:
  vek::files::FileChangedHook previousHook_ = nullptr;
};

}  // namespace filetest
