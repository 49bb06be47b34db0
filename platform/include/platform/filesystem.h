// Names in the file system: existence, kinds, folder listings, links, making folders, and
// removing and moving files.
#pragma once

#include "platform/export.h"

#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

VEK_PLATFORM_API_BEGIN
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

/// Makes a folder and the missing folders above it; each folder it makes gets `mode` (the umask
/// left out) and, unless `gid` is negative, group `gid`. An existing folder is left as it is;
/// not_a_directory when something else is there.
std::error_code makeDirectories(const std::string& path, unsigned mode, long gid = -1);
/// Makes one folder (the umask applies); file_exists when something is there.
std::error_code makeDirectory(const std::string& hostPath);
/// Removes a file (not a folder: is_a_directory). A symbolic link is removed itself.
std::error_code removeFile(const std::string& hostPath);
/// Whether `path` is a symbolic link (not followed).
bool isSymbolicLink(const std::string& path);
/// Removes an empty folder; a symbolic link is refused (not_a_directory).
std::error_code removeDirectory(const std::string& hostPath);
/// Moves a file onto `to` in one step, replacing what is there (both in one file system).
std::error_code moveFile(const std::string& from, const std::string& to);
/// The process's current folder ("" when it cannot be told).
std::string currentDirectory();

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
VEK_PLATFORM_API_END
