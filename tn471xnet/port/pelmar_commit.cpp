// What the port object does to the port: the configuration commit with its address plan and
// temporary sessions, wink and erase.
#include <chrono>
#include <thread>

#include "port/pelmar.h"
#include "search/find_pelmar.h"
#include "search/vekcom_connection.h"
#include "tn471xnet/net_utils.h"
#include "tn471xnet/port_frame.h"
#include "tn471xnet/tcp_stream.h"

namespace vek::tn471x {

namespace {

// Sends the port its configuration, wink and erase requests as enciphered UDP datagrams, and
// follows a commit through until the port is found again. A commit plans the addresses first,
// sends the configuration items with any temporary address, refreshes the port by its MAC text and
// only then opens the stream and session to it. Planning and UDP sending work in host byte order,
// while items, ARP calls and TCP streams take network order. In both, kNone (all ones) stands for
// a missing address.
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr auto kPassGap = std::chrono::milliseconds(200);

uint32_t hostOrNone(uint32_t network) { return network == kNone ? kNone : toHostOrder(network); }
uint32_t networkOrNone(uint32_t host) { return host == kNone ? kNone : toNetworkOrder(host); }

/// A reply sender worth a datagram: an address other than 0, all ones and `besides`.
bool usableSender(uint32_t sender, uint32_t besides) { return sender != 0 && sender != kNone && sender != besides; }

/// A frame of `payload` under `key`, as it goes on the wire.
std::string framed(std::string payload, std::string_view key) {
  // The frame points into this function's own copy of the payload, so whatever the encoding does
  // to those bytes in place is part of the returned datagram and never reaches the caller's
  // string.
  uint8_t header[kLongHeaderLength] = {};
  PortFrame frame;
  frame.header = header;
  frame.payload = reinterpret_cast<uint8_t*>(payload.data());
  frame.payloadLength = uint32_t(payload.size());
  EncodePortFrame(frame, key);
  return std::string(reinterpret_cast<char*>(header), frame.headerLength) + payload;
}

/// A UDP socket with broadcast enabled, bound to `localPort`; false when none could be made.
/// A refused bind leaves the socket usable on a port of the system's choice.
bool openRequestSocket(platform::UdpSocket& socket, uint16_t localPort) {
  // Both calls return true on failure. Closing also covers the case where the socket was made but
  // broadcast was refused.
  if (platform::UdpSocket::create(socket) || socket.setBroadcast(true)) {
    socket.close();
    return false;
  }
  (void)socket.setReuseAddress(true);
  (void)socket.bind({0, localPort});
  return true;
}

void sendTo(platform::UdpSocket& socket, const std::string& datagram, uint32_t address) {
  size_t sent = 0;
  (void)socket.sendTo({address, boardPort()}, datagram, sent);  // single send failures do not matter
}

/// The 6 bytes of item 1 (zeros when the port reported none).
std::string macBytes(const PortItems& items) {
  const auto it = items.find(kTagMac);
  return it != items.end() && it->second.size() == 6 ? it->second : std::string(6, '\0');
}

}  // namespace

// Targets of one pass, in sending order. With destination A, broadcast B and an earlier reply
// sender S, pass 0 gives A, B, S and pass 1 gives B, A, S; without a destination both give B, S. A
// sender equal to the destination is left out, so it gets no second datagram.
std::vector<uint32_t> ConfigurationTargets(int pass, uint32_t destination, uint32_t replySender, uint32_t broadcast) {
  std::vector<uint32_t> to;
  if (pass == 0) {
    to.push_back(destination == kNone ? broadcast : destination);
    if (destination != kNone) to.push_back(broadcast);
  } else {
    to.push_back(broadcast);
    if (destination != kNone) to.push_back(destination);
  }
  if (usableSender(replySender, destination)) to.push_back(replySender);
  return to;
}

// A local port is reached by broadcast alone. Otherwise the running address is used, with
// broadcast in its place when it is 0, plus the reply sender if that differs. With no running
// address the reply sender serves alone, and broadcast is the last resort.
std::vector<uint32_t> EraseTargets(bool isLocal, uint32_t runningIP, uint32_t replySender, uint32_t broadcast) {
  const auto orBroadcast = [&](uint32_t a) { return a == 0 || a == kNone ? broadcast : a; };
  if (isLocal) return {broadcast};
  if (runningIP != kNone) {
    std::vector<uint32_t> to{orBroadcast(runningIP)};
    if (usableSender(replySender, runningIP)) to.push_back(replySender);
    return to;
  }
  return {usableSender(replySender, kNone) ? replySender : broadcast};
}

// The search password is the key only when byPassword_ is set and the password is not empty;
// otherwise the board's own key text is used.
std::string CPelmar::RequestKey() const {
  const std::string password = searchPassword();
  return byPassword_ && !password.empty() ? password : BoardKeyText();
}

// Decides where the port can be reached after the commit. When the configured address will do,
// only `kept` is set and no temporary address is sent. Otherwise `temp` holds the address to use
// for the time being and `kept` repeats it, so a `kept` of kNone means the connection will be
// lost.
CPelmar::AddressPlan CPelmar::PlanAddresses(bool withDns) {
  AddressPlan plan;
  const uint32_t runningIP = hostOrNone(ItemAddress(kTagRunningIP));
  const uint32_t runningMask = hostOrNone(ItemAddress(0x41));
  const uint32_t runningGW = hostOrNone(ItemAddress(0x42));
  const uint32_t confIP = hostOrNone(ItemAddress(kTagConfIP));
  const uint32_t confMask = hostOrNone(ItemAddress(kTagConfMask));
  const auto local = [&](uint32_t address, uint32_t mask) {
    return finder_ && address != kNone && finder_->IsOnLocalSubnet(address, mask);
  };
  const auto runningAsTemp = [&] {
    plan.temp = runningIP;
    plan.mask = runningMask;
    plan.gateway = runningGW;
  };
  if (isLocal_) {
    // A configured address on one of this machine's subnets stays reachable, so no temporary one
    // is needed. Without a finder nothing counts as local.
    if (confIP != kNone && local(confIP, confMask)) {
      plan.kept = confIP;
      return plan;
    }
    if (runningIP != kNone && local(runningIP, runningMask)) {
      runningAsTemp();
    } else if (finder_) {
      uint32_t mask = kNone;
      plan.temp = finder_->FindFreeAddress(mask);
      // The mask is taken only together with an address that was found. The gateway is not set on
      // this path, so DNS servers must then lie on the temporary subnet.
      plan.mask = plan.temp == kNone ? kNone : mask;
    }
  } else {
    // A remote port keeps its connection only if its subnet does not change. Under a 24-bit mask,
    // for example, a change from host 9 to host 20 passes, because both addresses masked give the
    // same network; a new mask alone already fails the test.
    if (confIP != kNone && confMask == runningMask && (confIP & confMask) == (runningIP & runningMask)) {
      plan.kept = confIP;
      return plan;
    }
    runningAsTemp();
  }
  plan.kept = plan.temp;
  if (!withDns || plan.temp == kNone) return plan;
  // A DNS server is of use only through a gateway or on the temporary address's own subnet; any
  // other becomes kNone.
  const auto reachable = [&](uint32_t dns) { return plan.gateway != kNone || local(dns, plan.mask) ? dns : kNone; };
  plan.dns = reachable(hostOrNone(ItemAddress(0x44)));
  // Without a usable server from the port, this machine's first one is tried, or its second when
  // the first is 0. It must then pass the same reachability test.
  if (plan.dns == kNone && finder_) {
    const uint32_t first = finder_->dnsServer(0);
    const uint32_t host = first ? first : finder_->dnsServer(1);
    plan.dns = host ? host : kNone;
  }
  plan.dns = plan.dns == kNone ? kNone : reachable(plan.dns);
  return plan;
}

// After the two leading bytes, each item is a tag, a length byte and its data. The MAC item comes
// first, then the temporary address items if there are any, then the stored configuration.
std::string CPelmar::ConfigurationPayload(const AddressPlan& plan) const {
  std::string payload{'\x00', '\x04', char(kTagMac), '\x06'};
  payload += macBytes(items_);
  if (plan.temp != kNone) {
    AppendItemU32(payload, 0x46, plan.temp);
    AppendItemU32(payload, 0x47, plan.mask);
    if (plan.gateway != kNone) AppendItemU32(payload, 0x48, plan.gateway);
    if (plan.dns != kNone) AppendItemU32(payload, 0x4A, plan.dns);
  }
  // The items are ordered by tag, so this walks one closed range, from kTagConfIP up to and
  // including kTagLastConfiguration.
  for (auto it = items_.lower_bound(kTagConfIP); it != items_.end() && it->first <= kTagLastConfiguration; ++it) {
    payload += char(it->first);
    payload += char(uint8_t(it->second.size()));
    payload += it->second;
  }
  return payload;
}

// Encodes the datagram once and sends it to up to three targets in each of two passes, at most six
// sends. Without a socket it returns silently, and the caller notices only when the port is not
// found again.
void CPelmar::SendConfiguration(uint32_t destination, const AddressPlan& plan) {
  platform::UdpSocket socket;
  if (!openRequestSocket(socket, boardPort())) return;
  // The request carries the port's passwords: it is never traced, only enciphered and sent.
  const std::string datagram = framed(ConfigurationPayload(plan), RequestKey());
  const uint32_t broadcast = boardBroadcastAddress();
  for (int pass = 0; pass < 2; ++pass) {
    if (pass) std::this_thread::sleep_for(kPassGap);
    for (const uint32_t to : ConfigurationTargets(pass, destination, sender_.address, broadcast))
      sendTo(socket, datagram, to);
  }
  socket.close();
}

// Only runs the plan, without DNS as that does not affect the answer; nothing is sent. Either
// pointer may be null.
HRESULT CPelmar::get_WillLooseConnection(VARIANT_BOOL* needTempConnect, VARIANT_BOOL* willLoose) {
  const AddressPlan plan = PlanAddresses(false);
  if (needTempConnect) *needTempConnect = plan.temp != kNone ? VARIANT_TRUE : VARIANT_FALSE;
  if (willLoose) *willLoose = plan.kept == kNone ? VARIANT_TRUE : VARIANT_FALSE;
  return VEK_S_OK;
}

HRESULT CPelmar::Commit(VARIANT_BOOL alwaysStartTempSession) {
  // A refresh that does not find the port makes the finder let go of it: this call holds it.
  AddRef();
  const std::string mac = MacText();
  const AddressPlan plan = PlanAddresses(true);
  const uint32_t runningIP = ItemAddress(kTagRunningIP);
  SendConfiguration(hostOrNone(runningIP), plan);
  const bool wantSession = alwaysStartTempSession != 0 || plan.temp != kNone;
  // Drops the cached hardware addresses for the old, the kept and the configured address, so that
  // the traffic below resolves them anew.
  for (const uint32_t a : {runningIP, networkOrNone(plan.kept), ItemAddress(kTagConfIP)})
    if (a != kNone) DeleteArpEntries(a);
  if (finder_) {
    const auto it = items_.find(kTagPrimaryPassword);
    // The password ends at its first NUL; an item without one is taken whole, because substr then
    // gets npos as its length.
    const std::string primary = it == items_.end() ? std::string() : it->second.substr(0, it->second.find('\0'));
    if (!primary.empty() && primary != finder_->searchPassword()) {
      BSTR value = bstrAlloc(FromUtf8(primary));
      finder_->put_SearchPassword(value);
      bstrFree(value);
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // Gives the port at least 500 + 10 × 300 = 3500 ms to show up with a running address. If it
  // never does, the commit still goes on and returns success.
  for (int attempt = 0; attempt < 10; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    RefreshPort(mac, networkOrNone(plan.temp), false);
    if (ItemAddress(kTagRunningIP) != kNone) break;
  }
  if (items_.count(kTagDNSname)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    FlushDnsCache();
  }
  if (wantSession) {
    const std::string password = byPassword_ ? searchPassword() : std::string();
    if (plan.temp != kNone) {
      // The old stream is destroyed before the new one is made; assigning alone would have both
      // alive for a moment.
      tempStream_.reset();
      tempStream_ = std::make_unique<CTCPStream>(toNetworkOrder(plan.temp), password);
    }
    // A session of an earlier commit gives its server port back first.
    link_->CloseTempSession();
    link_->OpenTempSession(ItemAddress(kTagRunningIP), commPla_, commMinEla_, commMaxEla_, FromUtf8(password));
  }
  // This may be the last reference, so no member may be touched after it.
  Release();
  return VEK_S_OK;
}

HRESULT CPelmar::ReleaseTempIP() {
  link_->CloseTempSession();
  tempStream_.reset();
  return VEK_S_OK;
}

HRESULT CPelmar::get_OwnTempIPtoken(VARIANT_BOOL* token) {
  if (!token) return VEK_E_POINTER;
  // Nothing hands out a token of the temporary address: no object owns one.
  *token = VARIANT_FALSE;
  return VEK_S_OK;
}

HRESULT CPelmar::get_TempSessionVEKcomPort(int32_t* port) {
  if (!port) return VEK_E_POINTER;
  *port = int32_t(link_->tempPort());
  return VEK_S_OK;
}

// Leaves wink_ set, so that later calls of WinkStep repeat the request, and sends the first one at
// once.
HRESULT CPelmar::StartWink() {
  wink_ = true;
  WinkStep();
  return VEK_S_OK;
}

// One round: the request goes out twice, 200 ms apart, blocking the caller meanwhile. The
// temporary stream is kept alive even when the port is not winking.
void CPelmar::WinkStep() {
  if (wink_) {
    platform::UdpSocket socket;
    if (openRequestSocket(socket, boardPort())) {
      const std::string datagram = framed(std::string{'\x00', '\x05'} + macBytes(items_) + '\x05', RequestKey());
      const uint32_t running = hostOrNone(ItemAddress(kTagRunningIP));
      const uint32_t to = isLocal_ || running == kNone ? boardBroadcastAddress() : running;
      sendTo(socket, datagram, to);
      std::this_thread::sleep_for(kPassGap);
      sendTo(socket, datagram, to);
      socket.close();
    }
  }
  if (tempStream_) tempStream_->KeepAlive();
}

HRESULT CPelmar::Erase() {
  Empty();
  platform::UdpSocket socket;
  // Port 0 lets the system choose the local port. A failure here returns after Empty has already
  // run.
  if (!openRequestSocket(socket, 0)) return VEK_E_FAIL;
  const std::string datagram = framed(std::string{'\x00', '\x06'} + macBytes(items_), RequestKey());
  // Puts a gap between any two sends but not before the first: two targets make four datagrams and
  // three gaps, 600 ms in all.
  bool first = true;
  for (const uint32_t to :
       EraseTargets(isLocal_, hostOrNone(ItemAddress(kTagRunningIP)), sender_.address, boardBroadcastAddress())) {
    for (int i = 0; i < 2; ++i) {
      if (!first) std::this_thread::sleep_for(kPassGap);
      first = false;
      sendTo(socket, datagram, to);
    }
  }
  socket.close();
  // From here on RequestKey gives the board's key text again.
  byPassword_ = false;
  return VEK_S_OK;
}

}  // namespace vek::tn471x
