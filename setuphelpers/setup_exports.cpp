// The exports of libVEKsetupHelpers.so.
#include <cstring>

#include "setup_core.h"
#include "setuphelpers/setup_helpers.h"
#include "vekglib/codepages.h"

namespace {

// Wraps the C++ setup functions as C exports, turning ANSI texts into UTF-16 on the way in and
// back on the way out. Null pointers are dealt with at this boundary, so the inner functions work
// with real strings: a null output is skipped and a null folder gives a failure result.
constexpr size_t kTextSize = 260;

// A folder that does not fit is given as "" rather than cut to another folder's name.
void putText(char* buffer, const std::u16string& text) {
  if (!buffer) return;
  const std::string narrow = vek::cp::wideToAnsi(text);
  // The terminating null needs a place too, so 259 bytes fit and 260 already give "".
  if (narrow.size() >= kTextSize) {
    buffer[0] = '\0';
    return;
  }
  std::memcpy(buffer, narrow.c_str(), narrow.size() + 1);
}

void putNumber(int16_t* out, int16_t value) {
  if (out) *out = value;
}

}  // namespace

VEK_SETUP_API void GetDirsAndCaps(char* productFolder, char* machineDataFolder, char* userDataFolder,
                                  char* settingsFolder, int16_t* oldInst, int16_t* multiUserTerminalServer,
                                  int16_t* consoleSession, int16_t* administrator, int16_t* wow64, int16_t* nativeX64,
                                  int16_t* nativeIa64, int16_t* processorCaps, int16_t* lowestVersion,
                                  int16_t* userDirLayoutSuggested) {
  // The cast keeps the bits, so -1 is read as 65535. A null pointer means 0, a limit that every
  // version meets, which leaves the choice of layout to the application-data folder alone.
  const vek::setup::DirsAndCaps d = vek::setup::getDirsAndCaps(lowestVersion ? uint16_t(*lowestVersion) : 0);
  putText(productFolder, d.product);
  putText(machineDataFolder, d.machine);
  putText(userDataFolder, d.user);
  putText(settingsFolder, d.settings);
  putNumber(oldInst, d.oldInst);
  putNumber(multiUserTerminalServer, d.multiUserTerminalServer);
  putNumber(consoleSession, d.consoleSession);
  putNumber(administrator, d.administrator);
  putNumber(wow64, d.wow64);
  putNumber(nativeX64, d.nativeX64);
  putNumber(nativeIa64, d.nativeIa64);
  putNumber(processorCaps, d.processorCaps);
  putNumber(userDirLayoutSuggested, d.userDirLayoutSuggested);
}

VEK_SETUP_API int32_t SetMachineDirInRegistry(const char* productFolder, const char* machineDataFolder) {
  // 0 is the failure value here, while in OpenUpFolderToPowUsAndNetServ 0 means success.
  if (!productFolder || !machineDataFolder) return 0;
  return vek::setup::setMachineDirInRegistry(vek::cp::ansiToWide(productFolder),
                                             vek::cp::ansiToWide(machineDataFolder));
}

VEK_SETUP_API void CheckAndSetStoredRandomRights(void) { vek::setup::checkAndSetStoredRandom(); }

VEK_SETUP_API uint32_t OpenUpFolderToPowUsAndNetServ(const char* folder) {
  // A null folder is answered with code 2, the same as a folder that does not exist.
  if (!folder) return vek::setup::kErrorFileNotFound;
  return vek::setup::openUpFolderToProductGroup(vek::cp::ansiToWide(folder));
}
