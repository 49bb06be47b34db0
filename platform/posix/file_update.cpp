// A writer's hold on a file itself: an open-file-description lock on one byte far beyond the
// data, taken again when the file was replaced while the writer waited.
#include "platform/file_update.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <unistd.h>

#include "platform/named_file.h"
#include "posix_support.h"

namespace vek::platform {
namespace {

// How long a writer goes on when the file is replaced again and again under it, before it gives
// up; each wait for the turn itself blocks until the writer before leaves.
constexpr auto kTurnPatience = std::chrono::seconds(60);

// Waits for the writers' turn on the open file `fd` (or only takes it when free, with `wait`
// false). The byte lies beyond the share-mode bytes: readers that open the file meanwhile are
// not refused.
std::error_code takeTurn(int fd, bool wait) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = posix::kWriterTurnByte;
  fl.l_len = 1;
  while (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) != 0)
    if (errno != EINTR) return posix::lastError();
  return {};
}

}  // namespace

FileUpdate::~FileUpdate() { end(); }

std::error_code FileUpdate::begin(const std::string& path, bool create, FileUpdate& out) {
  out.end();
  const std::string target = posix::resolvedPath(path);
  const auto deadline = std::chrono::steady_clock::now() + kTurnPatience;
  do {
    const int fd = ::open(target.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
    if (fd < 0) {
      if (errno == ENOENT && !create) return {};
      return {errno, std::generic_category()};
    }
    if (auto ec = takeTurn(fd, true)) {
      ::close(fd);
      return ec;
    }
    // The writer before this one may have renamed a new file into place meanwhile; it took the
    // turn on the new file before, so this writer now waits there behind it.
    if (!isSameFile(target, NativeHandle(fd))) {
      ::close(fd);
      continue;
    }
    removeLeftoverReplacements(target);
    if (auto ec = readWholeFile(target, out.contents_)) {
      ::close(fd);
      return ec;
    }
    out.handle_.reset(NativeHandle(fd));
    out.path_ = target;
    return {};
  } while (std::chrono::steady_clock::now() < deadline);
  return std::make_error_code(std::errc::resource_unavailable_try_again);
}

std::error_code FileUpdate::commit(std::string_view contents) {
  if (!handle_) return std::make_error_code(std::errc::bad_file_descriptor);
  int fd = -1;
  std::string temporary;
  if (auto ec = posix::writeReplacement(path_, contents, 0666, fd, temporary)) return ec;
  // The new file carries the turn before it takes the old one's place, so writers that waited on
  // the old file line up on the new one behind this writer instead of behind later comers.
  UniqueHandle replacement{NativeHandle(fd)};
  if (auto ec = takeTurn(fd, false)) {
    ::unlink(temporary.c_str());
    return ec;
  }
  if (auto ec = posix::commitReplacementFile(temporary, path_)) return ec;
  handle_ = std::move(replacement);
  contents_.assign(contents);
  return {};
}

void FileUpdate::end() {
  handle_.reset();
  path_.clear();
  contents_.clear();
}

}  // namespace vek::platform
