// TCP sockets on BSD sockets; the network events of a socket are an epoll set holding the
// socket with the interest its enabled events ask for, plus an eventfd for events noted by the
// calls themselves (a finished connect).
#include "platform/socket.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/local_event.h"

namespace vek::platform {
namespace {

// Turns errno and getaddrinfo results into the numbers of one error category, and runs TCP, UDP
// and ICMP sockets on top of that. Each create and the resolver fail until startSockets has been
// called. TCP events follow a cycle: selectEvents builds the epoll set, enumerateEvents reports a
// readiness once and disarms it, and the matching call (receive, accept, or a send that would
// block) arms it again. The Impl's lock guards the mask, the armed flags and the pending events,
// so a helper ending in Locked needs it held.
class SocketCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "socket"; }
  std::string message(int number) const override {
    switch (number) {
      case socket_error::AddressNotAvailable: return "The requested address is not valid in its context";
      case socket_error::NetworkDown: return "The network is down";
      case socket_error::ConnectionReset: return "The connection was reset by the peer";
      case socket_error::TimedOut: return "The connection attempt timed out";
      case socket_error::Refused: return "The connection was refused";
      case socket_error::NotInitialised: return "The socket layer is not started";
      case socket_error::HostNotFound: return "No such host is known";
      case socket_error::NoData: return "The name has no address of the requested kind";
      default: return "Socket error " + std::to_string(number);
    }
  }
};

// Counts starts, not a yes or no: after two startSockets calls, one endSockets leaves the sockets
// started.
std::atomic<int> g_started{0};

// Reads errno, so it has to run before any other call that could overwrite it; accept and receive
// take the code before they rearm for this reason.
std::error_code lastSocketError() { return socketError(socketErrorNumberOf(errno)); }
std::error_code notInitialised() { return socketError(socket_error::NotInitialised); }

// Ipv4Endpoint holds address and port in host byte order, so both are converted here and converted
// back in fromSockaddr: port 80, 0x0050, is stored as the bytes 00 50.
sockaddr_in toSockaddr(const Ipv4Endpoint& e) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(e.address);
  a.sin_port = htons(e.port);
  return a;
}

Ipv4Endpoint fromSockaddr(const sockaddr_in& a) { return {ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)}; }

void setFdBlocking(int fd, bool blocking) {
  const int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
}

}  // namespace

const std::error_category& socketErrorCategory() {
  static const SocketCategory category;
  return category;
}

// Zero stays zero, which connect and enumerateEvents rely on to tell success from failure. Several
// errno values share a number, such as EPIPE and ESHUTDOWN, and an errno not listed becomes
// Invalid.
int socketErrorNumberOf(int e) {
  switch (e) {
    case 0: return 0;
    case EINTR: return socket_error::Interrupted;
    case EBADF: return socket_error::BadHandle;
    case EACCES:
    case EPERM: return socket_error::AccessDenied;
    case EINVAL: return socket_error::Invalid;
    case EMFILE:
    case ENFILE: return socket_error::TooManyOpen;
    case EAGAIN: return socket_error::WouldBlock;
    case EINPROGRESS: return socket_error::InProgress;
    case ENOTSOCK: return socket_error::NotSocket;
    case EMSGSIZE: return socket_error::MessageSize;
    case EADDRINUSE: return socket_error::AddressInUse;
    case EADDRNOTAVAIL: return socket_error::AddressNotAvailable;
    case ENETDOWN: return socket_error::NetworkDown;
    case ENETUNREACH: return socket_error::NetworkUnreachable;
    case ECONNABORTED: return socket_error::ConnectionAborted;
    case ECONNRESET: return socket_error::ConnectionReset;
    case ENOBUFS:
    case ENOMEM: return socket_error::NoBuffers;
    case EISCONN: return socket_error::IsConnected;
    case ENOTCONN: return socket_error::NotConnected;
    case EPIPE:
    case ESHUTDOWN: return socket_error::Shutdown;
    case ETIMEDOUT: return socket_error::TimedOut;
    case ECONNREFUSED: return socket_error::Refused;
    case EHOSTUNREACH:
    case EHOSTDOWN: return socket_error::HostUnreachable;
    default: return socket_error::Invalid;
  }
}

bool startSockets() {
  ++g_started;
  return true;
}

// Lowers the count by one but not below zero, so a surplus call does nothing. When another thread
// changes the count in between, the failed exchange reloads n and the loop tests it again.
void endSockets() {
  int n = g_started.load();
  while (n > 0 && !g_started.compare_exchange_weak(n, n - 1)) {
  }
}

bool socketsStarted() { return g_started.load() > 0; }

bool parseIpv4(std::string_view text, uint32_t& out) {
  int parts = 0;
  uint32_t value = 0;
  size_t at = 0;
  while (parts < 4) {
    size_t digits = 0;
    uint32_t part = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 3) {
      part = part * 10 + uint32_t(text[at++] - '0');
      ++digits;
    }
    if (digits == 0 || part > 255) return false;
    value = value << 8 | part;
    if (++parts < 4) {
      if (at >= text.size() || text[at] != '.') return false;
      ++at;
    }
  }
  if (at != text.size()) return false;
  out = value;
  return true;
}

std::string formatIpv4(uint32_t a) {
  return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." + std::to_string((a >> 8) & 0xFF) +
         "." + std::to_string(a & 0xFF);
}

std::error_code resolveIpv4(const std::string& host, std::vector<uint32_t>& out) {
  out.clear();
  if (!socketsStarted()) return notInitialised();
  uint32_t literal = 0;
  if (parseIpv4(host, literal)) {
    out.push_back(literal);
    return {};
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (rc != 0) {
    switch (rc) {
      case EAI_AGAIN: return socketError(socket_error::TryAgain);
      case EAI_FAIL: return socketError(socket_error::NoRecovery);
      case EAI_NONAME: return socketError(socket_error::HostNotFound);
#ifdef EAI_NODATA
      case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
      case EAI_ADDRFAMILY:
#endif
        return socketError(socket_error::NoData);
      case EAI_SYSTEM: return lastSocketError();
      default: return socketError(socket_error::NoRecovery);
    }
  }
  for (addrinfo* i = found; i; i = i->ai_next)
    if (i->ai_family == AF_INET) {
      const uint32_t a = ntohl(reinterpret_cast<const sockaddr_in*>(i->ai_addr)->sin_addr.s_addr);
      bool seen = false;
      for (uint32_t known : out) seen = seen || known == a;
      if (!seen) out.push_back(a);
    }
  ::freeaddrinfo(found);
  return out.empty() ? socketError(socket_error::NoData) : std::error_code();
}

// The state lives behind a pointer because a mutex can't be moved, while a TcpSocket can. The
// armed flags start true and go false once enumerateEvents has told the event, so an unread socket
// doesn't signal again and again.
struct TcpSocket::Impl {
  UniqueHandle fd;
  UniqueHandle epoll;
  LocalEvent noted;  // events noted by calls, in the epoll set beside the socket
  std::mutex lock;
  uint32_t mask = 0;
  bool listening = false;
  bool inEpoll = false;
  bool readArmed = true, acceptArmed = true, writeArmed = true, closeReported = false;
  NetworkEvents pending;
  int resetError = 0;  // a reset told as a close event: receives keep failing with it

  int sock() const { return static_cast<int>(fd.get()); }

  // Works out the epoll interest afresh from the mask and the flags, so a change to them must be
  // followed by a call here. The set is level-triggered: an interest kept after its event was told
  // would hold the epoll handle ready. With Read and Close selected and Read just told, want is 0
  // and the socket leaves the set until receive rearms it.
  void updateInterestLocked() {
    if (!epoll) return;
    uint32_t want = 0;
    if (listening) {
      if ((mask & socket_event::Accept) && acceptArmed) want |= EPOLLIN;
    } else {
      if ((mask & socket_event::Read) && readArmed) want |= EPOLLIN | EPOLLRDHUP;
      // While a told Read waits for its receive, the close isn't watched either: EPOLLRDHUP would
      // stay set beside the unread bytes and wake the waiter for nothing. If Read isn't selected,
      // there is no receive to wait for.
      if ((mask & socket_event::Close) && !closeReported && (readArmed || !(mask & socket_event::Read)))
        want |= EPOLLRDHUP;
      if ((mask & socket_event::Write) && writeArmed) want |= EPOLLOUT;
    }
    // Hang-ups are reported whatever the interest: a socket whose close was told leaves the set.
    const bool keep = want != 0 && !closeReported;
    epoll_event ev{};
    ev.events = want;
    ev.data.fd = sock();
    if (keep) {
      ::epoll_ctl(static_cast<int>(epoll.get()), inEpoll ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, sock(), &ev);
      inEpoll = true;
    } else if (inEpoll) {
      ::epoll_ctl(static_cast<int>(epoll.get()), EPOLL_CTL_DEL, sock(), &ev);
      inEpoll = false;
    }
  }

  // An event outside the mask is dropped, not kept for a later selectEvents. Otherwise the eventfd
  // wakes whoever waits on the epoll set, and enumerateEvents hands the event out.
  void noteLocked(uint32_t event, int error) {
    if (!(mask & event)) return;
    pending.events |= event;
    pending.errors[socket_event::indexOf(event)] = error;
    noted.set();
  }

  // Takes the lock itself, so it must not be called with it held. The flag must be one of this
  // Impl's armed flags; if it is already set, there is no epoll call.
  void rearm(bool& flag) {
    std::lock_guard<std::mutex> hold(lock);
    if (flag) return;
    flag = true;
    updateInterestLocked();
  }

  // Reading SO_ERROR also clears it, so a second call would return 0; a result needed later must
  // be stored, as resetError is.
  int socketErrorNow() const {
    int e = 0;
    socklen_t len = sizeof e;
    ::getsockopt(sock(), SOL_SOCKET, SO_ERROR, &e, &len);
    return e;
  }
};

TcpSocket::TcpSocket() = default;
TcpSocket::TcpSocket(TcpSocket&&) noexcept = default;
TcpSocket& TcpSocket::operator=(TcpSocket&&) noexcept = default;
TcpSocket::~TcpSocket() = default;

static std::error_code notOpenSocket() { return socketError(socket_error::NotSocket); }

std::error_code TcpSocket::create(TcpSocket& out) {
  out.close();
  if (!socketsStarted()) return notInitialised();
  auto impl = std::make_unique<Impl>();
  impl->fd.reset(NativeHandle(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)));
  if (!impl->fd) return lastSocketError();
  out.impl_ = std::move(impl);
  return {};
}

bool TcpSocket::isOpen() const { return impl_ != nullptr; }
void TcpSocket::close() { impl_.reset(); }
NativeHandle TcpSocket::handle() const { return impl_ ? impl_->fd.get() : NativeHandle::invalid; }

std::error_code TcpSocket::bind(const Ipv4Endpoint& local) {
  if (!impl_) return notOpenSocket();
  const int on = 1;
  ::setsockopt(impl_->sock(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in a = toSockaddr(local);
  if (::bind(impl_->sock(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) return lastSocketError();
  return {};
}

std::error_code TcpSocket::listen(int backlog) {
  if (!impl_) return notOpenSocket();
  if (::listen(impl_->sock(), backlog) != 0) return lastSocketError();
  std::lock_guard<std::mutex> hold(impl_->lock);
  impl_->listening = true;
  impl_->updateInterestLocked();
  return {};
}

// On failure out keeps its old socket. The new one is blocking, since accept4 doesn't pass on
// O_NONBLOCK on Linux, and starts with no events selected.
std::error_code TcpSocket::accept(TcpSocket& out, Ipv4Endpoint* peer) {
  if (!impl_) return notOpenSocket();
  sockaddr_in a{};
  socklen_t len = sizeof a;
  const int fd = ::accept4(impl_->sock(), reinterpret_cast<sockaddr*>(&a), &len, SOCK_CLOEXEC);
  const std::error_code ec = fd < 0 ? lastSocketError() : std::error_code();
  // Rearmed after a failure too: the Accept event was used up, and without this a caller waiting
  // for the next one would hear of no further connection.
  impl_->rearm(impl_->acceptArmed);
  if (fd < 0) return ec;
  out.close();
  out.impl_ = std::make_unique<Impl>();
  out.impl_->fd.reset(NativeHandle(fd));
  if (peer) *peer = fromSockaddr(a);
  return {};
}

// Starts the connect without blocking and waits with poll, so that timeoutMs can bound it; a
// negative value waits without limit. The outcome is returned and, if Connect is selected, also
// noted as an event with the same number.
std::error_code TcpSocket::connect(const Ipv4Endpoint& remote, int timeoutMs) {
  if (!impl_) return notOpenSocket();
  const int fd = impl_->sock();
  const sockaddr_in a = toSockaddr(remote);
  setFdBlocking(fd, false);
  int error = 0;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    error = errno;
    if (error == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int rc;
      while ((rc = ::poll(&p, 1, timeoutMs < 0 ? -1 : timeoutMs)) < 0 && errno == EINTR) {
      }
      // Writable means finished, not connected: SO_ERROR tells which, with 0 for a made
      // connection.
      error = rc == 0 ? ETIMEDOUT : impl_->socketErrorNow();
    }
  }
  std::lock_guard<std::mutex> hold(impl_->lock);
  // Selected events need a non-blocking socket, so blocking mode returns only without them.
  if (!impl_->mask) setFdBlocking(fd, true);
  const int number = socketErrorNumberOf(error);
  impl_->noteLocked(socket_event::Connect, number);
  impl_->writeArmed = true;
  impl_->updateInterestLocked();
  return number ? socketError(number) : std::error_code();
}

std::error_code TcpSocket::setBlocking(bool on) {
  if (!impl_) return notOpenSocket();
  setFdBlocking(impl_->sock(), on);
  return {};
}

std::error_code TcpSocket::setNoDelay(bool on) {
  if (!impl_) return notOpenSocket();
  const int v = on ? 1 : 0;
  if (::setsockopt(impl_->sock(), IPPROTO_TCP, TCP_NODELAY, &v, sizeof v) != 0) return lastSocketError();
  return {};
}

std::error_code TcpSocket::setLinger(bool on, uint16_t seconds) {
  if (!impl_) return notOpenSocket();
  const linger l{on ? 1 : 0, seconds};
  if (::setsockopt(impl_->sock(), SOL_SOCKET, SO_LINGER, &l, sizeof l) != 0) return lastSocketError();
  return {};
}

std::error_code TcpSocket::setBufferSizes(int receiveBytes, int sendBytes) {
  if (!impl_) return notOpenSocket();
  if (::setsockopt(impl_->sock(), SOL_SOCKET, SO_RCVBUF, &receiveBytes, sizeof receiveBytes) != 0 ||
      ::setsockopt(impl_->sock(), SOL_SOCKET, SO_SNDBUF, &sendBytes, sizeof sendBytes) != 0)
    return lastSocketError();
  return {};
}

// Sends the pieces in order as one stream, going on after short writes until all is out. On an
// error sent still counts the bytes already taken, so a caller that gets WouldBlock goes on from
// there.
std::error_code TcpSocket::send(std::span<const std::string_view> pieces, size_t& sent) {
  sent = 0;
  if (!impl_) return notOpenSocket();
  iovec few[8];  // a frame is a few pieces: no allocation for it
  std::vector<iovec> many(pieces.size() > 8 ? pieces.size() : 0);
  iovec* vec = pieces.size() > 8 ? many.data() : few;
  size_t total = 0;
  for (size_t i = 0; i < pieces.size(); ++i) {
    vec[i] = {const_cast<char*>(pieces[i].data()), pieces[i].size()};
    total += pieces[i].size();
  }
  size_t first = 0;  // the first piece not yet wholly sent
  while (sent < total) {
    msghdr m{};
    m.msg_iov = vec + first;
    m.msg_iovlen = pieces.size() - first;
    // MSG_NOSIGNAL turns a closed connection into EPIPE; otherwise SIGPIPE would by default end
    // the process.
    const ssize_t n = ::sendmsg(impl_->sock(), &m, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const std::error_code ec = lastSocketError();
      // A full buffer is what makes Write worth telling again; without this its event would not
      // come back.
      if (ec.value() == socket_error::WouldBlock) impl_->rearm(impl_->writeArmed);
      return ec;
    }
    sent += size_t(n);
    // Moves past what was taken: with pieces of 4 and 10 bytes and n = 6, the first is used up and
    // the second is left at offset 2 with 8 bytes. An empty piece met on the way is skipped, as
    // its length is already 0.
    for (size_t left = size_t(n); left;) {
      const size_t take = std::min(left, vec[first].iov_len);
      vec[first].iov_base = static_cast<char*>(vec[first].iov_base) + take;
      vec[first].iov_len -= take;
      left -= take;
      if (vec[first].iov_len == 0) ++first;
    }
  }
  return {};
}

std::error_code TcpSocket::send(std::string_view data, size_t& sent) { return send({&data, 1}, sent); }

// A timeout of 0 or more waits with poll and then reads without blocking; a negative one leaves it
// to the socket's mode. Success with got at 0 means the peer has ended the stream, if size wasn't
// 0.
std::error_code TcpSocket::receive(void* buffer, size_t size, size_t& got, int timeoutMs) {
  got = 0;
  if (!impl_) return notOpenSocket();
  const int fd = impl_->sock();
  if (timeoutMs >= 0) {
    pollfd p{fd, POLLIN, 0};
    int rc;
    while ((rc = ::poll(&p, 1, timeoutMs)) < 0 && errno == EINTR) {
    }
    if (rc == 0) return socketError(socket_error::TimedOut);
  }
  ssize_t n;
  while ((n = ::recv(fd, buffer, size, timeoutMs >= 0 ? MSG_DONTWAIT : 0)) < 0 && errno == EINTR) {
  }
  std::error_code ec = n < 0 ? lastSocketError() : std::error_code();
  impl_->rearm(impl_->readArmed);
  // enumerateEvents cleared the socket's error when it told the close, so recv could now show a
  // plain end of stream; the stored number keeps the failure visible.
  if (n <= 0 && impl_->resetError) return socketError(impl_->resetError);
  if (n < 0) return ec;
  got = size_t(n);
  return {};
}

std::error_code TcpSocket::shutdown(bool receive, bool send) {
  if (!impl_) return notOpenSocket();
  if (!receive && !send) return {};
  const int how = receive && send ? SHUT_RDWR : receive ? SHUT_RD : SHUT_WR;
  if (::shutdown(impl_->sock(), how) != 0) return lastSocketError();
  return {};
}

std::error_code TcpSocket::readableBytes(size_t& out) const {
  out = 0;
  if (!impl_) return notOpenSocket();
  int n = 0;
  if (::ioctl(impl_->sock(), FIONREAD, &n) != 0) return lastSocketError();
  out = size_t(n);
  return {};
}

// getsockname or getpeername as an endpoint.
static std::error_code endpointBy(int (*call)(int, sockaddr*, socklen_t*), int fd, Ipv4Endpoint& out) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (call(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return lastSocketError();
  out = fromSockaddr(a);
  return {};
}

std::error_code TcpSocket::localEndpoint(Ipv4Endpoint& out) const {
  return impl_ ? endpointBy(::getsockname, impl_->sock(), out) : notOpenSocket();
}

std::error_code TcpSocket::peerEndpoint(Ipv4Endpoint& out) const {
  return impl_ ? endpointBy(::getpeername, impl_->sock(), out) : notOpenSocket();
}

// Each call starts afresh: pending events are dropped and all armed flags set, so a condition that
// still holds is told again. A close already told is not, since closeReported stays.
std::error_code TcpSocket::selectEvents(uint32_t mask) {
  if (!impl_) return notOpenSocket();
  Impl& p = *impl_;
  std::lock_guard<std::mutex> hold(p.lock);
  if (!p.epoll) {
    p.epoll.reset(NativeHandle(::epoll_create1(EPOLL_CLOEXEC)));
    if (!p.epoll) return lastSocketError();
    if (auto ec = LocalEvent::create(false, p.noted)) return socketError(socketErrorNumberOf(ec.value()));
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = static_cast<int>(p.noted.handle());
    ::epoll_ctl(static_cast<int>(p.epoll.get()), EPOLL_CTL_ADD, ev.data.fd, &ev);
  }
  p.mask = mask;
  p.readArmed = p.acceptArmed = p.writeArmed = true;
  p.pending = {};
  p.noted.reset();
  // Selecting any event makes the socket non-blocking, and a mask of 0 makes it blocking again.
  setFdBlocking(p.sock(), mask == 0);
  p.updateInterestLocked();
  return {};
}

// The Impl keeps ownership. An epoll descriptor can itself be polled, which makes the set usable
// as one handle to wait on.
NativeHandle TcpSocket::eventHandle() const { return impl_ ? impl_->epoll.get() : NativeHandle::invalid; }

// Polls the set without waiting and turns readiness into events, disarming each one told. If a
// peer sends 10 bytes and closes, the first call tells Read, receive takes the 10 and rearms, and
// the next call finds nothing unread and tells Close with error 0.
std::error_code TcpSocket::enumerateEvents(NetworkEvents& out) {
  out = {};
  if (!impl_) return notOpenSocket();
  Impl& p = *impl_;
  std::lock_guard<std::mutex> hold(p.lock);
  if (!p.epoll) return socketError(socket_error::Invalid);
  epoll_event ready[2];
  const int n = ::epoll_wait(static_cast<int>(p.epoll.get()), ready, 2, 0);
  uint32_t r = 0;
  for (int i = 0; i < n; ++i)
    if (ready[i].data.fd == p.sock()) r = ready[i].events;
  p.noted.reset();
  out = p.pending;
  p.pending = {};
  auto take = [&](uint32_t event, int error) {
    out.events |= event;
    out.errors[socket_event::indexOf(event)] = error;
  };
  if (p.listening) {
    if ((r & EPOLLIN) && (p.mask & socket_event::Accept) && p.acceptArmed) {
      take(socket_event::Accept, 0);
      p.acceptArmed = false;
    }
  } else if (r) {
    int unread = 0;
    if (::ioctl(p.sock(), FIONREAD, &unread) != 0) unread = 0;
    // At the end of the stream EPOLLIN is set with nothing unread; asking for unread bytes keeps
    // that from being told as Read.
    if ((r & EPOLLIN) && unread > 0 && (p.mask & socket_event::Read) && p.readArmed) {
      take(socket_event::Read, 0);
      p.readArmed = false;
    }
    const bool ended = r & (EPOLLRDHUP | EPOLLHUP | EPOLLERR);
    // With Read selected the close waits until all bytes are taken, so the caller doesn't drop
    // data that came before it.
    if (ended && (p.mask & socket_event::Close) && !p.closeReported &&
        (unread == 0 || !(p.mask & socket_event::Read))) {
      // An orderly end gives 0 here, which leaves resetError off; a reset gives the number that
      // receive returns once recv yields no more bytes.
      p.resetError = socketErrorNumberOf(p.socketErrorNow());
      take(socket_event::Close, p.resetError);
      p.closeReported = true;
    }
    if ((r & EPOLLOUT) && (p.mask & socket_event::Write) && p.writeArmed && !(r & (EPOLLHUP | EPOLLERR))) {
      take(socket_event::Write, 0);
      p.writeArmed = false;
    }
  }
  p.updateInterestLocked();
  return {};
}

// ---- UDP ----

namespace {
std::error_code setIntOption(const UniqueHandle& fd, int level, int name, bool on) {
  if (!fd) return notOpenSocket();
  const int v = on ? 1 : 0;
  if (::setsockopt(static_cast<int>(fd.get()), level, name, &v, sizeof v) != 0) return lastSocketError();
  return {};
}
}  // namespace

UdpSocket::UdpSocket() = default;
UdpSocket::UdpSocket(UdpSocket&&) noexcept = default;
UdpSocket& UdpSocket::operator=(UdpSocket&&) noexcept = default;
UdpSocket::~UdpSocket() = default;

std::error_code UdpSocket::create(UdpSocket& out) {
  out.close();
  if (!socketsStarted()) return notInitialised();
  out.fd_.reset(NativeHandle(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)));
  if (!out.fd_) return lastSocketError();
  return {};
}

bool UdpSocket::isOpen() const { return bool(fd_); }
void UdpSocket::close() { fd_.reset(); }
NativeHandle UdpSocket::handle() const { return fd_.get(); }

std::error_code UdpSocket::bind(const Ipv4Endpoint& local) {
  if (!fd_) return notOpenSocket();
  const sockaddr_in a = toSockaddr(local);
  if (::bind(static_cast<int>(fd_.get()), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0)
    return lastSocketError();
  return {};
}

std::error_code UdpSocket::setBroadcast(bool on) { return setIntOption(fd_, SOL_SOCKET, SO_BROADCAST, on); }
std::error_code UdpSocket::setReuseAddress(bool on) { return setIntOption(fd_, SOL_SOCKET, SO_REUSEADDR, on); }
std::error_code UdpSocket::setDontRoute(bool on) { return setIntOption(fd_, SOL_SOCKET, SO_DONTROUTE, on); }

std::error_code UdpSocket::setBlocking(bool on) {
  if (!fd_) return notOpenSocket();
  setFdBlocking(static_cast<int>(fd_.get()), on);
  return {};
}

// All pieces go out as one datagram, so there is no loop for a remainder as in TcpSocket::send. Up
// to 8 pieces need no allocation.
std::error_code UdpSocket::sendTo(const Ipv4Endpoint& to, std::span<const std::string_view> pieces, size_t& sent) {
  sent = 0;
  if (!fd_) return notOpenSocket();
  iovec few[8];
  std::vector<iovec> many(pieces.size() > 8 ? pieces.size() : 0);
  iovec* vec = pieces.size() > 8 ? many.data() : few;
  for (size_t i = 0; i < pieces.size(); ++i) vec[i] = {const_cast<char*>(pieces[i].data()), pieces[i].size()};
  sockaddr_in a = toSockaddr(to);
  msghdr m{};
  m.msg_name = &a;
  m.msg_namelen = sizeof a;
  m.msg_iov = vec;
  m.msg_iovlen = pieces.size();
  ssize_t n;
  while ((n = ::sendmsg(static_cast<int>(fd_.get()), &m, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
  }
  if (n < 0) return lastSocketError();
  sent = size_t(n);
  return {};
}

std::error_code UdpSocket::sendTo(const Ipv4Endpoint& to, std::string_view data, size_t& sent) {
  return sendTo(to, {&data, 1}, sent);
}

// A datagram longer than the buffer returns MessageSize with got and from filled in: 1500 bytes
// into a buffer of 512 give got = 512, and the rest is lost.
std::error_code UdpSocket::receiveFrom(void* buffer, size_t size, size_t& got, Ipv4Endpoint* from, int timeoutMs) {
  got = 0;
  if (!fd_) return notOpenSocket();
  const int fd = static_cast<int>(fd_.get());
  if (timeoutMs >= 0) {
    pollfd p{fd, POLLIN, 0};
    int rc;
    while ((rc = ::poll(&p, 1, timeoutMs)) < 0 && errno == EINTR) {
    }
    if (rc == 0) return socketError(socket_error::TimedOut);
  }
  sockaddr_in a{};
  iovec v{buffer, size};
  msghdr m{};
  m.msg_name = &a;
  m.msg_namelen = sizeof a;
  m.msg_iov = &v;
  m.msg_iovlen = 1;
  ssize_t n;
  while ((n = ::recvmsg(fd, &m, timeoutMs >= 0 ? MSG_DONTWAIT : 0)) < 0 && errno == EINTR) {
  }
  if (n < 0) return lastSocketError();
  got = size_t(n);
  if (from) *from = fromSockaddr(a);
  if (m.msg_flags & MSG_TRUNC) return socketError(socket_error::MessageSize);
  return {};
}

std::error_code UdpSocket::localEndpoint(Ipv4Endpoint& out) const {
  return fd_ ? endpointBy(::getsockname, static_cast<int>(fd_.get()), out) : notOpenSocket();
}

// ---- ICMP echo sockets ----

IcmpSocket::IcmpSocket() = default;
IcmpSocket::IcmpSocket(IcmpSocket&&) noexcept = default;
IcmpSocket& IcmpSocket::operator=(IcmpSocket&&) noexcept = default;
IcmpSocket::~IcmpSocket() = default;

// Tries a raw socket, which needs privilege, then the ICMP datagram socket. raw_ records which one
// it is, because the kernel sets the echo identifier itself on the second kind.
std::error_code IcmpSocket::create(IcmpSocket& out) {
  out.close();
  if (!socketsStarted()) return notInitialised();
  int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_ICMP);
  out.raw_ = fd >= 0;
  if (fd < 0) fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_ICMP);
  if (fd < 0) return lastSocketError();
  out.fd_.reset(NativeHandle(fd));
  const timeval second{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &second, sizeof second);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &second, sizeof second);
  return {};
}

bool IcmpSocket::isOpen() const { return bool(fd_); }
void IcmpSocket::close() { fd_.reset(); }

// On a datagram ICMP socket Linux uses the local port as the echo identifier, so getsockname finds
// it. 0 means a raw socket, which has no such identifier, a closed one or a failed query.
uint16_t IcmpSocket::identifier() const {
  if (!fd_ || raw_) return 0;
  sockaddr_in a{};
  socklen_t n = sizeof a;
  if (::getsockname(static_cast<int>(fd_.get()), reinterpret_cast<sockaddr*>(&a), &n) != 0) return 0;
  return ntohs(a.sin_port);
}

std::error_code IcmpSocket::sendTo(uint32_t address, std::string_view data, size_t& sent) {
  sent = 0;
  if (!fd_) return notOpenSocket();
  const sockaddr_in a = toSockaddr({address, 0});
  ssize_t n;
  while ((n = ::sendto(static_cast<int>(fd_.get()), data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&a),
                       sizeof a)) < 0 &&
         errno == EINTR) {
  }
  if (n < 0) return lastSocketError();
  sent = size_t(n);
  return {};
}

// Doesn't wait: with nothing there it returns WouldBlock. from is written only on success, in host
// byte order.
std::error_code IcmpSocket::receiveFrom(void* buffer, size_t size, size_t& got, uint32_t& from) {
  got = 0;
  if (!fd_) return notOpenSocket();
  sockaddr_in a{};
  socklen_t n = sizeof a;
  ssize_t r;
  while ((r = ::recvfrom(static_cast<int>(fd_.get()), buffer, size, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&a),
                         &n)) < 0 &&
         errno == EINTR) {
  }
  if (r < 0) return lastSocketError();
  got = size_t(r);
  from = ntohl(a.sin_addr.s_addr);
  return {};
}

}  // namespace vek::platform
