// The host's network tables on Linux: getifaddrs for addresses and adapters, /etc/resolv.conf for
// the DNS settings, /proc/net/arp and SIOCDARP for the neighbour table, rtnetlink for temporary
// addresses and a packet socket for ARP probes.
#include "platform/net_info.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <linux/rtnetlink.h>
#include <mutex>
#include <net/ethernet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <net/route.h>
#include <netinet/if_ether.h>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "platform/native_handle.h"
#include "platform/socket.h"

namespace vek::platform {
namespace {

std::error_code lastError() { return socketError(socketErrorNumberOf(errno)); }

uint32_t hostOrder(const sockaddr* a) { return ntohl(reinterpret_cast<const sockaddr_in*>(a)->sin_addr.s_addr); }

// Frees the getifaddrs list on every way out of a method; a list that was never filled stays null
// and is skipped.
struct InterfaceAddresses {
  ifaddrs* list = nullptr;
  ~InterfaceAddresses() {
    if (list) ::freeifaddrs(list);
  }
};

// Used for the deadline in arpProbe, where a change of the wall clock must not stretch or cut the
// wait.
int64_t monotonicMs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// One rtnetlink request that answers with an acknowledgement.
std::error_code netlinkRequest(nlmsghdr* request) {
  UniqueHandle fd(NativeHandle(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)));
  if (!fd) return lastError();
  sockaddr_nl kernel{};
  // The port id stays zero, which addresses the message to the kernel.
  kernel.nl_family = AF_NETLINK;
  if (::sendto(static_cast<int>(fd.get()), request, request->nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) < 0)
    return lastError();
  // The buffer is read through nlmsghdr pointers, so it needs that type's alignment.
  alignas(nlmsghdr) char answer[4096];
  // Bounds the wait: at most 16 datagrams are read, each after a poll of up to 5 seconds, so
  // unrelated messages cannot hold the caller forever.
  for (int attempts = 0; attempts < 16; ++attempts) {
    pollfd p{static_cast<int>(fd.get()), POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return socketError(socket_error::TimedOut);
    ssize_t n = ::recv(static_cast<int>(fd.get()), answer, sizeof answer, 0);
    if (n < 0) return lastError();
    for (nlmsghdr* h = reinterpret_cast<nlmsghdr*>(answer); NLMSG_OK(h, size_t(n)); h = NLMSG_NEXT(h, n)) {
      // The acknowledgement is an NLMSG_ERROR message carrying the request's sequence number;
      // anything else is passed over.
      if (h->nlmsg_seq != request->nlmsg_seq || h->nlmsg_type != NLMSG_ERROR) continue;
      // The kernel sends a negative errno, or zero for success: -EEXIST is turned into EEXIST
      // before it is mapped to a socket error.
      const int error = -reinterpret_cast<nlmsgerr*>(NLMSG_DATA(h))->error;
      return error ? socketError(socketErrorNumberOf(error)) : std::error_code();
    }
  }
  return socketError(socket_error::NoRecovery);
}

// Builds one IPv4 address request for both adding and deleting; `type` is RTM_NEWADDR or
// RTM_DELADDR. Address and mask arrive in host order.
std::error_code changeAddress(uint16_t type, uint32_t interfaceIndex, uint32_t address, uint32_t mask) {
  struct {
    nlmsghdr header;
    ifaddrmsg message;
    char attributes[64];
  } request{};
  int prefix = 0;
  for (uint32_t m = mask; m & 0x80000000u; m <<= 1) ++prefix;
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
  request.header.nlmsg_type = type;
  // NLM_F_EXCL makes adding an address that already exists fail, so a temporary entry never stands
  // for an address that was there before and would be deleted with it.
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK | (type == RTM_NEWADDR ? NLM_F_CREATE | NLM_F_EXCL : 0);
  static uint32_t sequence = 1;
  // The counter is shared by all calls, and the atomic step gives concurrent requests different
  // numbers.
  request.header.nlmsg_seq = __atomic_add_fetch(&sequence, 1, __ATOMIC_RELAXED);
  request.message.ifa_family = AF_INET;
  request.message.ifa_prefixlen = uint8_t(prefix);
  request.message.ifa_index = interfaceIndex;
  const uint32_t network = htonl(address);
  // For an ordinary, not point-to-point, address the local and the interface address are the same,
  // so both attributes carry one value.
  for (uint16_t kind : {uint16_t(IFA_LOCAL), uint16_t(IFA_ADDRESS)}) {
    // Each attribute goes at the aligned end of the message, and the length then grows past it: 24
    // bytes for header and ifaddrmsg, 32 after the first attribute, 40 after the second.
    rtattr* a = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&request) + NLMSG_ALIGN(request.header.nlmsg_len));
    a->rta_type = kind;
    a->rta_len = RTA_LENGTH(sizeof network);
    std::memcpy(RTA_DATA(a), &network, sizeof network);
    request.header.nlmsg_len = NLMSG_ALIGN(request.header.nlmsg_len) + RTA_ALIGN(a->rta_len);
  }
  return netlinkRequest(&request.header);
}

// Asks the system anew on every call and caches no table. The state it keeps is the list of
// temporary addresses added through it, which maps a context back to the interface, address and
// mask needed for removal.
class SystemNetInfo : public NetInfo {
 public:
  std::error_code addressTable(std::vector<Ipv4AddressRow>& out) override {
    out.clear();
    InterfaceAddresses all;
    if (::getifaddrs(&all.list) != 0) return lastError();
    for (ifaddrs* i = all.list; i; i = i->ifa_next) {
      // getifaddrs can return entries without an address. Those, other address families and
      // interfaces that are down give no row.
      if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP)) continue;
      Ipv4AddressRow row;
      row.address = hostOrder(i->ifa_addr);
      row.mask = i->ifa_netmask ? hostOrder(i->ifa_netmask) : 0;
      row.interfaceIndex = ::if_nametoindex(i->ifa_name);
      row.interfaceName = i->ifa_name;
      out.push_back(row);
    }
    return {};
  }

  std::error_code adapters(std::vector<NetworkAdapter>& out) override {
    out.clear();
    InterfaceAddresses all;
    if (::getifaddrs(&all.list) != 0) return lastError();
    // getifaddrs lists an interface once per address, so entries are merged by name. The returned
    // reference points into `out` and holds only until the next push_back; the loop below finishes
    // with it before asking for another.
    auto adapterOf = [&](const ifaddrs* i) -> NetworkAdapter& {
      for (NetworkAdapter& a : out)
        if (a.name == i->ifa_name) return a;
      NetworkAdapter a;
      a.name = i->ifa_name;
      a.interfaceIndex = ::if_nametoindex(i->ifa_name);
      a.up = i->ifa_flags & IFF_UP;
      a.loopback = i->ifa_flags & IFF_LOOPBACK;
      out.push_back(a);
      return out.back();
    };
    for (ifaddrs* i = all.list; i; i = i->ifa_next) {
      NetworkAdapter& a = adapterOf(i);
      // Checked after adapterOf(), so an interface without any address still appears as an
      // adapter.
      if (!i->ifa_addr) continue;
      if (i->ifa_addr->sa_family == AF_PACKET) {
        const auto* link = reinterpret_cast<const sockaddr_ll*>(i->ifa_addr);
        // Link-layer addresses differ in length between interface types; sll_halen tells how many
        // bytes count.
        a.physicalAddress.assign(link->sll_addr, link->sll_addr + link->sll_halen);
      } else if (i->ifa_addr->sa_family == AF_INET) {
        Ipv4AddressRow row;
        row.address = hostOrder(i->ifa_addr);
        row.mask = i->ifa_netmask ? hostOrder(i->ifa_netmask) : 0;
        row.interfaceIndex = a.interfaceIndex;
        row.interfaceName = a.name;
        a.addresses.push_back(row);
      }
    }
    // Has to follow the loop, because gateways are attached to adapters already present in the
    // list.
    addDefaultGateways(out);
    return {};
  }

  /// The default routes of the kernel's routing table ("/proc/net/route": interface,
  /// destination, gateway, flags, as 32-bit words in hexadecimal) on their adapters.
  static void addDefaultGateways(std::vector<NetworkAdapter>& adapters) {
    std::ifstream file("/proc/net/route");
    std::string line;
    std::getline(file, line);  // the column names
    while (std::getline(file, line)) {
      std::istringstream words(line);
      std::string name, destination, gateway, flags;
      if (!(words >> name >> destination >> gateway >> flags)) continue;
      const uint32_t to = uint32_t(std::strtoul(destination.c_str(), nullptr, 16));
      const uint32_t via = uint32_t(std::strtoul(gateway.c_str(), nullptr, 16));
      const unsigned long routeFlags = std::strtoul(flags.c_str(), nullptr, 16);
      // Destination zero marks a default route; one without a gateway leads straight onto the link
      // and has nothing to report.
      if (to != 0 || via == 0 || !(routeFlags & RTF_GATEWAY)) continue;
      for (NetworkAdapter& a : adapters)
        if (a.name == name) a.gateways.push_back(ntohl(via));
    }
  }

  std::error_code dnsSettings(DnsSettings& out) override {
    out = {};
    std::ifstream file("/etc/resolv.conf");
    if (!file) return socketError(socket_error::NoData);
    std::string line;
    while (std::getline(file, line)) {
      std::istringstream words(line);
      std::string key, value;
      words >> key >> value;
      uint32_t address = 0;
      // Servers keep the order of the file, and a value that parseIpv4 rejects is left out without
      // failing the call.
      if (key == "nameserver" && parseIpv4(value, address)) out.servers.push_back(address);
      // The first such line with a value sets the domain, and only the first word of a search list
      // is read.
      if ((key == "domain" || key == "search") && out.domain.empty()) out.domain = value;
    }
    return {};
  }

  std::error_code neighbours(std::vector<NeighbourRow>& out) override {
    out.clear();
    std::ifstream file("/proc/net/arp");
    if (!file) return socketError(socket_error::NoData);
    std::string line;
    std::getline(file, line);  // the column heads
    while (std::getline(file, line)) {
      std::istringstream words(line);
      std::string ip, type, flags, hw, mask, device;
      // All six columns must be present, since the device name needed for the interface index
      // comes last.
      if (!(words >> ip >> type >> flags >> hw >> mask >> device)) continue;
      NeighbourRow row;
      if (!parseIpv4(ip, row.address)) continue;
      row.interfaceIndex = ::if_nametoindex(device.c_str());
      // Each byte takes two digits and a separator, hence the step of 3: in a 17-character address
      // `at` runs 0, 3, ... 15 and gives six bytes.
      for (size_t at = 0; at + 2 <= hw.size(); at += 3)
        row.physicalAddress.push_back(uint8_t(std::stoul(hw.substr(at, 2), nullptr, 16)));
      out.push_back(row);
    }
    return {};
  }

  std::error_code deleteNeighbour(const NeighbourRow& row) override {
    UniqueHandle fd(NativeHandle(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)));
    if (!fd) return lastError();
    arpreq request{};
    auto* a = reinterpret_cast<sockaddr_in*>(&request.arp_pa);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(row.address);
    char name[IF_NAMESIZE] = {};
    // The ioctl identifies the interface by name, while the row holds an index. An index that no
    // longer exists ends the call here.
    if (!::if_indextoname(row.interfaceIndex, name)) return lastError();
    // The request was zeroed and at most size minus one bytes are copied, so the name stays
    // terminated.
    std::memcpy(request.arp_dev, name, std::min(sizeof request.arp_dev - 1, std::strlen(name)));
    if (::ioctl(static_cast<int>(fd.get()), SIOCDARP, &request) != 0) return lastError();
    return {};
  }

  std::error_code lookUpHost(const std::string& name, std::vector<uint32_t>& out) override {
    const bool started = startSockets();
    const std::error_code ec = resolveIpv4(name, out);
    // Undoes only a start that succeeded, keeping the two calls paired.
    if (started) endSockets();
    return ec;
  }

  std::error_code addTemporaryAddress(uint32_t interfaceIndex, uint32_t address, uint32_t mask,
                                      uint32_t& context) override {
    // Zero stands for no address: contexts count from 1, and a failed add leaves this value.
    context = 0;
    if (auto ec = changeAddress(RTM_NEWADDR, interfaceIndex, address, mask)) return ec;
    // Taken only after the kernel accepted the address, so the wait for its answer does not block
    // other callers and a refused address is never listed.
    std::lock_guard<std::mutex> hold(lock_);
    temporaries_.push_back({interfaceIndex, address, mask, nextContext_});
    context = nextContext_++;
    return {};
  }

  std::error_code removeTemporaryAddress(uint32_t context) override {
    std::lock_guard<std::mutex> hold(lock_);
    for (size_t i = 0; i < temporaries_.size(); ++i) {
      if (temporaries_[i].context != context) continue;
      // A copy, because erase destroys the element while the delete request still needs its
      // fields.
      const FakeNetInfo::Temporary t = temporaries_[i];
      temporaries_.erase(temporaries_.begin() + long(i));
      return changeAddress(RTM_DELADDR, t.interfaceIndex, t.address, t.mask);
    }
    // Reached for a context never handed out and for one already removed.
    return socketError(socket_error::Invalid);
  }

  std::error_code arpProbe(uint32_t interfaceIndex, uint32_t source, uint32_t target,
                           std::vector<uint8_t>& physicalAddress, int timeoutMs) override {
    physicalAddress.clear();
    // With SOCK_DGRAM on a packet socket the kernel adds and strips the link-layer header, so the
    // buffers below begin directly with the ARP packet. Opening it needs the raw network
    // privilege.
    UniqueHandle fd(NativeHandle(::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ARP))));
    if (!fd) return lastError();
    const int sock = static_cast<int>(fd.get());
    sockaddr_ll link{};
    link.sll_family = AF_PACKET;
    link.sll_protocol = htons(ETH_P_ARP);
    // Binding to the interface index keeps ARP traffic of other interfaces out of the answers.
    link.sll_ifindex = int(interfaceIndex);
    if (::bind(sock, reinterpret_cast<sockaddr*>(&link), sizeof link) != 0) return lastError();
    // Our own physical address, from the adapter list.
    std::vector<NetworkAdapter> all;
    // The result needs no check: on failure the list is empty, `own` stays empty and the length
    // test below returns Invalid.
    adapters(all);
    std::vector<uint8_t> own;
    for (const NetworkAdapter& a : all)
      if (a.interfaceIndex == interfaceIndex) own = a.physicalAddress;
    // The request carries a six-byte Ethernet sender address, so interfaces with none or with
    // another length are refused.
    if (own.size() != ETH_ALEN) return socketError(socket_error::Invalid);
    ether_arp request{};
    request.arp_hrd = htons(ARPHRD_ETHER);
    request.arp_pro = htons(ETH_P_IP);
    request.arp_hln = ETH_ALEN;
    request.arp_pln = 4;
    request.arp_op = htons(ARPOP_REQUEST);
    std::memcpy(request.arp_sha, own.data(), ETH_ALEN);
    // The packet carries addresses in network order; `to` is also compared with the answers
    // further down.
    const uint32_t from = htonl(source), to = htonl(target);
    std::memcpy(request.arp_spa, &from, 4);
    std::memcpy(request.arp_tpa, &to, 4);
    // Reuses the interface and protocol of the bound address; only the destination becomes the
    // Ethernet broadcast address, since the target's own is what is being asked for.
    sockaddr_ll broadcast = link;
    broadcast.sll_halen = ETH_ALEN;
    std::memset(broadcast.sll_addr, 0xFF, ETH_ALEN);
    if (::sendto(sock, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&broadcast), sizeof broadcast) < 0)
      return lastError();
    // A fixed end time keeps unrelated packets from extending the wait. A zero or negative timeout
    // sends the request and then reports TimedOut without reading an answer.
    const int64_t end = monotonicMs() + (timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
      const int64_t left = end - monotonicMs();
      if (left <= 0) return socketError(socket_error::TimedOut);
      pollfd p{sock, POLLIN, 0};
      // Both a timeout and an interrupted poll go back to the top, where the remaining time
      // decides.
      if (::poll(&p, 1, int(left)) <= 0) continue;
      ether_arp answer{};
      const ssize_t n = ::recv(sock, &answer, sizeof answer, 0);
      // Short packets and ARP requests, which also arrive on this socket, do not count as answers.
      if (n < ssize_t(sizeof answer) || ntohs(answer.arp_op) != ARPOP_REPLY) continue;
      // The sender's protocol address must be the one asked for; a reply about another host is
      // ignored.
      if (std::memcmp(answer.arp_spa, &to, 4) != 0) continue;
      physicalAddress.assign(answer.arp_sha, answer.arp_sha + ETH_ALEN);
      return {};
    }
  }

 private:
  // Guards the list and the context counter together, so no two additions receive the same
  // context.
  std::mutex lock_;
  std::vector<FakeNetInfo::Temporary> temporaries_;
  uint32_t nextContext_ = 1;
};

std::mutex g_lock;
// Null selects the system implementation. Access goes through g_lock.
NetInfo* g_installed = nullptr;

}  // namespace

NetInfo& systemNetInfo() {
  // Built on first use; the language makes that initialisation run once even with several threads.
  static SystemNetInfo info;
  return info;
}

// The lock covers only reading the pointer. The returned reference is used after it is released,
// so an installed object must outlive its callers.
NetInfo& netInfo() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_installed ? *g_installed : systemNetInfo();
}

// Takes no ownership. The previous pointer lets a caller restore what was installed before, and
// passing null brings back the system implementation.
NetInfo* setNetInfo(NetInfo* info) {
  std::lock_guard<std::mutex> hold(g_lock);
  NetInfo* previous = g_installed;
  g_installed = info;
  return previous;
}

// ---- the fake ----

std::error_code FakeNetInfo::addressTable(std::vector<Ipv4AddressRow>& out) {
  // A configured error also empties the output, so callers never see old rows beside a failure.
  // The next three queries follow the same pattern.
  out = addressTableError ? std::vector<Ipv4AddressRow>() : addressRows;
  return addressTableError;
}

std::error_code FakeNetInfo::adapters(std::vector<NetworkAdapter>& out) {
  out = adaptersError ? std::vector<NetworkAdapter>() : adapterRows;
  return adaptersError;
}

std::error_code FakeNetInfo::dnsSettings(DnsSettings& out) {
  out = dnsError ? DnsSettings() : dns;
  return dnsError;
}

std::error_code FakeNetInfo::neighbours(std::vector<NeighbourRow>& out) {
  out = neighboursError ? std::vector<NeighbourRow>() : neighbourRows;
  return neighboursError;
}

std::error_code FakeNetInfo::deleteNeighbour(const NeighbourRow& row) {
  // With an error configured nothing is recorded in `deleted` and the rows stay as they are.
  if (deleteError) return deleteError;
  deleted.push_back(row);
  for (size_t i = 0; i < neighbourRows.size(); ++i)
    if (neighbourRows[i].address == row.address && neighbourRows[i].interfaceIndex == row.interfaceIndex) {
      // Later addressTable-style queries see the change, as neighbours() copies this list. Only
      // the first match goes, and a row that is not found still counts as success.
      neighbourRows.erase(neighbourRows.begin() + long(i));
      break;
    }
  return {};
}

std::error_code FakeNetInfo::lookUpHost(const std::string& name, std::vector<uint32_t>& out) {
  // Recorded before the search, so names that fail to resolve are listed too.
  lookUps.push_back(name);
  out.clear();
  for (const auto& [host, addresses] : hosts)
    if (host == name) {
      out = addresses;
      // A known host with no addresses reports NoData, which keeps it distinct from an unknown
      // name, reported as HostNotFound.
      return out.empty() ? socketError(socket_error::NoData) : std::error_code();
    }
  return socketError(socket_error::HostNotFound);
}

std::error_code FakeNetInfo::addTemporaryAddress(uint32_t interfaceIndex, uint32_t address, uint32_t mask,
                                                 uint32_t& context) {
  context = 0;
  if (temporaryError) return temporaryError;
  // The counter only moves forward, so removing an address does not make its context available
  // again.
  context = nextContext_++;
  temporaries.push_back({interfaceIndex, address, mask, context});
  return {};
}

// Ignores `temporaryError`, which affects adding alone; an unknown or already removed context
// gives Invalid.
std::error_code FakeNetInfo::removeTemporaryAddress(uint32_t context) {
  for (size_t i = 0; i < temporaries.size(); ++i)
    if (temporaries[i].context == context) {
      temporaries.erase(temporaries.begin() + long(i));
      return {};
    }
  return socketError(socket_error::Invalid);
}

std::error_code FakeNetInfo::arpProbe(uint32_t, uint32_t, uint32_t target, std::vector<uint8_t>& physicalAddress, int) {
  // Every probe is recorded, answered or not. A target without a prepared answer returns TimedOut
  // immediately, with no real waiting.
  probes.push_back(target);
  physicalAddress.clear();
  for (const auto& [address, physical] : arpAnswers)
    if (address == target) {
      physicalAddress = physical;
      return {};
    }
  return socketError(socket_error::TimedOut);
}

}  // namespace vek::platform
