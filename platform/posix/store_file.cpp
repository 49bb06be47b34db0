// Store files on POSIX: O_EXCL temporary files, fsync, rename and open-file-description locks.
#include "platform/store_file.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/named_file.h"
#include "posix_support.h"

namespace vek::platform {
namespace {

using posix::lastError;

// Reads a file whole, replaces a file through a temporary sibling, creates folder chains and takes
// an exclusive lock on a lock file. A replacement is written beside the target, synced and only
// then renamed over it, so whoever opens the path finds the old content or the new, never half of
// one. The temporary name joins the process id and a counter: the third name made by process 812
// for "/a/b" is "/a/.b.812.3.tmp". Replacing takes no lock itself, so of two writers at once the
// last rename wins.
std::string temporaryName(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return folder + "." + name + "." + std::to_string(::getpid()) + "." + std::to_string(++counter) + ".tmp";
}

}  // namespace

std::error_code readWholeFile(const std::string& path, std::string& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return lastError();
  // Cleared only once the open has worked: a failed open leaves the caller's text alone, while a
  // later read error leaves the part read so far.
  out.clear();
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Taken before close, which may change errno.
      const std::error_code ec = lastError();
      ::close(fd);
      return ec;
    }
    if (n == 0) break;
    out.append(buffer, size_t(n));
  }
  ::close(fd);
  return {};
}

std::error_code replaceFile(const std::string& path, std::string_view content, unsigned mode) {
  struct stat old {};
  const bool hadFile = ::stat(path.c_str(), &old) == 0;
  const std::string temp = temporaryName(path);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode & 07777);
  if (fd < 0) return lastError();
  std::error_code ec = posix::writeAll(fd, content);
  // An existing file's permission bits win over `mode`, which, cut by the umask, counts only for a
  // new file.
  if (!ec && hadFile) {
    if (::fchmod(fd, old.st_mode & 07777) != 0) ec = lastError();
    // Keeping the group can fail for a writer outside it; the mode still holds.
    if (!ec) (void)::fchown(fd, uid_t(-1), old.st_gid);
  }
  // The data must reach the disk before the rename, or a crash could leave the name on an
  // incomplete file.
  if (!ec && ::fsync(fd) != 0) ec = lastError();
  if (::close(fd) != 0 && !ec) ec = lastError();
  if (!ec && ::rename(temp.c_str(), path.c_str()) != 0) ec = lastError();
  if (ec) {
    ::unlink(temp.c_str());
    return ec;
  }
  posix::flushFolder(posix::folderOf(path));
  return {};
}

std::error_code makeFolders(const std::string& path, unsigned mode) {
  for (size_t i = 1; i <= path.size(); ++i) {
    // Each slash ends a prefix, and so does the end of the path: "/a/b" makes "/a" at i = 2 and
    // "/a/b" at i = 4. Starting at 1 keeps a leading slash from giving an empty name.
    if (i != path.size() && path[i] != '/') continue;
    const std::string part = path.substr(0, i);
    if (::mkdir(part.c_str(), mode & 07777) != 0 && errno != EEXIST) return lastError();
  }
  // mkdir also says EEXIST for a plain file, so only this check proves that the path is a folder.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return lastError();
  if (!S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::not_a_directory);
  return {};
}

std::error_code WriterLock::acquire(const std::string& lockPath, unsigned mode, WriterLock& out) {
  out.release();
  const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, mode & 07777);
  if (fd < 0) return lastError();
  if (std::error_code ec = lockFile(NativeHandle(fd), LockKind::Exclusive, true)) {
    ::close(fd);
    return ec;
  }
  out.handle_.reset(NativeHandle(fd));
  return {};
}

// Does nothing without a handle, so acquire can call it first on a fresh object.
void WriterLock::release() {
  if (!handle_) return;
  unlockFile(handle_.get());
  handle_.reset();
}

}  // namespace vek::platform
