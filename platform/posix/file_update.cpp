// Whole-file reading and replacement on open-file-description locks, O_EXCL and rename.
#include "platform/file_update.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/named_file.h"

namespace vek::platform {
namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

std::error_code readAll(int fd, std::string& out) {
  out.clear();
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, size_t(n));
    } else if (n == 0) {
      return {};
    } else if (errno != EINTR) {
      return lastError();
    }
  }
}

std::error_code writeAll(int fd, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return lastError();
    }
    done += size_t(n);
  }
  return {};
}

// Writers change the file behind a link, not the link.
std::string resolved(const std::string& path) {
  char buffer[PATH_MAX];
  return ::realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

}  // namespace

std::error_code readWholeFile(const std::string& path, std::string& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return lastError();
  std::error_code ec = readAll(fd, out);
  ::close(fd);
  return ec;
}

FileUpdate::FileUpdate(FileUpdate&& other) noexcept { *this = std::move(other); }

FileUpdate& FileUpdate::operator=(FileUpdate&& other) noexcept {
  if (this != &other) {
    end();
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    contents_ = std::move(other.contents_);
    other.fd_ = -1;
  }
  return *this;
}

FileUpdate::~FileUpdate() { end(); }

std::error_code FileUpdate::begin(const std::string& path, bool create, FileUpdate& out) {
  out.end();
  const std::string target = resolved(path);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    int fd = ::open(target.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
    if (fd < 0) {
      if (errno == ENOENT && !create) return {};
      return lastError();
    }
    if (auto ec = lockFile(fd, LockKind::Exclusive, true)) {
      ::close(fd);
      return ec;
    }
    // The writer before us may have renamed a new file into place while we waited.
    if (!isSameFile(target, fd)) {
      ::close(fd);
      continue;
    }
    if (auto ec = readAll(fd, out.contents_)) {
      ::close(fd);
      return ec;
    }
    out.fd_ = fd;
    out.path_ = target;
    return {};
  }
  return std::make_error_code(std::errc::resource_unavailable_try_again);
}

std::error_code FileUpdate::commit(std::string_view contents) {
  if (fd_ < 0) return std::make_error_code(std::errc::bad_file_descriptor);
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return lastError();
  const size_t slash = path_.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : path_.substr(0, slash);
  const std::string name = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  static unsigned counter = 0;
  std::string temp;
  int tfd = -1;
  for (int attempt = 0; attempt < 100 && tfd < 0; ++attempt) {
    temp = folder + "/." + name + "." + std::to_string(::getpid()) + "." +
           std::to_string(__atomic_add_fetch(&counter, 1, __ATOMIC_RELAXED)) + ".new";
    tfd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (tfd < 0 && errno != EEXIST) return lastError();
  }
  if (tfd < 0) return std::make_error_code(std::errc::file_exists);
  std::error_code ec = writeAll(tfd, contents);
  if (!ec && ::fchmod(tfd, st.st_mode & 07777) != 0) ec = lastError();
  if (!ec && ::fsync(tfd) != 0) ec = lastError();
  if (::close(tfd) != 0 && !ec) ec = lastError();
  if (!ec && ::rename(temp.c_str(), path_.c_str()) != 0) ec = lastError();
  if (ec) {
    ::unlink(temp.c_str());
    return ec;
  }
  contents_.assign(contents);
  return {};
}

void FileUpdate::end() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  path_.clear();
  contents_.clear();
}

}  // namespace vek::platform
