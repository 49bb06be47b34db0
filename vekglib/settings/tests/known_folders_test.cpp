// The known folders: data folders from the registry values, their fallbacks and repairs, the
// product folder and the settings paths.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/filesystem.h"
#include "platform/whole_file.h"
#include "settings/bootstrap_settings.h"
#include "settings/known_folders.h"
#include "settings/registry_paths.h"
#include "settings/settings_reader.h"
#include "testkit/host_process.h"
#include "testkit/isolation.h"
#include "vekglib/codepages.h"
#include "vekglib/known_folders.h"
#include "vekglib/registry.h"
#include "vekglib/virtual_drives.h"

using namespace vek::settings;
using vek::cp::utf8ToUtf16;
using vek::cp::wideToAnsi;

namespace {

// Checks which data, product and settings folders come out of given registry values, environment
// variables and settings files. The KnownFolders tests call the library in this process and
// prepare its inputs before asking again; what was fixed at load is only compared. The
// KnownFolderProcesses tests start separate host processes on an isolated machine, because service
// mode and start-up settings need a process that begins with its inputs in place.
const char16_t kMachineFolder[] = u"HKEY_LOCAL_MACHINE\\Software\\Norrvik\\MachineFolder";
const char16_t kUserDataFolder[] = u"HKEY_CURRENT_USER\\Software\\Norrvik\\UserDataFolder";

// An unset variable gives an empty text, since building a string from a null pointer is not
// allowed.
std::string env(const char* name) { return std::getenv(name) ? std::getenv(name) : ""; }
std::string root() { return env("VEK_TEST_ROOT"); }
std::string machine() { return env("VEK_MACHINE_FOLDER"); }

// Returns its argument so that a folder can be made inside the expression that uses it.
std::string made(const std::string& folder) {
  vek::platform::makeDirectories(folder, 0700);
  return folder;
}

// The error code is dropped; the tests compare only the translated text.
std::string trans(const char* path) {
  int32_t error = 0;
  return VEKTransVirtDrive(path, 0, &error);
}

bool isFolder(const std::string& host) { return vek::platform::fileKind(host) == vek::platform::FileKind::Directory; }

}  // namespace

TEST(KnownFolders, WithoutMachineFolderBothDataFoldersAreTheSystemFolder) {
  const DataFolders f = findDataFolders();
  EXPECT_EQ(f.systemWindows, utf8ToUtf16(machine()));
  EXPECT_EQ(f.machine, f.systemWindows);
  EXPECT_EQ(f.user, f.systemWindows);
  EXPECT_EQ(f.allLocalUsers, f.machine);
  // The folders fixed at load are the same, and the drives stand on them.
  EXPECT_STREQ(VEKlibMachineDataPath, machine().c_str());
  EXPECT_STREQ(VEKlibUserAppDataPath, machine().c_str());
  EXPECT_STREQ(VEKlibALUDataPath, machine().c_str());
  EXPECT_EQ(std::u16string(VEKlibMachineDataPathW), utf8ToUtf16(machine()));
  EXPECT_EQ(trans("Machine:"), machine() + "\\");
  EXPECT_EQ(trans("Win:"), machine() + "\\");
  EXPECT_EQ(trans("AllLocalUsers:\\Morvane.ini"), machine() + "\\Morvane.ini");
  // The slash belongs to the folder behind the drive, the backslash to the path as given:
  // translation joins the two without unifying them.
  EXPECT_EQ(trans("WinSys:\\config"), machine() + "/system\\config");
  EXPECT_EQ(allLocalUsersFolderHost(), machine());
  EXPECT_TRUE(knownFolders().initialised);
  EXPECT_EQ(knownFolders().machineSettings, utf8ToUtf16(machine()) + u"/Morvane.ini");
}

TEST(KnownFolders, AUserDataFolderThatWasDeletedIsReplacedAndWrittenBack) {
  const std::string data = made(root() + "/data");
  ASSERT_TRUE(vek::reg::writeString(kMachineFolder, utf8ToUtf16(data)));
  // This folder is never made, so the stored value names a place that does not exist, as after a
  // deletion.
  ASSERT_TRUE(vek::reg::writeString(kUserDataFolder, utf8ToUtf16(root() + "/deleted")));
  const DataFolders f = findDataFolders();
  const std::string expected = env("VEK_LOCAL_APPDATA") + "/Norrvik";
  EXPECT_EQ(f.machine, utf8ToUtf16(data));
  EXPECT_EQ(f.user, utf8ToUtf16(expected));
  EXPECT_TRUE(isFolder(expected));
  std::u16string stored;
  // Read from the store again, because the returned folders alone would not show that the repair
  // was saved.
  ASSERT_TRUE(vek::reg::readString(kUserDataFolder, stored));
  EXPECT_EQ(stored, utf8ToUtf16(expected));
  EXPECT_EQ(f.allLocalUsers, f.machine);
  EXPECT_EQ(f.allLocalUsersHost, data);
}

TEST(KnownFolders, AnExistingUserDataFolderIsKept) {
  const std::string data = made(root() + "/data");
  const std::string user = made(root() + "/Some User");
  ASSERT_TRUE(vek::reg::writeString(kMachineFolder, utf8ToUtf16(data)));
  ASSERT_TRUE(vek::reg::writeString(kUserDataFolder, utf8ToUtf16(user)));
  EXPECT_EQ(findDataFolders().user, utf8ToUtf16(user));
  // The fallback folder must not appear as a side effect. The test above creates it, so this check
  // relies on an application data folder that tests do not share.
  EXPECT_FALSE(vek::platform::pathExists(env("VEK_LOCAL_APPDATA") + "/Norrvik"));
}

TEST(KnownFolders, WithoutALocalApplicationDataFolderTheUserFolderStaysAsRead) {
  ASSERT_TRUE(vek::reg::writeString(kMachineFolder, utf8ToUtf16(made(root() + "/data"))));
  ::setenv("VEK_LOCAL_APPDATA", "", 1);
  ::setenv("XDG_DATA_HOME", "", 1);
  ::setenv("HOME", "", 1);
  // With these variables emptied there is no place for a replacement. The user value was never
  // stored, so the folder is empty, and the failed read below shows that nothing was written back.
  EXPECT_EQ(findDataFolders().user, u"");
  std::u16string stored;
  EXPECT_FALSE(vek::reg::readString(kUserDataFolder, stored));
}

// Goes through the sources from weakest to strongest: the built-in folder, then ProductDir in the
// settings file, then the environment variable, which wins although the file is still there.
TEST(KnownFolders, ProductFolderComesFromTheMachineSettings) {
  const std::string data = made(root() + "/data");
  ::setenv("VEK_PRODUCT_DIR", "", 1);
  EXPECT_EQ(findProductFolder(utf8ToUtf16(data)), u"/opt/vek");
  // The temporary stream closes at the end of the statement, so the text is in the file before the
  // next call. The name is in capitals here and must still be found.
  std::ofstream(data + "/MORVANE.INI") << "[Morvane]\nProductDir=/srv/vek\n";
  EXPECT_EQ(findProductFolder(utf8ToUtf16(data)), u"/srv/vek");
  ::setenv("VEK_PRODUCT_DIR", (root() + "/installed").c_str(), 1);
  EXPECT_EQ(findProductFolder(utf8ToUtf16(data)), utf8ToUtf16(root() + "/installed"));
}

TEST(KnownFolders, SettingsReadersReadTheDataFoldersFiles) {
  std::ofstream(machine() + "/Morvane.ini") << "[MORVANE]\nCurrentProject=/p/Plant\n";
  const SettingsReaders* readers = settingsReaders();
  // An assertion rather than an expectation, because the lines below dereference the pointer.
  ASSERT_NE(readers, nullptr);
  EXPECT_EQ(std::string(readers->machinePath), machine() + "/Morvane.ini");
  EXPECT_EQ(std::string(readers->userPath), machine() + "/Morvane.ini");
  // The readers were made at start-up, before this file was written; the value is found because
  // each read opens the file afresh.
  EXPECT_EQ(readers->user.GetStringA("MORVANE", "CurrentProject", ""), "/p/Plant");
}

TEST(KnownFolderProcesses, AServiceKeepsItsUserSettingsUnderTheMachineFolder) {
  vek::testkit::IsolatedMachine m;
  const std::string data = made(m.root() + "/data");
  {
    // The inner block destroys the writer before the service is started, so both registry values
    // are set by then.
    vek::testkit::HostProcess writer(m);
    writer.command("regset HKEY_LOCAL_MACHINE\\Software\\Norrvik\\MachineFolder " + data);
    writer.command("regset HKEY_CURRENT_USER\\Software\\Norrvik\\UserDataFolder " + made(m.root() + "/user-data"));
  }
  vek::testkit::HostProcess service(m, {{"VEK_SERVICE", "1"}});
  // The second field is the user folder. It lies under the machine folder although the registry
  // names an existing user-data folder.
  EXPECT_EQ(service.command("folders"), data + "|" + data + "\\ServiceSettings|" + data + "|" + data);
  EXPECT_TRUE(isFolder(data + "/ServiceSettings"));
  vek::testkit::HostProcess user(m);
  // An ordinary process still gets the registry's user folder, so the service run did not
  // overwrite that value.
  EXPECT_EQ(user.command("folders"), data + "|" + m.root() + "/user-data|" + data + "|" + data);
}

TEST(KnownFolderProcesses, StartUpSettingsAreReadInTheMachineFolderTheRegistryNames) {
  vek::testkit::IsolatedMachine m;
  const std::string data = made(m.root() + "/data");
  // The two files disagree on both values, so the answers below show which one was read.
  m.writeFile("data/Morvane.ini", "[VEKlib]\nSharedMemorySize=40\nAnsiCodePage=1251\n");
  m.writeFile("machine/Morvane.ini", "[VEKlib]\nSharedMemorySize=50\nAnsiCodePage=1250\n");
  {
    vek::testkit::HostProcess writer(m);
    writer.command("regset HKEY_LOCAL_MACHINE\\Software\\Norrvik\\MachineFolder " + data);
  }
  // The code page variable is emptied so that the page has to come from the settings file.
  vek::testkit::HostProcess host(m, {{"VEK_ANSI_CODEPAGE", ""}});
  EXPECT_EQ(host.command("folders"), data + "|" + m.root() + "/appdata/Norrvik|" + data + "|" + data);
  EXPECT_EQ(host.command("ansipage"), "1251");
  // 40 shifted by 20 bits is 41943040; the other file's 50 would give 52428800.
  EXPECT_EQ(host.command("maxsize"), std::to_string(40u << 20));
}
