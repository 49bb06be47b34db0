// Message sockets on SOCK_SEQPACKET local sockets, and the event poll on epoll.
#include "platform/message_socket.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "posix_support.h"

namespace vek::platform {
namespace {

// Carries whole messages over local SOCK_SEQPACKET sockets and waits on many handles through
// epoll. A server calls listen() and then accept(), a client connect(); both build their address
// here, where an empty path, an embedded zero or a path that leaves no room for the final zero is
// refused. receive() asks nextSize() for the length, then takes the message in one read. EventPoll
// returns the keys that add() was given for the handles that are ready.
bool fillAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path || path.find('\0') != std::string::npos) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

int newSocket() { return ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0); }

// Waits without limit. A hangup also counts as readable, and the caller's next recv finds out
// which it was.
bool waitReadable(int fd) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    const int n = ::poll(&p, 1, -1);
    if (n >= 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

bool wouldBlock(const std::error_code& ec) {
  // The system gives one number for both names.
  return ec == std::errc::resource_unavailable_try_again;
}

std::error_code MessageSocket::listen(const std::string& path, bool groupAccess, MessageSocket& out) {
  sockaddr_un address;
  if (!fillAddress(path, address)) return std::make_error_code(std::errc::filename_too_long);
  UniqueHandle fd{NativeHandle(newSocket())};
  if (!fd) return posix::lastError();
  // The mask is set before bind so that the socket file never appears with wider rights: 0777
  // becomes 0770 with group access and 0700 without. The umask belongs to the whole process, so
  // every way out from here must restore it.
  const mode_t old = ::umask(groupAccess ? 0007 : 0077);
  int rc = ::bind(int(fd.get()), reinterpret_cast<sockaddr*>(&address), sizeof address);
  if (rc != 0 && errno == EADDRINUSE) {
    // A file left by a listener that ended: replace it unless someone still listens there.
    MessageSocket probe;
    const std::error_code ec = connect(path, probe);
    if (!ec) {
      ::umask(old);
      return std::make_error_code(std::errc::address_in_use);
    }
    ::unlink(path.c_str());
    rc = ::bind(int(fd.get()), reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  // Kept now, before later calls can overwrite errno.
  const int bindError = errno;
  ::umask(old);
  if (rc != 0) return {bindError, std::generic_category()};
  ::chmod(path.c_str(), groupAccess ? 0660 : 0600);
  if (::listen(int(fd.get()), SOMAXCONN) != 0) return posix::lastError();
  // With a non-blocking listener, accept() returns an error that wouldBlock() recognises when no
  // client is waiting, instead of hanging after a client has gone again.
  int flags = ::fcntl(int(fd.get()), F_GETFL);
  ::fcntl(int(fd.get()), F_SETFL, flags | O_NONBLOCK);
  out = MessageSocket(std::move(fd));
  return {};
}

std::error_code MessageSocket::connect(const std::string& path, MessageSocket& out) {
  sockaddr_un address;
  if (!fillAddress(path, address)) return std::make_error_code(std::errc::filename_too_long);
  UniqueHandle fd{NativeHandle(newSocket())};
  if (!fd) return posix::lastError();
  int rc;
  do rc = ::connect(int(fd.get()), reinterpret_cast<sockaddr*>(&address), sizeof address);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) return posix::lastError();
  out = MessageSocket(std::move(fd));
  return {};
}

std::error_code MessageSocket::accept(MessageSocket& out) {
  // The new socket does not inherit O_NONBLOCK from the listener, so its sends block.
  const int fd = ::accept4(int(handle_.get()), nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return posix::lastError();
  out = MessageSocket(UniqueHandle(NativeHandle(fd)));
  return {};
}

void MessageSocket::shutdown() {
  // The descriptor stays open: the peer sees the end and a thread waiting on this socket wakes,
  // while the number cannot be reused under that thread.
  if (handle_) ::shutdown(int(handle_.get()), SHUT_RDWR);
}

std::error_code MessageSocket::send(std::string_view data) {
  if (!handle_) return std::make_error_code(std::errc::bad_file_descriptor);
  for (;;) {
    // A message goes out whole or not at all, so no remainder has to be sent. MSG_NOSIGNAL turns a
    // vanished peer into an error instead of SIGPIPE.
    const ssize_t n = ::send(int(handle_.get()), data.data(), data.size(), MSG_NOSIGNAL);
    if (n >= 0) return {};
    if (errno == EINTR) continue;
    if (errno == EAGAIN) {
      pollfd p{int(handle_.get()), POLLOUT, 0};
      if (::poll(&p, 1, -1) < 0 && errno != EINTR) return posix::lastError();
      continue;
    }
    return posix::lastError();
  }
}

std::error_code MessageSocket::nextSize(size_t& size, bool& ended, bool wait) {
  size = 0;
  ended = false;
  if (!handle_) return std::make_error_code(std::errc::bad_file_descriptor);
  const int fd = int(handle_.get());
  for (;;) {
    char probe;
    // MSG_PEEK leaves the message queued and MSG_TRUNC returns its full length: a message of 5000
    // bytes gives 5000 though the probe holds one. The call itself never blocks; waiting is left
    // to waitReadable().
    const ssize_t n = ::recv(fd, &probe, 1, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
    if (n > 0) {
      size = size_t(n);
      return {};
    }
    if (n == 0) {
      // An empty message and the end look alike here; a poll tells them apart.
      pollfd p{fd, POLLIN, 0};
      ::poll(&p, 1, 0);
      ended = (p.revents & (POLLHUP | POLLRDHUP)) != 0;
      return {};
    }
    if (errno == EINTR) continue;
    if ((errno == EAGAIN) && wait) {
      if (!waitReadable(fd)) return posix::lastError();
      continue;
    }
    // A peer that closed with data unread resets the connection, which counts as the end, not as a
    // failure.
    if (errno == ECONNRESET) {
      ended = true;
      return {};
    }
    return posix::lastError();
  }
}

// Needs a single reader at a time: if another took the measured message in between, the next one
// could be longer than the buffer and lose its tail.
std::error_code MessageSocket::receive(std::string& out, bool& ended, bool wait) {
  size_t size = 0;
  if (const std::error_code ec = nextSize(size, ended, wait)) return ec;
  // Done before the test for the end, so out is empty when the peer has gone.
  out.assign(size, '\0');
  if (ended) return {};
  for (;;) {
    // An empty message is read as well, since it must still leave the queue.
    const ssize_t n = ::recv(int(handle_.get()), out.data(), out.size() ? out.size() : 1, MSG_DONTWAIT);
    if (n >= 0) {
      out.resize(std::min(out.size(), size_t(n)));
      return {};
    }
    if (errno == EINTR) continue;
    return posix::lastError();
  }
}

std::error_code MessageSocket::peer(PeerCredentials& out) const {
  ucred cred{};
  socklen_t length = sizeof cred;
  // These are the credentials recorded when the connection was made, not the peer's present ones.
  if (::getsockopt(int(handle_.get()), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) return posix::lastError();
  out.pid = uint32_t(cred.pid);
  out.uid = cred.uid;
  out.gid = cred.gid;
  return {};
}

EventPoll::EventPoll() : handle_(NativeHandle(::epoll_create1(EPOLL_CLOEXEC))) {}
EventPoll::~EventPoll() = default;

std::error_code EventPoll::add(NativeHandle handle, uint64_t key) {
  epoll_event event{};
  // Level-triggered: a handle is reported by each wait until its data is read. Hangups and errors
  // arrive without being asked for.
  event.events = EPOLLIN;
  event.data.u64 = key;
  if (::epoll_ctl(int(handle_.get()), EPOLL_CTL_ADD, int(handle), &event) != 0) return posix::lastError();
  return {};
}

std::error_code EventPoll::remove(NativeHandle handle) {
  // Call this while the handle is still open; a closed descriptor is refused.
  if (::epoll_ctl(int(handle_.get()), EPOLL_CTL_DEL, int(handle), nullptr) != 0) return posix::lastError();
  return {};
}

std::error_code EventPoll::wait(int timeoutMs, std::vector<uint64_t>& keys) {
  keys.clear();
  epoll_event events[64];
  const int n = ::epoll_wait(int(handle_.get()), events, 64, timeoutMs);
  // An interrupted wait looks like a timeout: success with no keys. More than 64 ready handles are
  // spread over later calls.
  if (n < 0) return errno == EINTR ? std::error_code() : posix::lastError();
  for (int i = 0; i < n; ++i) keys.push_back(events[i].data.u64);
  return {};
}

}  // namespace vek::platform
