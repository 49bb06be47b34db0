// The known folders and settings paths, set up once while the library loads.
#include "settings/known_folders.h"

#include <cstring>
#include <mutex>

#include "paths/host_path.h"
#include "paths/path_strings.h"
#include "platform/event_log.h"
#include "platform/filesystem.h"
#include "platform/system_info.h"
#include "platform/whole_file.h"
#include "runtime/startup_steps.h"
#include "settings/bootstrap_settings.h"
#include "settings/registry_paths.h"
#include "settings/settings_reader.h"
#include "vekglib/codepages.h"
#include "vekglib/known_folders.h"
#include "vekglib/paths.h"
#include "vekglib/registry.h"
#include "vekglib/system.h"

namespace vek::settings {
namespace {

// Finds the data and product folders of the process and publishes them in three forms: the
// KnownFolders record, text buffers behind the exported path variables, and settings-file paths
// handed to the settings readers. findDataFolders does the registry, environment and directory
// work; processDataFolders runs it once and keeps the answer, so code that needs a folder early
// can ask before start-up has filled the record. The start-up step at the end copies that answer,
// derives the product folder from the machine folder and sets `initialised` last.
constexpr size_t kFolderSize = 260;
// Registry texts of at most 520 bytes: 259 characters and the terminator.
constexpr size_t kRegistryTextSize = 259;

// The part after the last backslash is a value name, so this means the value MachineFolder of the
// key Software\Norrvik, not a key of that name.
const char16_t kMachineFolderValue[] = u"HKEY_LOCAL_MACHINE\\Software\\Norrvik\\MachineFolder";
const char16_t kUserDataFolderValue[] = u"HKEY_CURRENT_USER\\Software\\Norrvik\\UserDataFolder";

// `out` stays untouched on failure, and a value of 260 or more characters counts as missing. An
// empty string value still succeeds, so a caller that needs a real folder has to test for one.
bool readFolderValue(const char16_t* path, std::u16string& out) {
  std::u16string value;
  if (!reg::readString(path, value) || value.size() > kRegistryTextSize) return false;
  out = value;
  return true;
}

bool isFolder(const std::u16string& folder) {
  return !folder.empty() && platform::fileKind(paths::toHostPathW(folder)) == platform::FileKind::Directory;
}

// The platform call's result converts to false on success, hence the negation. Mode 0700 gives
// access to the owner alone.
bool makeFolder(const std::u16string& folder) { return !platform::makeDirectories(paths::toHostPathW(folder), 0700); }

std::u16string fromUtf8(const std::string& host) { return cp::utf8ToUtf16(host); }

// The folder texts the exported variables point at.
struct FolderTexts {
  char machine[kFolderSize] = {};
  char16_t machineW[kFolderSize] = {};
  char user[kFolderSize] = {};
  char16_t userW[kFolderSize] = {};
  char allLocalUsers[kFolderSize] = {};
  char16_t allLocalUsersW[kFolderSize] = {};
};
// Constant initialisation puts the zeroed buffers in place before any dynamic initialiser runs, so
// an early reader of the exported variables meets empty strings.
constinit FolderTexts g_texts;

// The length is counted in units of C, so one folder can fit the wide buffer and not the narrow
// one: 200 characters that take two ANSI bytes each make 400 bytes, and only the wide text is
// filled. The longest text that fits has 259 units, which leaves room for the terminator.
template <class C>
void copyFolder(C (&buffer)[kFolderSize], std::basic_string_view<C> text) {
  // A folder that does not fit is left empty rather than cut to another folder's name.
  if (text.size() >= kFolderSize) return;
  std::memcpy(buffer, text.data(), text.size() * sizeof(C));
  buffer[text.size()] = C(0);
}

// Made on first use and never destroyed, so that no order of start-up or exit meets it unmade.
KnownFolders& known() {
  static auto* folders = new KnownFolders();
  return *folders;
}

}  // namespace

std::u16string folderFile(const std::u16string& folder, std::u16string_view name) {
  std::u16string path = folder;
  AttachDirSlashStrW(path);
  path += name;
  return path;
}

std::u16string localApplicationDataFolder() {
  std::string folder = platform::environmentVariable("VEK_LOCAL_APPDATA");
  if (folder.empty()) {
    folder = platform::environmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME counts as unset and a relative HOME gives no folder, since both
    // would change meaning with the current directory. VEK_LOCAL_APPDATA is taken as it stands.
    if (folder.empty() || folder[0] != '/') {
      const std::string home = platform::environmentVariable("HOME");
      folder = home.empty() || home[0] != '/' ? std::string() : home + "/.local/share";
    }
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // The size test in the loop keeps a bare root whole: "/data//" becomes "/data", while "/" stays
  // "/".
  return fromUtf8(folder);
}

std::u16string temporaryFolder() {
  std::string folder = platform::environmentVariable("TMPDIR");
  if (folder.empty()) folder = "/tmp";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return fromUtf8(folder);
}

DataFolders findDataFolders() {
  DataFolders f;
  f.systemWindows = fromUtf8(systemFolderHost());
  f.windows = f.systemWindows;
  f.windowsSystem = fromUtf8(systemFolderHost() + "/system");
  const uint32_t flags = GetSystemFlags();
  // Without a MachineFolder value the user's data goes to the system folder too, and
  // UserDataFolder is not looked at even when it is set.
  if (!readFolderValue(kMachineFolderValue, f.machine)) {
    f.machine = f.systemWindows;
    f.user = f.systemWindows;
  } else if (flags & kSysService) {
    // A service does not consult HKEY_CURRENT_USER; its folder follows from the machine folder
    // alone.
    f.user = f.machine + u"\\ServiceSettings";
    makeFolder(f.user);
  } else {
    const bool read = readFolderValue(kUserDataFolderValue, f.user);
    // A recorded folder that is no longer a directory is handled like a missing value, so a new
    // one is found and recorded.
    if (!read || !isFolder(f.user)) {
      const std::u16string appData = localApplicationDataFolder();
      if (appData.empty() || !makeFolder(appData)) {
        // The set-up goes on after this event: f.user is then empty or still holds the recorded
        // path that is not a directory.
        platform::writeSystemErrorEvent("Norrvik VEK Software",
                                        "Could not determine APPDATA path for non-service application");
      } else {
        // The separator follows the style of appData, so "/home/u/.local/share" gives
        // "/home/u/.local/share/Norrvik".
        f.user = folderFile(appData, u"Norrvik");
        makeFolder(f.user);
        reg::writeString(kUserDataFolderValue, f.user);
      }
    }
  }
  // This has to follow the branches above, because it copies whichever user or machine folder they
  // settled on.
  const bool terminalServer = (flags & kSysTerminalServices) && !(flags & kSysSingleUserTerminalServices);
  f.allLocalUsers = terminalServer ? f.user : f.machine;
  f.allLocalUsersHost = paths::toHostPathW(f.allLocalUsers);
  return f;
}

std::u16string findProductFolder(const std::u16string& machineFolder) {
  const std::string forced = platform::environmentVariable("VEK_PRODUCT_DIR");
  if (!forced.empty()) return fromUtf8(forced);
  const ProfileReader machine(
      ProfileReader::StartupFile{paths::toHostPathW(folderFile(machineFolder, u"Morvane.ini"))});
  std::u16string product = machine.GetStringW(u"Morvane", u"ProductDir", u"/opt/vek");
  // Cuts the setting to 259 characters, the most the folder buffers hold with a terminator. A
  // folder forced by the environment has already been returned uncut.
  if (product.size() >= kFolderSize) product.resize(kFolderSize - 1);
  return product;
}

// Set while this thread finds the data folders: what runs meanwhile (the report of a registry file
// that cannot be read, which needs the code page, which is read from the all-local-users folder)
// gets the folders not yet found instead of waiting for itself.
constinit thread_local bool t_findingFolders = false;

const DataFolders& processDataFolders() {
  static std::once_flag once;
  static DataFolders folders;
  // Tested before call_once, because entering it again on the same thread would deadlock. The
  // nested caller sees every folder empty, as `folders` is assigned only when the whole search
  // returns; other threads have their own flag and wait for the finished answer.
  if (t_findingFolders) return folders;
  std::call_once(once, [] {
    t_findingFolders = true;
    folders = findDataFolders();
    t_findingFolders = false;
  });
  return folders;
}

const KnownFolders& knownFolders() { return known(); }

}  // namespace vek::settings

// These pointers never change and only the buffers behind them are filled at start-up, so a
// pointer taken earlier shows the folder afterwards.
VEK_API const char* const VEKlibMachineDataPath = vek::settings::g_texts.machine;
VEK_API const char16_t* const VEKlibMachineDataPathW = vek::settings::g_texts.machineW;
VEK_API const char* const VEKlibUserAppDataPath = vek::settings::g_texts.user;
VEK_API const char16_t* const VEKlibUserAppDataPathW = vek::settings::g_texts.userW;
VEK_API const char* const VEKlibALUDataPath = vek::settings::g_texts.allLocalUsers;
VEK_API const char16_t* const VEKlibALUDataPathW = vek::settings::g_texts.allLocalUsersW;

namespace vek::startup {

void knownFolders() {
  using namespace settings;
  settings::KnownFolders& k = known();
  // If the code page setting has already asked for the folders, this is the same answer, not a
  // second search.
  k.data = settings::processDataFolders();
  k.product = settings::findProductFolder(k.data.machine);
  copyFolder<char>(g_texts.machine, cp::wideToAnsi(k.data.machine));
  copyFolder<char16_t>(g_texts.machineW, k.data.machine);
  copyFolder<char>(g_texts.user, cp::wideToAnsi(k.data.user));
  copyFolder<char16_t>(g_texts.userW, k.data.user);
  copyFolder<char>(g_texts.allLocalUsers, cp::wideToAnsi(k.data.allLocalUsers));
  copyFolder<char16_t>(g_texts.allLocalUsersW, k.data.allLocalUsers);
  k.machineSettings = settings::folderFile(k.data.machine, u"Morvane.ini");
  k.userSettings = settings::folderFile(k.data.user, u"Morvane.ini");
  k.allLocalUsersSettings = settings::folderFile(k.data.allLocalUsers, u"Morvane.ini");
  // Without readers only the known folders get these paths. copyFolder binds to arrays of exactly
  // kFolderSize, so the readers' path buffers must keep that size.
  if (settings::SettingsReaders* readers = settings::settingsReaders()) {
    copyFolder<char>(readers->machinePath, cp::wideToAnsi(k.machineSettings));
    copyFolder<char>(readers->userPath, cp::wideToAnsi(k.userSettings));
    copyFolder<char>(readers->allLocalUsersPath, cp::wideToAnsi(k.allLocalUsersSettings));
  }
  k.initialised = true;
}

}  // namespace vek::startup
