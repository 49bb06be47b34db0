// The component's process-wide state: its module with the object map, the one start of the
// socket layer, and the echo request of the board enumeration.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "vekglib/com_server.h"

namespace vek::tn471x {

/// The texts of the box shown when the socket layer cannot be started.
constexpr char kSocketsErrorCaption[] = "Sockets error";
constexpr char kSocketsErrorText[] =
    "This function requires WinSock 2. If you are running on Windows 95 and have not run the WinSock update, do so, "
    "reboot, and restart the tool. Otherwise revise the installationof the TCP/IP protocol";

/// Stirs the shared generator and starts the socket layer once per process; a failed start
/// shows the "Sockets error" box, once.
void EnsureWinSock();
/// Whether the socket layer was started.
bool NetworkAvailable();
/// How the socket layer is started (tests make it fail); null: the platform's. Also forgets an
/// earlier attempt.
using SocketStarter = bool (*)();
void setSocketStarter(SocketStarter starter);

/// The Creator of a class that needs the network: the socket layer is started first, and
/// without it no object is made (E_UNEXPECTED).
constexpr HRESULT kEUnexpected = int32_t(0x8000FFFFu);
template <class T>
HRESULT createWithNetwork(component::ComModule& module, IUnknown* outer, const GUID& iid, void** object) {
  if (!object) return VEK_E_POINTER;
  *object = nullptr;
  EnsureWinSock();
  if (!NetworkAvailable()) return kEUnexpected;
  return component::createObject<T>(module, outer, iid, object);
}

/// What a factory configuration starts with: no board address, a zero model record, then the
/// serial programmer's address ([SerialProgrammer] IP4710 of the user's Morvane.ini, else
/// kDefaultProgrammerAddress) resolved into `boardAddress` (network order). E_UNEXPECTED when the
/// network is not available.
constexpr char kDefaultProgrammerAddress[] = "192.168.250.250";
HRESULT FactoryConfigDefaults(uint32_t& boardAddress, uint8_t (&model)[20]);

/// What an echo request goes through: the ICMP socket of the platform, or a test's.
class EchoSocket {
 public:
  virtual ~EchoSocket() = default;
  /// Whether received datagrams begin with an IP header.
  virtual bool withIpHeader() const = 0;
  virtual bool send(uint32_t address, const uint8_t* data, size_t length) = 0;
  /// One waiting datagram (up to `capacity` bytes) and its sender (host order); false when none.
  virtual bool receive(uint8_t* data, size_t capacity, size_t& got, uint32_t& from) = 0;
  /// Waits `ms` (a real socket sleeps; a test's may let its replies arrive).
  virtual void pause(int ms) = 0;
  /// The millisecond tick count.
  virtual uint32_t ticks() = 0;
  /// The identifier of the requests (the low 16 bits of the process id).
  virtual uint16_t identifier() = 0;
};
/// The platform's echo socket (a raw ICMP socket, else an unprivileged ICMP datagram socket);
/// null when neither can be made.
EchoSocket* openEchoSocket();
/// Makes `open` the way Ping gets its socket (null: openEchoSocket).
using EchoSocketOpener = EchoSocket* (*)();
void setEchoSocketOpener(EchoSocketOpener open);

/// The echo time to `address` (host order) with `length` data bytes, in ms; -1 without a reply.
int32_t Ping(uint32_t address, uint32_t length);
/// The Internet checksum of the bytes.
uint16_t InternetChecksum(const uint8_t* data, size_t length);

}  // namespace vek::tn471x
