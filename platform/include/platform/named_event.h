// Named auto-reset events shared by the processes of one scope.
#pragma once

#include "platform/export.h"

#include <string_view>
#include <system_error>

#include "platform/named_file.h"

VEK_PLATFORM_API_BEGIN
namespace vek::platform {

/// An auto-reset event named like a kernel object, not signalled when made. It is a FIFO, so a
/// loop can wait on it together with sockets and timers through `pollHandle`.
class NamedEvent {
 public:
  NamedEvent() = default;
  NamedEvent(NamedEvent&&) noexcept = default;
  NamedEvent& operator=(NamedEvent&&) noexcept = default;

  static std::error_code openOrCreate(std::string_view kernelName, NamedEvent& out);

  /// Signals the event; setting a signalled event changes nothing.
  void set();
  /// Takes the signal when the event is signalled; true when it was.
  bool consume();
  /// Waits at most `timeoutMs` (negative: without limit) for the signal and takes it.
  bool wait(int timeoutMs);
  /// What a wait set waits on for the event.
  NativeHandle pollHandle() const { return file_.handle(); }
  void close() { file_.close(); }
  bool isOpen() const { return file_.isOpen(); }

 private:
  NamedFile file_;
};

}  // namespace vek::platform
VEK_PLATFORM_API_END
