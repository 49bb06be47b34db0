// The settings reader: single values of the system's settings files, read afresh each time.
#pragma once

#include <cstdint>
#include <string>

#include "settings/settings_file.h"

namespace vek::settings {

/// Reads one settings file named by an 8-bit (ANSI) or UTF-16 path in the library's form, which
/// it does not own; at least one of the two is given, the narrow one is used when both are. The
/// name goes through the OS-boundary step (toHostPath); an empty name reads the system's default
/// profile, "win.ini" of the machine folder, and a name without a folder lies in the machine
/// folder.
class ProfileReader {
 public:
  ProfileReader(const char* narrowName, const char16_t* wideName = nullptr);
  /// A reader of the file at `hostPath` whose section and key names match by ASCII case: for the
  /// settings read while the library starts, before the code page is known.
  struct StartupFile {
    std::string hostPath;
  };
  explicit ProfileReader(StartupFile file);
  ~ProfileReader();
  ProfileReader(const ProfileReader&) = delete;
  ProfileReader& operator=(const ProfileReader&) = delete;

  std::string GetStringA(const char* section, const char* key, const char* def) const;
  std::u16string GetStringW(const char16_t* section, const char16_t* key, const char16_t* def) const;
  /// The value's leading decimal number; `def` when the key is missing, 2147483647 when it has
  /// no value.
  int32_t GetInt(const char* section, const char* key, int32_t def) const;

  /// The host path of the file this reader reads now.
  std::string hostPath() const;
  /// Whether the name is empty, so the default profile is read.
  bool readsDefaultProfile() const;

 private:
  ProfileFile file() const;

  const char* narrow_ = nullptr;
  const char16_t* wide_ = nullptr;
  std::string startupPath_;
};

/// Makes the reader's file reach the disk; writes already do when they are made.
void FlushProfileCache(const ProfileReader& reader);

const std::string& ReadSettingsString(const ProfileReader& reader, std::string& out, const char* section,
                                      const char* key, const char* def);
const std::u16string& ReadSettingsStringW(const ProfileReader& reader, std::u16string& out, const char16_t* section,
                                          const char16_t* key, const char16_t* def);
int32_t ReadSettingsInt(const ProfileReader& reader, const char* section, const char* key, int32_t def);

/// The readers made at start-up, and the path buffers they read (filled by the known folders).
struct SettingsReaders {
  static constexpr size_t kPathSize = 260;
  char machinePath[kPathSize] = {};
  char userPath[kPathSize] = {};
  char allLocalUsersPath[kPathSize] = {};
  ProfileReader defaultProfile{""};
  ProfileReader systemIni{"SYSTEM.INI"};
  ProfileReader machine{machinePath};
  ProfileReader user{userPath};
  ProfileReader allLocalUsers{allLocalUsersPath};
};
/// Null before start-up step 2 and after unload.
SettingsReaders* settingsReaders();

}  // namespace vek::settings
