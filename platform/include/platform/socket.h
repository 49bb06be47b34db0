// TCP sockets over IPv4 with network events that a wait set can wait on, the socket options of
// the communication server's lines, connects with a time-out, name look-up, UDP sockets for the
// board protocol, and the socket error numbers of the desktop's socket layer.
#pragma once

#include "platform/export.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/native_handle.h"

VEK_PLATFORM_API_BEGIN
namespace vek::platform {

/// Error numbers of the socket layer. Every call of this header that fails gives an error code
/// of `socketErrorCategory()` whose value is one of these (or another number of the same
/// family), so callers compare `ec.value()` with the numbers they know.
namespace socket_error {
constexpr int Interrupted = 10004;
constexpr int BadHandle = 10009;
constexpr int AccessDenied = 10013;
constexpr int Invalid = 10022;
constexpr int TooManyOpen = 10024;
constexpr int WouldBlock = 10035;
constexpr int InProgress = 10036;
constexpr int NotSocket = 10038;
constexpr int MessageSize = 10040;
constexpr int AddressInUse = 10048;
constexpr int AddressNotAvailable = 10049;
constexpr int NetworkDown = 10050;
constexpr int NetworkUnreachable = 10051;
constexpr int ConnectionAborted = 10053;
constexpr int ConnectionReset = 10054;
constexpr int NoBuffers = 10055;
constexpr int IsConnected = 10056;
constexpr int NotConnected = 10057;
constexpr int Shutdown = 10058;
constexpr int TimedOut = 10060;
constexpr int Refused = 10061;
constexpr int HostUnreachable = 10065;
constexpr int NotInitialised = 10093;
constexpr int HostNotFound = 11001;
constexpr int TryAgain = 11002;
constexpr int NoRecovery = 11003;
constexpr int NoData = 11004;
}  // namespace socket_error

const std::error_category& socketErrorCategory();
inline std::error_code socketError(int number) { return {number, socketErrorCategory()}; }
/// The socket error number of a system error (an errno value).
int socketErrorNumberOf(int systemError);

/// Network events of `TcpSocket::selectEvents` (the desktop's numbers).
namespace socket_event {
constexpr uint32_t Read = 0x01;
constexpr uint32_t Write = 0x02;
constexpr uint32_t Oob = 0x04;
constexpr uint32_t Accept = 0x08;
constexpr uint32_t Connect = 0x10;
constexpr uint32_t Close = 0x20;
/// Index of an event's bit, for `NetworkEvents::errors`.
constexpr int indexOf(uint32_t event) {
  int i = 0;
  while (event > 1) event >>= 1, ++i;
  return i;
}
}  // namespace socket_event

/// The socket layer's start and end, counted in the process as the Parts' lines and listener
/// start and end it. Creating a socket or looking a name up while it is not started fails with
/// NotInitialised.
bool startSockets();
void endSockets();
bool socketsStarted();

/// An IPv4 address (host byte order: 127.0.0.1 is 0x7F000001) and a port.
struct Ipv4Endpoint {
  uint32_t address = 0;
  uint16_t port = 0;
};
constexpr uint32_t kLoopback = 0x7F000001;
/// "a.b.c.d" (four decimal numbers, nothing else) as an address.
bool parseIpv4(std::string_view text, uint32_t& out);
std::string formatIpv4(uint32_t address);
/// The IPv4 addresses of a host name or dotted address. A name with no IPv4 address gives
/// NoData; an unknown name HostNotFound.
std::error_code resolveIpv4(const std::string& host, std::vector<uint32_t>& out);

/// What `enumerateEvents` found: the events that happened since the last call and, for each,
/// its error number (0 when it went well), indexed by `socket_event::indexOf`.
struct NetworkEvents {
  uint32_t events = 0;
  int errors[6] = {};
  int errorOf(uint32_t event) const { return errors[socket_event::indexOf(event)]; }
};

/// A TCP socket over IPv4. Blocking until events are selected; afterwards non-blocking, and
/// each event is noted once until the call that re-enables it (receive for Read, accept for
/// Accept, a send that would block for Write), as on the desktop.
class TcpSocket {
 public:
  TcpSocket();
  TcpSocket(TcpSocket&&) noexcept;
  TcpSocket& operator=(TcpSocket&&) noexcept;
  ~TcpSocket();

  static std::error_code create(TcpSocket& out);
  bool isOpen() const;
  /// Closes; with linger on and a time of 0 the peer sees a reset.
  void close();
  NativeHandle handle() const;

  std::error_code bind(const Ipv4Endpoint& local);
  std::error_code listen(int backlog);
  std::error_code accept(TcpSocket& out, Ipv4Endpoint* peer = nullptr);
  /// Connects within `timeoutMs` (negative: the system's own limit): TimedOut when it passes,
  /// Refused when nobody listens.
  std::error_code connect(const Ipv4Endpoint& remote, int timeoutMs);

  /// Blocking (the default) or not: a socket that does not block answers WouldBlock where it
  /// would wait, without selecting any event.
  std::error_code setBlocking(bool on);
  std::error_code setNoDelay(bool on);
  std::error_code setLinger(bool on, uint16_t seconds);
  std::error_code setBufferSizes(int receiveBytes, int sendBytes);

  /// Sends the pieces in one gathered send; `sent` counts what went.
  std::error_code send(std::span<const std::string_view> pieces, size_t& sent);
  std::error_code send(std::string_view data, size_t& sent);
  /// Receives what is there, waiting at most `timeoutMs` (negative: as the socket's mode says)
  /// for the first byte: TimedOut when nothing came. `got` 0 without an error: the peer closed.
  std::error_code receive(void* buffer, size_t size, size_t& got, int timeoutMs = -1);
  std::error_code shutdown(bool receive, bool send);
  /// How many received bytes a receive would take now without waiting.
  std::error_code readableBytes(size_t& out) const;

  std::error_code localEndpoint(Ipv4Endpoint& out) const;
  std::error_code peerEndpoint(Ipv4Endpoint& out) const;

  /// Watches the socket_event bits in `mask` (0: none); the socket becomes non-blocking.
  std::error_code selectEvents(uint32_t mask);
  /// The handle a wait set waits on: readable while an event is to be enumerated.
  NativeHandle eventHandle() const;
  /// Takes the events noted since the last call, with their error numbers.
  std::error_code enumerateEvents(NetworkEvents& out);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

/// A UDP socket over IPv4, blocking unless told otherwise.
class UdpSocket {
 public:
  UdpSocket();
  UdpSocket(UdpSocket&&) noexcept;
  UdpSocket& operator=(UdpSocket&&) noexcept;
  ~UdpSocket();

  static std::error_code create(UdpSocket& out);
  bool isOpen() const;
  void close();
  NativeHandle handle() const;

  std::error_code bind(const Ipv4Endpoint& local);
  std::error_code setBroadcast(bool on);
  std::error_code setReuseAddress(bool on);
  /// Sends only to hosts of the directly attached networks, bypassing the routing table.
  std::error_code setDontRoute(bool on);
  std::error_code setBlocking(bool on);

  /// Sends the pieces as one datagram.
  std::error_code sendTo(const Ipv4Endpoint& to, std::span<const std::string_view> pieces, size_t& sent);
  std::error_code sendTo(const Ipv4Endpoint& to, std::string_view data, size_t& sent);
  /// Receives one datagram, waiting at most `timeoutMs` (negative: as the socket's mode says):
  /// TimedOut when none came. A datagram longer than `size` is cut and answers MessageSize.
  std::error_code receiveFrom(void* buffer, size_t size, size_t& got, Ipv4Endpoint* from, int timeoutMs = -1);
  std::error_code localEndpoint(Ipv4Endpoint& out) const;

 private:
  UniqueHandle fd_;
};

/// A socket for ICMP echo requests over IPv4: a raw ICMP socket where the process may make one,
/// else the unprivileged ICMP datagram socket (which the system allows to the groups of
/// net.ipv4.ping_group_range). Non-blocking.
class IcmpSocket {
 public:
  IcmpSocket();
  IcmpSocket(IcmpSocket&&) noexcept;
  IcmpSocket& operator=(IcmpSocket&&) noexcept;
  ~IcmpSocket();

  static std::error_code create(IcmpSocket& out);
  bool isOpen() const;
  void close();
  /// Whether received datagrams begin with the IP header (the raw socket's do).
  bool withIpHeader() const { return raw_; }
  /// The identifier echo replies carry: the datagram socket's own (the system sets it), else 0
  /// (the caller chooses).
  uint16_t identifier() const;
  std::error_code sendTo(uint32_t address, std::string_view data, size_t& sent);
  /// One waiting datagram; WouldBlock when none is there.
  std::error_code receiveFrom(void* buffer, size_t size, size_t& got, uint32_t& from);

 private:
  UniqueHandle fd_;
  bool raw_ = false;
};

}  // namespace vek::platform
VEK_PLATFORM_API_END
