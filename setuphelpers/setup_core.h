// The installation and removal helpers' C++ functions, for their exports, the set-up program and
// the tests. Folders are texts in the library's path form (UTF-16).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vekglib/system.h"

namespace vek::setup {

/// What GetDirsAndCaps gives.
struct DirsAndCaps {
  std::u16string product, machine, user, settings;
  int16_t oldInst = 0;
  int16_t multiUserTerminalServer = 0, consoleSession = 0, administrator = 0;
  int16_t wow64 = 0, nativeX64 = 0, nativeIa64 = 0;
  int16_t processorCaps = 0;
  int16_t userDirLayoutSuggested = 0;
};

/// The helpers' own system-capabilities record, filled as the library fills its own.
const SystemCapabilities& fillCapabilities();
/// The processor capability word from a record's feature word and the system's processor
/// features (3, 6 and 10).
int16_t processorCapabilityWord(uint32_t features, bool feature3, bool feature6, bool feature10);

DirsAndCaps getDirsAndCaps(uint16_t lowestVersion);

/// The folders of this machine as the helpers name them: the system folder (the stand-in of the
/// Windows folder and of the common application-data folder), the local application-data folder
/// ("" when none can be named), the program-files folder.
std::u16string systemFolder();
std::u16string localAppDataFolder();
std::u16string programFilesFolder();

/// Empty when the settings file can be read or does not exist; else why it cannot be read.
std::string unreadableReason(const std::u16string& file);
/// Checks that the machine's registry hive and the settings files that SetMachineDirInRegistry
/// reads can be read, reporting (as a critical message naming the file) the first that cannot.
bool setupFilesReadable(const std::u16string& machineDataFolder);

int32_t setMachineDirInRegistry(const std::u16string& product, const std::u16string& machine);

/// The stored seed: written from the kernel's random source when missing or empty; true when
/// a value was written.
bool checkAndSetStoredRandom();

/// The Win32 error codes the folder grant gives.
enum : uint32_t {
  kErrorSuccess = 0,
  kErrorFileNotFound = 2,
  kErrorAccessDenied = 5,
  kErrorNotSupported = 50,
  kErrorDirectory = 267,
  kErrorNoneMapped = 1332,
};
/// Whether `hostFolder` is the product folder or lies in it (product folders as the library
/// finds them: VEK_PRODUCT_DIR, ProductDir of the machine data folder, /opt/vek).
bool isProductFolder(const std::string& hostFolder);
/// Opens the folder to group `gid`.
uint32_t openUpFolder(const std::u16string& folder, unsigned gid);
/// The same for the product group "vek"; 1332 when the machine has none.
uint32_t openUpFolderToProductGroup(const std::u16string& folder);

/// A message box of the helpers: "[caption] text" on standard error.
void showMessage(std::string_view caption, std::string_view text);

// The removal helper.

/// The log path of a command line: what follows "-f" (blanks and one double quote skipped) up
/// to " -c"; "" when either is missing.
std::string logPathFromCommandLine(std::string_view commandLine);
/// The path with its extension replaced by "vul" (a double quote after the old extension goes
/// with it).
std::string vulPath(const std::string& logPath);
/// Whether a removal-log value is one of the true words.
bool isTrueWord(std::string_view value);
/// Takes every line that names `program` (or `program`.exe) out of the batch file; true when a
/// line was taken out and the file replaced.
bool removeProgramLines(const std::string& batchFile, std::string_view program);
/// The removal step for a command line; always 1.
int32_t unsetupInitialize(std::string_view commandLine);

}  // namespace vek::setup
