// The first-generation search exchange: the search request, the board's reply and its record,
// and the socket and receive loop that every exchange with the older boards shares.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/socket.h"

namespace vek::tn471x {

/// Message types in byte 1 of a first-generation payload.
constexpr uint8_t kTarnSearchReply = 0x01;
constexpr uint8_t kTarnChangeRequest = 0x02;
/// A search reply has 36 to 295 bytes; the name begins at 36.
constexpr size_t kTarnReplyShortest = 36;
constexpr size_t kTarnReplyLongest = 295;
constexpr size_t kTarnNameOffset = 36;
/// The board record: the reply payload, zeros up to 295, and the address the board was found at.
constexpr size_t kTarnRecordLength = 300;
constexpr size_t kTarnFoundAddressOffset = 296;
/// The record holds at most this many name characters (with their zero byte before 296).
constexpr size_t kTarnLongestName = kTarnFoundAddressOffset - kTarnNameOffset - 1;
/// Offsets of the record's fields.
constexpr size_t kTarnMacOffset = 2;
constexpr size_t kTarnAddressOffset = 8;
constexpr size_t kTarnMaskOffset = 12;
constexpr size_t kTarnGatewayOffset = 16;
constexpr size_t kTarnDnsOffset = 20;
constexpr size_t kTarnPlaOffset = 24;
constexpr size_t kTarnElaOffset = 25;
constexpr size_t kTarnSerialOffset = 28;

using TarnRecord = std::array<uint8_t, kTarnRecordLength>;

/// A datagram socket for the search: broadcast allowed, bound to the board port on every local
/// address (shared with the other users of the port), not blocking. False when it cannot be made.
bool OpenTarnSocket(platform::UdpSocket& socket);
/// Sends `payload` as one frame under the board key to `address` (network order), board port.
void SendTarnDatagram(platform::UdpSocket& socket, uint32_t address, const uint8_t* payload, size_t length);
/// Sends the search request 00 00 under the board key to `address` (network order).
void SendTarnSearch(platform::UdpSocket& socket, uint32_t address);
/// The payload of a search reply: the datagram deciphers under the board key, its payload has 36
/// to 295 bytes and begins 00 01. False for anything else.
bool DecodeTarnReply(std::string_view datagram, std::string& payload);
/// Reads datagrams for `ms` milliseconds on the steady clock and hands every search reply to
/// `take`, which answers true to end the reading.
void ReceiveTarnReplies(platform::UdpSocket& socket, int ms, const std::function<bool(const std::string&)>& take);

/// The board record of a reply payload: byte 1 zero, zeros after the payload, the found address
/// (payload bytes 8 to 11) at 296.
TarnRecord TarnRecordOf(const std::string& payload);
/// The record's name: from 36 up to its zero byte (or the record's name room).
std::string TarnRecordName(const TarnRecord& record);
/// Puts a name into the record (zeros after it); false and no change when it is longer than 259.
bool SetTarnRecordName(TarnRecord& record, std::string_view name);
/// The 32-bit real at `offset` of bytes.
float TarnSerialAt(const uint8_t* bytes, size_t offset);
uint32_t TarnWordAt(const uint8_t* bytes, size_t offset);
void PutTarnWord(uint8_t* bytes, size_t offset, uint32_t value);

/// An address (network order) in dotted form.
std::string DottedAddress(uint32_t address);
/// A dotted address as `inet_addr` reads it (network order); all ones when it is none.
uint32_t ParseDotted(std::string_view text);
/// Six bytes as 12 lower-case hexadecimal digits.
std::string HexMac(const uint8_t* bytes);

}  // namespace vek::tn471x
