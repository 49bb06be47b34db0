// Where the product and the data folders go, and what the platform and the processor offer.
#include <cstdio>

#include "paths/host_path.h"
#include "platform/accounts.h"
#include "platform/filesystem.h"
#include "platform/setup_access.h"
#include "platform/system_info.h"
#include "runtime/system_caps.h"
#include "settings/bootstrap_settings.h"
#include "settings/known_folders.h"
#include "settings/registry_paths.h"
#include "settings/settings_file.h"
#include "setup_core.h"
#include "vekglib/codepages.h"

namespace vek::setup {
namespace {

// Builds one DirsAndCaps record: the platform flags first, then the folders. The folders come from
// the first source that answers: the MachineFolder registry value, then a ProductDir in the system
// folder's Morvane.ini, then the defaults of a fresh installation. The flags are taken from
// g_caps, one record shared by the process and filled anew on each call. The chosen folders are
// not recorded here; that is left to the caller, although one branch already creates the user data
// folder.
constexpr char16_t kMachineFolderValue[] = u"HKEY_LOCAL_MACHINE\\Software\\Norrvik\\MachineFolder";
constexpr char16_t kUserDataFolderValue[] = u"HKEY_CURRENT_USER\\Software\\Norrvik\\UserDataFolder";
constexpr char16_t kNorrvik[] = u"Norrvik";

SystemCapabilities g_caps;

// A string value that exists (an empty one too).
bool readFolder(const char16_t* path, std::u16string& out) { return reg::readString(path, out); }

// ProductDir of section Morvane of that Morvane.ini, "" when missing.
std::u16string productDirOf(const std::u16string& folder) {
  const settings::ProfileFile file(paths::toHostPathW(settings::folderFile(folder, u"Morvane.ini")));
  // A missing file, a missing key and an empty value all come back as "", so callers test for
  // emptiness alone.
  return cp::ansiToWide(file.value("Morvane", "ProductDir").value_or(std::string()));
}

}  // namespace

const SystemCapabilities& fillCapabilities() {
  // Copies the detected record, so the returned reference stays valid, but the next call
  // overwrites what it refers to.
  g_caps = *rt::detectSystemCapabilities();
  return g_caps;
}

int16_t processorCapabilityWord(uint32_t features, bool feature3, bool feature6, bool feature10) {
  int16_t word = 0;
  // All three bits 0x8000, 0x100 and 0x10 must be set; each later test needs one bit and the
  // matching system flag. Features 0x6000000 with feature3 and feature6 true give 4 | 2 = 6.
  if ((features & 0x8110) == 0x8110) word |= 0x100;
  if ((features & 0x4000000) && feature3) word |= 4;
  if ((features & 0x2000000) && feature6) word |= 2;
  if ((features & 0x800000) && feature10) word |= 1;
  return word;
}

std::u16string systemFolder() { return cp::utf8ToUtf16(settings::systemFolderHost()); }
std::u16string localAppDataFolder() { return settings::localApplicationDataFolder(); }
std::u16string programFilesFolder() { return u"/opt"; }

void showMessage(std::string_view caption, std::string_view text) {
  // The explicit lengths are needed because a string_view need not end in a null character.
  std::fprintf(stderr, "[%.*s] %.*s\n", int(caption.size()), caption.data(), int(text.size()), text.data());
  std::fflush(stderr);
}

DirsAndCaps getDirsAndCaps(uint16_t lowestVersion) {
  DirsAndCaps d;
  const SystemCapabilities& caps = fillCapabilities();
  // The system's processor features 3, 6 and 10 are its MMX, SSE and SSE2 flags.
  d.processorCaps =
      processorCapabilityWord(caps.features, platform::kernelProcessorFlag("mmx"), platform::kernelProcessorFlag("sse"),
                              platform::kernelProcessorFlag("sse2"));
  // No 32-bit process runs on a 64-bit system here: WOW64 never applies.
  d.wow64 = d.nativeX64 = d.nativeIa64 = 0;
  d.multiUserTerminalServer =
      (caps.flags & kSysTerminalServices) && !(caps.flags & kSysSingleUserTerminalServices) ? 1 : 0;
  d.consoleSession = (caps.flags & kSysConsoleSession) ? 1 : 0;
  d.administrator = platform::currentUserId() == 0 ? 1 : 0;

  // Swaps the two low bytes so that versions compare as major * 256 + minor: 0x0105 becomes
  // 0x0501.
  const uint32_t version = ((caps.version & 0xFF) << 8) | ((caps.version >> 8) & 0xFF);
  const std::u16string windows = systemFolder();
  const std::u16string appData = localAppDataFolder();
  // Without a local application-data folder the old layout is used, however high the version is.
  const bool newLayout = version >= lowestVersion && !appData.empty();
  const std::u16string product = settings::folderFile(programFilesFolder(), u"vek");
  std::u16string machine;
  // A value that exists but is empty also lands here; ProductDir is then looked up in the system
  // folder.
  if (readFolder(kMachineFolderValue, machine)) {
    d.machine = machine;
    d.oldInst = 1;
    d.userDirLayoutSuggested = 1;
    std::u16string user;
    if (readFolder(kUserDataFolderValue, user)) {
      d.user = user;
    } else if (!appData.empty()) {
      d.user = settings::folderFile(appData, kNorrvik);
      platform::makeDirectories(paths::toHostPathW(d.user), 0700);
    } else {
      showMessage("Cannot Install",
                  "Operating system incompatibility. This software is designed stricly for Microsoft Windows.");
      // An empty machine folder tells the caller that the folders could not be settled;
      // runSetupProgram stops on it before it writes.
      d.machine.clear();
    }
    // After the message the bare name finds Morvane.ini in the Windows folder.
    d.product = productDirOf(d.machine.empty() ? windows : d.machine);
  } else if (std::u16string old = productDirOf(windows); !old.empty()) {
    d.product = old;
    if (newLayout) {
      // 3 marks an older installation whose folders change to the new layout; 1 marks one whose
      // folders stay as found.
      d.oldInst = 3;
      d.userDirLayoutSuggested = 1;
      d.user = settings::folderFile(appData, kNorrvik);
      d.machine = settings::folderFile(windows, kNorrvik);
    } else {
      d.oldInst = 1;
      d.userDirLayoutSuggested = 0;
      d.machine = d.user = windows;
    }
  } else {
    d.oldInst = 0;
    d.product = product;
    if (newLayout) {
      d.userDirLayoutSuggested = 1;
      d.user = settings::folderFile(appData, kNorrvik);
      d.machine = settings::folderFile(windows, kNorrvik);
    } else {
      d.userDirLayoutSuggested = 0;
      d.machine = d.user = windows;
    }
  }
  // With several users on one terminal server the settings follow the user, otherwise the machine.
  d.settings = d.multiUserTerminalServer ? d.user : d.machine;
  return d;
}

}  // namespace vek::setup
