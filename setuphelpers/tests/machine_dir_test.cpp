// SetMachineDirInRegistry: the registry value and the product folder that the library reads at
// load, and the move of an older installation's settings.
#include <gtest/gtest.h>

#include "platform/setup_access.h"
#include "settings/registry_paths.h"
#include "settings/registry_store.h"
#include "setup_core.h"
#include "setup_test_support.h"
#include "setuphelpers/setup_helpers.h"
#include "testkit/host_process.h"
#include "testkit/isolation.h"

using namespace setup_test;

namespace {

constexpr char16_t kMachineFolder[] = u"HKEY_LOCAL_MACHINE\\Software\\Norrvik\\MachineFolder";

// The marker can't equal a folder path, so a value that can't be read fails a comparison with a
// folder instead of passing as empty text.
std::u16string machineFolderValue() {
  std::u16string value;
  return vek::reg::readString(kMachineFolder, value) ? value : u"<missing>";
}

// An older installation in the system folder: its settings files and a Morvane.ini that holds the
// user's and the machine's settings together.
void writeOlderInstallation(const std::string& windows) {
  // ProductDir, ProjectRoot, [HostBind] and [VEKcom] belong to the machine; CurrentProject,
  // DataRoot and [Window] belong to the user. The empty DataRoot is there to show that an entry
  // without a value survives the split.
  write(windows + "/Morvane.ini",
        "[Morvane]\nProductDir=/opt/old-vek\nProjectRoot=/srv/projects\nCurrentProject=Plant\nDataRoot=\n"
        "[HostBind]\nComputer=Boiler house\n[VEKcom]\nTrace=1\n[Window]\nLeft=10\n");
  write(windows + "/VEKcom.ini", "[Device]\nName=Lines\n");
  write(windows + "/VEKcomRouting.ini", "[Routing Entry]\nDevice=Lines\n");
  write(windows + "/vekvmsg.ini", "[Buffer1]\nSaveMessages=1\n");
  write(windows + "/VEKtest.ini", "[VEKtest]\nLast=a.vte\n");
}

}  // namespace

// Covers the whole path from the export, through the hive file and Morvane.ini, to a second
// process that finds its folders from them.
TEST(SetupHelpers, TheMachineFolderIsWhereALaterProcessFindsItsData) {
  const std::string machine = system() + "/Norrvik", product = root() + "/product";
  // Nonzero means success here, unlike openUpFolder, whose success is 0.
  ASSERT_NE(SetMachineDirInRegistry(product.c_str(), machine.c_str()), 0);
  EXPECT_NE(read(system() + "/registry/machine.hive").find("\"MachineFolder\"=\"" + machine + "\""), std::string::npos);
  EXPECT_NE(read(machine + "/Morvane.ini").find("ProductDir=" + product), std::string::npos);
  // The call makes the product folder itself; the test only named it.
  EXPECT_EQ(vek::platform::fileKind(product), vek::platform::FileKind::Directory);
  // The product folder must come first in this process's PATH: rfind with position 0 matches only
  // at the start of the text.
  EXPECT_EQ(env("PATH").rfind(product + ":", 0), 0u);
  // A process that loads the library afterwards: its machine data and all-local-users folders.
  vek::testkit::IsolatedMachine m;
  // The new process is pointed at this test's folders rather than those of `m`, so it reads the
  // hive written above.
  vek::testkit::HostProcess after(m, {{"VEK_MACHINE_FOLDER", system()},
                                      {"VEK_USER_FOLDER", env("VEK_USER_FOLDER")},
                                      {"VEK_LOCAL_APPDATA", appData()}});
  const std::string folders = after.command("folders");
  // The answer is a list parted by '|', with the machine data folder first and the all-local-users
  // folder last. Both must be the recorded folder.
  EXPECT_EQ(folders.substr(0, folders.find('|')), machine);
  EXPECT_EQ(folders.substr(folders.rfind('|') + 1), machine);
}

// No MachineFolder is recorded and the folders share a file system, which are the conditions for
// the settings to move.
TEST(SetupHelpers, AnOlderInstallationOnTheSameFileSystemMovesItsSettings) {
  writeOlderInstallation(system());
  const std::string machine = system() + "/Norrvik", user = appData() + "/Norrvik";
  ASSERT_NE(vek::setup::setMachineDirInRegistry(wide("/opt/vek"), wide(machine)), 0);
  EXPECT_EQ(read(machine + "/VEKcom.ini"), "[Device]\nName=Lines\n");
  EXPECT_EQ(read(machine + "/VEKcomRouting.ini"), "[Routing Entry]\nDevice=Lines\n");
  // The message settings arrive under another spelling: vekvmsg.ini becomes VEKVMsg.Ini. On a file
  // system that tells cases apart these are two different names.
  EXPECT_EQ(read(user + "/VEKVMsg.Ini"), "[Buffer1]\nSaveMessages=1\n");
  EXPECT_TRUE(exists(user + "/VEKtest.ini"));
  // The files must be moved, not copied: one left in the system folder could later be taken for an
  // older installation again.
  for (const char* moved : {"/Morvane.ini", "/VEKcom.ini", "/VEKcomRouting.ini", "/vekvmsg.ini", "/VEKtest.ini"})
    EXPECT_FALSE(exists(system() + moved)) << moved;
  // The machine's parts went to the machine's Morvane.ini; the user's stayed in the user's.
  const std::string machineSettings = read(machine + "/Morvane.ini");
  const std::string userSettings = read(user + "/Morvane.ini");
  // Each line must be in the machine's file and absent from the user's, so a setting kept in both
  // fails. ProductDir holds the new /opt/vek, not the /opt/old-vek of the old file.
  for (const char* line : {"ProductDir=/opt/vek", "ProjectRoot=/srv/projects", "[HostBind]", "Computer=Boiler house",
                           "[VEKcom]", "Trace=1"}) {
    EXPECT_NE(machineSettings.find(line), std::string::npos) << line << " in\n" << machineSettings;
    EXPECT_EQ(userSettings.find(line), std::string::npos) << line << " in\n" << userSettings;
  }
  for (const char* line : {"CurrentProject=Plant", "[Window]", "Left=10", "DataRoot="})
    EXPECT_NE(userSettings.find(line), std::string::npos) << line << " in\n" << userSettings;
  EXPECT_EQ(machineFolderValue(), wide(machine));
}

// A second file system is needed for this case, so it uses the tmpfs at /dev/shm and is skipped
// where that is missing or is the same file system as the system folder.
TEST(SetupHelpers, OnAnotherFileSystemTheFoldersAreMadeAndNothingMoves) {
  const std::string shm = "/dev/shm";
  if (!exists(shm) || vek::platform::sameFileSystem(shm, system()))
    GTEST_SKIP() << "no tmpfs apart from the test's folders";
  // The unique name keeps test runs at the same time out of each other's folder, since /dev/shm is
  // shared by the whole machine.
  const std::string appDataElsewhere = shm + "/vek-setup-" + vek::testkit::uniqueNamespace("t");
  ::setenv("VEK_LOCAL_APPDATA", appDataElsewhere.c_str(), 1);
  writeOlderInstallation(system());
  const std::string before = read(system() + "/Morvane.ini");
  ASSERT_NE(vek::setup::setMachineDirInRegistry(wide("/opt/vek"), wide(system() + "/Norrvik")), 0);
  // The call still succeeds and makes both new folders; only the move is left out.
  EXPECT_EQ(vek::platform::fileKind(appDataElsewhere + "/Norrvik"), vek::platform::FileKind::Directory);
  EXPECT_EQ(vek::platform::fileKind(system() + "/Norrvik"), vek::platform::FileKind::Directory);
  // The old file keeps its exact text, including ProductDir=/opt/old-vek, although the call was
  // given /opt/vek.
  EXPECT_EQ(read(system() + "/Morvane.ini"), before);
  EXPECT_TRUE(exists(system() + "/VEKcom.ini"));
  EXPECT_FALSE(exists(appDataElsewhere + "/Norrvik/Morvane.ini"));
  EXPECT_FALSE(exists(system() + "/Norrvik/VEKcom.ini"));
  // This folder lies outside the test's own root, so the test removes it itself.
  vek::testkit::removeTree(appDataElsewhere);
}

// A recorded MachineFolder means the installation is past the old layout, so the old files in the
// system folder are left alone.
TEST(SetupHelpers, WithAMachineFolderNothingMovesAndBothValuesAreWrittenAgain) {
  writeOlderInstallation(system());
  // Only the value matters here: the folder it names is never made by the test.
  ASSERT_TRUE(vek::reg::writeString(kMachineFolder, wide(root() + "/earlier")));
  const std::string machine = root() + "/data";
  ASSERT_NE(vek::setup::setMachineDirInRegistry(wide(root() + "/product"), wide(machine)), 0);
  EXPECT_EQ(machineFolderValue(), wide(machine));
  EXPECT_NE(read(machine + "/Morvane.ini").find("ProductDir=" + root() + "/product"), std::string::npos);
  EXPECT_TRUE(exists(system() + "/VEKcom.ini"));
  EXPECT_FALSE(exists(appData() + "/Norrvik/VEKVMsg.Ini"));
  // Written again with the same values, the files stay as they are.
  const std::string hive = read(system() + "/registry/machine.hive"), settings = read(machine + "/Morvane.ini");
  // The same arguments again must succeed and leave both files with the same text.
  ASSERT_NE(vek::setup::setMachineDirInRegistry(wide(root() + "/product"), wide(machine)), 0);
  EXPECT_EQ(read(system() + "/registry/machine.hive"), hive);
  EXPECT_EQ(read(machine + "/Morvane.ini"), settings);
}

TEST(SetupHelpers, AnUnreadableRegistryOrSettingsFileIsNeverRewritten) {
  // The first file has a line that is no registry value, the second a zero byte in its text. The
  // length 35 is needed because a string built from the literal alone would end at that byte: 10 +
  // 19 characters, the zero byte, then "junk" and a line end.
  const std::pair<std::string, std::string> cases[] = {
      {"/registry/machine.hive", "VEK registry hive 1\n[Software\\Norrvik]\nthis is not a value\n"},
      {"/Morvane.ini", std::string("[Morvane]\nProductDir=/opt/old\0junk\n", 35)},
  };
  int i = 0;
  for (const auto& [name, content] : cases) {
    const std::string file = system() + name;
    write(file, content);
    // Each pass gets a folder of its own, data0 and then data1, so the check that it was not made
    // can't be disturbed by the other pass.
    const std::string machine = root() + "/data" + std::to_string(i++);
    // 0 is the failure result. It must come before anything is made, which the missing machine and
    // product folders below show.
    EXPECT_EQ(vek::setup::setMachineDirInRegistry(wide(root() + "/product"), wide(machine)), 0) << file;
    EXPECT_EQ(read(file), content);
    EXPECT_FALSE(exists(machine)) << file;
    EXPECT_FALSE(exists(root() + "/product")) << file;
    EXPECT_EQ(machineFolderValue(), u"<missing>");
    // The broken file goes before the next pass, so that each pass meets only its own fault.
    vek::platform::removeFile(file);
  }
}

TEST(SetupHelperProcesses, AProgramStartsOnAMachineHiveItCannotRead) {
  // The report of the hive, made while the library finds its folders, needs the code page, which
  // is read from the folders being found: the program still starts, with the system folder.
  vek::testkit::IsolatedMachine m;
  m.writeFile("machine/registry/machine.hive", "VEK registry hive 1\n[Software\\Norrvik]\nnot a value\n");
  vek::testkit::HostProcess host(m);
  const std::string folders = host.command("folders");
  // With no readable MachineFolder the library falls back to the system folder, and the answer
  // also proves that the process got through its start.
  EXPECT_EQ(folders.substr(0, folders.find('|')), m.machineFolder());
}
