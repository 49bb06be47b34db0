// The defaults of the program packages: the cache by package name, the VPac and text packages,
// the BPac table with its record numbering and field defaults, and what is reported.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "haldamodel/def_val_mgr.h"
#include "package_fakes.h"

namespace {

using namespace vek::halda;

using halda_test::RecordingBoxes;
using FakeSource = halda_test::FakePackageSource;

// Asks DefValMgr for defaults by name and compares the returned texts and the message boxes with
// small package files written to a test folder. A name goes through the fake source to a package
// and its file, and the text read from there stays in a cache for later names. The manager's state
// is static, so SetPackageSource and Open must come before the first lookup, and Close and a null
// source after the last.
constexpr const char* kAlaList =
    "{ BPac\r\n"
    "  Def_I = 7\r\n"
    "  Def_X = 3\r\n"
    "}\r\n"
    "{ Values\r\n"
    "        ( No     :I FN1   :R FN2       :X Kind   )\r\n"
    "          #0         10     1.5          1\r\n"
    "Next                 11\r\n"
    "          #2         12\r\n"
    "          #5                2.5\r\n"
    "}\r\n";

// Four records whose value is their number plus one, so record 3 gives 4 and record 4 is the first
// one missing.
constexpr const char* kFour =
    "{ BPac\r\n"
    "}\r\n"
    "{ Values\r\n"
    "        ( No     :I FN1   )\r\n"
    "          #0         1\r\n"
    "          #1         2\r\n"
    "          #2         3\r\n"
    "          #3         4\r\n"
    "}\r\n";

constexpr const char* kHalda =
    "{ VPac\r\n"
    "  Ln = 20\r\n"
    "}\r\n"
    "{ Variables\r\n"
    "  I HaldaSetpoint = 21\r\n"
    "  I HaldaNoInit\r\n"
    "  $ HaldaName:20\r\n"
    "  R HaldaGain = 1.5\r\n"
    "}\r\n";

constexpr const char* kTexts =
    "{ Text\r\n"
    "}\r\n"
    "{ Strings\r\n"
    "  $ Greeting:20 = \"Hello\"\r\n"
    "}\r\n";

class DefaultValues : public ::testing::Test {
 protected:
  // The files are written again for each test, so a test may delete or replace them without harm
  // to the next.
  void SetUp() override {
    const char* root = std::getenv("VEK_TEST_ROOT");
    folder_ = std::string(root ? root : "/tmp") + "/packages";
    std::filesystem::create_directories(folder_);
    write("AlaList.dpe", kAlaList);
    write("Four.dpe", kFour);
    write("Halda.dpe", kHalda);
    write("Texts.txe", kTexts);
    // HaldaMissing is known to the source but not declared in the file, which separates a missing
    // declaration from an unknown name. Farewell does the same for the texts.
    for (const char* name : {"HaldaSetpoint", "HaldaNoInit", "HaldaName", "HaldaGain", "HaldaMissing"})
      source_.names[name] = {"Halda.V", file("Halda.Dpc")};
    for (const char* name : {"Greeting", "Farewell"}) source_.names[name] = {"Texts", file("Texts.Txc")};
    source_.names["Halda.HaldaSetpoint"] = {"Halda", file("Halda.Dpc")};
    DefValMgr::SetPackageSource(&source_);
    DefValMgr::Open(folder_ + "/");
  }
  void TearDown() override {
    DefValMgr::Close();
    // source_ is a member of the fixture and goes away with it, so the manager must give up its
    // pointer first.
    DefValMgr::SetPackageSource(nullptr);
  }
  void write(const std::string& name, const std::string& text) {
    // Binary mode keeps the line ends as written. The temporary stream closes at the end of the
    // statement, so the file is complete before a lookup reads it.
    std::ofstream(folder_ + "/" + name, std::ios::binary) << text;
  }
  std::string file(const std::string& name) const { return folder_ + "\\" + name; }
  /// A BPac name of the package resolves to it.
  void table(const std::string& name) {
    source_.names[name] = {name.substr(0, name.find('.')), file(name.substr(0, name.find('.')) + ".Dpc")};
  }
  std::string bpac(const std::string& name) {
    table(name);
    return DefValMgr::GetDefaultValue(name, DPac::kBPac);
  }

  std::string folder_;
  FakeSource source_;
  RecordingBoxes boxes_;
};

TEST_F(DefaultValues, ABPacPackageIsOpenedOnceForAllItsRecords) {
  EXPECT_EQ(bpac("AlaList.Posts(2).FN1"), "12");
  // The file is gone: what follows comes from the table read at first.
  std::filesystem::remove(folder_ + "/AlaList.dpe");
  EXPECT_EQ(bpac("AlaList.Posts(0).FN1"), "10");
  // The lower-case name finds the package already cached, which is why the count stays at 1 and
  // the name keeps its first spelling.
  EXPECT_EQ(bpac("alalist.Posts(0).Kind"), "1");
  ASSERT_EQ(DefValMgr::Packages().Count(), 1u);
  EXPECT_EQ(DefValMgr::Packages().Item(0)->Name, "AlaList");
  // The message is evaluated on failure alone; with no box shown there would be no element 0 to
  // read.
  EXPECT_TRUE(boxes_.shown.empty()) << boxes_.texts()[0];
}

TEST_F(DefaultValues, RowsNumberThemselvesAndGapsTakeTheFieldDefaults) {
  const struct {
    const char* name;
    const char* expected;
  } cases[] = {
      {"AlaList.Posts(1).FN1", "11"},                                  // the row without a number follows row 0
      {"AlaList.Posts(1).FN2", "0"},                                   // a real field without Def_R
      {"AlaList.Posts(3).FN1", "7"},                                   // records 3 and 4 lie between rows 2 and 5
      {"AlaList.Posts(4).Kind", "3"},  {"AlaList.Posts(5).FN1", "7"},  // a field the row leaves out
      {"AlaList.Posts(5).FN2", "2.5"}, {"AlaList.Posts(0).FN2", "1.5"},
  };
  for (const auto& c : cases) EXPECT_EQ(bpac(c.name), c.expected) << c.name;
  EXPECT_TRUE(boxes_.shown.empty()) << boxes_.texts()[0];
}

TEST_F(DefaultValues, BPacNamesThatCannotBeHadAreReported) {
  // A negative record number is reported as a missing field, unlike the number past the end, which
  // is reported as a missing record.
  const struct {
    const char* name;
    const char* box;
  } cases[] = {
      {"AlaList.Posts3.FN1", "Syntax error in Posts3.FN1"},
      {"Four.Posts(4).FN1", "BPac record not found for Posts(4).FN1"},
      {"Four.Posts(1).FN9", "Cannot find BPac field FN9"},
      {"Four.Posts(-1).FN1", "Cannot find BPac field FN1"},
  };
  for (const auto& c : cases) {
    // Cleared so that the comparison sees the box of this case alone.
    boxes_.shown.clear();
    EXPECT_EQ(bpac(c.name), "") << c.name;
    ASSERT_EQ(boxes_.texts(), std::vector<std::string>{c.box}) << c.name;
    EXPECT_EQ(boxes_.shown[0].caption, "Internal Error");
    // The low four bits of a box type hold its buttons; the mask drops the icon and other flags.
    EXPECT_EQ(boxes_.shown[0].type & 0xF, vek::kMbOk);
  }
  // The failed lookups leave the table usable, and 3 is the last record it has.
  EXPECT_EQ(bpac("Four.Posts(3).FN1"), "4");
}

TEST_F(DefaultValues, TablesThatWouldNotFitAreRefusedWhole) {
  std::string wide = "{ BPac\r\n}\r\n{ Values\r\n( No";
  // Sixteen fields, F0 to F15, stand beside the number column, and that is more than a table
  // takes.
  for (int f = 0; f < 16; ++f) wide += " :I F" + std::to_string(f);
  write("Wide.dpe", wide + " )\r\n  #0  1\r\n}\r\n");
  // Record 0 is present, yet asking for it fails too, because the row numbered 100 makes the whole
  // table unfit.
  write("Far.dpe",
        "{ BPac\r\n}\r\n{ Values\r\n        ( No     :I FN1   )\r\n          #0         1\r\n"
        "          #100       2\r\n}\r\n");
  const struct {
    const char* name;
    const char* box;
  } cases[] = {{"Wide.Posts(0).F0", "Body not found in BPac "}, {"Far.Posts(0).FN1", "Body not found in BPac "}};
  for (const auto& c : cases) {
    boxes_.shown.clear();
    EXPECT_EQ(bpac(c.name), "") << c.name;
    ASSERT_EQ(boxes_.shown.size(), 1u) << c.name;
    // The rest of the message contains the file's path, so the start and the extension are
    // compared and not the whole text.
    EXPECT_EQ(boxes_.shown[0].text.rfind(c.box, 0), 0u) << boxes_.shown[0].text;
    EXPECT_NE(boxes_.shown[0].text.find(".dpe"), std::string::npos) << boxes_.shown[0].text;
  }
  // A package without its file has no records and says nothing.
  boxes_.shown.clear();
  EXPECT_EQ(bpac("Absent.Posts(0).FN1"), "");
  EXPECT_TRUE(boxes_.shown.empty());
}

TEST_F(DefaultValues, DeclarationsGiveTheirInitialValueOrTheTypesZero) {
  // Without an initial value a number gives 0 and a string the empty text. A name the source does
  // not know gives 0 as well, without a box.
  const struct {
    const char* name;
    int16_t dataClass;
    const char* expected;
  } cases[] = {
      {"HaldaSetpoint", DPac::kVPac, "21"},
      {"HaldaNoInit", DPac::kVPac, "0"},
      {"HaldaName", DPac::kVPac, ""},
      {"HaldaGain", DPac::kVPac, "1.5"},
      {"Halda.HaldaSetpoint", DPac::kVPac, "21"},
      {"Greeting", DPac::kTextPac, "Hello"},
      {"HaldaSetpoint", DPac::kNoPackage, "21"},  // the cached package keeps its first class
      {"Unknown", DPac::kVPac, "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(DefValMgr::GetDefaultValue(c.name, c.dataClass), c.expected) << c.name;
  EXPECT_TRUE(boxes_.shown.empty()) << boxes_.texts()[0];
  // Halda.V and Halda lead to the same cache entry; the other one is Texts.
  EXPECT_EQ(DefValMgr::Packages().Count(), 2u);

  // The package is there but has no such declaration: the result is empty and not 0, and a box
  // reports it.
  EXPECT_EQ(DefValMgr::GetDefaultValue("HaldaMissing", DPac::kVPac), "");
  EXPECT_EQ(DefValMgr::GetDefaultValue("Farewell", DPac::kTextPac), "");
  EXPECT_EQ(boxes_.texts(), (std::vector<std::string>{"VPac variable not found", "Text variable not found"}));
}

TEST_F(DefaultValues, MissingPackagesGiveZeroOrNoText) {
  // Deleted before the first lookup, since a package already in the cache would still answer.
  std::filesystem::remove(folder_ + "/Halda.dpe");
  std::filesystem::remove(folder_ + "/Texts.txe");
  EXPECT_EQ(DefValMgr::GetDefaultValue("HaldaSetpoint", DPac::kVPac), "0");
  EXPECT_EQ(DefValMgr::GetDefaultValue("Greeting", DPac::kTextPac), "");
  EXPECT_TRUE(boxes_.shown.empty());
  // Another open starts with an empty cache.
  DefValMgr::Open(folder_ + "/");
  EXPECT_EQ(DefValMgr::Packages().Count(), 0u);
}

TEST_F(DefaultValues, AFileWithoutFolderIsLookedForInTheLibraryFolder) {
  // Replaces the entry from SetUp, which had the full path. The bare file name must be joined with
  // the folder given to Open for the 21 to be found.
  source_.names["HaldaSetpoint"] = {"Halda", "Halda.Dpc"};
  EXPECT_EQ(DefValMgr::GetDefaultValue("HaldaSetpoint", DPac::kVPac), "21");
}

}  // namespace
