// Stop requests (SIGTERM, SIGINT, SIGHUP) through a pipe the signal handler writes to.
#include "platform/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace vek::platform {

namespace {

// Turns a stop signal into a byte in a pipe, which take later drains from ordinary code.
// g_writeEnd links the handler to the one open StopSignals; -1 means none is open, and a second
// open fails as busy. The destructor restores the default handling before it closes the write end.
std::atomic<int> g_writeEnd{-1};
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

void onStopSignal(int signal) {
  // write may change errno, which the interrupted code could be about to read.
  const int saved = errno;
  const int fd = g_writeEnd.load();
  if (fd >= 0) {
    const char byte = char(signal);
    (void)!::write(fd, &byte, 1);
  }
  errno = saved;
}

}  // namespace

std::error_code StopSignals::open(StopSignals& out) {
  int fds[2];
  // Non-blocking, so a full pipe can't hang the handler, and take stops once the pipe is empty.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return {errno, std::generic_category()};
  int expected = -1;
  if (!g_writeEnd.compare_exchange_strong(expected, fds[1])) {
    ::close(fds[0]);
    ::close(fds[1]);
    return std::make_error_code(std::errc::device_or_resource_busy);
  }
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int s : kSignals) ::sigaction(s, &action, nullptr);
  out.read_.reset(NativeHandle(fds[0]));
  out.installed_ = true;
  return {};
}

StopSignals::~StopSignals() {
  if (!installed_) return;
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  for (int s : kSignals) ::sigaction(s, &plain, nullptr);
  const int fd = g_writeEnd.exchange(-1);
  if (fd >= 0) ::close(fd);
}

bool StopSignals::take() {
  bool any = false;
  char bytes[16];
  while (::read(int(read_.get()), bytes, sizeof bytes) > 0) any = true;
  return any;
}

}  // namespace vek::platform
