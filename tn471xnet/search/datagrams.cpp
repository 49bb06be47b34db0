// The search datagrams.
#include "search/datagrams.h"

#include <span>
#include <vector>

#include "tn471xnet/port_frame.h"

namespace vek::tn471x {

// Builds, sends and takes apart the search datagrams, with the key picked by the caller on each
// call. A request goes out as one frame with two payload bytes; an incoming datagram is read raw
// by ReceiveWaiting and then given to DecodeSearchAnswer, which can be repeated under another key.
// No state is kept between calls.
bool SendSearchRequest(platform::UdpSocket& socket, std::string_view key, uint8_t code, uint32_t address) {
  uint8_t header[kLongHeaderLength] = {};
  uint8_t payload[2] = {0x00, code};
  PortFrame frame;
  frame.header = header;
  frame.payload = payload;
  frame.payloadLength = sizeof payload;
  EncodePortFrame(frame, key);
  const std::string_view pieces[2] = {std::string_view(reinterpret_cast<const char*>(header), frame.headerLength),
                                      std::string_view(reinterpret_cast<const char*>(payload), frame.payloadLength)};
  size_t sent = 0;
  return !socket.sendTo({address, boardPort()}, std::span<const std::string_view>(pieces, 2), sent);
}

bool DecodeSearchAnswer(std::string_view datagram, std::string_view key, uint8_t& code, std::string& items) {
  // Deciphering works on writable bytes, so the copy leaves the caller's datagram intact for a
  // second try.
  std::vector<uint8_t> copy(datagram.begin(), datagram.end());
  uint32_t length = uint32_t(copy.size());
  const uint8_t* payload = copy.empty() ? nullptr : DecodePortFrame(copy.data(), length, key);
  if (!payload || length <= 2 || payload[0] != 0 || (payload[1] != kBroadcastAnswer && payload[1] != kDirectedAnswer))
    return false;
  code = payload[1];
  items.assign(reinterpret_cast<const char*>(payload) + 2, length - 2);
  return true;
}

bool ReceiveWaiting(platform::UdpSocket& socket, std::string& datagram, platform::Ipv4Endpoint& from) {
  if (!socket.isOpen()) return false;
  char buffer[kLongestDatagram];
  size_t got = 0;
  const std::error_code ec = socket.receiveFrom(buffer, sizeof buffer, got, &from, 0);
  // MessageSize does not count as a failure: the bytes reported in `got` are still passed on.
  if (ec && ec.value() != platform::socket_error::MessageSize) return false;
  datagram.assign(buffer, got);
  return true;
}

}  // namespace vek::tn471x
