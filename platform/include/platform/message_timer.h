// The timer of a window: it makes a waiting thread's handle ready once per period.
#pragma once

#include "platform/export.h"

#include <cstdint>
#include <system_error>

#include "platform/native_handle.h"

VEK_PLATFORM_API_BEGIN
namespace vek::platform {

/// A periodic timer a message loop waits on; each elapsed period makes its handle ready until
/// `consume` takes the count. Periods missed while nobody looked are counted, not queued.
class MessageTimer {
 public:
  MessageTimer() = default;
  MessageTimer(MessageTimer&&) noexcept = default;
  MessageTimer& operator=(MessageTimer&&) noexcept = default;

  static std::error_code create(MessageTimer& out);
  /// Starts (or restarts) with the first expiry after `periodMs`; 0 stops it.
  std::error_code start(uint32_t periodMs) { return start(periodMs, periodMs); }
  /// Starts (or restarts) with the first expiry after `firstMs`, then every `periodMs` (0: once);
  /// a `firstMs` of 0 stops it.
  std::error_code start(uint32_t firstMs, uint32_t periodMs);
  void stop() { start(0); }
  /// The periods elapsed since the last call, 0 when none.
  uint64_t consume();
  NativeHandle handle() const { return handle_.get(); }
  bool isOpen() const { return handle_.isValid(); }

 private:
  UniqueHandle handle_;
};

}  // namespace vek::platform
VEK_PLATFORM_API_END
