// Single values of settings files: the path rules and the questions of the in-place writes over
// the settings engine.
#include "settings/settings_values.h"

#include <system_error>

#include "msgsystem/msg_put.h"
#include "paths/path_strings.h"
#include "paths/virtual_drives.h"
#include "settings/settings_file.h"
#include "text/text_utils.h"
#include "vekglib/codepages.h"
#include "vekglib/host_path.h"
#include "vekglib/message_box.h"
#include "vekglib/messages.h"
#include "vekglib/paths.h"
#include "vekglib/text.h"
#include "vekglib/vekfile.h"

namespace vek::settings {
namespace {

constexpr size_t kFirstBuffer = 10000;
constexpr size_t kSecondBuffer = 1000000;
constexpr uint32_t kNoTest = 0x80000000u;

// The file's path in the library's form: completed with "CurrentUser:" when relative and
// translated (relative paths get no domain drive). False when it translates to nothing.
bool settingsPath(const char* file, std::string& path) {
  const std::string completed = AttachDefaultDir(file ? file : "", "CurrentUser:");
  int32_t error = 0;
  const std::u16string translated = paths::TransVirtDrive(cp::ansiToWide(completed), paths::kTransKeepRelative, error);
  path = cp::wideToAnsi(translated);
  return error == 0 && !path.empty();
}

ProfileFile settingsFile(const std::string& path) { return ProfileFile(files::toHostPath(path)); }

// Whether the write may go on for a file that may be missing.
bool mayWrite(const std::string& path, uint32_t flags, bool tabbedQuestion) {
  if ((flags & kNoTest) || files::CVEKfileBase::FileExists(path.c_str())) return true;
  const std::string text = "Can not write to the profile file '" + path + "'. It does not exist.";
  switch ((flags >> 22) & 3u) {
    case 0: vek::msgsystem::putText(text.c_str(), 0); return false;
    case 1: {
      const std::string asked =
          tabbedQuestion ? "Can\tnot\twrite to the profile file '" + path + "'. It does not exist." : text;
      return vek::msgsystem::putTextWithPrompt(asked.c_str(), 0, "Do you wish to create it?",
                                               kMbYesNo | kMbDefButton2) == kIdYes;
    }
    default: return true;
  }
}

}  // namespace

std::string getProfileString(const char* file, const char* section, const char* key, const char* def) {
  std::string path;
  if (!settingsPath(file, path)) return def ? def : "";
  const ProfileFile f = settingsFile(path);
  std::string out;
  const char* s = section ? section : "";
  const char* k = key ? key : "";
  const char* d = def ? def : "";
  if (f.getString(s, k, d, kFirstBuffer, out) < kFirstBuffer - 1) return out;
  // The value may have been cut: read it again with room for the longest one.
  if (f.getString(s, k, d, kSecondBuffer, out) < kSecondBuffer - 1) return out;
  return std::string();
}

int32_t getProfileInt(const char* file, const char* section, const char* key, int32_t def) {
  std::string path;
  if (!settingsPath(file, path)) return def;
  return settingsFile(path).getInt(section ? section : "", key ? key : "", def);
}

bool getProfileLogic(const char* file, const char* section, const char* key, bool def) {
  std::string path;
  const char* fallback = def ? "YES" : "NO";
  std::string text = fallback;
  if (settingsPath(file, path))
    settingsFile(path).getString(section ? section : "", key ? key : "", fallback, 260, text);
  return vek::stringToBool(text.c_str(), def ? 1 : 0) != 0;
}

bool setProfileString(const char* file, const char* section, const char* key, const char* value, uint32_t flags,
                      bool tabbedQuestion) {
  std::string path;
  if (!settingsPath(file, path)) return false;
  if (!mayWrite(path, flags, tabbedQuestion)) return false;
  if (!section) return true;  // a write without a section only flushes
  const ProfileFile f = settingsFile(path);
  std::error_code ec;
  if (!key) {
    ec = f.removeSection(section);
  } else if (!value) {
    ec = f.removeKey(section, key);
  } else {
    ec = f.write(section, key, value);
  }
  if (ec == std::errc::invalid_argument) {
    const std::string text = "Can not write to the profile file '" + path + "'. The section '" + section +
                             "' or the key '" + key + "' can not be stored, or the value holds a line break.";
    vek::msgsystem::putText(text.c_str(), 0);
  } else if (ec) {
    // The change is lost to the caller: say so, with the system's reason.
    const std::string text = "Can not write to the profile file '" + path + "'. " + ec.message() + ".";
    vek::msgsystem::putText(text.c_str(), 0);
  }
  return !ec;
}

bool flushProfile(const char* file) {
  std::string path;
  return settingsPath(file, path);
}

}  // namespace vek::settings
