// What the host knows about its networks: the IPv4 address table, the adapters, the DNS domain
// and servers, the neighbour (ARP) table, name look-up, temporary addresses and ARP probes. The
// system's own is the default; tests install a fake that they fill.
#pragma once

#include "platform/export.h"

#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

VEK_PLATFORM_API_BEGIN
namespace vek::platform {

/// Addresses and masks in host byte order (127.0.0.1 is 0x7F000001).
struct Ipv4AddressRow {
  uint32_t address = 0;
  uint32_t mask = 0;
  uint32_t interfaceIndex = 0;
  std::string interfaceName;
};

struct NetworkAdapter {
  std::string name;
  uint32_t interfaceIndex = 0;
  std::vector<uint8_t> physicalAddress;
  bool up = false;
  bool loopback = false;
  std::vector<Ipv4AddressRow> addresses;
  /// The gateways of its default routes, in the kernel's order.
  std::vector<uint32_t> gateways;
};

struct NeighbourRow {
  uint32_t interfaceIndex = 0;
  uint32_t address = 0;
  std::vector<uint8_t> physicalAddress;
};

struct DnsSettings {
  std::string domain;
  std::vector<uint32_t> servers;
};

/// Every call answers an error code of `socketErrorCategory()` (platform/socket.h); a privileged
/// call the system refuses answers AccessDenied.
class NetInfo {
 public:
  virtual ~NetInfo() = default;
  /// Every IPv4 address of an interface that is up, loopback included, in the kernel's order.
  virtual std::error_code addressTable(std::vector<Ipv4AddressRow>& out) = 0;
  virtual std::error_code adapters(std::vector<NetworkAdapter>& out) = 0;
  virtual std::error_code dnsSettings(DnsSettings& out) = 0;
  virtual std::error_code neighbours(std::vector<NeighbourRow>& out) = 0;
  virtual std::error_code deleteNeighbour(const NeighbourRow& row) = 0;
  /// The IPv4 addresses of a host name (as `resolveIpv4` of platform/socket.h).
  virtual std::error_code lookUpHost(const std::string& name, std::vector<uint32_t>& out) = 0;
  /// Adds an address to an interface until `removeTemporaryAddress` with the context given back.
  virtual std::error_code addTemporaryAddress(uint32_t interfaceIndex, uint32_t address, uint32_t mask,
                                              uint32_t& context) = 0;
  virtual std::error_code removeTemporaryAddress(uint32_t context) = 0;
  /// Asks who holds `target` on an interface, from `source`; the physical address of the answer.
  virtual std::error_code arpProbe(uint32_t interfaceIndex, uint32_t source, uint32_t target,
                                   std::vector<uint8_t>& physicalAddress, int timeoutMs) = 0;
};

/// The system's own.
NetInfo& systemNetInfo();
/// The one the process uses: the installed one, else the system's.
NetInfo& netInfo();
/// Installs `info` (null: the system's again); returns the one it replaces. The caller keeps
/// ownership.
NetInfo* setNetInfo(NetInfo* info);

/// A host of the tests' making: it answers from its fields and records the changes asked of it.
class FakeNetInfo : public NetInfo {
 public:
  std::vector<Ipv4AddressRow> addressRows;
  std::vector<NetworkAdapter> adapterRows;
  DnsSettings dns;
  std::vector<NeighbourRow> neighbourRows;
  /// Name look-ups: a name of `hosts` gives its addresses, any other HostNotFound.
  std::vector<std::pair<std::string, std::vector<uint32_t>>> hosts;
  /// Physical addresses that answer ARP probes, by IPv4 address.
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> arpAnswers;
  /// Set to make a call fail with this error.
  std::error_code addressTableError, adaptersError, dnsError, neighboursError, deleteError, temporaryError;

  std::vector<std::string> lookUps;
  std::vector<NeighbourRow> deleted;
  struct Temporary {
    uint32_t interfaceIndex, address, mask, context;
  };
  std::vector<Temporary> temporaries;
  std::vector<uint32_t> probes;

  std::error_code addressTable(std::vector<Ipv4AddressRow>& out) override;
  std::error_code adapters(std::vector<NetworkAdapter>& out) override;
  std::error_code dnsSettings(DnsSettings& out) override;
  std::error_code neighbours(std::vector<NeighbourRow>& out) override;
  std::error_code deleteNeighbour(const NeighbourRow& row) override;
  std::error_code lookUpHost(const std::string& name, std::vector<uint32_t>& out) override;
  std::error_code addTemporaryAddress(uint32_t interfaceIndex, uint32_t address, uint32_t mask,
                                      uint32_t& context) override;
  std::error_code removeTemporaryAddress(uint32_t context) override;
  std::error_code arpProbe(uint32_t interfaceIndex, uint32_t source, uint32_t target,
                           std::vector<uint8_t>& physicalAddress, int timeoutMs) override;

 private:
  uint32_t nextContext_ = 1;
};

}  // namespace vek::platform
VEK_PLATFORM_API_END
