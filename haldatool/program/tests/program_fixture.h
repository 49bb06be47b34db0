// What the window tests of the program share: the one application of the test process, the test's
// own folder and a copy of the demo document in it.
#pragma once

#include <QApplication>
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace vek::halda::testing {

/// The test's own folder (the isolation's root), else the temporary folder.
inline std::string testFolder() {
  const char* root = std::getenv("VEK_TEST_ROOT");
  return root ? std::string(root) : ::testing::TempDir();
}

inline QApplication& app() {
  static int argc = 1;
  static char name[] = "haldatool_program_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* instance = new QApplication(argc, argv);
  return *instance;
}

/// A copy of the demo document in the test's own folder.
inline std::string demoCopy() {
  const std::string path = testFolder() + "/Office.rtc";
  std::ifstream in(VEK_HALDA_DEMO_DOCUMENT, std::ios::binary);
  std::ofstream(path, std::ios::binary) << in.rdbuf();
  return path;
}

}  // namespace vek::halda::testing
