// The process's standard streams.
#pragma once

#include "platform/export.h"

#include <string>
#include <string_view>

VEK_PLATFORM_API_BEGIN
namespace vek::platform {

/// Writes all of `text` to standard output, after what the program's own buffered output holds,
/// and flushes it. Write errors are ignored.
void writeStandardOutput(std::string_view text);

/// Sends the process's standard output to the file `path` (created or emptied) until the object
/// goes, then puts the old one back; for benchmarks that must not flood a terminal and for tests
/// that read back what was written.
class StandardOutputRedirect {
 public:
  explicit StandardOutputRedirect(const std::string& path);
  ~StandardOutputRedirect();
  StandardOutputRedirect(const StandardOutputRedirect&) = delete;
  StandardOutputRedirect& operator=(const StandardOutputRedirect&) = delete;

  /// False when the file could not be opened; output then goes where it went before.
  bool active() const { return saved_ >= 0; }

 private:
  int saved_ = -1;
};

}  // namespace vek::platform
VEK_PLATFORM_API_END
