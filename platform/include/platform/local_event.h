// Unnamed events of one process, waitable in a wait set beside sockets and named events.
#pragma once

#include "platform/export.h"

#include <system_error>

#include "platform/native_handle.h"

VEK_PLATFORM_API_BEGIN
namespace vek::platform {

/// An event of one process: manual-reset (stays signalled until reset) or auto-reset (one wait
/// set's dispatch takes the signal through `takeSignal`). Not signalled when made.
class LocalEvent {
 public:
  LocalEvent() = default;
  LocalEvent(LocalEvent&&) noexcept = default;
  LocalEvent& operator=(LocalEvent&&) noexcept = default;

  static std::error_code create(bool manualReset, LocalEvent& out);

  void set();
  void reset();
  /// Takes the signal of an auto-reset event (a manual-reset one keeps it); true when it was set.
  bool consume();
  bool isSignalled() const;
  bool manualReset() const { return manualReset_; }
  NativeHandle handle() const { return handle_.get(); }
  bool isOpen() const { return handle_.isValid(); }

 private:
  UniqueHandle handle_;
  bool manualReset_ = false;
};

}  // namespace vek::platform
VEK_PLATFORM_API_END
