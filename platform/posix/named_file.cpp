// Named object files with kernel-object lifetime, on open-file-description locks.
#include "platform/named_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "posix_support.h"

namespace vek::platform {
namespace {

using posix::lastError;

std::string uniqueTemporary(const std::string& path) {
  static unsigned counter = 0;
  return path + ".new." + std::to_string(::getpid()) + "." +
         std::to_string(__atomic_add_fetch(&counter, 1, __ATOMIC_RELAXED));
}

}  // namespace

bool isSameFile(const std::string& path, NativeHandle file) {
  const int fd = static_cast<int>(file);
  struct stat a {
  }, b{};
  if (::stat(path.c_str(), &a) != 0 || ::fstat(fd, &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::error_code lockFile(NativeHandle file, LockKind kind, bool wait) {
  const int fd = static_cast<int>(file);
  struct flock fl {};
  fl.l_type = kind == LockKind::Shared ? F_RDLCK : F_WRLCK;
  fl.l_whence = SEEK_SET;
  for (;;) {
    if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return {};
    if (errno != EINTR) return lastError();
  }
}

void unlockFile(NativeHandle file) {
  const int fd = static_cast<int>(file);
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  (void)::fcntl(fd, F_OFD_SETLK, &fl);
}

NamedFile& NamedFile::operator=(NamedFile&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::move(other.handle_);
    path_ = std::move(other.path_);
    device_ = other.device_;
    inode_ = other.inode_;
  }
  return *this;
}

NamedFile::~NamedFile() { close(); }

std::error_code NamedFile::attach(const std::string& path, UniqueHandle file, NamedFile& out) {
  struct stat st {};
  if (::fstat(static_cast<int>(file.get()), &st) != 0) return lastError();
  out.close();
  out.handle_ = std::move(file);
  out.path_ = path;
  out.device_ = st.st_dev;
  out.inode_ = st.st_ino;
  return {};
}

std::error_code NamedFile::openExisting(const std::string& path, NamedFile& out) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) return lastError();
    if (auto ec = lockFile(NativeHandle(fd), LockKind::Shared, true)) {
      ::close(fd);
      return ec;
    }
    // The last holder may have removed the file between our open and our lock.
    if (isSameFile(path, NativeHandle(fd))) return attach(path, UniqueHandle(NativeHandle(fd)), out);
    ::close(fd);
  }
  return std::make_error_code(std::errc::resource_unavailable_try_again);
}

std::error_code NamedFile::openOrCreate(const std::string& path, Kind kind, const Initialiser& init, NamedFile& out,
                                        bool& created) {
  created = false;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::error_code ec = openExisting(path, out);
    if (!ec) return {};
    if (ec != std::errc::no_such_file_or_directory) return ec;

    const std::string temp = uniqueTemporary(path);
    int fd = -1;
    if (kind == Kind::Fifo) {
      if (::mkfifo(temp.c_str(), 0600) != 0) return lastError();
      fd = ::open(temp.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    } else {
      fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    }
    if (fd < 0) {
      ec = lastError();
      ::unlink(temp.c_str());
      return ec;
    }
    ec = lockFile(NativeHandle(fd), LockKind::Shared, false);
    if (!ec && init) ec = init(NativeHandle(fd));
    if (ec) {
      ::close(fd);
      ::unlink(temp.c_str());
      return ec;
    }
    const int linked = ::link(temp.c_str(), path.c_str());
    const int linkErrno = errno;
    ::unlink(temp.c_str());
    if (linked == 0) {
      created = true;
      return attach(path, UniqueHandle(NativeHandle(fd)), out);
    }
    ::close(fd);
    if (linkErrno != EEXIST) return {linkErrno, std::generic_category()};
    // Another process made it first: open theirs.
  }
  return std::make_error_code(std::errc::resource_unavailable_try_again);
}

void NamedFile::close() {
  if (!handle_) return;
  // Whoever holds the file alone removes it, under its exclusive lock, so that an opener waits
  // and then finds the name gone.
  const auto removeIfStill = [this] {
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_) ::unlink(path_.c_str());
  };
  if (!lockFile(handle_.get(), LockKind::Exclusive, false)) {
    removeIfStill();
    handle_.reset();
    return;
  }
  // Another holder was there: it may be closing at this moment and see this claim in turn. The
  // claim goes first (unlocked: a mapping of the file would keep it while the process lives);
  // then a fresh look, so that one of two holders closing together removes it.
  unlockFile(handle_.get());
  handle_.reset();
  const int fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_dev == device_ && st.st_ino == inode_ &&
      !lockFile(NativeHandle(fd), LockKind::Exclusive, false))
    removeIfStill();
  ::close(fd);
}

}  // namespace vek::platform
