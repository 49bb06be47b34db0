// Single values of settings files read and changed in place: the file named in the library's
// form (relative to "CurrentUser:", virtual drives allowed), Windows profile semantics.
#pragma once

#include <cstdint>
#include <string>

namespace vek::settings {

/// The value, the default when the file, section or key is missing (null texts count as empty).
/// A value of 999999 characters or more gives the empty text.
std::string getProfileString(const char* file, const char* section, const char* key, const char* def);
int32_t getProfileInt(const char* file, const char* section, const char* key, int32_t def);
/// The value read as a logical word; the default when it is missing.
bool getProfileLogic(const char* file, const char* section, const char* key, bool def);
/// Writes the value (null: removes the key; null key: removes the section) under the file's
/// writer lock by replacing the file whole. Unless `flags` bit 31 is set, a missing file is
/// handled by bits 22-23: 0 report and fail, 1 ask whether to create it, 2 or 3 create it.
/// `tabbedQuestion` writes the asked text with tabs after "Can" and "not".
bool setProfileString(const char* file, const char* section, const char* key, const char* value, uint32_t flags,
                      bool tabbedQuestion);
/// True when the name translates; writes are on disk when they return.
bool flushProfile(const char* file);

}  // namespace vek::settings
