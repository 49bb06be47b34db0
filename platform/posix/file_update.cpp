// A writer's hold on a file itself: an open-file-description lock, taken again when the file was
// replaced while the writer waited.
#include "platform/file_update.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/named_file.h"
#include "posix_support.h"

namespace vek::platform {

FileUpdate::~FileUpdate() { end(); }

std::error_code FileUpdate::begin(const std::string& path, bool create, FileUpdate& out) {
  out.end();
  const std::string target = posix::resolvedPath(path);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const int fd = ::open(target.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
    if (fd < 0) {
      if (errno == ENOENT && !create) return {};
      return {errno, std::generic_category()};
    }
    if (auto ec = lockFile(NativeHandle(fd), LockKind::Exclusive, true)) {
      ::close(fd);
      return ec;
    }
    // The writer before this one may have renamed a new file into place meanwhile.
    if (!isSameFile(target, NativeHandle(fd))) {
      ::close(fd);
      continue;
    }
    if (auto ec = readWholeFile(target, out.contents_)) {
      ::close(fd);
      return ec;
    }
    out.handle_.reset(NativeHandle(fd));
    out.path_ = target;
    return {};
  }
  return std::make_error_code(std::errc::resource_unavailable_try_again);
}

std::error_code FileUpdate::commit(std::string_view contents) {
  if (!handle_) return std::make_error_code(std::errc::bad_file_descriptor);
  if (auto ec = replaceFile(path_, contents, 0666)) return ec;
  contents_.assign(contents);
  return {};
}

void FileUpdate::end() {
  handle_.reset();
  path_.clear();
  contents_.clear();
}

}  // namespace vek::platform
