// Native handles of the operating system as code above the platform layer sees them.
#pragma once

#include "platform/export.h"

#include <utility>

VEK_PLATFORM_API_BEGIN
namespace vek::platform {

/// A handle of the operating system (a descriptor on Linux) that code above the platform layer
/// only keeps, compares, waits on through a wait set, or hands back to the platform layer.
enum class NativeHandle : int { invalid = -1 };

inline bool isValid(NativeHandle handle) { return handle != NativeHandle::invalid; }

/// Closes a native handle; closing an invalid handle does nothing.
void closeNativeHandle(NativeHandle handle);

/// Owns one native handle and closes it when it goes, so owners of descriptors can keep the
/// default move operations.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(NativeHandle handle) : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  NativeHandle get() const { return handle_; }
  bool isValid() const { return platform::isValid(handle_); }
  explicit operator bool() const { return isValid(); }

  /// Gives up ownership without closing.
  NativeHandle release() { return std::exchange(handle_, NativeHandle::invalid); }
  /// Closes the handle held, if any, and takes `handle`.
  void reset(NativeHandle handle = NativeHandle::invalid) {
    const NativeHandle old = std::exchange(handle_, handle);
    if (platform::isValid(old)) closeNativeHandle(old);
  }

 private:
  NativeHandle handle_ = NativeHandle::invalid;
};

}  // namespace vek::platform
VEK_PLATFORM_API_END
