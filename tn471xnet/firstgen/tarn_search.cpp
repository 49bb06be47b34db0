// The first-generation search exchange.
#include "firstgen/tarn_search.h"

#include <chrono>
#include <cstring>
#include <span>
#include <vector>

#include "search/datagrams.h"
#include "tn471xnet/net_utils.h"
#include "tn471xnet/port_frame.h"

namespace vek::tn471x {

// Carries the exchange with the older boards from socket to record: a non-blocking broadcast
// socket is opened, a request goes out as one enciphered frame, and the receive loop passes on the
// datagrams that decode as search replies. An accepted payload becomes a 300-byte record, which
// the helpers further down read and edit by byte offset. Addresses are kept in network order and
// turned to host order only for the socket and for dotted text. Here the chain stops at the first
// step that reports an error and closes the socket, so a caller gets a ready socket or false.
bool OpenTarnSocket(platform::UdpSocket& socket) {
  if (platform::UdpSocket::create(socket) || socket.setBroadcast(true) || socket.setReuseAddress(true) ||
      socket.bind({0, boardPort()}) || socket.setBlocking(false)) {
    socket.close();
    return false;
  }
  return true;
}

void SendTarnDatagram(platform::UdpSocket& socket, uint32_t address, const uint8_t* payload, size_t length) {
  uint8_t header[kLongHeaderLength] = {};
  // The frame wants a writable payload pointer, so the encoding works on a copy and the caller's
  // const bytes stay as they are.
  std::vector<uint8_t> copy(payload, payload + length);
  PortFrame frame{kLongHeaderLength, header, uint32_t(copy.size()), copy.data()};
  EncodePortFrame(frame, BoardKeyText());
  // The views are made after the encoding because the header's length is taken from the frame;
  // both pieces leave as one datagram.
  const std::string_view pieces[2] = {std::string_view(reinterpret_cast<const char*>(header), frame.headerLength),
                                      std::string_view(reinterpret_cast<const char*>(copy.data()), copy.size())};
  size_t sent = 0;
  // A datagram that cannot be sent is as one that is lost: the replies tell.
  (void)socket.sendTo({toHostOrder(address), boardPort()}, std::span<const std::string_view>(pieces, 2), sent);
}

void SendTarnSearch(platform::UdpSocket& socket, uint32_t address) {
  const uint8_t search[2] = {0x00, kBroadcastSearch};
  SendTarnDatagram(socket, address, search, sizeof search);
}

bool DecodeTarnReply(std::string_view datagram, std::string& payload) {
  std::vector<uint8_t> copy(datagram.begin(), datagram.end());
  uint32_t length = uint32_t(copy.size());
  const uint8_t* p = copy.empty() ? nullptr : DecodePortFrame(copy.data(), length, BoardKeyText());
  // The length is tested before p[0] and p[1] are read. A payload of 35 bytes fails, 36 passes
  // with no name bytes, and 295 leaves 259 bytes for the name.
  if (!p || length < kTarnReplyShortest || length > kTarnReplyLongest || p[0] != 0 || p[1] != kTarnSearchReply)
    return false;
  payload.assign(reinterpret_cast<const char*>(p), length);
  return true;
}

void ReceiveTarnReplies(platform::UdpSocket& socket, int ms, const std::function<bool(const std::string&)>& take) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
  char buffer[1000];
  for (Clock::time_point now = Clock::now(); now < end; now = Clock::now()) {
    // Waits on the socket for what is left of the time rather than spinning on it.
    const int left = int(std::chrono::ceil<std::chrono::milliseconds>(end - now).count());
    size_t got = 0;
    platform::Ipv4Endpoint from;
    const std::error_code ec = socket.receiveFrom(buffer, sizeof buffer, got, &from, left);
    // A datagram too large for the buffer does not end the reading; it goes on to the decoder like
    // the others.
    if (ec && ec.value() != platform::socket_error::MessageSize) {
      if (ec.value() == platform::socket_error::TimedOut || ec.value() == platform::socket_error::WouldBlock) continue;
      // On a datagram socket a reset reports that an earlier send met a closed port; other boards
      // may still answer, so the reading goes on.
      if (ec.value() == platform::socket_error::ConnectionReset) continue;
      return;
    }
    std::string payload;
    if (DecodeTarnReply(std::string_view(buffer, got), payload) && take(payload)) return;
  }
}

TarnRecord TarnRecordOf(const std::string& payload) {
  TarnRecord record{};
  // The payload fills at most bytes 0 to 294 of a zeroed record, so byte 295 stays zero and ends
  // even the longest name.
  std::memcpy(record.data(), payload.data(), std::min(payload.size(), kTarnReplyLongest));
  record[1] = 0;
  // Needs a payload of at least 12 bytes, which the 36-byte minimum of DecodeTarnReply ensures. A
  // later write to the address field at 8 leaves this copy unchanged.
  std::memcpy(record.data() + kTarnFoundAddressOffset, payload.data() + kTarnAddressOffset, 4);
  return record;
}

std::string TarnRecordName(const TarnRecord& record) {
  const char* name = reinterpret_cast<const char*>(record.data() + kTarnNameOffset);
  return std::string(name, strnlen(name, kTarnFoundAddressOffset - kTarnNameOffset));
}

bool SetTarnRecordName(TarnRecord& record, std::string_view name) {
  if (name.size() > kTarnLongestName) return false;
  // The whole name room is cleared first, so a shorter name leaves no tail of the previous one.
  std::memset(record.data() + kTarnNameOffset, 0, kTarnFoundAddressOffset - kTarnNameOffset);
  std::memcpy(record.data() + kTarnNameOffset, name.data(), name.size());
  return true;
}

float TarnSerialAt(const uint8_t* bytes, size_t offset) {
  float value = 0;
  std::memcpy(&value, bytes + offset, 4);
  return value;
}

uint32_t TarnWordAt(const uint8_t* bytes, size_t offset) {
  uint32_t value = 0;
  std::memcpy(&value, bytes + offset, 4);
  return value;
}

void PutTarnWord(uint8_t* bytes, size_t offset, uint32_t value) { std::memcpy(bytes + offset, &value, 4); }

std::string DottedAddress(uint32_t address) { return platform::formatIpv4(toHostOrder(address)); }

uint32_t ParseDotted(std::string_view text) {
  uint32_t host = 0;
  return platform::parseIpv4(text, host) ? toNetworkOrder(host) : 0xFFFFFFFFu;
}

std::string HexMac(const uint8_t* bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (int i = 0; i < 6; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

}  // namespace vek::tn471x
