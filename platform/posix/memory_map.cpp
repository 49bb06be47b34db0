// Memory maps on mmap.
#include "platform/memory_map.h"

#include <cerrno>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vek::platform {

// Owns one shared mapping of a file and hands it on by move, leaving the source empty so that it
// is unmapped once. The move constructor runs the assignment, which calls unmap() first, so data_
// must already be null by then.
MemoryMap::MemoryMap(MemoryMap&& other) noexcept { *this = static_cast<MemoryMap&&>(other); }

MemoryMap& MemoryMap::operator=(MemoryMap&& other) noexcept {
  if (this != &other) {
    unmap();
    data_ = other.data_;
    size_ = other.size_;
    other.data_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

MemoryMap::~MemoryMap() { unmap(); }

std::error_code MemoryMap::map(NativeHandle file, size_t size, MemoryMap& out) {
  const int fd = static_cast<int>(file);
  // Writes reach the file and other processes that map it. A size of 0 fails, and touching pages
  // past the file's end raises SIGBUS, so size the file first.
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_NORESERVE, fd, 0);
  if (p == MAP_FAILED) return {errno, std::generic_category()};
  // The old mapping goes only once the new one exists; a failure leaves out as it was.
  out.unmap();
  out.data_ = p;
  out.size_ = size;
  return {};
}

void MemoryMap::unmap() {
  if (data_) ::munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

std::error_code truncateFile(NativeHandle file, uint64_t size) {
  const int fd = static_cast<int>(file);
  for (;;) {
    // Growing the file adds bytes that read as zero.
    if (::ftruncate(fd, off_t(size)) == 0) return {};
    if (errno != EINTR) return {errno, std::generic_category()};
  }
}

std::error_code fileSize(NativeHandle file, uint64_t& size) {
  const int fd = static_cast<int>(file);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {errno, std::generic_category()};
  size = uint64_t(st.st_size);
  return {};
}

}  // namespace vek::platform
