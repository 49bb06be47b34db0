// The port search.
#include "search/find_pelmar.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/net_info.h"
#include "port/pelmar.h"
#include "search/datagrams.h"
#include "search/vekcom_connection.h"
#include "shell/tn471xnet_app.h"
#include "tn471xnet/net_utils.h"
#include "tn471xnet/port_frame.h"
#include "tn471xnet/tcp_stream.h"
#include "vekglib/loops.h"
#include "vekglib/messages.h"
#include "vekglib/random.h"
#include "vekglib/text.h"

namespace vek::tn471x {

namespace {

// Finds ports on the network and keeps them as objects, one per MAC address. Search reads the
// computer's addresses into a table, opens a listening socket for each chosen row, sends requests
// under one or two keys and passes every datagram received to handleDatagram, which can end the
// search early. foundMap_ owns one reference to each port, while found_ borrows the same pointers
// and is rebuilt when a search ends. A timer posts a message to the finder's window, and its tick
// steps the ports in found_. Indexes such as searchOnlyIf_ are table positions and hold only until
// the table is read again.
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kLinkLocal = 0xA9FE0000u;  // 169.254.0.0
constexpr uint32_t kLinkLocalMask = 0xFFFF0000u;
constexpr uint32_t kTickUnits = 20;  // 2000 ms in the timers' 100 ms units

// The finders of this thread by the private message that carries their tick.
thread_local std::map<uint32_t, CFindPelmar*> t_finders;

// A message without an entry is dropped, so a tick delivered after its finder left the map touches
// no freed object.
intptr_t onTick(uint32_t message, uintptr_t, intptr_t) {
  const auto it = t_finders.find(message);
  if (it != t_finders.end()) it->second->Tick();
  return 0;
}

// The timer runs where the process's timers run; it only posts the tick to the finder's window.
void postTick(uintptr_t target, uint32_t, uint32_t, void*) {
  // The low 32 bits are the window and the high 32 the message, as packed in the constructor:
  // window 5 and message 0x400 travel as 0x0000040000000005.
  VEKlibPostMessage(uint32_t(target), uint32_t(target >> 32), 0, 0);
}

BSTR give(std::u16string_view text) { return bstrAlloc(text); }

// The text is handed out with failing results too, so the caller has a string to free either way.
// A null `out` replaces the given result.
HRESULT giveOut(BSTR* out, std::u16string_view text, HRESULT result) {
  if (!out) return VEK_E_POINTER;
  *out = give(text);
  return result;
}

std::u16string dottedText(uint32_t hostOrder) { return FromUtf8(platform::formatIpv4(hostOrder)); }

// Raises ASCII and Latin-1 letters by subtracting 0x20, so 0xE5 becomes 0xC5. 0xF7 is the division
// sign and stays; 0xFF stays too, as its capital lies outside Latin-1.
char16_t fold(char16_t c) {
  if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return char16_t(c - 0x20);
  return c;
}

bool equalNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

// Takes over the string: after the copy it is freed, so `*value` must be refilled by a getter
// before it is read again.
std::u16string bstrText(BSTR* value) {
  std::u16string text(bstrView(*value));
  bstrFree(*value);
  return text;
}

bool isEthernet(const platform::NetworkAdapter& a) { return !a.loopback && a.physicalAddress.size() == 6; }

/// The host part of `address` under `mask` is neither all zeros nor all ones.
bool usableHost(uint32_t address, uint32_t mask) {
  const uint32_t host = address & ~mask;
  return host != 0 && host != ~mask;
}

/// The system's name of a dotted text or host name, host order; kNone when it names nothing.
uint32_t resolvedHost(BSTR text) {
  const uint32_t r = ResolveHost(ToUtf8(bstrView(text)));
  return r == kNone ? kNone : toHostOrder(r);
}

}  // namespace

bool LooksLikeHost(std::u16string_view text) {
  if (text.empty()) return false;
  // Only characters are checked and nothing is resolved: 999.999.1 passes.
  return text.find_first_of(u" ,:;<>=?\t\r\n") == std::u16string_view::npos;
}

CFindPelmar::CFindPelmar(component::ComModule& module, IUnknown* outer) : ServerObject(module, outer, IID_IFindPelmar) {
  EnsureWinSock();
  platform::DnsSettings dns;
  // The netInfo calls return an error that tests true on failure, so the negation is the branch
  // where the settings were read.
  if (!platform::netInfo().dnsSettings(dns)) {
    domain_ = FromUtf8(dns.domain);
    if (!dns.servers.empty()) dns1_ = dns.servers[0];
    if (dns.servers.size() > 1) dns2_ = dns.servers[1];
  }
  // The connection gets the finder's own target set, which is why CollectChannelAddresses needs no
  // argument.
  link_ = new CVEKcomConnection(&targets_);
  if (VEKlibCallbackForNewMsg(&window_, &message_, onTick)) {
    // The entry is made before the timer starts, so the first tick already finds it. The map is
    // per thread: the message has to be dispatched on the thread that created the finder.
    t_finders[message_] = this;
    timer_ = VEKlibSetTimer(uintptr_t(window_) | uintptr_t(message_) << 32, 0, kTickUnits, postTick, 0, nullptr);
  }
}

CFindPelmar::~CFindPelmar() {
  table_.clear();
  tableLoaded_ = false;
  // Detaches the ports while the finder is still whole; ports held by callers live on without a
  // finder.
  ClearSearch();
  if (timer_) VEKlibKillTimer(timer_);
  if (message_) {
    // The entry goes before the queue is run below, so a tick posted before the timer was killed
    // finds no finder.
    t_finders.erase(message_);
    VEKlibUnRegCallbackForMsg(message_);
    VEKlibDoMsgQueue();
  }
  removeTemporaryAddress();
  link_->Release();
}

HRESULT CFindPelmar::giveText(const std::u16string& value, BSTR* out) { return giveOut(out, value, VEK_S_OK); }

HRESULT CFindPelmar::takeText(std::u16string& value, BSTR text) {
  // An empty text switches the criterion off, since StopsSearch skips empty ones.
  value.assign(bstrView(text));
  return VEK_S_OK;
}

void CFindPelmar::Tick() {
  ++ticks_;
  tickThread_ = component::currentThread();
  // A port's step may make it forget itself: walk a copy that holds each one.
  std::vector<CPelmar*> ports = found_;
  // All references are taken before the first step, because one port's step could also drop
  // another that comes later in the copy.
  for (CPelmar* p : ports) p->AddRef();
  for (CPelmar* p : ports) {
    p->WinkStep();
    p->Release();
  }
}

// ---- the address table ----

void CFindPelmar::loadTable() {
  // Only a successful read sets the flag, so after a failure the next call tries again.
  if (tableLoaded_) return;
  uint32_t temporary = 0;
  // The address has to be added before the rows are read, or it would have no row for
  // searchOnlyIf_ to name.
  if (usesCrossCable_) temporary = addTemporaryAddress(-1);
  std::vector<platform::Ipv4AddressRow> rows;
  if (platform::netInfo().addressTable(rows)) {
    VEKmsgPut("Internal Error: Cannot enumerate network interfaces on this computer.", 3);
    return;
  }
  table_.clear();
  for (const platform::Ipv4AddressRow& r : rows)
    table_.push_back({r.address, r.interfaceIndex, r.mask, (r.address & r.mask) | ~r.mask});
  tableLoaded_ = true;
  // Narrows the search to the temporary address's row; without a matching row the choice stays as
  // it was.
  if (temporary)
    for (size_t i = 0; i < table_.size(); ++i)
      if (table_[i].address == temporary) searchOnlyIf_ = int32_t(i);
}

uint32_t CFindPelmar::addTemporaryAddress(int32_t adapter) {
  platform::NetInfo& info = platform::netInfo();
  std::vector<platform::NetworkAdapter> adapters;
  if (info.adapters(adapters)) return 0;
  const platform::NetworkAdapter* chosen = nullptr;
  if (adapter < 0) {
    for (const platform::NetworkAdapter& a : adapters) {
      if (a.interfaceIndex == 0 || !isEthernet(a) || !a.up) continue;
      const bool addressed = std::any_of(a.addresses.begin(), a.addresses.end(),
                                         [](const platform::Ipv4AddressRow& r) { return (r.address >> 24) != 0; });
      if (addressed) continue;
      chosen = &a;
      break;
    }
  } else if (size_t(adapter) < adapters.size()) {
    const platform::NetworkAdapter& a = adapters[size_t(adapter)];
    if (!isEthernet(a)) return 0;
    // An adapter that already has a usable address keeps it: that address is returned and nothing
    // is added.
    for (const platform::Ipv4AddressRow& r : a.addresses)
      if ((r.address >> 24) != 0 && (r.address >> 24) != 127) return r.address;
    if (a.up) chosen = &a;
  }
  if (!chosen) return 0;
  uint32_t address = 0;
  // 169.254.0.x and 169.254.255.x are reserved: another draw.
  do {
    uint8_t r[4] = {};
    VEKlibGetRandomBinaryData(r, 4);
    // Only two of the random bytes are used: 0x12 and 0x34 give 169.254.18.52. The last octet may
    // be 0 or 255, as the host part is 16 bits wide.
    address = kLinkLocal | uint32_t(r[2]) << 8 | r[3];
  } while (((address >> 8) & 0xFF) == 0 || ((address >> 8) & 0xFF) == 0xFF);
  uint32_t context = 0;
  if (!info.addTemporaryAddress(chosen->interfaceIndex, address, kLinkLocalMask, context)) tempContext_ = context;
  tempAddress_ = address;
  return address;
}

void CFindPelmar::removeTemporaryAddress() {
  // A context of 0 means there is nothing to take back, so calling this repeatedly does no harm.
  if (tempContext_) platform::netInfo().removeTemporaryAddress(tempContext_);
  tempContext_ = 0;
  tempAddress_ = 0;
}

HRESULT CFindPelmar::StartTempIPAdapter(int32_t nAdapter) {
  removeTemporaryAddress();
  table_.clear();
  tableLoaded_ = false;
  // The old index named a row of the dropped table and could point at another address in the new
  // one.
  searchOnlyIf_ = -1;
  const uint32_t temporary = addTemporaryAddress(nAdapter);
  const bool cross = usesCrossCable_;
  usesCrossCable_ = false;  // the adapter's address is already added
  loadTable();
  usesCrossCable_ = cross;
  // This may also be an address the adapter had before; the search is then narrowed to it all the
  // same. With 0 it covers all rows.
  if (temporary)
    for (size_t i = 0; i < table_.size(); ++i)
      if (table_[i].address == temporary) searchOnlyIf_ = int32_t(i);
  return VEK_S_OK;
}

HRESULT CFindPelmar::get_Domain(BSTR* domain) { return giveOut(domain, domain_, VEK_S_OK); }

HRESULT CFindPelmar::get_NoOfAddresses(int32_t* count) {
  if (!count) return VEK_E_POINTER;
  loadTable();
  *count = int32_t(table_.size());
  return VEK_S_OK;
}

HRESULT CFindPelmar::get_Address(int32_t nIf, BSTR* address) {
  loadTable();
  // Also taken when the table could not be read, since it is then empty and no index fits.
  if (nIf < 0 || size_t(nIf) >= table_.size()) return giveOut(address, u"", component::kEInvalidArg);
  return giveOut(address, dottedText(table_[size_t(nIf)].address), VEK_S_OK);
}

HRESULT CFindPelmar::get_SubnetMask(int32_t nIf, BSTR* mask) {
  loadTable();
  if (nIf < 0 || size_t(nIf) >= table_.size()) return giveOut(mask, u"", component::kEInvalidArg);
  return giveOut(mask, dottedText(table_[size_t(nIf)].mask), VEK_S_OK);
}

HRESULT CFindPelmar::get_Gateway(int32_t nIf, BSTR* gateway) {
  loadTable();
  if (nIf < 0 || size_t(nIf) >= table_.size()) return giveOut(gateway, u"", component::kEInvalidArg);
  // The first default gateway of the address's adapter.
  std::vector<platform::NetworkAdapter> adapters;
  if (!platform::netInfo().adapters(adapters))
    for (const platform::NetworkAdapter& a : adapters)
      if (a.interfaceIndex == table_[size_t(nIf)].interfaceIndex && !a.gateways.empty())
        return giveOut(gateway, dottedText(a.gateways.front()), VEK_S_OK);
  // Reached as well when the adapters cannot be read; the caller gets an empty text and a result
  // that is not an error.
  return giveOut(gateway, u"", VEK_S_FALSE);
}

HRESULT CFindPelmar::get_TempIP(int32_t* index) {
  if (!index) return VEK_E_POINTER;
  loadTable();
  for (size_t i = 0; tempAddress_ && i < table_.size(); ++i)
    if (table_[i].address == tempAddress_) return *index = int32_t(i), VEK_S_OK;
  *index = -1;
  return VEK_S_FALSE;
}

HRESULT CFindPelmar::get_UsesDHCP(int32_t nIf, VARIANT_BOOL* dhcp) {
  if (!dhcp) return VEK_E_POINTER;
  loadTable();
  *dhcp = 0;
  return nIf < 0 || size_t(nIf) >= table_.size() ? component::kEInvalidArg : VEK_S_OK;
}

HRESULT CFindPelmar::get_UsesCrossCable(VARIANT_BOOL* value) {
  if (!value) return VEK_E_POINTER;
  *value = usesCrossCable_ ? VARIANT_TRUE : VARIANT_FALSE;
  return VEK_S_OK;
}

// Switching on does not touch a table already loaded: loadTable adds the temporary address only
// when it reads the rows, so set this before the first address is asked for. Switching off lifts
// any search limit, including one set by hand.
HRESULT CFindPelmar::put_UsesCrossCable(VARIANT_BOOL value) {
  usesCrossCable_ = value != 0;
  if (!usesCrossCable_) searchOnlyIf_ = -1;
  return VEK_S_OK;
}

HRESULT CFindPelmar::get_DNS_Server(int32_t nIf, int32_t n, BSTR* server) {
  loadTable();
  // The host's tables give the computer's servers, not an adapter's own list.
  std::vector<uint32_t> list;
  // Zeros and repeats are left out, so two equal servers make a list of one and n = 1 gives
  // VEK_S_FALSE.
  if (nIf >= 0 && size_t(nIf) < table_.size())
    for (const uint32_t s : {dns1_, dns2_})
      if (s && std::find(list.begin(), list.end(), s) == list.end()) list.push_back(s);
  if (n < 0 || size_t(n) >= list.size()) return giveOut(server, u"", VEK_S_FALSE);
  return giveOut(server, dottedText(list[size_t(n)]), VEK_S_OK);
}

HRESULT CFindPelmar::IsValidIP(BSTR text, VARIANT_BOOL* valid) {
  if (!valid) return VEK_E_POINTER;
  *valid = LooksLikeHost(bstrView(text)) ? 1 : 0;
  return VEK_S_OK;
}

HRESULT CFindPelmar::BestIF(BSTR, int32_t*) {
  VEKmsgPut(VEKlibUTF8ToAnsi("FindPelmar::BestIF. Behöver du den här???"), 0x20000000);
  return VEK_S_OK;
}

HRESULT CFindPelmar::StartTempIP() {
  VEKmsgPut(VEKlibUTF8ToAnsi("Jag tror vi skippar StartTempIP. Sätt UsesCrossCable innan du accessar adresserna "
                             "eller NoOfAddresses första gången"),
            2);
  return VEK_S_OK;
}

HRESULT CFindPelmar::get_SearchOnlyIf(int32_t* index) {
  if (!index) return VEK_E_POINTER;
  *index = searchOnlyIf_;
  return VEK_S_OK;
}

HRESULT CFindPelmar::put_SearchOnlyIf(int32_t index) {
  // Before the table is read its count is 0: only -1 goes.
  const int32_t count = tableLoaded_ ? int32_t(table_.size()) : 0;
  // -1 searches all rows; values from 0 to count - 1 pick a single one.
  if (index < -1 || index >= count) return component::kEInvalidArg;
  searchOnlyIf_ = index;
  return VEK_S_OK;
}

HRESULT CFindPelmar::get_UseBroadcast(VARIANT_BOOL* value) {
  if (!value) return VEK_E_POINTER;
  *value = useBroadcast_ ? VARIANT_TRUE : VARIANT_FALSE;
  return VEK_S_OK;
}

HRESULT CFindPelmar::put_UseBroadcast(VARIANT_BOOL value) {
  useBroadcast_ = value != 0;
  return VEK_S_OK;
}

HRESULT CFindPelmar::get_NoOfFound(int32_t* count) {
  if (!count) return VEK_E_POINTER;
  *count = int32_t(found_.size());
  return VEK_S_OK;
}

// The caller receives its own reference and must release it, so the port can outlast ClearSearch.
HRESULT CFindPelmar::get_FoundPelmar(int32_t x, IPelmar** port) {
  if (!port) return VEK_E_POINTER;
  *port = nullptr;
  if (x < 0 || size_t(x) >= found_.size()) return component::kEInvalidArg;
  *port = found_[size_t(x)];
  (*port)->AddRef();
  return VEK_S_OK;
}

void CFindPelmar::releaseAll() {
  for (auto& [key, port] : foundMap_) {
    // The link back is cut before the release, because a port that others still hold would
    // otherwise keep a pointer to this finder.
    port->setFinder(nullptr);
    port->Release();
  }
  foundMap_.clear();
  // These pointers own nothing and could dangle once the map's references are gone.
  found_.clear();
}

// Resets criteria, targets, broadcast and results. The search password, searchOnlyIf_ and the
// address table stay.
HRESULT CFindPelmar::ClearSearch() {
  stopSerial_.clear();
  stopController_.clear();
  stopProject_.clear();
  useBroadcast_ = true;
  targets_.clear();
  releaseAll();
  return VEK_S_OK;
}

void CFindPelmar::ForgetPort(const std::string& key, CPelmar* port) {
  found_.erase(std::remove(found_.begin(), found_.end(), port), found_.end());
  const auto it = foundMap_.find(key);
  // The key may by now belong to another object; the map's reference is then not this port's to
  // give up.
  if (it == foundMap_.end() || it->second != port) return;
  foundMap_.erase(it);
  port->setFinder(nullptr);
  // This may be the last reference, so a port that calls this on itself needs another one held
  // meanwhile, as Tick does.
  port->Release();
}

HRESULT CFindPelmar::AlsoSearchIP(BSTR text) {
  const uint32_t a = resolvedHost(text);
  if (a == 0) return VEK_E_FAIL;
  // A name that does not resolve gives the all-ones address, which the next search drops.
  targets_.insert(a);
  return VEK_S_OK;
}

HRESULT CFindPelmar::AlsoSearchSubnet(BSTR text, BSTR maskText) {
  const uint32_t a = resolvedHost(text);
  if (a == 0) return VEK_E_FAIL;
  uint32_t mask = 0;
  // A mask that is not a dotted address counts as the host's own: the address alone is added.
  if (!platform::parseIpv4(ToUtf8(bstrView(maskText)), mask)) mask = kNone;
  targets_.insert(a | ~mask);
  return VEK_S_OK;
}

HRESULT CFindPelmar::AlsoSearchVEKcomConnected() {
  link_->CollectChannelAddresses();
  return VEK_S_OK;
}

HRESULT CFindPelmar::get_SearchPassword(BSTR* text) {
  return giveOut(text, FromUtf8(VEKlibAnsiToUTF8(searchPassword_.c_str())), VEK_S_OK);
}

HRESULT CFindPelmar::put_SearchPassword(BSTR text) {
  // The password is kept as ANSI bytes, the form used as the key, and the limit counts those
  // bytes. A refused one leaves the earlier password in force.
  const std::string ansi = VEKlibUTF8ToAnsi(ToUtf8(bstrView(text)).c_str());
  // A longer password cannot key a port's TCP session.
  if (ansi.size() > kMaxPasswordLength) return component::kEInvalidArg;
  searchPassword_ = ansi;
  return VEK_S_OK;
}

HRESULT CFindPelmar::get_AdapterName(int32_t nAdapter, BSTR* name) {
  std::vector<platform::NetworkAdapter> adapters;
  // This index runs over the system's adapters, not over the address table. Its own error code
  // tells the end of the list from an adapter that is merely unsuitable.
  if (nAdapter < 0 || platform::netInfo().adapters(adapters) || size_t(nAdapter) >= adapters.size())
    return giveOut(name, u"", component::kEInvalidArg);
  const platform::NetworkAdapter& a = adapters[size_t(nAdapter)];
  if (a.interfaceIndex == 0 || !isEthernet(a)) return giveOut(name, u"", VEK_E_NOINTERFACE);
  return giveOut(name, FromUtf8(a.name), VEK_S_OK);
}

// ---- the search ----

bool CFindPelmar::IsOnLocalSubnet(uint32_t address, uint32_t mask) {
  if (address == 0 || address == kNone) return false;
  loadTable();
  for (const AddressEntry& e : table_) {
    if (e.address == 0 || e.address == kNone) continue;
    if ((address & e.mask) == (e.address & e.mask)) return e.mask == mask;
  }
  return false;
}

// Picks a row to imitate, then draws random hosts on its network until an ARP probe goes
// unanswered or time runs out. A link-local row comes first; any other network is considered only
// with usesCrossCable_ set.
uint32_t CFindPelmar::FindFreeAddress(uint32_t& mask) {
  loadTable();
  std::vector<const AddressEntry*> listening;
  for (size_t i = 0; i < table_.size(); ++i)
    if (searchOnlyIf_ < 0 || int32_t(i) == searchOnlyIf_) listening.push_back(&table_[i]);
  if (listening.empty()) return kNone;
  std::vector<platform::NetworkAdapter> adapters;
  platform::netInfo().adapters(adapters);
  // If the adapter list stays empty, no row counts as Ethernet and the result is kNone.
  const auto ethernet = [&](uint32_t index) {
    return std::any_of(adapters.begin(), adapters.end(),
                       [&](const platform::NetworkAdapter& a) { return a.interfaceIndex == index && isEthernet(a); });
  };
  const AddressEntry* entry = nullptr;
  for (const AddressEntry* e : listening)
    if ((e->address & e->mask) == kLinkLocal) {
      entry = e;
      break;
    }
  // A link-local row on another kind of adapter ends the attempt; the cross-cable choice below is
  // not tried.
  if (entry && !ethernet(entry->interfaceIndex)) return kNone;
  if (!entry && usesCrossCable_) {
    for (const AddressEntry& e : table_) {
      const uint32_t subnet = e.address & e.mask;
      // Passes over rows without a usable network: an empty or all-ones mask, network 0, loopback,
      // or an adapter that is not Ethernet.
      if (e.mask == 0 || e.mask == kNone || subnet == 0 || (subnet >> 24) == 127 || !ethernet(e.interfaceIndex))
        continue;
      entry = &e;
      break;
    }
  }
  if (!entry) return kNone;
  mask = entry->mask;
  // The limit is checked before each draw, so a probe already under way can run past it.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  while (std::chrono::steady_clock::now() < end) {
    uint8_t r[4] = {};
    VEKlibGetRandomBinaryData(r, 4);
    const uint32_t random = uint32_t(r[0]) << 24 | uint32_t(r[1]) << 16 | uint32_t(r[2]) << 8 | r[3];
    const uint32_t candidate = (random & ~entry->mask) | (entry->address & entry->mask);
    if (candidate == entry->address || !usableHost(candidate, entry->mask)) continue;
    std::vector<uint8_t> physical;
    // An error here means that nothing answered, which marks the address as free; an answer leads
    // to another draw.
    if (platform::netInfo().arpProbe(entry->interfaceIndex, entry->address, candidate, physical, 500)) return candidate;
  }
  return kNone;
}

bool CFindPelmar::StopsSearch(CPelmar& port) {
  // Without this test a search with no criteria would stop at the first port, as no comparison
  // below could fail.
  if (stopController_.empty() && stopProject_.empty() && stopSerial_.empty()) return false;
  BSTR value = nullptr;
  if (!stopController_.empty()) {
    port.get_ControllerName(&value);
    if (!equalNoCase(bstrText(&value), stopController_)) return false;
  }
  if (!stopProject_.empty()) {
    port.get_ProjectName(&value);
    if (!equalNoCase(bstrText(&value), stopProject_)) return false;
  }
  if (!stopSerial_.empty()) {
    port.get_Serial(&value);
    const std::u16string serial = bstrText(&value);
    // A port's serial starting with "xx" leaves its first two characters open: "xx1234" matches
    // the criterion "AB1234" but not "AB1235". The criterion needs more than two characters so
    // that something is left to compare.
    const bool wildcard = serial.size() >= 2 && serial[0] == u'x' && serial[1] == u'x' && stopSerial_.size() > 2;
    if (wildcard ? !equalNoCase(serial.substr(2), std::u16string_view(stopSerial_).substr(2))
                 : !equalNoCase(serial, stopSerial_))
      return false;
  }
  // With a search password set, a locked port that has not recognized it does not end the search,
  // even when all criteria match.
  if (!searchPassword_.empty() && !port.searchPasswordRecognized()) {
    VARIANT_BOOL locked = 0;
    port.get_PasswordLock(&locked);
    if (locked) return false;
  }
  return true;
}

bool CFindPelmar::handleDatagram(const std::string& datagram, const platform::Ipv4Endpoint& sender, int32_t index) {
  uint8_t code = 0;
  std::string items;
  bool byPassword = false;
  // The board key is tried first, then the search password if there is one. Search requests that
  // come back are dropped too, since 0x00 and 0x07 are not answer codes.
  if (!DecodeSearchAnswer(datagram, BoardKeyText(), code, items)) {
    if (searchPassword_.empty() || !DecodeSearchAnswer(datagram, searchPassword_, code, items)) return false;
    byPassword = true;
  }
  std::string mac;
  // The MAC is the key of foundMap_, so an answer without one of exactly 6 bytes cannot be filed.
  if (!IsWellFormed(items) || !FindItem(items, kTagMac, mac, 6)) return false;
  // Added after the check, so it extends a list known to be well formed. The value is the table
  // row of the receiving socket.
  AppendItemU32(items, kTagFoundOnIF, uint32_t(index));
  const std::string key = MacHex(mac);
  // A new key yields a null slot that the creation below fills; a repeated answer from the same
  // MAC is merged into the existing object.
  CPelmar*& port = foundMap_[key];
  if (!port)
    port = CPelmar::CreateFromReply(this, items, sender, code == kBroadcastAnswer, byPassword);
  else
    port->MergeReply(sender, items, code == kBroadcastAnswer, byPassword);
  if (!StopsSearch(*port)) return false;
  // releaseAll empties the map, which ends the slot reference and drops the map's hold on the
  // port. The plain pointer and the extra reference carry it across, and that reference then
  // becomes the map's own.
  CPelmar* kept = port;
  kept->AddRef();
  releaseAll();
  // releaseAll cleared the finder of this port as well, so it has to be set again.
  kept->setFinder(this);
  foundMap_[key] = kept;
  return true;
}

// The order follows the MAC keys, so a new find can shift the indexes get_FoundPelmar takes. Ports
// of earlier searches stay in the map until they are cleared, forgotten or displaced by a port
// that stops the search.
void CFindPelmar::rebuildList() {
  found_.clear();
  for (const auto& [key, port] : foundMap_) found_.push_back(port);
}

HRESULT CFindPelmar::Search() {
  loadTable();
  if (table_.empty()) return VEK_S_FALSE;
  targets_.erase(kNone);
  std::vector<size_t> listening;
  for (size_t i = 0; i < table_.size(); ++i)
    if (searchOnlyIf_ < 0 || int32_t(i) == searchOnlyIf_) listening.push_back(i);
  // Turns a socket number into a table row: with searchOnlyIf_ = 2 the only socket is number 0 and
  // its row is 2.
  const int32_t firstIndex = searchOnlyIf_ < 0 ? 0 : searchOnlyIf_;

  HRESULT result = VEK_S_OK;
  platform::UdpSocket sender;
  // When all rows are searched, requests leave through a separate unbound socket; a search on one
  // row sends from that row's listening socket.
  if (searchOnlyIf_ < 0) {
    if (platform::UdpSocket::create(sender) || sender.setBroadcast(true) || sender.setReuseAddress(true) ||
        sender.setBlocking(false)) {
      sender.close();
      result = VEK_E_FAIL;
    }
  }
  std::vector<platform::UdpSocket> sockets(listening.size());
  for (size_t i = 0; i < listening.size(); ++i) {
    platform::UdpSocket& s = sockets[i];
    // The first failing step closes this socket only. Its place in the vector stays, which keeps
    // socket numbers and rows in step, and ReceiveWaiting skips it.
    if (platform::UdpSocket::create(s) || s.setBroadcast(true) || s.setReuseAddress(true) || s.setDontRoute(true) ||
        s.bind({table_[listening[i]].address, boardPort()}) || s.setBlocking(false))
      s.close();
  }
  platform::UdpSocket& sending = searchOnlyIf_ < 0 ? sender : sockets.front();

  // The key order is reversed between the passes, so each key goes out first once when a password
  // is set.
  const auto sendPass = [&](bool passwordFirst) {
    std::vector<const std::string*> keys;
    if (passwordFirst && !searchPassword_.empty()) keys.push_back(&searchPassword_);
    keys.push_back(&BoardKeyText());
    if (!passwordFirst && !searchPassword_.empty()) keys.push_back(&searchPassword_);
    for (const std::string* key : keys) {
      if (!sending.isOpen()) break;
      if (useBroadcast_) SendSearchRequest(sending, *key, kBroadcastSearch, boardBroadcastAddress());
      for (const uint32_t target : targets_) SendSearchRequest(sending, *key, kDirectedSearch, target);
    }
  };
  const auto listen = [&](int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Every socket is polled once per round, and the thread yields only after a round that brought
    // nothing. The time is checked between rounds.
    while (std::chrono::steady_clock::now() < end) {
      bool any = false;
      for (size_t i = 0; i < sockets.size(); ++i) {
        std::string datagram;
        platform::Ipv4Endpoint from;
        if (!ReceiveWaiting(sockets[i], datagram, from)) continue;
        any = true;
        if (handleDatagram(datagram, from, firstIndex + int32_t(i))) return true;
      }
      if (!any) std::this_thread::yield();
    }
    return false;
  };
  if (result == VEK_S_OK) {
    sendPass(true);
    // A port that meets the criteria in the first second saves the second pass; otherwise the two
    // listening periods add up to about 3 seconds.
    if (!listen(1000)) {
      sendPass(false);
      listen(2000);
    }
  }
  // Runs after a failed setup too, so found_ matches the map whichever way the search ended.
  rebuildList();
  return result;
}

}  // namespace vek::tn471x
