// Plain loopback sockets, whole reads and writes, and the echo peer of the benchmarks.
#include "testkit/plain_io.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vek::testkit {

// Makes connected loopback sockets, moves whole buffers through descriptors, and runs a thread
// that sends back what it reads. plainTcpPair binds without naming a port and learns the kernel's
// choice from getsockname; connect can finish before accept because the listener's queue takes the
// connection, so one thread serves both ends. After a failure `client` may still hold an open
// socket, which is the caller's to hand to plainClose. EchoThread goes round poll, read and
// plainWriteAll until its peer ends or its destructor signals stop_.
bool plainTcpPair(int& client, int& server) {
  client = server = -1;
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bool ok = listener >= 0 && ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::listen(listener, 1) == 0 && ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) == 0;
  if (ok) {
    client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ok = client >= 0 && ::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  if (ok) ok = (server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;
  if (listener >= 0) ::close(listener);
  const int on = 1;
  if (ok) {
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  return ok;
}

// A short write moves on to the rest, and an interrupted one is tried again. After false, part of
// the data may already have gone out.
bool plainWriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= size_t(n);
  }
  return true;
}

// The end of the stream before `size` bytes counts as a failure.
bool plainReadExactly(int fd, void* buffer, size_t size) {
  char* p = static_cast<char*>(buffer);
  while (size) {
    const ssize_t n = ::read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= size_t(n);
  }
  return true;
}

void plainClose(int fd) {
  if (fd >= 0) ::close(fd);
}

// The descriptor stays the caller's: the destructor closes stop_ but not fd_. Both are set before
// the thread starts and reads them.
EchoThread::EchoThread(int fd) : fd_(fd), stop_(::eventfd(0, EFD_CLOEXEC)) {
  thread_ = std::thread([this] {
    char buffer[4096];
    for (;;) {
      pollfd p[2] = {{fd_, POLLIN, 0}, {stop_, POLLIN, 0}};
      // An interrupted poll falls through with both revents still zero and so starts the next
      // round.
      if (::poll(p, 2, -1) < 0 && errno != EINTR) return;
      if (p[1].revents) return;
      if (!p[0].revents) continue;
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0 || !plainWriteAll(fd_, buffer, size_t(n))) return;
    }
  });
}

EchoThread::~EchoThread() {
  // An eventfd takes its count as eight bytes; a count above zero makes stop_ readable and wakes
  // the poll. The join comes before the close, so the thread does not poll a closed descriptor.
  const uint64_t one = 1;
  (void)!::write(stop_, &one, sizeof one);
  thread_.join();
  ::close(stop_);
}

}  // namespace vek::testkit
