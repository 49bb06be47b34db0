// The requests to stop that a program gets from outside (a terminate signal, Ctrl-C) as a handle
// a wait set or a main loop waits on, so that the program ends in order on its own thread.
#pragma once

#include "platform/export.h"

#include <system_error>

#include "platform/native_handle.h"

VEK_PLATFORM_API_BEGIN
namespace vek::platform {

/// Catches the stop requests of the process from now on; one instance per process.
class StopSignals {
 public:
  static std::error_code open(StopSignals& out);
  StopSignals() = default;
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  /// Gives the requests back to their default handling.
  ~StopSignals();

  /// Readable once a request came.
  NativeHandle handle() const { return read_.get(); }
  /// Takes the requests that came; true when there was one.
  bool take();

 private:
  UniqueHandle read_;
  bool installed_ = false;
};

}  // namespace vek::platform
VEK_PLATFORM_API_END
