// TarnCom: enumeration of the first-generation boards and the change of their settings.
#include "firstgen/tarn_com.h"

#include <chrono>
#include <cstring>
#include <iterator>
#include <thread>

#include "shell/tn471xnet_app.h"
#include "tn471xnet/net_utils.h"
#include "tn471xnet/port_frame.h"
#include "vekglib/codepages.h"
#include "vekglib/messages.h"

namespace vek::tn471x {

namespace {

constexpr uint32_t kAllOnes = 0xFFFFFFFFu;

// Zero means no address is set, and all ones is either a failed lookup or the broadcast; neither
// names a single board.
bool usable(uint32_t address) { return address != 0 && address != kAllOnes; }

HRESULT giveText(BSTR* out, std::string_view text) {
  if (!out) return VEK_E_POINTER;
  *out = bstrAlloc(cp::ansiToWide(text));
  return VEK_S_OK;
}

std::string narrow(BSTR text) { return cp::wideToAnsi(bstrView(text)); }

/// The text with the placeholder baked, copied out of the result slot at once.
std::string bake(const std::string& text, const char* placeholder, int value) {
  const char* baked = VEKmsgBakeString(text.c_str(), placeholder, std::to_string(value).c_str());
  return baked ? std::string(baked) : text;
}

}  // namespace

CTarnCom::CTarnCom(component::ComModule& module, IUnknown* outer) : ServerObject(module, outer, IID_ITarnCom) {
  StirRandom();
}

const TarnRecord* CTarnCom::record(int32_t n) const { return const_cast<CTarnCom*>(this)->find(n); }

// `n` is a position in the container's own order, not the order of arrival. A search that adds a
// board can shift the numbers, so an index should not be kept across searches.
TarnRecord* CTarnCom::find(int32_t n) {
  if (n < 0 || size_t(n) >= boards_.size()) return nullptr;
  return &std::next(boards_.begin(), n)->second;
}

// Asks twice and listens for 1000 and then 2000 ms, so that a lost datagram does not hide a board.
// The caller is blocked for that time.
HRESULT CTarnCom::search(uint32_t address, bool emptyFirst) {
  platform::UdpSocket socket;
  if (!OpenTarnSocket(socket)) return kEUnexpected;
  // Emptied only once the socket is open, so a failure to open it keeps the earlier list.
  if (emptyFirst) boards_.clear();
  // An address that does not resolve is all ones: the broadcast, as the board port's users know it.
  if (address == kAllOnes) address = toNetworkOrder(boardBroadcastAddress());
  const auto store = [this](const std::string& payload) {
    const TarnRecord record = TarnRecordOf(payload);
    // The first eight bytes of the record are the key. A board that answers both requests with the
    // same eight bytes takes one entry, and its later reply replaces the earlier one.
    uint64_t key = 0;
    std::memcpy(&key, record.data(), sizeof key);
    boards_[key] = record;
    // Never true, because any number of boards may answer; the handler in verify, by contrast,
    // returns true at the one board it wants.
    return false;
  };
  SendTarnSearch(socket, address);
  ReceiveTarnReplies(socket, 1000, store);
  SendTarnSearch(socket, address);
  ReceiveTarnReplies(socket, 2000, store);
  return VEK_S_OK;
}

HRESULT CTarnCom::EnumerateByBroadcast() {
  EnsureWinSock();
  if (!NetworkAvailable()) return kEUnexpected;
  return search(toNetworkOrder(boardBroadcastAddress()), true);
}

HRESULT CTarnCom::SearchAt(BSTR address) {
  EnsureWinSock();
  if (!NetworkAvailable()) return kEUnexpected;
  // Adds to the list instead of starting a new one. A board that answers again has its record
  // overwritten, and with it any change not yet committed.
  return search(ResolveHost(narrow(address)), false);
}

HRESULT CTarnCom::get_nObjects(int32_t* count) {
  if (!count) return VEK_E_POINTER;
  *count = int32_t(boards_.size());
  return VEK_S_OK;
}

HRESULT CTarnCom::get_EthernetAddress(int32_t nObj, BSTR* mac) {
  const TarnRecord* r = find(nObj);
  if (!r) return kEUnexpected;
  return giveText(mac, HexMac(r->data() + kTarnMacOffset));
}

// Reads the address the board was found at, while put_InetAddr writes the wanted one at another
// offset. A new address is thus not read back here, and CommitChange can compare the two.
HRESULT CTarnCom::get_InetAddr(int32_t nObj, BSTR* address) {
  return getAddress(nObj, kTarnFoundAddressOffset, address);
}

HRESULT CTarnCom::put_InetAddr(int32_t nObj, BSTR address) { return putResolved(nObj, kTarnAddressOffset, address); }

HRESULT CTarnCom::get_HostName(int32_t nObj, BSTR* name) {
  const TarnRecord* r = find(nObj);
  if (!r) return kEUnexpected;
  const std::string whole = TarnRecordName(*r);
  // The name is split at its first dot: "a.b.c" has the host "a" and the domain "b.c". Without a
  // dot, the whole name is the host.
  return giveText(name, whole.substr(0, whole.find('.')));
}

HRESULT CTarnCom::put_HostName(int32_t nObj, BSTR name) {
  TarnRecord* r = find(nObj);
  if (!r) return kEUnexpected;
  std::string host = narrow(name);
  if (host.empty()) host = kTarnDefaultHostName;
  const std::string old = TarnRecordName(*r);
  const size_t dot = old.find('.');
  // The old domain is kept with its dot: "x" put over "a.b.c" gives "x.b.c". A dot inside the new
  // host name would move the split, since the getters look for the first one.
  return SetTarnRecordName(*r, host + (dot == std::string::npos ? std::string() : old.substr(dot)))
             ? VEK_S_OK
             : component::kEInvalidArg;
}

HRESULT CTarnCom::get_Domain(int32_t nObj, BSTR* domain) {
  const TarnRecord* r = find(nObj);
  if (!r) return kEUnexpected;
  const std::string whole = TarnRecordName(*r);
  const size_t dot = whole.find('.');
  return giveText(domain, dot == std::string::npos ? std::string() : whole.substr(dot + 1));
}

HRESULT CTarnCom::put_Domain(int32_t nObj, BSTR domain) {
  TarnRecord* r = find(nObj);
  if (!r) return kEUnexpected;
  const std::string wanted = narrow(domain);
  const std::string old = TarnRecordName(*r);
  const size_t dot = old.find('.');
  std::string name;
  // With the domain "d", "a.b" becomes "a.d" and "a" becomes "a.d". An empty name becomes just
  // "d", which get_HostName then returns as the host.
  if (dot != std::string::npos)
    name = old.substr(0, dot + 1) + wanted;
  else if (!old.empty())
    name = old + "." + wanted;
  else
    name = wanted;
  return SetTarnRecordName(*r, name) ? VEK_S_OK : component::kEInvalidArg;
}

HRESULT CTarnCom::get_Serial(int32_t nObj, float* serial) {
  const TarnRecord* r = find(nObj);
  if (!r) return kEUnexpected;
  if (!serial) return VEK_E_POINTER;
  *serial = TarnSerialAt(r->data(), kTarnSerialOffset);
  return VEK_S_OK;
}

HRESULT CTarnCom::put_Serial(int32_t nObj, float serial) {
  TarnRecord* r = find(nObj);
  if (!r) return kEUnexpected;
  // The new number is also what verify uses to recognise the board's reply after a commit.
  std::memcpy(r->data() + kTarnSerialOffset, &serial, 4);
  return VEK_S_OK;
}

HRESULT CTarnCom::put_NetMask(int32_t nObj, BSTR address) {
  TarnRecord* r = find(nObj);
  if (!r) return kEUnexpected;
  // A mask is parsed as dotted digits and never looked up as a host name, unlike the addresses
  // that go through putResolved.
  PutTarnWord(r->data(), kTarnMaskOffset, ParseDotted(narrow(address)));
  return VEK_S_OK;
}

HRESULT CTarnCom::getByte(int32_t n, size_t offset, int16_t* value) {
  const TarnRecord* r = find(n);
  if (!r) return kEUnexpected;
  if (!value) return VEK_E_POINTER;
  *value = (*r)[offset];
  return VEK_S_OK;
}

// Keeps the low eight bits: 300 is stored as 44 and -1 as 255.
HRESULT CTarnCom::putByte(int32_t n, size_t offset, int16_t value) {
  TarnRecord* r = find(n);
  if (!r) return kEUnexpected;
  (*r)[offset] = uint8_t(value & 0xFF);
  return VEK_S_OK;
}

HRESULT CTarnCom::getAddress(int32_t n, size_t offset, BSTR* address) {
  const TarnRecord* r = find(n);
  if (!r) return kEUnexpected;
  return giveText(address, DottedAddress(TarnWordAt(r->data(), offset)));
}

HRESULT CTarnCom::putResolved(int32_t n, size_t offset, BSTR address) {
  TarnRecord* r = find(n);
  if (!r) return kEUnexpected;
  // A name that does not resolve is stored as all ones. `usable` rejects that value later, so
  // CommitChange then skips its ping and verify searches by broadcast and by name.
  PutTarnWord(r->data(), offset, ResolveHost(narrow(address)));
  return VEK_S_OK;
}

// Sends the edited record to the board and checks that it was taken. The result has a meaning only
// together with VEK_S_OK; it is 0 when the wanted address is in use or the change could not be
// confirmed.
HRESULT CTarnCom::CommitChange(int32_t n, int32_t* result) {
  if (!result) return VEK_E_POINTER;
  *result = 1;
  EnsureWinSock();
  if (!NetworkAvailable()) return kEUnexpected;
  platform::UdpSocket socket;
  if (platform::UdpSocket::create(socket)) return kEUnexpected;
  const TarnRecord* found = find(n);
  if (!found) return kEUnexpected;
  (void)socket.setBroadcast(true);
  // A copy, so that the request and the later check rest on the same values.
  const TarnRecord record = *found;

  TarnRecord request = record;
  request[0] = 0x00;
  request[1] = kTarnChangeRequest;
  // Only the used part of the name is sent, with its terminating zero: a name of 5 characters adds
  // 6 bytes to kTarnNameOffset.
  const size_t length = kTarnNameOffset + TarnRecordName(record).size() + 1;

  const uint32_t wanted = TarnWordAt(record.data(), kTarnAddressOffset);
  const uint32_t was = TarnWordAt(record.data(), kTarnFoundAddressOffset);
  // An answer to the ping means that another device holds the wanted address. The test is left out
  // when the address does not change, because the board itself would answer.
  if (usable(wanted) && wanted != was && Ping(toHostOrder(wanted), kTarnEchoBytes) >= 0) {
    std::string message = kTarnAddressTakenText;
    // The 5 is the length of "@addr". The text must contain that mark, since replace throws when
    // find does not locate it.
    message.replace(message.find("@addr"), 5, DottedAddress(wanted));
    VEKmsgPut(message.c_str(), 0);
    *result = 0;
    return VEK_S_OK;
  }

  SendTarnDatagram(socket, toNetworkOrder(boardBroadcastAddress()), request.data(), length);
  // The direct copy can reach a board that the broadcast does not, such as one behind a router.
  if (was != 0) SendTarnDatagram(socket, was, request.data(), length);
  socket.close();

  std::this_thread::sleep_for(std::chrono::milliseconds(2000));  // the board restarts its network
  if (!verify(record)) {
    *result = 0;
    VEKmsgPut(kTarnNotVerifiedText, 0);
  }
  return VEK_S_OK;
}

// Searches for the board by its serial number and compares its reply with the record that was
// sent.
bool CTarnCom::verify(const TarnRecord& record) {
  platform::UdpSocket socket;
  if (!OpenTarnSocket(socket)) return false;
  // The name may hold placeholders: "T%PLA%-%ELA%" with PLA 2 and ELA 3 becomes "T2-3". The baked
  // form is needed for the compare and for the lookup below.
  std::string name = bake(TarnRecordName(record), "%PLA%", record[kTarnPlaOffset]);
  name = bake(name, "%ELA%", record[kTarnElaOffset]);
  // What the board answers with once it took the record: its name baked as the board bakes it.
  TarnRecord expected = record;
  expected[0] = 0x00;
  expected[1] = kTarnChangeRequest;
  SetTarnRecordName(expected, name);

  const uint32_t wanted = TarnWordAt(record.data(), kTarnAddressOffset);
  const float serial = TarnSerialAt(record.data(), kTarnSerialOffset);
  std::string reply;
  const auto take = [&](const std::string& payload) {
    if (TarnSerialAt(reinterpret_cast<const uint8_t*>(payload.data()), kTarnSerialOffset) != serial) return false;
    reply = payload;
    return true;
  };
  // Up to three rounds, 4 seconds in all; the first matching reply ends them.
  for (const int ms : {1000, 2000, 1000}) {
    if (usable(wanted)) SendTarnSearch(socket, wanted);
    SendTarnSearch(socket, toNetworkOrder(boardBroadcastAddress()));
    // Without a fixed address, the board may be known only by name. The lookup is repeated in each
    // round, so a name that starts to resolve late is still used.
    if (!usable(wanted)) {
      const uint32_t named = ResolveHost(name);
      if (usable(named)) SendTarnSearch(socket, named);
    }
    ReceiveTarnReplies(socket, ms, take);
    if (!reply.empty()) break;
  }
  if (reply.empty()) return false;
  // The first two bytes tell the kind of message and not a setting, so they are made equal before
  // the compare.
  reply[0] = char(expected[0]);
  reply[1] = char(expected[1]);
  return std::memcmp(reply.data(), expected.data(), reply.size()) == 0;
}

}  // namespace vek::tn471x
