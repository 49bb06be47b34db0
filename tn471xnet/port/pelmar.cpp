// The port object: its items as typed properties, the replies merged into it and its refresh.
#include "port/pelmar.h"

#include <chrono>
#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cstdio>
#include <cstring>
#include <thread>

#include "search/datagrams.h"
#include "search/find_pelmar.h"
#include "search/vekcom_connection.h"
#include "tn471xnet/net_utils.h"
#include "tn471xnet/port_frame.h"
#include "tn471xnet/tcp_stream.h"
#include "vekglib/models.h"

namespace vek::tn471x {

namespace {

// Keeps a port's state as a map from tag to raw bytes and presents it as typed COM properties.
// Search replies fill the map through MergeReply, getters decode single items and setters encode
// them back, without sending anything. An absent item usually reads as an empty or zero value with
// VEK_S_FALSE, and clearing a property usually erases its item. RefreshPort empties the map and
// asks the network again. Addresses appear in two byte orders, host order for sending and network
// order from ItemAddress, with all ones meaning none in both.
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr size_t kLongestItem = 255;
constexpr size_t kLongestLabel = 200;

BSTR give(std::u16string_view text) { return bstrAlloc(text); }

// The pointer is checked before the string is allocated, so a null `out` leaks nothing. The caller
// receives the string and has to free it.
HRESULT giveText(BSTR* out, std::u16string_view text, HRESULT result) {
  if (!out) return VEK_E_POINTER;
  *out = give(text);
  return result;
}

std::u16string ascii(const std::string& text) { return FromUtf8(text); }

std::string upTo0(const std::string& value) { return value.substr(0, value.find('\0')); }

std::string dotted(const std::string& fourBytes) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", uint8_t(fourBytes[0]), uint8_t(fourBytes[1]), uint8_t(fourBytes[2]),
                uint8_t(fourBytes[3]));
  return text;
}

// Most significant byte first whatever the machine: 0xC0A80001 becomes C0 A8 00 01, which is
// 192.168.0.1.
std::string addressBytes(uint32_t hostOrder) {
  std::string b(4, '\0');
  for (int i = 0; i < 4; ++i) b[i] = char(uint8_t(hostOrder >> (24 - 8 * i)));
  return b;
}

std::string narrow(BSTR text) { return ToUtf8(bstrView(text)); }

}  // namespace

// "mail.example" becomes 4, "mail", 7, "example", 0, which is 14 bytes. An empty name, a doubled
// dot and a dot at the end all fail, because each leaves an empty part. After a failure `out` may
// hold the labels done so far, so callers must use it only on true.
bool LabelForm(std::u16string_view name, std::string& out) {
  out.clear();
  size_t from = 0;
  for (;;) {
    const size_t dot = name.find(u'.', from);
    const bool last = dot == std::u16string_view::npos;
    const std::u16string_view part = name.substr(from, last ? std::u16string_view::npos : dot - from);
    const std::string bytes = ToUtf8(part);
    // A part before the last may fill a label; the last one leaves room for the closing zero.
    // No label is longer than one the reader takes back.
    if (part.empty() || part.size() > (last ? 299u : 298u) || bytes.size() > (last ? 254u : 255u) ||
        bytes.size() > kLongestLabel)
      return false;
    out += char(uint8_t(bytes.size()));
    out += bytes;
    if (last) break;
    from = dot + 1;
  }
  out += '\0';
  return out.size() <= kLongestItem;
}

// Reading stops at the zero byte or at the end of the item, so a missing closing zero is accepted,
// and an empty item gives an empty name and true.
bool ReadLabelForm(std::string_view item, std::string& name) {
  name.clear();
  size_t at = 0;
  while (at < item.size()) {
    const size_t length = uint8_t(item[at++]);
    if (length == 0) break;
    if (length > kLongestLabel || length > item.size() - at) return false;
    if (!name.empty()) name += '.';
    name.append(item.substr(at, length));
    at += length;
  }
  return true;
}

CPelmar::CPelmar(component::ComModule& module, IUnknown* outer)
    : ServerObject(module, outer, IID_IPelmar), link_(new CVEKcomConnection(nullptr)) {}

// Release comes last because link_ may be gone after it, and CloseTempSession still needs it.
CPelmar::~CPelmar() {
  link_->CloseTempSession();
  tempStream_.reset();
  link_->Release();
}

// `finder` must not be null, since its module is used here. It is kept as a plain pointer without
// a reference.
CPelmar* CPelmar::CreateFromReply(CFindPelmar* finder, std::string_view items, const platform::Ipv4Endpoint& sender,
                                  bool isLocal, bool byPassword) {
  auto* port = new CPelmar(finder->module(), nullptr);
  port->finder_ = finder;
  port->byPassword_ = byPassword;
  port->MergeReply(sender, items, isLocal, byPassword);
  return port;
}

// Items found with the search password take precedence: once such a reply was merged, a later one
// found with the board key updates the sender and the local flag but not the items. The local flag
// is only ever raised here; RefreshPort resets it. The list must be well formed, because the old
// items are cleared before loading and a broken list would leave none.
void CPelmar::MergeReply(const platform::Ipv4Endpoint& sender, std::string_view items, bool isLocal, bool byPassword) {
  sender_ = sender;
  if (isLocal) isLocal_ = true;
  if (byPassword || !byPassword_) {
    items_.clear();
    LoadItems(items, items_);
  }
  if (byPassword) byPassword_ = true;
}

std::string CPelmar::searchPassword() const { return finder_ ? finder_->searchPassword() : std::string(); }

// `wanted` is compared with MacHex output, so it must be 12 upper-case digits. The fallback to
// MacText has to come before items_ is cleared, or there would be no address left to look for.
void CPelmar::RefreshPort(std::string wanted, uint32_t extra, bool keep) {
  if (wanted.empty()) wanted = MacText();
  platform::UdpSocket socket;
  // The socket calls return a true value on failure, hence the negations. If one fails, sendPass
  // and listen do nothing and the items stay empty.
  bool open = !platform::UdpSocket::create(socket) && !socket.setBroadcast(true) && !socket.setReuseAddress(true) &&
              !socket.setBlocking(false) && !socket.bind({0, boardPort()});
  items_.clear();
  isLocal_ = false;
  byPassword_ = false;
  const std::string password = searchPassword();
  const uint32_t stored = sender_.address;
  const uint32_t extraHost = extra == kNone ? kNone : toHostOrder(extra);
  // One pass sends up to three requests for each key: the broadcast, one to `extra`, and one to
  // the last reply's sender unless that is no address or the same as `extra`. An empty search
  // password is left out.
  const auto sendPass = [&] {
    if (!open) return;
    for (const std::string* key : {&BoardKeyText(), &password}) {
      if (key->empty()) continue;
      SendSearchRequest(socket, *key, kBroadcastSearch, boardBroadcastAddress());
      if (extraHost != kNone) SendSearchRequest(socket, *key, kDirectedSearch, extraHost);
      if (stored != 0 && stored != kNone && stored != extraHost)
        SendSearchRequest(socket, *key, kDirectedSearch, stored);
    }
  };
  const auto listen = [&](int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The socket does not block, so the loop polls until the deadline and yields while nothing is
    // waiting. The steady clock keeps the wait right when the system time is changed.
    while (open && std::chrono::steady_clock::now() < end) {
      std::string datagram;
      platform::Ipv4Endpoint from;
      if (!ReceiveWaiting(socket, datagram, from)) {
        std::this_thread::yield();
        continue;
      }
      // Each key is tried on the datagram as it came.
      for (const std::string* key : {&BoardKeyText(), &password}) {
        if (key->empty()) continue;
        uint8_t code = 0;
        std::string list, mac;
        // Other ports answer the broadcast too, so a datagram counts only if it decodes with this
        // key, is well formed and carries the wanted 6-byte address. This also gives MergeReply
        // the well-formed list it needs.
        if (!DecodeSearchAnswer(datagram, *key, code, list) || !IsWellFormed(list) ||
            !FindItem(list, kTagMac, mac, 6) || MacHex(mac) != wanted)
          continue;
        const bool byPassword = key == &password;
        MergeReply(from, list, code == kBroadcastAnswer, byPassword);
        // While a search password is set, an answer found with the board key is merged but does
        // not end the wait. A port that answers only to the board key therefore takes both waits,
        // 1000 and 2000 ms.
        if (byPassword || password.empty()) return true;
      }
    }
    return false;
  };
  sendPass();
  if (!listen(1000)) {
    sendPass();
    listen(2000);
  }
  socket.close();
  // Nothing of this object is used after ForgetPort, since the search holds a reference to the
  // port and may give it up there.
  if (items_.empty() && finder_ && !keep) finder_->ForgetPort(wanted, this);
}

HRESULT CPelmar::Refresh() {
  // The running address is read before RefreshPort clears the items it comes from.
  const uint32_t extra = ItemAddress(kTagRunningIP);
  RefreshPort(MacText(), extra, false);
  return VEK_S_OK;
}

uint32_t CPelmar::ItemAddress(uint8_t tag) const {
  const std::string* v = item(tag, 4);
  if (!v || *v == std::string(4, '\0')) return kNone;
  // The bytes are copied as they lie in the item, which is network order in memory. Use
  // toHostOrder before comparing with sender_.address.
  uint32_t network;
  std::memcpy(&network, v->data(), 4);
  return network;
}

std::string CPelmar::MacText() const {
  const std::string* v = item(kTagMac, 6);
  return v ? MacHex(*v) : std::string();
}

// The pointer leads into items_ and is good only until that item is erased or the map is cleared.
// A value of another length counts as absent, which lets callers index its bytes without checking.
const std::string* CPelmar::item(uint8_t tag, int length) const {
  const auto it = items_.find(tag);
  if (it == items_.end() || (length >= 0 && it->second.size() != size_t(length))) return nullptr;
  return &it->second;
}

// ---- getters ----

HRESULT CPelmar::number16(uint8_t tag, bool bigEndian, int16_t absent, int16_t* value) const {
  if (!value) return VEK_E_POINTER;
  const std::string* v = item(tag, 2);
  // The comma sets the default and then returns VEK_S_FALSE. For the bytes 12 34 the result is
  // 0x1234 when `bigEndian`, else 0x3412.
  if (!v) return *value = absent, VEK_S_FALSE;
  const uint8_t a = uint8_t((*v)[0]), b = uint8_t((*v)[1]);
  *value = int16_t(bigEndian ? (a << 8 | b) : (b << 8 | a));
  return VEK_S_OK;
}

HRESULT CPelmar::number32(uint8_t tag, int32_t* value) const {
  if (!value) return VEK_E_POINTER;
  const std::string* v = item(tag, 4);
  if (!v) return *value = 0, VEK_S_FALSE;
  uint32_t n = 0;
  for (const char c : *v) n = n << 8 | uint8_t(c);
  *value = int32_t(n);
  return VEK_S_OK;
}

HRESULT CPelmar::get_EthernetMAC(BSTR* mac) {
  const std::string text = MacText();
  return giveText(mac, ascii(text), text.empty() ? VEK_S_FALSE : VEK_S_OK);
}

// The text item wins when it has a first character; otherwise the number item, four bytes of a
// float, is converted to text.
HRESULT CPelmar::get_Serial(BSTR* serial) {
  const std::string* t = item(kTagSerialText);
  if (t && !t->empty() && (*t)[0] != '\0') return giveText(serial, FromUtf8(upTo0(*t)), VEK_S_OK);
  if (const std::string* n = item(kTagSerialNumber, 4)) {
    float value;
    std::memcpy(&value, n->data(), 4);  // little-endian, as the machine
    const char* text = VEKlibFloatToSerial(value);
    return giveText(serial, ascii(text ? text : ""), VEK_S_OK);
  }
  return giveText(serial, u"", VEK_S_FALSE);
}

HRESULT CPelmar::get_PromVersion(BSTR* version) {
  const std::string* v = item(kTagPromVersion, 4);
  if (!v) return giveText(version, u"", VEK_S_FALSE);
  char text[32];
  std::snprintf(text, sizeof text, "%d.%d-%d-%.2d", uint8_t((*v)[0]), uint8_t((*v)[1]), uint8_t((*v)[2]),
                uint8_t((*v)[3]));
  return giveText(version, ascii(text), VEK_S_OK);
}

HRESULT CPelmar::get_IsValid(VARIANT_BOOL* valid) {
  if (!valid) return VEK_E_POINTER;
  *valid = items_.empty() ? VARIANT_FALSE : VARIANT_TRUE;
  return VEK_S_OK;
}

HRESULT CPelmar::get_IsLocal(VARIANT_BOOL* local) {
  if (!local) return VEK_E_POINTER;
  if (items_.empty()) return *local = VARIANT_FALSE, VEK_S_FALSE;
  *local = isLocal_ ? VARIANT_TRUE : VARIANT_FALSE;
  return VEK_S_OK;
}

HRESULT CPelmar::get_IsEmpty(VARIANT_BOOL* empty) {
  if (!empty) return VEK_E_POINTER;
  // The map is ordered by tag, so the first item from 0x60 on decides. A port with only running
  // addresses, 0x40 to 0x45, counts as empty, although get_IsValid reports it as valid.
  const auto first = items_.lower_bound(kTagConfIP);
  *empty = first == items_.end() || first->first > kTagLastConfiguration ? VARIANT_TRUE : VARIANT_FALSE;
  return VEK_S_OK;
}

HRESULT CPelmar::get_SearchPasswordRecognized(VARIANT_BOOL* recognized) {
  if (!recognized) return VEK_E_POINTER;
  *recognized = byPassword_ ? VARIANT_TRUE : VARIANT_FALSE;
  return VEK_S_OK;
}

HRESULT CPelmar::address(uint8_t tag, BSTR* out) const {
  const std::string* v = item(tag, 4);
  // Four zero bytes count as no address, as in ItemAddress.
  if (!v || *v == std::string(4, '\0')) return giveText(out, u"", VEK_S_FALSE);
  return giveText(out, ascii(dotted(*v)), VEK_S_OK);
}

HRESULT CPelmar::text(uint8_t tag, BSTR* out) const {
  const std::string* v = item(tag);
  if (!v) return giveText(out, u"", VEK_S_FALSE);
  return giveText(out, FromUtf8(upTo0(*v)), VEK_S_OK);
}

HRESULT CPelmar::base64(uint8_t tag, BSTR* out) const {
  const std::string* v = item(tag);
  if (!v) return giveText(out, u"", VEK_S_FALSE);
  std::string decoded;
  // The source pumps the whole value through in its constructor and deletes the decoder and sink
  // attached to it, so `decoded` is complete after this statement.
  CryptoPP::StringSource(*v, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(decoded)));
  return giveText(out, FromUtf8(decoded), VEK_S_OK);
}

// A name item hides the address item even when both exist. A name that cannot be read gives an
// empty text and VEK_E_FAIL rather than falling back to the address.
HRESULT CPelmar::nameOrAddress(uint8_t nameTag, uint8_t addressTag, BSTR* out) const {
  if (const std::string* name = item(nameTag)) {
    std::string joined;
    if (!ReadLabelForm(*name, joined)) return giveText(out, u"", VEK_E_FAIL);
    return giveText(out, FromUtf8(joined), VEK_S_OK);
  }
  return address(addressTag, out);
}

HRESULT CPelmar::boolean(uint8_t tag, VARIANT_BOOL* out) const {
  if (!out) return VEK_E_POINTER;
  const std::string* v = item(tag, 1);
  if (!v) return *out = VARIANT_FALSE, VEK_S_FALSE;
  *out = (*v)[0] ? VARIANT_TRUE : VARIANT_FALSE;
  return VEK_S_OK;
}

HRESULT CPelmar::addressByte(int which, uint8_t* out) const {
  if (!out) return VEK_E_POINTER;
  const std::string* v = item(kTagAddress, 2);
  if (!v) return *out = 0, VEK_S_FALSE;
  *out = uint8_t((*v)[which]);
  return VEK_S_OK;
}

HRESULT CPelmar::field(uint8_t value, uint8_t* out) {
  if (!out) return VEK_E_POINTER;
  *out = value;
  return VEK_S_OK;
}

// ---- setters ----

HRESULT CPelmar::putAddress(uint8_t tag, BSTR value) {
  const std::string text = narrow(value);
  // An empty text removes the item and returns VEK_S_FALSE, here as in the other text setters.
  if (text.empty()) return items_.erase(tag), VEK_S_FALSE;
  uint32_t address = 0;
  if (!platform::parseIpv4(text, address)) {
    // A mask is never a host name.
    const uint32_t resolved = tag == kTagConfMask ? kNone : ResolveHost(text);
    // A failed lookup also removes the address that was set before.
    if (resolved == kNone || resolved == 0) return items_.erase(tag), VEK_E_FAIL;
    address = toHostOrder(resolved);
  }
  items_[tag] = addressBytes(address);
  return VEK_S_OK;
}

HRESULT CPelmar::putText(uint8_t tag, BSTR value) {
  const std::u16string_view text = bstrView(value);
  if (text.empty()) return items_.erase(tag), VEK_S_FALSE;
  // Cut by whole characters to what the item's length byte holds.
  items_[tag] = ToUtf8Limited(text, kLongestItem + 1);
  return VEK_S_OK;
}

HRESULT CPelmar::putBase64(uint8_t tag, BSTR value) {
  const std::u16string_view text = bstrView(value);
  if (text.empty()) return items_.erase(tag), VEK_S_FALSE;
  std::string encoded;
  // The last argument turns off line breaks, which would use up room in the item. At most 189
  // UTF-8 bytes fit: they give 252 characters, while 190 give 256.
  CryptoPP::StringSource(ToUtf8(text), true, new CryptoPP::Base64Encoder(new CryptoPP::StringSink(encoded), false));
  // A text whose Base64 form does not fit an item leaves the item as it was.
  if (encoded.size() > kLongestItem) return VEK_S_FALSE;
  items_[tag] = encoded;
  return VEK_S_OK;
}

// At most one of the two items remains, so the getter's preference for the name never shows a
// stale one. A text that is neither an address nor a usable name removes both.
HRESULT CPelmar::putNameOrAddress(uint8_t nameTag, uint8_t addressTag, BSTR value) {
  const std::u16string_view text = bstrView(value);
  if (text.empty()) {
    items_.erase(nameTag);
    items_.erase(addressTag);
    return VEK_S_FALSE;
  }
  uint32_t address = 0;
  if (platform::parseIpv4(ToUtf8(text), address)) {
    items_[addressTag] = addressBytes(address);
    items_.erase(nameTag);
    return VEK_S_OK;
  }
  items_.erase(addressTag);
  std::string labels;
  if (!LabelForm(text, labels)) return items_.erase(nameTag), VEK_S_FALSE;
  items_[nameTag] = labels;
  return VEK_S_OK;
}

// `which` is 0 or 1 and picks one byte of a shared 2-byte item, which is dropped when both would
// be zero. From nothing, setting byte 0 to 3 gives 03 00, byte 1 to 5 gives 03 05, byte 0 to 0
// gives 00 05, and byte 1 to 0 erases the item.
HRESULT CPelmar::putAddressByte(int which, uint8_t value) {
  auto it = items_.find(kTagAddress);
  if (it == items_.end() || it->second.size() != 2) {
    if (value == 0) return VEK_S_FALSE;
    it = items_.insert_or_assign(kTagAddress, std::string(2, '\0')).first;
  }
  if (value == 0 && it->second[1 - which] == 0) return items_.erase(it), VEK_S_FALSE;
  it->second[which] = char(value);
  return VEK_S_OK;
}

HRESULT CPelmar::put_UseDHCP(VARIANT_BOOL value) {
  items_[kTagUseDHCP] = std::string(1, value ? '\1' : '\0');
  return VEK_S_OK;
}

HRESULT CPelmar::put_PasswordLock(VARIANT_BOOL value) {
  if (!guardPasswords()) return VEK_S_FALSE;
  items_[kTagPasswordLock] = std::string(1, value ? '\1' : '\0');
  return VEK_S_OK;
}

// Password setters work only where the port reports bit 0x10 in this item, low byte first: 10 00
// allows them, 00 10 does not. Without the item they are refused.
bool CPelmar::guardPasswords() const {
  int16_t features = 0;
  return number16(kTagVEKrealFeatures, false, 0, &features) == VEK_S_OK && (features & 0x10);
}

bool CPelmar::guardMail() const {
  int32_t features = 0;
  // The result needs no check, because number32 stores 0 when the item is absent and the bit is
  // then clear.
  number32(kTagFirmFeatures, &features);
  return features & 1;
}

HRESULT CPelmar::Empty() {
  // Erases from tag 0x46 to the end of the map. The identity and running address items lie below
  // it and stay, so the port can still be found by its Ethernet address.
  items_.erase(items_.lower_bound(kTagFirstConfiguration), items_.end());
  return VEK_S_OK;
}

}  // namespace vek::tn471x
