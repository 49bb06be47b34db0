// Named memory areas on a tmpfs file and an open-file-description lock on its lifetime file.
#include "platform/named_mapping.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/named_file.h"
#include "posix_support.h"

namespace vek::platform {
namespace {

// O_NOFOLLOW makes the open fail when the last path component is a symbolic link, and `out`
// changes only on success.
std::error_code openFile(const std::string& path, int flags, UniqueHandle& out) {
  const int fd = ::open(path.c_str(), flags | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return posix::lastError();
  out.reset(NativeHandle(fd));
  return {};
}

}  // namespace

// Opens just the lifetime file; the area itself waits for create() or mapExisting(). `fresh` turns
// true when the exclusive lock is obtained, so no other open description held a lock at that
// moment.
std::error_code NamedMapping::open(const std::string& path, NamedMapping& out, bool& fresh) {
  out.close();
  out.path_ = path;
  if (auto ec = openFile(path + ".live", O_CREAT, out.live_)) return ec;
  fresh = !lockFile(out.live_.get(), LockKind::Exclusive, false);
  return {};
}

std::error_code NamedMapping::create(size_t size) {
  if (auto ec = openFile(path_, O_CREAT, area_)) return ec;
  // Cutting to zero first drops any earlier contents, so growing to `size` yields bytes that read
  // as zero.
  if (auto ec = truncateFile(area_.get(), 0)) return ec;
  if (auto ec = truncateFile(area_.get(), size)) return ec;
  return MemoryMap::map(area_.get(), size, view_);
}

std::error_code NamedMapping::share() { return lockFile(live_.get(), LockKind::Shared, false); }

std::error_code NamedMapping::mapExisting() {
  if (auto ec = lockFile(live_.get(), LockKind::Shared, true)) return ec;
  if (auto ec = openFile(path_, 0, area_)) return ec;
  uint64_t size = 0;
  if (auto ec = fileSize(area_.get(), size)) return ec;
  return MemoryMap::map(area_.get(), size_t(size), view_);
}

void NamedMapping::detach() {
  view_.unmap();
  // The exclusive lock is refused while another description keeps its shared one, so the last user
  // removes both names. This must come before close(), which gives up the lock.
  if (live_ && !lockFile(live_.get(), LockKind::Exclusive, false)) {
    ::unlink(path_.c_str());
    ::unlink((path_ + ".live").c_str());
  }
  close();
}

void NamedMapping::close() {
  view_.unmap();
  area_.reset();
  live_.reset();
}

}  // namespace vek::platform
