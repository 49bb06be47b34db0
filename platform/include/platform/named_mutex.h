// Named mutexes shared by the processes of one scope.
#pragma once

#include "platform/export.h"

#include <string_view>
#include <system_error>

#include "platform/memory_map.h"
#include "platform/named_file.h"

VEK_PLATFORM_API_BEGIN
namespace vek::platform {

/// A machine-wide recursive mutex named like a kernel object. When its owner ends without
/// releasing it, the next locker gets it as `Abandoned`.
class NamedMutex {
 public:
  enum class LockResult { Acquired, Abandoned, TimedOut, Failed };

  NamedMutex() = default;
  NamedMutex(NamedMutex&&) noexcept = default;
  NamedMutex& operator=(NamedMutex&&) noexcept = default;
  ~NamedMutex();

  /// Opens the mutex of `kernelName`, making it when no process holds it.
  static std::error_code openOrCreate(std::string_view kernelName, NamedMutex& out);

  /// Waits at most `timeoutMs` milliseconds; a negative time-out waits without limit.
  LockResult lock(int timeoutMs = -1);
  void unlock();
  void close();
  bool isOpen() const { return file_.isOpen(); }

 private:
  NamedFile file_;
  MemoryMap map_;
};

/// Holds a named mutex for a scope (an abandoned mutex is held too); nothing is held when the
/// wait failed.
class NamedMutexGuard {
 public:
  explicit NamedMutexGuard(NamedMutex& mutex) : mutex_(mutex) {
    held_ = mutex_.lock(-1) != NamedMutex::LockResult::Failed;
  }
  ~NamedMutexGuard() {
    if (held_) mutex_.unlock();
  }
  NamedMutexGuard(const NamedMutexGuard&) = delete;
  NamedMutexGuard& operator=(const NamedMutexGuard&) = delete;

 private:
  NamedMutex& mutex_;
  bool held_ = false;
};

}  // namespace vek::platform
VEK_PLATFORM_API_END
