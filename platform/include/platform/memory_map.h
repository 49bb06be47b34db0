// Mapping files into memory.
#pragma once

#include "platform/export.h"

#include <cstddef>
#include <cstdint>
#include <system_error>

#include "platform/native_handle.h"

VEK_PLATFORM_API_BEGIN
namespace vek::platform {

/// A shared, read-write view of a whole file.
class MemoryMap {
 public:
  MemoryMap() = default;
  MemoryMap(MemoryMap&& other) noexcept;
  MemoryMap& operator=(MemoryMap&& other) noexcept;
  MemoryMap(const MemoryMap&) = delete;
  MemoryMap& operator=(const MemoryMap&) = delete;
  ~MemoryMap();

  /// Maps `size` bytes of `file` from its start. Pages are only committed when first touched.
  static std::error_code map(NativeHandle file, size_t size, MemoryMap& out);
  void unmap();

  void* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  void* data_ = nullptr;
  size_t size_ = 0;
};

/// Sets a file's length; a longer file is sparse, its new bytes read as zero.
std::error_code truncateFile(NativeHandle file, uint64_t size);
/// The length of an open file.
std::error_code fileSize(NativeHandle file, uint64_t& size);

}  // namespace vek::platform
VEK_PLATFORM_API_END
