// The defaults of a new document taken from package files through the default-value manager:
// the alarm classes from the BPac table of the alarm points, the version from the VPac package.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "haldacatalogue/package_defaults.h"
#include "package_fakes.h"
#include "tables_fixture.h"

namespace halda_test {
namespace {

namespace fs = std::filesystem;

using PackageFiles = TablesTest;

TEST_F(PackageFiles, AlarmClassesAndTheVersionComeFromThePackages) {
  const char* root = std::getenv("VEK_TEST_ROOT");
  const fs::path dir = fs::path(root ? root : ::testing::TempDir()) / "ModLib";
  fs::create_directories(dir);
  std::ofstream(dir / "AlaList.dpe", std::ios::binary) << "{ BPac\r\n}\r\n{ Values\r\n"
                                                          "        ( No     :I FN1   )\r\n"
                                                          "          #1         12\r\n"
                                                          "          #2         0\r\n"
                                                          "          #3         4\r\n"
                                                          "          #9         8\r\n}\r\n";
  std::ofstream(dir / "Halda.dpe", std::ios::binary)
      << "{ VPac\r\n  Ln = 20\r\n}\r\n{ Variables\r\n  I HaldaVerMajor = 1\r\n  I HaldaVerMinor = 3\r\n"
         "  I HaldaVerBranch\r\n  I HaldaRevision = 7\r\n}\r\n";
  FakePackageSource source;
  for (int n = 1; n <= 9; ++n)
    source.names["AlaList.Posts(" + std::to_string(n) + ").FN1"] = {"AlaList", (dir / "AlaList.Dpc").string()};
  for (const char* name : {"HaldaVerMajor", "HaldaVerMinor", "HaldaVerBranch", "HaldaRevision"})
    source.names[name] = {"Halda", (dir / "Halda.Dpc").string()};
  PackageDefaults defaults(&source);

  document(ModelC(4), V(1, 4));
  TablesHost host;
  host.GetModuleLibrary = [&] { return dir.string(); };
  host.SetCfgVersion = [this](const CfgVersion& v) { version = v; };
  host.defaults = &defaults;
  tables.SetHost(host);
  RecordingBoxes boxes;
  tables.LoadDefaults(tool);

  // Records 4 to 8 lie between rows 3 and 9: the field's default, 0, the class counted from 3.
  const char* expected[] = {"0", "3", "2", "3", "3", "3", "3", "3", "1"};
  for (int point = 1; point <= 9; ++point) {
    ASSERT_TRUE(p(703 + point)->IsSupported()) << point;
    EXPECT_EQ(p(703 + point)->GetDefValAsStr(0), expected[point - 1]) << point;
  }
  EXPECT_EQ(version.major, 1);
  EXPECT_EQ(version.minor, 3);
  EXPECT_EQ(version.branch, 0);
  EXPECT_EQ(version.number, 7);
  EXPECT_TRUE(boxes.shown.empty()) << boxes.texts().front();
  EXPECT_TRUE(messages.shown.empty()) << messages.shown.front();
  EXPECT_EQ(DefValMgr::Packages().Count(), 0u);  // closed after the step
}

}  // namespace
}  // namespace halda_test
