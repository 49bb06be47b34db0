// Pseudo-terminal pairs for serial tests.
#include "testkit/pty_pair.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace vek::testkit {

// Opens the master side of a pseudo-terminal, sets it raw, and gives tests whole writes and timed
// reads on it. The other side is opened by its path, device_, which is set only once the terminal
// is granted and unlocked; after a failure master_ is -1. read collects until the line falls
// quiet, while readExactly works towards a count and a deadline. openRawTty opens a terminal by
// path for a test that needs the device end itself.
PtyPair::PtyPair() {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) return;
  char name[128];
  if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 || ::ptsname_r(master_, name, sizeof name) != 0) {
    ::close(master_);
    master_ = -1;
    return;
  }
  device_ = name;
  termios t{};
  if (::tcgetattr(master_, &t) == 0) {
    ::cfmakeraw(&t);
    ::tcsetattr(master_, TCSANOW, &t);
  }
}

PtyPair::~PtyPair() {
  if (master_ >= 0) ::close(master_);
}

bool PtyPair::write(std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(master_, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(size_t(n));
  }
  return true;
}

// `timeoutMs` holds for the first bytes only; after each piece the wait drops to 20 ms, so an
// answer sent in pieces comes back whole. Nothing in time gives an empty string.
std::string PtyPair::read(int timeoutMs) {
  std::string out;
  int wait = timeoutMs;
  for (;;) {
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, wait) <= 0 || !(p.revents & POLLIN)) return out;
    char buffer[4096];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) return out;
    out.append(buffer, size_t(n));
    wait = 20;
  }
}

// The deadline is fixed once, so a trickle of bytes does not prolong the wait; the result may be
// shorter than `count`.
std::string PtyPair::readExactly(size_t count, int timeoutMs) {
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (out.size() < count) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, int(left)) <= 0 || !(p.revents & POLLIN)) break;
    char buffer[4096];
    // Asks for no more than is missing, so that bytes beyond `count` stay for the next read.
    const ssize_t n = ::read(master_, buffer, std::min(sizeof buffer, count - out.size()));
    if (n <= 0) break;
    out.append(buffer, size_t(n));
  }
  return out;
}

int openRawTty(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  termios t{};
  if (::tcgetattr(fd, &t) == 0) {
    ::cfmakeraw(&t);
    // A read blocks until at least one byte is there, with no timer between bytes.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &t);
  }
  return fd;
}

void closeRawTty(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace vek::testkit
