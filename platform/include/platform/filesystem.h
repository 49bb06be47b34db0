// Looking at the file system: existence, kinds and folder listings.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

namespace vek::platform {

enum class FileKind { None, File, Directory, Other };

/// What is at `path` (symbolic links followed); None when nothing is.
FileKind fileKind(const std::string& path);
inline bool pathExists(const std::string& path) { return fileKind(path) != FileKind::None; }
/// The names in a folder, without "." and "..".
std::error_code listDirectory(const std::string& path, std::vector<std::string>& names);
/// Whether the file at `path` may be run by this user.
bool isExecutable(const std::string& path);
/// Makes `link` a symbolic link to `target`.
std::error_code makeSymbolicLink(const std::string& target, const std::string& link);
/// The absolute path with every symbolic link, "." and ".." resolved; the path must exist.
std::error_code realPath(const std::string& path, std::string& out);

/// Size and last write time (seconds since 1970, UTC) of what is at `path`, links followed.
struct PathInfo {
  FileKind kind = FileKind::None;
  uint64_t size = 0;
  int64_t modifySeconds = 0;
};
std::error_code pathInfo(const std::string& path, PathInfo& out);

/// A moment split into its calendar fields, in UTC or in the machine's local time.
struct CalendarTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0, weekday = 4;  ///< weekday 0 Sunday
};
CalendarTime splitTime(int64_t secondsSince1970, bool local);
/// Seconds since 1970 of a UTC calendar time; the weekday is not used.
int64_t joinUtcTime(const CalendarTime& time);

}  // namespace vek::platform
