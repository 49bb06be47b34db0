// Events of one process on eventfds.
#include "platform/local_event.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/wait_set.h"

namespace vek::platform {

// Keeps an event's state in an eventfd counter, where any value above zero means signalled. set()
// adds one; reset(), and consume() on an auto-reset event, go through takeSignal(), while a
// manual-reset consume() only looks. On an event that is not open, set() and reset() do nothing
// and the queries answer false.
std::error_code LocalEvent::create(bool manualReset, LocalEvent& out) {
  const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) return {errno, std::generic_category()};
  out.handle_.reset(NativeHandle(fd));
  out.manualReset_ = manualReset;
  return {};
}

void LocalEvent::set() {
  if (!isOpen()) return;
  const uint64_t one = 1;
  // Only an interrupted write is repeated. A full counter also fails, but is signalled already.
  while (::write(int(handle()), &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void LocalEvent::reset() {
  if (isOpen()) takeSignal(handle(), SignalKind::Counter);
}

bool LocalEvent::consume() {
  if (!isOpen()) return false;
  if (manualReset_) return isSignalled();
  return takeSignal(handle(), SignalKind::Counter);
}

bool LocalEvent::isSignalled() const {
  if (!isOpen()) return false;
  struct pollfd p {
    int(handle()), POLLIN, 0
  };
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

}  // namespace vek::platform
