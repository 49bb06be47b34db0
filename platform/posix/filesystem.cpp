// The file system on POSIX.
#include "platform/filesystem.h"

#include "posix_support.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vek::platform {

// Wraps POSIX file calls, handing errno back as an error_code where the function returns one.
// fileKind() and pathInfo() follow symbolic links, while the removing functions look at the link
// itself, so that what it points to is left alone. OpenedDirectory instead holds a descriptor:
// once open() succeeds, regularFiles() and removeFile() act on that same folder even if its path
// is renamed or replaced. fileKind() gives None for any failed stat, a dangling link included.
FileKind fileKind(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return FileKind::None;
  if (S_ISREG(st.st_mode)) return FileKind::File;
  if (S_ISDIR(st.st_mode)) return FileKind::Directory;
  return FileKind::Other;
}

std::error_code listDirectory(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  // An empty path means the current directory. Names come in the order readdir gives them,
  // unsorted.
  DIR* d = ::opendir(path.empty() ? "." : path.c_str());
  if (!d) return {errno, std::generic_category()};
  while (struct dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  return {};
}

bool isExecutable(const std::string& path) {
  // Directories carry execute bits too, so the kind is tested first. access() judges by the real
  // user id, not the effective one.
  return fileKind(path) == FileKind::File && ::access(path.c_str(), X_OK) == 0;
}

std::error_code makeSymbolicLink(const std::string& target, const std::string& link) {
  if (::symlink(target.c_str(), link.c_str()) != 0) return {errno, std::generic_category()};
  return {};
}

std::error_code realPath(const std::string& path, std::string& out) {
  // With a null buffer realpath allocates the result, which is freed below; out keeps its old
  // value on failure.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return {errno, std::generic_category()};
  out = resolved;
  std::free(resolved);
  return {};
}

std::error_code pathInfo(const std::string& path, PathInfo& out) {
  struct stat st {};
  // Cleared before the stat, so a failure leaves no values of an earlier call.
  out = PathInfo{};
  if (::stat(path.c_str(), &st) != 0) return {errno, std::generic_category()};
  out.kind = S_ISREG(st.st_mode) ? FileKind::File : S_ISDIR(st.st_mode) ? FileKind::Directory : FileKind::Other;
  out.size = uint64_t(st.st_size);
  out.modifySeconds = int64_t(st.st_mtime);
  return {};
}

// Makes missing parents first by recursion: "/a/b/c" asks for "/a/b", which asks for "/a", where
// the slash at position 0 ends it. Mode and group are set only on folders made here; existing ones
// keep theirs.
std::error_code makeDirectories(const std::string& path, unsigned mode, long gid) {
  if (path.empty()) return std::make_error_code(std::errc::invalid_argument);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0)
    return S_ISDIR(st.st_mode) ? std::error_code() : std::make_error_code(std::errc::not_a_directory);
  const size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0)
    if (std::error_code ec = makeDirectories(path.substr(0, slash), mode, gid)) return ec;
  if (::mkdir(path.c_str(), mode_t(mode)) != 0) {
    // Another process may have made it since the stat. A trailing slash also leads here: for
    // "a/b/" the recursion has already made "a/b".
    if (errno == EEXIST) return {};
    return posix::lastError();
  }
  // The umask may have taken bits away, and the group comes from the parent: set both.
  if (gid >= 0 && ::chown(path.c_str(), uid_t(-1), gid_t(gid)) != 0) return posix::lastError();
  if (::chmod(path.c_str(), mode_t(mode)) != 0) return posix::lastError();
  return {};
}

OpenedDirectory::~OpenedDirectory() {
  if (fd_ >= 0) ::close(fd_);
}

std::error_code OpenedDirectory::open(const std::string& path) {
  if (fd_ >= 0) ::close(fd_);
  // O_NOFOLLOW refuses a link as the last part of the path. After a failure fd_ is negative, and
  // the other methods answer bad_file_descriptor.
  fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  return fd_ < 0 ? posix::lastError() : std::error_code();
}

std::error_code OpenedDirectory::regularFiles(std::vector<std::string>& names) const {
  names.clear();
  if (fd_ < 0) return std::make_error_code(std::errc::bad_file_descriptor);
  // closedir() closes the descriptor it was given, so the stream gets a copy and fd_ stays open.
  // The copy shares its read position with fd_, so without the rewind a second call would start
  // where the first ended.
  const int copy = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return posix::lastError();
  DIR* dir = ::fdopendir(copy);
  if (!dir) {
    std::error_code ec = posix::lastError();
    ::close(copy);
    return ec;
  }
  ::rewinddir(dir);
  while (dirent* e = ::readdir(dir)) {
    struct stat st {};
    // Links are not followed and so are left out, as are "." and "..", which are directories. An
    // entry that vanished since readdir is skipped.
    if (::fstatat(fd_, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) names.push_back(e->d_name);
  }
  ::closedir(dir);
  return {};
}

std::error_code OpenedDirectory::removeFile(const std::string& name) const {
  if (fd_ < 0) return std::make_error_code(std::errc::bad_file_descriptor);
  // The name must be one entry of this folder; a slash could lead out of it.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
    return std::make_error_code(std::errc::invalid_argument);
  struct stat st {};
  if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return posix::lastError();
  if (!S_ISREG(st.st_mode)) return std::make_error_code(std::errc::operation_not_permitted);
  return ::unlinkat(fd_, name.c_str(), 0) == 0 ? std::error_code() : posix::lastError();
}

std::error_code removeFile(const std::string& hostPath) {
  struct stat st {};
  // lstat lets a link to a directory be unlinked as a link. If lstat fails, unlink reports the
  // error.
  if (::lstat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return std::make_error_code(std::errc::is_a_directory);
  if (::unlink(hostPath.c_str()) != 0) return posix::lastError();
  return {};
}

bool isSymbolicLink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::error_code removeDirectory(const std::string& hostPath) {
  if (isSymbolicLink(hostPath)) return std::make_error_code(std::errc::not_a_directory);
  if (::rmdir(hostPath.c_str()) != 0) return posix::lastError();
  return {};
}

std::error_code makeDirectory(const std::string& hostPath) {
  // The umask narrows 0777. Unlike in makeDirectories(), a folder that already exists is an error.
  if (::mkdir(hostPath.c_str(), 0777) != 0) return posix::lastError();
  return {};
}

std::error_code moveFile(const std::string& from, const std::string& to) {
  // Replaces an existing target file in one step. Between two file systems it fails, since nothing
  // is copied.
  if (::rename(from.c_str(), to.c_str()) != 0) return posix::lastError();
  return {};
}

std::string currentDirectory() {
  char buffer[PATH_MAX];
  // An empty string means failure, such as a path too long for the buffer.
  return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

}  // namespace vek::platform
