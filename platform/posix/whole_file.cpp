// Whole files on POSIX: O_EXCL temporary files, fsync, rename and open-file-description locks.
#include "platform/whole_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/filesystem.h"
#include "platform/named_file.h"
#include "platform/process.h"
#include "posix_support.h"

namespace vek::platform {
namespace {

using posix::lastError;

// Replaces files whole by way of a temporary sibling, reads them whole, clears up temporaries left
// by ended processes and holds writer locks. writeReplacement fills and syncs the temporary, and
// commitReplacementFile renames it into place; writeWholeFile joins the two, closing the
// descriptor between them. The process id in the temporary name is what lets
// removeLeftoverReplacements tell a dead writer's file from one still in use, so the name built
// here and the parsing in temporaryOwner must change together.
std::string temporaryName(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return folder + "." + name + "." + std::to_string(::getpid()) + "." + std::to_string(++counter) + ".tmp";
}

// The process id in a temporary name of `name` (".<name>.<pid>.<n>.tmp"), 0 when the entry is
// none of them.
unsigned temporaryOwner(const std::string& entry, const std::string& name) {
  const std::string prefix = "." + name + ".";
  if (entry.size() <= prefix.size() + 4 || entry.compare(0, prefix.size(), prefix) != 0 ||
      entry.compare(entry.size() - 4, 4, ".tmp") != 0)
    return 0;
  // What is left is "<pid>.<n>": for the name "log", the entry ".log.812.3.tmp" leaves "812.3",
  // and the length check above makes sure it is not empty.
  const std::string rest = entry.substr(prefix.size(), entry.size() - prefix.size() - 4);
  const size_t dot = rest.find('.');
  if (dot == 0 || dot == std::string::npos || dot + 1 == rest.size()) return 0;
  // The first character that is no digit must be the dot itself, and only digits may follow it, so
  // "812.3.4" and "8a.3" are refused.
  if (rest.find_first_not_of("0123456789") != dot || rest.find_first_not_of("0123456789", dot + 1) != std::string::npos)
    return 0;
  const unsigned long pid = std::stoul(rest.substr(0, std::min<size_t>(dot, 10)));
  return pid > 0 && pid < 0xFFFFFFFFul ? unsigned(pid) : 0;
}

}  // namespace

// Best effort: a folder that cannot be listed or an entry that cannot be removed is passed over
// without an error.
void removeLeftoverReplacements(const std::string& path) {
  const std::string folder = posix::folderOf(path);
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::vector<std::string> entries;
  if (listDirectory(folder, entries)) return;
  for (const std::string& entry : entries) {
    const unsigned pid = temporaryOwner(entry, name);
    // A living process may still be about to rename its file, and in this process another thread
    // may be writing one.
    if (pid == 0 || pid == currentProcessId() || isProcessAlive(pid, 0)) continue;
    (void)::unlink((folder + "/" + entry).c_str());
  }
}

std::error_code readWholeFile(const std::string& path, std::string& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return lastError();
  // Not touched when the open fails; after a read error it holds the part read so far.
  out.clear();
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved before close can change errno.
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

namespace posix {

// On success the caller owns the open descriptor and the temporary file: it must close the one and
// commit or unlink the other. On failure after the open, both are already gone and `fd` is -1.
std::error_code writeReplacement(const std::string& path, std::string_view content, unsigned mode, int& fd,
                                 std::string& temporary) {
  struct stat old {};
  const bool hadFile = ::stat(path.c_str(), &old) == 0;
  temporary = temporaryName(path);
  // Read and write, so that the new file can carry a lock before it takes the old one's place.
  fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode & 07777);
  if (fd < 0) return lastError();
  std::error_code ec = writeAll(fd, content);
  if (!ec && hadFile) {
    // Sets the old permission bits outright, as the mode given to open was cut by the umask.
    if (::fchmod(fd, old.st_mode & 07777) != 0) ec = lastError();
    // Keeping the group can fail for a writer outside it; the mode still holds.
    if (!ec) (void)::fchown(fd, uid_t(-1), old.st_gid);
  }
  // Comes before any rename, so that the final name cannot reach the disk ahead of the data.
  if (!ec && ::fsync(fd) != 0) ec = lastError();
  if (ec) {
    ::close(fd);
    fd = -1;
    ::unlink(temporary.c_str());
  }
  return ec;
}

// Takes over the temporary file: it is renamed or, on failure, removed. A lock belongs to the
// opened file and not to its name, so one held on the old file does not cover the new one.
std::error_code commitReplacementFile(const std::string& temporary, const std::string& path) {
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::error_code ec = lastError();
    ::unlink(temporary.c_str());
    return ec;
  }
  // The rename changes the folder rather than the file, so the file's own fsync does not cover it.
  flushFolder(folderOf(path));
  return {};
}

}  // namespace posix

std::error_code writeWholeFile(const std::string& path, std::string_view content, unsigned mode) {
  int fd = -1;
  std::string temp;
  if (auto ec = posix::writeReplacement(path, content, mode, fd, temp)) return ec;
  // close can report a write error that came late, so the old file is replaced only after it
  // succeeds.
  if (::close(fd) != 0) {
    const std::error_code ec = lastError();
    ::unlink(temp.c_str());
    return ec;
  }
  return posix::commitReplacementFile(temp, path);
}

std::error_code WriterLock::acquire(const std::string& lockPath, unsigned mode, WriterLock& out) {
  // Whatever `out` held is let go first, so a failed acquire leaves it without a lock.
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

void WriterLock::release() {
  if (!handle_) return;
  // Unlocks while the descriptor is still open; reset comes after it.
  unlockFile(handle_.get());
  handle_.reset();
}

}  // namespace vek::platform
