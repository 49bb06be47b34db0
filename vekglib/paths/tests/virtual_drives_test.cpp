// Virtual drives and domains: translation, reverse translation, project and module domains, and
// the settings the drives read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "paths/virtual_drives.h"
#include "platform/filesystem.h"
#include "platform/whole_file.h"
#include "settings/known_folders.h"
#include "testkit/host_process.h"
#include "testkit/isolation.h"
#include "testkit/scripted_message_box.h"
#include "vekglib/codepages.h"
#include "vekglib/host_path.h"
#include "vekglib/virtual_drives.h"

using vek::cp::wideToAnsi;

namespace {

// Translates paths on named drives such as Prod:, Proj: and Mod: into real folders and back. The
// folders come from three places: the product's location, the settings file that the tests write,
// and a domain set for the process or for a context of its own. Drives from the settings follow
// the file at each lookup, while the drives of a domain stay fixed until it is refreshed. The
// process domain is shared by the whole program, so the fixture releases it after each test. In
// the results the folder keeps its forward slashes and the part behind the drive keeps its
// backslashes.
std::string root() { return std::getenv("VEK_TEST_ROOT"); }
std::string machine() { return std::getenv("VEK_MACHINE_FOLDER"); }
std::string product() { return wideToAnsi(vek::settings::knownFolders().product); }

void writeFile(const std::string& path, const std::string& text) {
  // The path needs a forward slash: without one rfind finds nothing, and the whole path would be
  // made a folder.
  vek::platform::makeDirectories(path.substr(0, path.rfind('/')), 0700);
  std::ofstream(path, std::ios::binary) << text;
}

// The user settings file: without a MachineFolder value it lies in the machine folder.
void userSettings(const std::string& text) { writeFile(machine() + "/Morvane.ini", text); }

std::string trans(const std::string& path, uint32_t flags = 0, int32_t* error = nullptr) {
  // Starts at a value the tests do not expect, so that a call which leaves the error unwritten is
  // noticed.
  int32_t e = -7;
  const std::string result = VEKTransVirtDrive(path.c_str(), flags, &e);
  if (error) *error = e;
  return result;
}

std::string untrans(const std::string& path) {
  int32_t e = -7;
  const std::string result = VEKUnTransVirtDrive(path.c_str(), 0, &e);
  EXPECT_EQ(e, 0);
  return result;
}

// A project folder "Plant" with one module folder "AHU1".
class Domains : public ::testing::Test {
 protected:
  void SetUp() override {
    project_ = root() + "/Plant";
    module_ = project_ + "/AHU1";
    // The two marker files make these folders a project and a module; a search upward from the
    // module finds the project by Modules.Dir.
    writeFile(project_ + "/Modules.Dir", "");
    writeFile(module_ + "/Exists.Mod", "[Module]\nName=AHU1\n");
  }
  // Also runs after tests that have set no domain; the release then merely returns 0.
  void TearDown() override { VEKReleaseVirtDomain(); }
  std::string project_, module_;
};

}  // namespace

TEST(VirtualDrives, PathsWithoutAKnownDriveStayAsTheyAre) {
  for (const char* path : {"C:\\Data\\x.txt", "Foo:\\x", "\\\\server\\share\\x", "file.txt", "", "/home/x"}) {
    int32_t error = -7;
    EXPECT_EQ(trans(path, 0, &error), path);
    EXPECT_EQ(error, 0);
  }
}

TEST(VirtualDrives, ProductDrivesResolveThroughTheirChains) {
  // A drive alone gives its folder with a closing backslash, and "ALib:x" below gets the backslash
  // that it lacks.
  EXPECT_EQ(trans("Prod:"), product() + "\\");
  EXPECT_EQ(trans("prod:\\System\\VEKcom32.exe"), product() + "\\System\\VEKcom32.exe");
  EXPECT_EQ(trans("SLib:\\Modems"), product() + "\\SLib\\Modems");
  // Two names for one folder: whatever AL: gives must match SLib:.
  EXPECT_EQ(trans("AL:\\x"), trans("SLib:\\x"));
  EXPECT_EQ(trans("ALib:x"), product() + "\\ALib\\x");
  EXPECT_EQ(trans("User:\\a"), machine() + "\\a");
}

TEST(VirtualDrives, SettingsAreReadAtEachLookup) {
  userSettings("[MORVANE]\nCurrentProject=/p/One\n");
  EXPECT_EQ(trans("Proj:\\x"), "/p/One\\x");
  userSettings("[MORVANE]\nCurrentProject=/p/Two\nCurrentComputer=\n[VEKoperator 2]\nCurrentComputer=/c/Op2\n");
  // The file was rewritten between the two calls and nothing was refreshed, so the new project can
  // only come from a fresh read.
  EXPECT_EQ(trans("Proj:\\x"), "/p/Two\\x");
  EXPECT_EQ(trans("Comp:\\x"), "/p/Two\\Graphic\\x");  // empty: the alias of the project's Graphic
  // The number in the drive name selects the section: Vk2: reads [VEKoperator 2].
  EXPECT_EQ(trans("Vk2:\\x"), "/c/Op2\\x");
  writeFile(machine() + "/Morvane.ini", "[MORVANE]\nProjectRoot=/projects\nDataRoot=\n");
  EXPECT_EQ(trans("ProjRoot:"), "/projects\\");
  EXPECT_EQ(trans("DataRoot:x"), "/var/lib/VEK4Db\\x");
}

TEST(VirtualDrives, ChainsThatGrowTooLongOrNeverEndGiveTheErrorResult) {
  struct Case {
    std::string module;
    const char* path;
  } cases[] = {
      {"/" + std::string(250, 'm'), "Mod:\\0123456789abc"},  // 265 characters
      {"Mod:", "Mod:\\x"},                                   // leads back to itself
      {"Module:", "Mod:\\x"},                                // through an alias and back
  };
  for (const Case& c : cases) {
    userSettings("[MORVANE]\nCurrentModule=" + c.module + "\n");
    int32_t error = 0;
    EXPECT_EQ(trans(c.path, 0, &error), "") << c.module;
    // An endless chain and an overlong one end alike, with error 1 and no path, so a caller has to
    // check the error.
    EXPECT_EQ(error, 1) << c.module;
  }
  int32_t error = 0;
  EXPECT_EQ(trans(std::string(521, 'x'), 0, &error), "");
  EXPECT_EQ(error, 1);
  // A path without a drive passes at 300 characters, although the resolved path above failed at
  // 265; the limit on plain input lies higher, and 521 exceeds it.
  EXPECT_EQ(trans(std::string(300, 'x'), 0, &error), std::string(300, 'x'));
  EXPECT_EQ(error, 0);
}

// The module's folder is given through the module's own project, so each needs the other first;
// the lookup has to stop instead of recursing.
TEST(VirtualDrives, AModuleThatNamesItsOwnProjectEndsWithTheErrorResult) {
  userSettings("[MORVANE]\nCurrentModule=modproj:x\n");
  int32_t error = 0;
  EXPECT_EQ(trans("Mod:\\a", 0, &error), "");
  EXPECT_EQ(error, 1);
}

TEST(VirtualDrives, KepServerDrivesYieldNothingWhenNotInstalled) {
  // The drive yields no folder and its backslash goes with it, which leaves a relative name.
  EXPECT_EQ(trans("KEPServer5:\\x"), "x");
  EXPECT_EQ(trans("KEPServer:\\y"), "y");
}

TEST(VirtualDrives, UncPathsTakeTheLetterMappedToTheirShare) {
  ::setenv("VEK_DRIVE_MAP", "K=\\\\srv\\data", 1);
  EXPECT_EQ(trans("\\\\srv\\data\\x"), "K:\\x");
  EXPECT_EQ(trans("\\\\SRV\\Data\\x"), "K:\\x");
  // Flag 4 keeps the share name even though a letter is mapped to it.
  EXPECT_EQ(trans("\\\\srv\\data\\x", 4), "\\\\srv\\data\\x");
  EXPECT_EQ(trans("\\\\srv\\other\\x"), "\\\\srv\\other\\x");
}

TEST(VirtualDrives, ReverseTranslationFindsTheNearestDrive) {
  // This file lies below both the product folder and its SLib folder; the deeper one wins, so the
  // result is SLib: and not Prod:\SLib.
  EXPECT_EQ(untrans(product() + "/SLib/x.mdd"), "SLib:\\x.mdd");
  EXPECT_EQ(untrans(product() + "\\ALib\\sub\\y.mdd"), "ALib:\\sub\\y.mdd");
  // The System folder has no drive of its own, so the next one up, Prod:, is used.
  EXPECT_EQ(untrans(product() + "/System/VEKcom32"), "Prod:\\System\\VEKcom32");
  EXPECT_EQ(untrans("Prod:\\x"), "Prod:\\x");
  EXPECT_EQ(untrans(wideToAnsi(vek::settings::temporaryFolder()) + "/a.txt"), "Temp:\\a.txt");
  EXPECT_EQ(untrans(machine() + "/system/config"), "WinSys:\\config");
  EXPECT_EQ(untrans("/nowhere/else"), "/nowhere/else");
}

TEST_F(Domains, ProjectDomainGivesRelativeNamesItsFolder) {
  // The rest makes sense only inside the domain, hence ASSERT; -1 means success.
  ASSERT_EQ(VEKSetVirtDomain(1, project_.c_str(), 0, nullptr), -1);
  EXPECT_EQ(trans("file.txt"), project_ + "\\file.txt");
  // Flag 1 turns off the default folder that the line above relies on.
  EXPECT_EQ(trans("file.txt", 1), "file.txt");
  EXPECT_EQ(trans(""), project_ + "\\");
  EXPECT_EQ(trans("ModProj:a"), project_ + "\\a");
  EXPECT_EQ(trans("Prod:"), product() + "\\");
  int32_t error = 0;
  // The process call above puts the project folder in front of the same name; this call leaves it
  // alone.
  EXPECT_STREQ(VEKTransContextVirtDrive(nullptr, "file.txt", 0, &error), "file.txt");  // default context
  EXPECT_EQ(untrans(project_), "Proj:\\");
  EXPECT_EQ(untrans(project_ + "/Doc/a.txt"), "Proj:\\Doc\\a.txt");
  // Null and -1 stand for the same handle, which is not null while a domain is set.
  EXPECT_EQ(VEKGetVirtContextHandle(nullptr), VEKGetVirtContextHandle(reinterpret_cast<void*>(intptr_t(-1))));
  EXPECT_NE(VEKGetVirtContextHandle(nullptr), nullptr);
}

TEST_F(Domains, ModuleDomainAddsTheModulesDrives) {
  ASSERT_EQ(VEKSetVirtDomain(2, module_.c_str(), 0x80000000u, nullptr), -1);
  EXPECT_EQ(trans("a.txt"), module_ + "\\a.txt");
  // Only the module was given; its project is found through the Modules.Dir in the folder above.
  EXPECT_EQ(trans("Proj:"), project_ + "\\");
  // The digits of the drive name carry over to the folder: CM7: is common7, and CM: without a
  // number is common.
  EXPECT_EQ(trans("CM7:\\a.txt"), project_ + "\\common7\\a.txt");
  EXPECT_EQ(trans("cm:\\a.txt"), project_ + "\\common\\a.txt");
  EXPECT_EQ(trans("VEK4L:x"), project_ + "\\Vk4Lib\\x");
  EXPECT_EQ(trans("MLib:"), project_ + "\\ModLib\\");
  EXPECT_EQ(trans("Lib:x"), project_ + "\\ModLib\\x");
  EXPECT_EQ(trans("TL:"), project_ + "\\template\\");  // no template: the alias
  // The module lies inside the project, so Mod: is nearer than Proj: and is chosen.
  EXPECT_EQ(untrans(module_ + "/Code.tsk"), "Mod:\\Code.tsk");
  EXPECT_EQ(untrans(project_ + "/ModLib/l.mdd"), "MLib:\\l.mdd");
}

TEST_F(Domains, ModuleThatIsItsOwnLibrary) {
  // "yes" makes the module's own folder the library; another word, as further down, names a folder
  // below the project.
  writeFile(module_ + "/Exists.Mod", "[Module]\nModuleLibrary=yes\n");
  ASSERT_EQ(VEKSetVirtDomain(2, module_.c_str(), 0, nullptr), -1);
  EXPECT_EQ(trans("MLib:"), module_ + "\\");
  writeFile(module_ + "/Exists.Mod", "[Module]\nModuleLibrary=Lib2\n");
  // The drives were worked out when the domain was set, so the edited file counts only after this
  // refresh.
  ASSERT_EQ(VEKRefreshVirtDomain(), -1);
  EXPECT_EQ(trans("MLib:"), project_ + "\\Lib2\\");
}

TEST_F(Domains, RefreshGivesTheCurrentTemplateWithoutAMessage) {
  vek::testkit::ScriptedMessageBox boxes;
  writeFile(module_ + "/Exists.Mod", "[Module]\nTemplate=T1\n");
  ASSERT_EQ(VEKSetVirtDomain(2, module_.c_str(), 0, nullptr), -1);
  EXPECT_EQ(trans("TL:x"), project_ + "\\T1\\x");
  writeFile(module_ + "/Exists.Mod", "[Module]\nTemplate=/templates/T2\n");
  EXPECT_EQ(trans("TL:x"), project_ + "\\T1\\x");  // domain drives are fixed until refreshed
  EXPECT_EQ(VEKRefreshVirtDomain(), -1);
  // An absolute template folder is used as it stands, while the plain name T1 was placed below the
  // project.
  EXPECT_EQ(trans("TL:x"), "/templates/T2\\x");
  EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(Domains, AProjectCopiedFromWindowsIsFoundWhateverTheCaseOfItsFiles) {
  const std::string copied = root() + "/Copied";
  writeFile(copied + "/MODULES.DIR", "");
  writeFile(copied + "/Ahu2/exists.mod", "[Module]\nModuleLibrary=Yes\n");
  ASSERT_EQ(VEKSetVirtDomain(2, (copied + "/AHU2").c_str(), 0, nullptr), -1);
  EXPECT_EQ(trans("Proj:"), copied + "\\");
  // Translation finds the marker file in "Ahu2" but keeps the caller's spelling "AHU2"; only
  // toHostPath on the next line gives the spelling on disk.
  EXPECT_EQ(trans("MLib:"), copied + "/AHU2\\");
  EXPECT_EQ(vek::files::toHostPath(trans("Mod:\\Exists.Mod")), copied + "/Ahu2/exists.mod");
}

TEST_F(Domains, ProjectOfAFolder) {
  using vek::paths::ProjectOfFolder;
  const std::u16string p = vek::cp::ansiToWide(project_);
  // The search climbs from Sub past AHU1 to the first folder with a marker file, and the trailing
  // slash does no harm.
  EXPECT_EQ(ProjectOfFolder((p + u"/AHU1/Sub/").c_str()), p);
  EXPECT_EQ(ProjectOfFolder(p.c_str()), vek::cp::ansiToWide(root()));  // never the folder itself
  writeFile(root() + "/Outer/Modules.Vek", "");
  writeFile(root() + "/Outer/Inner/Modules.Dir", "");
  // Outer and Inner both carry a marker, one Modules.Vek and one Modules.Dir; the nearer folder is
  // the project. M itself need not exist.
  EXPECT_EQ(ProjectOfFolder(vek::cp::ansiToWide(root() + "/Outer/Inner/M").c_str()),
            vek::cp::ansiToWide(root() + "/Outer/Inner"));
  // No folder above has a marker, so the direct parent is the answer.
  EXPECT_EQ(ProjectOfFolder(u"/x"), u"/");
  vek::testkit::ScriptedMessageBox boxes;
  EXPECT_EQ(ProjectOfFolder(nullptr), u"");
  EXPECT_TRUE(boxes.sawText("The parameter 'dir' is NULL"));
}

TEST_F(Domains, ContextsLiveBesideTheProcessDomain) {
  VEKVirtContext context = nullptr;
  ASSERT_EQ(VEKSetVirtContextDomain(3, (root() + "/Station").c_str(), &context, 0, nullptr), -1);
  int32_t error = 0;
  // In a domain of kind 3 both Comp: and Vk4: lead to the folder that was set.
  EXPECT_EQ(std::string(VEKTransContextVirtDrive(context, "Comp:x", 0, &error)), root() + "/Station\\x");
  EXPECT_EQ(std::string(VEKTransContextVirtDrive(context, "Vk4:x", 0, &error)), root() + "/Station\\x");
  std::string lower = product() + "\\x";
  // The cast matters because tolower is undefined for negative values, which a plain char can hold
  // for bytes above 127.
  for (char& c : lower) c = char(std::tolower((unsigned char)c));
  // The whole result is lowered, the product folder included, not just the part the caller wrote.
  EXPECT_EQ(std::string(VEKTransContextVirtDriveForceLowCase(context, "PROD:X", 0, &error)), lower);
  // Comp: leads to an alias on Proj:, which has no folder here, so that drive stays in the result.
  EXPECT_EQ(trans("Comp:x"), "Proj:Graphic\\x");  // the process has no domain
  EXPECT_EQ(VEKReleaseVirtContextDomain(context), -1);
  EXPECT_EQ(VEKReleaseVirtContextDomain(nullptr), 0);
}

TEST_F(Domains, DomainsThatCannotBeMade) {
  EXPECT_EQ(VEKReleaseVirtDomain(), 0);
  EXPECT_EQ(VEKRefreshVirtDomain(), 0);
  // The pointer starts as a non-null dummy, so the null check below proves that the failed call
  // cleared it.
  VEKVirtContext context = reinterpret_cast<VEKVirtContext>(1);
  int32_t error = -7;
  EXPECT_EQ(VEKSetVirtContextDomain(1, "relative\\folder", &context, 0, &error), 0);
  EXPECT_EQ(context, nullptr);
  // The refusal shows in the return value alone; the error stays 0.
  EXPECT_EQ(error, 0);
  EXPECT_EQ(VEKSetVirtDomain(1, "Foo:\\x", 0, nullptr), 0);
  EXPECT_EQ(VEKGetVirtContextHandle(nullptr), nullptr);
  vek::testkit::ScriptedMessageBox boxes;
  EXPECT_EQ(VEKSetVirtContextDomain(1, project_.c_str(), nullptr, 0, nullptr), 0);
  EXPECT_TRUE(boxes.sawText("hContext has to be an lvalue!"));
  // A kind that is not known brings up a message, yet the call still succeeds and a domain is set.
  ASSERT_EQ(VEKSetVirtDomain(7, project_.c_str(), 0, nullptr), -1);
  EXPECT_TRUE(boxes.sawText("Virtual Domain 7 not known."));
  EXPECT_EQ(trans("x"), "x");  // an unknown kind has no default drive
}

TEST_F(Domains, DescriptionsNameTheDomainBelowTheProjectRoot) {
  writeFile(machine() + "/Morvane.ini", "[MORVANE]\nProjectRoot=" + root() + "\n");
  ASSERT_EQ(VEKSetVirtDomain(2, module_.c_str(), 0, nullptr), -1);
  // The project root is cut off the front, which leaves Plant as the project and /AHU1 as the
  // module below it.
  EXPECT_STREQ(VEKGetDomainDescription(0, 0), "Plant, /AHU1");
  ASSERT_EQ(VEKSetVirtDomain(1, project_.c_str(), 0, nullptr), -1);
  EXPECT_STREQ(VEKGetDomainDescription(0, 0), "Plant");
  EXPECT_STREQ(VEKGetContextDescription(nullptr, 0, 0), "");
}

TEST(VirtualDriveProcesses, ProgramPathsEndAtTheInstalledPrograms) {
  vek::testkit::IsolatedMachine m;
  const std::string installed = m.root() + "/product";
  m.writeFile("product/System/VEKcom32", "#!/bin/sh\n");
  // 0755 gives the file its execute bits, so that it looks like an installed program.
  std::filesystem::permissions(installed + "/System/VEKcom32", std::filesystem::perms(0755));
  m.writeFile("product/System/libVEKGLib.so", "");
  {
    // The first host lives in a block of its own, so it is gone before the settings file is
    // written and the second one starts.
    vek::testkit::HostProcess host(m, {{"VEK_PRODUCT_DIR", installed}});
    EXPECT_EQ(host.command("hostpath Prod:\\System\\VEKcom32.exe"), installed + "/System/VEKcom32");
    // Two steps meet here: "system" is matched to System whatever its case, and VEKGLib.dll
    // becomes libVEKGLib.so.
    EXPECT_EQ(host.command("hostpath Prod:\\system\\VEKGLib.dll"), installed + "/System/libVEKGLib.so");
  }
  // Without the variable the machine settings name the product folder.
  m.writeFile("machine/Morvane.ini", "[Morvane]\nProductDir=" + installed + "\n");
  vek::testkit::HostProcess host(m, {{"VEK_PRODUCT_DIR", ""}});
  EXPECT_EQ(host.command("hostpath Prod:\\System\\VEKcom32.exe"), installed + "/System/VEKcom32");
}

TEST_F(Domains, ThreadsTranslateInOneDomainAtOnce) {
  ASSERT_EQ(VEKSetVirtDomain(2, module_.c_str(), 0, nullptr), -1);
  std::vector<std::thread> threads;
  std::vector<std::string> results(8);
  for (size_t i = 0; i < results.size(); ++i)
    threads.emplace_back([&, i] {
      // Each thread asks for a drive of its own number and stores only into its own element, so a
      // result mixed up between threads would show a wrong folder number. Only the last of the 50
      // answers is kept and checked.
      for (int n = 0; n < 50; ++n) results[i] = trans("CM" + std::to_string(i) + ":\\a.txt");
    });
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < results.size(); ++i)
    EXPECT_EQ(results[i], project_ + "\\common" + std::to_string(i) + "\\a.txt");
}
