// Window timers on timerfds.
#include "platform/message_timer.h"

#include <cerrno>
#include <sys/timerfd.h>
#include <unistd.h>

namespace vek::platform {

// Runs a timer on a timerfd that follows the monotonic clock, so setting the system time does not
// shift it. start() arms or stops it, and consume() takes the expiries counted since the last
// read.
std::error_code MessageTimer::create(MessageTimer& out) {
  const int fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (fd < 0) return {errno, std::generic_category()};
  out.handle_.reset(NativeHandle(fd));
  return {};
}

std::error_code MessageTimer::start(uint32_t firstMs, uint32_t periodMs) {
  if (!isOpen()) return std::make_error_code(std::errc::bad_file_descriptor);
  struct itimerspec spec {};
  // A first delay of 0 stops the timer, whatever the period. A period of 1500 becomes 1 s and
  // 500000000 ns; a period of 0 fires once.
  spec.it_interval.tv_sec = firstMs ? periodMs / 1000 : 0;
  spec.it_interval.tv_nsec = firstMs ? long(periodMs % 1000) * 1000000L : 0;
  spec.it_value.tv_sec = firstMs / 1000;
  spec.it_value.tv_nsec = long(firstMs % 1000) * 1000000L;
  if (::timerfd_settime(int(handle()), 0, &spec, nullptr) != 0) return {errno, std::generic_category()};
  if (firstMs == 0) consume();
  return {};
}

uint64_t MessageTimer::consume() {
  uint64_t count = 0;
  if (!isOpen()) return 0;
  for (;;) {
    // Three unread periods give 3. The descriptor does not block, so with nothing due the read
    // fails and the result is 0.
    const ssize_t n = ::read(int(handle()), &count, sizeof count);
    if (n < 0 && errno == EINTR) continue;
    return n == ssize_t(sizeof count) ? count : 0;
  }
}

}  // namespace vek::platform
