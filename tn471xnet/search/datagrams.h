// The search datagrams: a request enciphered under a key and sent, and an answer taken apart.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/socket.h"

namespace vek::tn471x {

/// Request payloads: the broadcast and the directed search.
constexpr uint8_t kBroadcastSearch = 0x00;
constexpr uint8_t kDirectedSearch = 0x07;
/// Answer codes: to a broadcast and to a directed search.
constexpr uint8_t kBroadcastAnswer = 0x03;
constexpr uint8_t kDirectedAnswer = 0x08;
/// Datagrams longer than this are not read whole.
constexpr size_t kLongestDatagram = 2000;

/// Sends the search payload 0x00 `code` under `key` to `address` (host order) at the board port.
bool SendSearchRequest(platform::UdpSocket& socket, std::string_view key, uint8_t code, uint32_t address);

/// Deciphers a copy of `datagram` under `key`: true when it is a search answer (more than 2
/// bytes, 0x00 then 0x03 or 0x08), with its code and its item list.
bool DecodeSearchAnswer(std::string_view datagram, std::string_view key, uint8_t& code, std::string& items);

/// Reads one waiting datagram without waiting; false when none is there.
bool ReceiveWaiting(platform::UdpSocket& socket, std::string& datagram, platform::Ipv4Endpoint& from);

}  // namespace vek::tn471x
