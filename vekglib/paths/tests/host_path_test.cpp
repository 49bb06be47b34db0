// The OS-boundary path step.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "paths/host_path.h"
#include "settings/registry_paths.h"
#include "testkit/isolation.h"
#include "vekglib/codepages.h"
#include "vekglib/registry.h"

using vek::files::toHostPath;

namespace {

// Runs toHostPath on a real folder tree, turning Windows spellings into the paths that exist on
// disk. SetUp builds that tree under VEK_TEST_ROOT with deliberately mixed case and points drive C
// at it, and each test compares a result with the spelling SetUp wrote. The drive map lives in the
// process environment, so SetUp writes it again before each test, which lets a test change it.
class HostPath : public ::testing::Test {
 protected:
  void SetUp() override {
    // The result of getenv goes straight into a string, so VEK_TEST_ROOT must be set before the
    // fixture runs.
    root_ = std::getenv("VEK_TEST_ROOT");
    std::filesystem::create_directories(root_ + "/Proj/Common7");
    std::ofstream(root_ + "/Proj/MODULES.DIR") << "x";
    std::ofstream(root_ + "/Proj/Common7/exists.mod") << "x";
    std::ofstream(root_ + "/VEKcom32") << "#!/bin/sh\n";
    std::filesystem::permissions(root_ + "/VEKcom32", std::filesystem::perms(0755));
    std::ofstream(root_ + "/libVEKnam.so") << "x";
    ::setenv("VEK_DRIVE_MAP", ("Q=/nowhere;c=" + root_ + "/").c_str(), 1);
  }
  std::string root_;
};

}  // namespace

TEST_F(HostPath, NamesThatDisagreeInCaseAreFound) {
  EXPECT_EQ(toHostPath(root_ + "\\proj\\Modules.Dir"), root_ + "/Proj/MODULES.DIR");
  EXPECT_EQ(toHostPath(root_ + "/PROJ/common7/Exists.Mod"), root_ + "/Proj/Common7/exists.mod");
}

TEST_F(HostPath, MissingTailIsKeptAsWritten) {
  // Only the part that exists takes its disk spelling: "proj" becomes "Proj", while the missing
  // rest just gets its slashes turned.
  EXPECT_EQ(toHostPath(root_ + "\\proj\\New Folder\\a.txt"), root_ + "/Proj/New Folder/a.txt");
}

TEST_F(HostPath, DriveLettersGoThroughTheDriveMap) {
  // The map entry is a lower-case "c" and ends in a slash, yet an upper-case drive matches and no
  // slash is doubled.
  EXPECT_EQ(toHostPath("C:\\Proj\\modules.dir"), root_ + "/Proj/MODULES.DIR");
  EXPECT_EQ(toHostPath("q:\\x.txt"), "/nowhere/x.txt");
  EXPECT_EQ(toHostPath("D:\\x.txt"), "/D:/x.txt");  // no entry: never found
}

TEST_F(HostPath, ProgramAndLibraryNamesFindTheBuiltFiles) {
  // A program loses ".exe" and a library becomes "lib" plus name plus ".so", but only if such a
  // file exists; Other.exe has none and keeps its name.
  EXPECT_EQ(toHostPath(root_ + "\\VEKcom32.exe"), root_ + "/VEKcom32");
  EXPECT_EQ(toHostPath(root_ + "\\VEKnam.dll"), root_ + "/libVEKnam.so");
  EXPECT_EQ(toHostPath(root_ + "\\Other.exe"), root_ + "/Other.exe");
}

TEST_F(HostPath, RelativeAndUncPaths) {
  EXPECT_EQ(toHostPath("a\\b.txt"), "a/b.txt");
  EXPECT_EQ(toHostPath("\\\\server\\share\\x"), "//server/share/x");
  EXPECT_EQ(toHostPath(""), ".");
}

// The single ANSI byte E4 must come out as the two UTF-8 bytes C3 A4.
TEST_F(HostPath, AnsiTextBecomesUtf8) { EXPECT_EQ(toHostPath(root_ + "/Z\xE4hler.txt"), root_ + "/Z\xC3\xA4hler.txt"); }

TEST_F(HostPath, TheDriveMapIsAMachineSettingThatTheEnvironmentOverrides) {
  ASSERT_TRUE(vek::reg::writeString(u"HKEY_LOCAL_MACHINE\\Software\\Norrvik\\DriveMap\\P",
                                    vek::cp::utf8ToUtf16(root_ + "/Proj")));
  ASSERT_TRUE(vek::reg::writeString(u"HKEY_LOCAL_MACHINE\\Software\\Norrvik\\DriveMap\\C", u"/elsewhere"));
  EXPECT_EQ(toHostPath("p:\\COMMON7\\Exists.Mod"), root_ + "/Proj/Common7/exists.mod");
  EXPECT_EQ(toHostPath("C:\\Proj"), root_ + "/Proj");  // VEK_DRIVE_MAP names C
  ::setenv("VEK_DRIVE_MAP", "", 1);
  // Now that the variable no longer names C, the registry value written above applies.
  EXPECT_EQ(toHostPath("C:\\Proj"), "/elsewhere/Proj");
  EXPECT_EQ(vek::paths::toHostPathW(u"P:\\modules.dir"), root_ + "/Proj/MODULES.DIR");
}
