// Where GetDirsAndCaps puts the product and the data folders, and what it says of the platform and
// the processor.
#include <gtest/gtest.h>

#include "platform/accounts.h"
#include "settings/registry_paths.h"
#include "setup_core.h"
#include "setup_test_support.h"
#include "setuphelpers/setup_helpers.h"

using namespace setup_test;
using vek::setup::DirsAndCaps;
using vek::setup::getDirsAndCaps;

namespace {

// getDirsAndCaps looks these two values up to find an existing installation. The tests write them
// to stage one, while a fresh machine has neither.
constexpr char16_t kMachineFolder[] = u"HKEY_LOCAL_MACHINE\\Software\\Norrvik\\MachineFolder";
constexpr char16_t kUserDataFolder[] = u"HKEY_CURRENT_USER\\Software\\Norrvik\\UserDataFolder";

// One row of the fresh-machine table: the version passed in and the answers expected for it.
struct Layout {
  const char* what;
  // The lowest system version that gets the new layout. A system at or above it is offered the new
  // folders, one below it keeps the old layout.
  int16_t lowestVersion;
  int16_t oldInst;
  int16_t suggested;
  // True expects separate machine and user folders, false expects both to be the system folder
  // itself.
  bool newFolders;  // data folders named Norrvik, else the system folder
};

class FreshMachine : public ::testing::TestWithParam<Layout> {};

}  // namespace

// With no installation to find, oldInst is 0 in both rows and only the version decides the layout.
// The system under test counts as at least 0x0501 and below 0x0B00, so the first row gets the new
// folders and the second does not.
TEST_P(FreshMachine, PlacesTheFoldersByTheVersion) {
  const Layout& c = GetParam();
  const DirsAndCaps d = getDirsAndCaps(uint16_t(c.lowestVersion));
  EXPECT_EQ(d.oldInst, c.oldInst);
  EXPECT_EQ(d.userDirLayoutSuggested, c.suggested);
  // With no ProductDir to read, the product folder falls back to this default in either layout.
  EXPECT_EQ(d.product, u"/opt/vek");
  if (c.newFolders) {
    EXPECT_EQ(d.machine, wide(system() + "/Norrvik"));
    EXPECT_EQ(d.user, wide(appData() + "/Norrvik"));
  } else {
    EXPECT_EQ(d.machine, wide(system()));
    EXPECT_EQ(d.user, wide(system()));
  }
  // The settings folder follows the machine folder, not the user's, in both layouts.
  EXPECT_EQ(d.settings, d.machine);
}

INSTANTIATE_TEST_SUITE_P(SetupHelpers, FreshMachine,
                         ::testing::Values(Layout{"the system's version reaches the new layout", 0x0501, 0, 1, true},
                                           Layout{"it is below the new layout's version", 0x0B00, 0, 0, false}),
                         [](const ::testing::TestParamInfo<Layout>& p) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so the sentence in `what` can't serve as one. A further row
                           // needs a name of its own here, because names within a suite must be
                           // unique.
                           return p.param.lowestVersion == 0x0501 ? "NewLayout" : "OldLayout";
                         });

// The registry value leads to the machine folder, and the Morvane.ini in it gives the product
// folder.
TEST(SetupHelpers, AnInstallationOfTheCurrentLayoutIsFoundWhateverTheVersion) {
  const std::string machine = made(root() + "/data/Norrvik");
  write(machine + "/Morvane.ini", "[Morvane]\nProductDir=/srv/vek\n");
  ASSERT_TRUE(vek::reg::writeString(kMachineFolder, wide(machine)));
  // 0x0B00 would give a fresh machine the old layout. An installation already in the new layout
  // keeps it, so both passes expect the same folders and a suggestion of 1.
  for (int16_t version : {int16_t(0x0501), int16_t(0x0B00)}) {
    const DirsAndCaps d = getDirsAndCaps(uint16_t(version));
    // 1 stands for an installation that is kept where it is, against 0 for none and 3 for one that
    // is to move.
    EXPECT_EQ(d.oldInst, 1);
    EXPECT_EQ(d.userDirLayoutSuggested, 1);
    EXPECT_EQ(d.machine, wide(machine));
    EXPECT_EQ(d.product, u"/srv/vek");
    EXPECT_EQ(d.settings, wide(machine));
  }
  // The user's folder comes from UserDataFolder when it is there.
  ASSERT_TRUE(vek::reg::writeString(kUserDataFolder, u"/home/someone/norrvik"));
  EXPECT_EQ(getDirsAndCaps(0x0501).user, u"/home/someone/norrvik");
}

// Only MachineFolder is recorded here, so the user's folder has to be derived from the local
// application data folder.
TEST(SetupHelpers, TheUsersFolderIsMadeWhenAnInstallationHasNoUserDataFolder) {
  ASSERT_TRUE(vek::reg::writeString(kMachineFolder, wide(made(root() + "/data"))));
  EXPECT_EQ(getDirsAndCaps(0x0501).user, wide(appData() + "/Norrvik"));
  // The query has a side effect: the folder exists on disk afterwards, though the test never made
  // it.
  EXPECT_EQ(vek::platform::fileKind(appData() + "/Norrvik"), vek::platform::FileKind::Directory);
}

TEST(SetupHelpers, AnOlderInstallationInTheSystemFolderMovesToTheNewLayout) {
  // The odd spelling is deliberate: the file must be found whatever the case of its name, even
  // where the file system tells cases apart.
  write(system() + "/morvane.INI", "[Morvane]\nProductDir=/opt/old-vek\n");
  DirsAndCaps d = getDirsAndCaps(0x0501);
  // 3 reports an older installation that should move. The folders returned are the new ones, while
  // the product folder still comes from the old file.
  EXPECT_EQ(d.oldInst, 3);
  EXPECT_EQ(d.userDirLayoutSuggested, 1);
  EXPECT_EQ(d.product, u"/opt/old-vek");
  EXPECT_EQ(d.machine, wide(system() + "/Norrvik"));
  EXPECT_EQ(d.user, wide(appData() + "/Norrvik"));
  // Below the new layout's version it stays where it is.
  d = getDirsAndCaps(0x0B00);
  EXPECT_EQ(d.oldInst, 1);
  EXPECT_EQ(d.userDirLayoutSuggested, 0);
  // The old file is still read from the system folder, so the first call only proposed the move
  // and left the file in place.
  EXPECT_EQ(d.product, u"/opt/old-vek");
  EXPECT_EQ(d.machine, wide(system()));
  EXPECT_EQ(d.user, wide(system()));
}

// The administrator flag is compared with the real user id, so the test holds for root and for an
// ordinary user.
TEST(SetupHelpers, ThePlatformFactsAreThoseOfThisMachine) {
  const DirsAndCaps d = getDirsAndCaps(0x0501);
  EXPECT_EQ(d.administrator, vek::platform::currentUserId() == 0 ? 1 : 0);
  EXPECT_EQ(d.wow64, 0);
  EXPECT_EQ(d.nativeX64, 0);
  EXPECT_EQ(d.nativeIa64, 0);
  EXPECT_EQ(d.multiUserTerminalServer, 0);
#if defined(__x86_64__)
  // Every x86-64 processor has the time-stamp counter, the 8-byte compare-exchange, conditional
  // moves, MMX, SSE and SSE2.
  EXPECT_EQ(d.processorCaps, 0x107);
#endif
}

// Each bit of the word needs both a feature bit and the matching flag. For example, 0x4000000
// gives 4 with f3 but 0 with f10, and 0x800000 gives 1 with f10 but 0 with f3.
TEST(SetupHelpers, TheProcessorWordPairsTheProcessorsAndTheSystemsReportsCrosswise) {
  struct {
    uint32_t features;
    bool f3, f6, f10;
    int16_t word;
  } cases[] = {
      {0x8110, false, false, false, 0x100}, {0x8010, false, false, false, 0},     {0x4000000, true, false, false, 4},
      {0x4000000, false, false, true, 0},   {0x2000000, false, true, false, 2},   {0x800000, false, false, true, 1},
      {0x800000, true, false, false, 0},    {0x6808110, true, true, true, 0x107},
  };
  // The last row joins all the feature bits: 0x4000000 + 0x2000000 + 0x800000 + 0x8110 =
  // 0x6808110, which gives 4 + 2 + 1 + 0x100 = 0x107. The second row lacks the bit 0x100 and so
  // gives 0.
  for (const auto& c : cases)
    EXPECT_EQ(vek::setup::processorCapabilityWord(c.features, c.f3, c.f6, c.f10), c.word) << std::hex << c.features;
}

// The exported form returns everything through pointers, so a swapped or forgotten argument would
// show only in the caller's variables.
TEST(SetupHelpers, TheExportWritesEveryArgument) {
  // The presets "x" and -1 are values that no answer is expected to have, so an argument left
  // unwritten fails its check.
  char product[260] = "x", machine[260] = "x", user[260] = "x", settings[260] = "x";
  int16_t oldInst = -1, terminal = -1, console = -1, admin = -1, wow = -1, x64 = -1, ia64 = -1, caps = -1;
  // The version goes in through its pointer, and the suggestion comes out through the one after
  // it.
  int16_t version = 0x0501, suggested = -1;
  GetDirsAndCaps(product, machine, user, settings, &oldInst, &terminal, &console, &admin, &wow, &x64, &ia64, &caps,
                 &version, &suggested);
  EXPECT_STREQ(product, "/opt/vek");
  EXPECT_EQ(std::string(machine), system() + "/Norrvik");
  EXPECT_EQ(std::string(user), appData() + "/Norrvik");
  EXPECT_STREQ(settings, machine);
  EXPECT_EQ(oldInst, 0);
  EXPECT_EQ(suggested, 1);
  EXPECT_EQ(terminal, 0);
  EXPECT_EQ(wow, 0);
  EXPECT_EQ(x64, 0);
  EXPECT_EQ(ia64, 0);
  // These three depend on the machine and on how the test is run, so the test asks only that they
  // were written.
  EXPECT_NE(caps, -1);
  EXPECT_NE(console, -1);
  EXPECT_NE(admin, -1);
}
