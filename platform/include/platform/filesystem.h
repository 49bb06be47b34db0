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

/// Makes a folder and the missing folders above it; each folder it makes gets `mode` (the umask
/// left out) and, unless `gid` is negative, group `gid`. An existing folder is left as it is.
std::error_code makeDirectories(const std::string& path, unsigned mode, long gid);

/// A folder held open: its plain files are listed and removed relative to the opened folder, so
/// that neither the folder nor an entry is ever reached through a symbolic link.
class OpenedDirectory {
 public:
  OpenedDirectory() = default;
  OpenedDirectory(const OpenedDirectory&) = delete;
  OpenedDirectory& operator=(const OpenedDirectory&) = delete;
  ~OpenedDirectory();

  /// Fails on a link or anything that is not a folder.
  std::error_code open(const std::string& path);
  /// The names of the regular files in it (links, folders and devices left out).
  std::error_code regularFiles(std::vector<std::string>& names) const;
  /// Removes the entry `name` (a plain name, no separator) when it is a regular file.
  std::error_code removeFile(const std::string& name) const;

 private:
  int fd_ = -1;
};

}  // namespace vek::platform
