// Standard output through the C library's stream, and redirecting its descriptor.
#include "platform/std_streams.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace vek::platform {

// Writes text at once to standard output, and for a StandardOutputRedirect's lifetime points its
// descriptor at a file, so what the process prints lands there.
void writeStandardOutput(std::string_view text) {
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  std::clearerr(stdout);
}

StandardOutputRedirect::StandardOutputRedirect(const std::string& path) {
  // Text still buffered belongs to the old target, so it is flushed before the descriptor changes;
  // the destructor does the same.
  std::fflush(stdout);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  saved_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  if (saved_ < 0 || ::dup2(fd, STDOUT_FILENO) < 0) {
    if (saved_ >= 0) ::close(saved_);
    saved_ = -1;
  }
  ::close(fd);
}

StandardOutputRedirect::~StandardOutputRedirect() {
  if (saved_ < 0) return;
  std::fflush(stdout);
  ::dup2(saved_, STDOUT_FILENO);
  ::close(saved_);
}

}  // namespace vek::platform
