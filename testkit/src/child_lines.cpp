// Reading a child process's standard output line by line.
#include "testkit/child_lines.h"

#include <chrono>
#include <poll.h>
#include <unistd.h>

namespace vek::testkit {

// Collects a child's output in a buffer the caller keeps, and takes from it either one line or
// everything up to the end. Buffered lines are served before the clock is looked at, so they come
// back even with a timeout of 0. With "a\nb" in `pending`, `line` becomes "a" and "b" waits for
// the next call. On timeout or end of output, an unfinished line stays in `pending` and `line` is
// untouched.
bool readChildLine(platform::ChildProcess& child, std::string& pending, int timeoutMs, std::string& line) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    size_t nl = pending.find('\n');
    if (nl != std::string::npos) {
      line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    struct pollfd p {
      child.stdoutFd(), POLLIN, 0
    };
    int rc = ::poll(&p, 1, int(left));
    // A timeout or an interrupting signal leads back to the deadline check.
    if (rc <= 0) continue;
    char buf[4096];
    ssize_t n = ::read(child.stdoutFd(), buf, sizeof buf);
    if (n <= 0) return false;
    pending.append(buf, size_t(n));
  }
}

// Here the end of output is the success, and the collected lines stay in `pending` for
// readChildLine.
bool readChildToEnd(platform::ChildProcess& child, std::string& pending, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    struct pollfd p {
      child.stdoutFd(), POLLIN, 0
    };
    if (::poll(&p, 1, int(left)) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(child.stdoutFd(), buf, sizeof buf);
    if (n == 0) return true;
    if (n < 0) return false;
    pending.append(buf, size_t(n));
  }
}

}  // namespace vek::testkit
