// Named auto-reset events on FIFOs: one byte in the FIFO is the signalled state.
#include "platform/named_event.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/names.h"
#include "platform/wait_set.h"

namespace vek::platform {

std::error_code NamedEvent::openOrCreate(std::string_view kernelName, NamedEvent& out) {
  std::string path;
  if (auto ec = objectPath(kernelName, path)) return ec;
  bool created = false;
  return NamedFile::openOrCreate(path, NamedFile::Kind::Fifo, nullptr, out.file_, created);
}

void NamedEvent::set() {
  const int fd = static_cast<int>(file_.handle());
  if (fd < 0) return;
  int pending = 0;
  if (::ioctl(fd, FIONREAD, &pending) == 0 && pending > 0) return;
  const char one = 1;
  while (::write(fd, &one, 1) < 0 && errno == EINTR) {
  }
}

bool NamedEvent::consume() {
  // Two setters that looked at the same moment may both have written their byte: the signal
  // is one all the same, so the taker empties the FIFO.
  return takeSignal(file_.handle(), SignalKind::Byte);
}

bool NamedEvent::wait(int timeoutMs) {
  const int fd = static_cast<int>(file_.handle());
  if (fd < 0) return false;
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    if (consume()) return true;
    int slice = -1;
    if (timeoutMs >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      slice = int(left);
    }
    struct pollfd p {
      fd, POLLIN, 0
    };
    int rc = ::poll(&p, 1, slice);
    if (rc < 0 && errno != EINTR) return false;
  }
}

}  // namespace vek::platform
