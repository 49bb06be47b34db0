// FactoryConfig: the factory record of a first-generation board.
#include "firstgen/factory_config.h"

#include <chrono>
#include <cstring>
#include <vector>

#include "firstgen/tarn_search.h"
#include "shell/tn471xnet_app.h"
#include "tn471xnet/net_utils.h"
#include "tn471xnet/port_frame.h"
#include "tn471xnet/tcp_stream.h"
#include "vekglib/codepages.h"
#include "vekglib/message_box.h"

namespace vek::tn471x {

namespace {

// The link used when no other maker is set. One socket serves both requests of ProbeBoard, so an
// answer to the first request that comes late is still read during the second wait.
class SocketProbeLink : public ProbeLink {
 public:
  bool open() override { return OpenTarnSocket(socket_); }
  void sendSearch(uint32_t address) override { SendTarnSearch(socket_, address); }
  bool receive(int waitMs, std::string& datagram, uint32_t& from) override {
    char buffer[1000];
    size_t got = 0;
    platform::Ipv4Endpoint sender;
    const std::error_code ec = socket_.receiveFrom(buffer, sizeof buffer, got, &sender, waitMs);
    // A datagram larger than the buffer ends in MessageSize, but its beginning has been received.
    // It is passed on like any other, so an oversized stray does not count as silence.
    if (ec && ec.value() != platform::socket_error::MessageSize) return false;
    datagram.assign(buffer, got);
    from = toNetworkOrder(sender.address);
    return true;
  }
  bool now(int64_t& ms) override {
    // The steady clock never runs backwards, so a change of the system time can neither stretch
    // nor cut the wait.
    ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
             .count();
    return true;
  }

 private:
  platform::UdpSocket socket_;
};

// Null stands for openProbeLink. GetConfig reads the pointer at each call, so a new maker takes
// effect with the next probe.
ProbeLinkMaker g_maker = nullptr;

/// Reads until `limit` ms passed since the clock's `start`: true at a datagram from the board
/// that deciphers.
bool answeredWithin(ProbeLink& link, uint32_t address, int64_t start, int64_t limit) {
  for (;;) {
    int64_t now = 0;
    if (!link.now(now)) return false;
    const int64_t passed = now - start;
    // The time left is worked out anew in each pass: with a limit of 90 ms and 60 ms gone, the
    // next wait is at most 30 ms. Datagrams from other senders therefore cannot prolong the probe.
    if (passed >= limit) return false;
    std::string datagram;
    uint32_t from = 0;
    if (!link.receive(int(limit - passed), datagram, from) || from != address || datagram.empty()) continue;
    // Decoding gets a writable copy with its own length. Only the verdict counts; the deciphered
    // bytes are dropped.
    std::vector<uint8_t> copy(datagram.begin(), datagram.end());
    uint32_t length = uint32_t(copy.size());
    if (DecodePortFrame(copy.data(), length, BoardKeyText())) return true;
  }
}

}  // namespace

std::unique_ptr<ProbeLink> openProbeLink() { return std::make_unique<SocketProbeLink>(); }

void setProbeLinkMaker(ProbeLinkMaker make) { g_maker = make; }

// Sends at most two requests and waits up to 35 + 90 = 125 ms in all for a silent board.
bool ProbeBoard(ProbeLink& link, uint32_t address) {
  if (!link.open()) return false;
  for (const int64_t limit : {kProbeFirstMs, kProbeSecondMs}) {
    link.sendSearch(address);
    // The clock is read after sending, so the time the send takes is not taken from the wait.
    int64_t start = 0;
    if (!link.now(start)) {
      showMessageBox(kProbeClockText, kProbeClockCaption, kMbOk, 0);
      return false;
    }
    if (answeredWithin(link, address, start, limit)) return true;
  }
  return false;
}

CFactoryConfig::CFactoryConfig(component::ComModule& module, IUnknown* outer)
    : ServerObject(module, outer, IID_IFactoryConfig) {
  // Without the network the address stays none; the operations then answer E_UNEXPECTED.
  (void)FactoryConfigDefaults(address_, model_);
}

// The serial number lies as the raw four bytes of a float at byte 8, between the Ethernet address
// in bytes 2 to 7 and the revisions from byte 12. Copying the bytes avoids an unaligned access and
// any conversion.
HRESULT CFactoryConfig::get_Serial(float* serial) {
  if (!serial) return VEK_E_POINTER;
  std::memcpy(serial, model_ + 8, 4);
  return VEK_S_OK;
}

HRESULT CFactoryConfig::put_Serial(float serial) {
  std::memcpy(model_ + 8, &serial, 4);
  return VEK_S_OK;
}

HRESULT CFactoryConfig::get_EthernetAddr(BSTR* mac) {
  if (!mac) return VEK_E_POINTER;
  *mac = bstrAlloc(cp::ansiToWide(HexMac(model_ + 2)));
  return VEK_S_OK;
}

// Takes exactly 12 hex digits without separators. They are gathered in a local array first, so a
// bad digit leaves the record as it was.
HRESULT CFactoryConfig::put_EthernetAddr(BSTR mac) {
  const std::u16string_view text = bstrView(mac);
  if (text.size() != 12) return component::kEInvalidArg;
  uint8_t bytes[6] = {};
  for (size_t i = 0; i < 12; ++i) {
    const char16_t c = text[i];
    int digit;
    if (c >= u'0' && c <= u'9')
      digit = c - u'0';
    else if (c >= u'a' && c <= u'f')
      digit = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F')
      digit = c - u'A' + 10;
    else
      return component::kEInvalidArg;
    // The high digit comes first: for "1A" the byte is 0x01 after the first digit and 0x1A after
    // the second.
    bytes[i / 2] = uint8_t(bytes[i / 2] << 4 | digit);
  }
  std::memcpy(model_ + 2, bytes, 6);
  return VEK_S_OK;
}

// A board that did not take the record is reported by a result of 0 together with VEK_S_OK; a
// failing code means the attempt was not made.
HRESULT CFactoryConfig::SetConfig(int32_t* result) {
  if (!result) return VEK_E_POINTER;
  *result = 0;
  EnsureWinSock();
  if (!NetworkAvailable()) return kEUnexpected;
  const HRESULT sent = SendFactoryRecord(model_, address_);
  // A changed Ethernet address is learnt afresh.
  DeleteArpEntries(address_);
  *result = sent == VEK_S_OK ? 1 : 0;
  return VEK_S_OK;
}

HRESULT CFactoryConfig::GetConfig(int32_t* result) {
  if (!result) return VEK_E_POINTER;
  *result = 0;
  EnsureWinSock();
  if (!NetworkAvailable()) return kEUnexpected;
  // Without the cached entry, the probe has to resolve the board's Ethernet address again and
  // cannot go to an outdated one.
  DeleteArpEntries(address_);
  const std::unique_ptr<ProbeLink> link = (g_maker ? g_maker : openProbeLink)();
  // model_ is handed to the query only after the board has answered, so a silent board leaves the
  // previous record in place.
  if (!link || !ProbeBoard(*link, address_)) return VEK_S_OK;
  *result = QueryModel(address_, model_) ? 1 : 0;
  return VEK_S_OK;
}

HRESULT CFactoryConfig::get_IPaddress(BSTR* address) {
  if (!address) return VEK_E_POINTER;
  EnsureWinSock();
  if (!NetworkAvailable()) return kEUnexpected;
  *address = bstrAlloc(cp::ansiToWide(DottedAddress(address_)));
  return VEK_S_OK;
}

HRESULT CFactoryConfig::put_IPaddress(BSTR address) {
  EnsureWinSock();
  if (!NetworkAvailable()) return kEUnexpected;
  const uint32_t resolved = ResolveHost(cp::wideToAnsi(bstrView(address)));
  if (resolved == 0xFFFFFFFFu) return component::kEInvalidArg;
  address_ = resolved;
  return VEK_S_OK;
}

// The offset is not checked; callers pass 12 to 16, inside the 20 bytes of model_.
HRESULT CFactoryConfig::getByte(size_t offset, int16_t* value) {
  if (!value) return VEK_E_POINTER;
  *value = model_[offset];
  return VEK_S_OK;
}

HRESULT CFactoryConfig::get_Modell(int32_t* value) {
  if (!value) return VEK_E_POINTER;
  uint16_t model = 0;
  // The two bytes are taken in the machine's order: on a little-endian one, 0x66 0x12 give 0x1266,
  // which is 4710.
  std::memcpy(&model, model_, 2);
  *value = model;
  return VEK_S_OK;
}

}  // namespace vek::tn471x
