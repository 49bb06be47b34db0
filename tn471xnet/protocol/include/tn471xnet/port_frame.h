// The frame of every board exchange on UDP and TCP: header with length and CRC-32 checks, then the
// payload, all enciphered with Sapphire II; the board key and the component's random generator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "vekglib/sapphire.h"

namespace vek::tn471x {

/// The board protocol's UDP and TCP port (VEK_BOARD_PORT moves it, for tests on loopback).
constexpr uint16_t kDefaultBoardPort = 26487;
uint16_t boardPort();
/// Where a broadcast search sends: VEK_BOARD_BROADCAST, else 255.255.255.255 (host byte order).
uint32_t boardBroadcastAddress();

/// Header lengths: the short form up to a total of 256, the long form from a payload of 249 on.
constexpr uint32_t kShortHeaderLength = 8;
constexpr uint32_t kLongHeaderLength = 12;
constexpr uint32_t kLongestShortTotal = 256;
constexpr uint32_t kFirstLongPayload = 249;
/// The long form's second CRC covers this many payload bytes.
constexpr uint32_t kFirstCrcBytes = 100;

/// A frame on its way out: two (length, buffer) entries, header then payload, in the order a
/// gathering datagram send takes them. The caller presets `headerLength` to 12 and gives a header
/// buffer of 12 bytes; the encoder writes the length it used.
struct PortFrame {
  uint32_t headerLength = kLongHeaderLength;
  uint8_t* header = nullptr;
  uint32_t payloadLength = 0;
  uint8_t* payload = nullptr;
};

/// CRC-32 (reflected, initial all ones, final complement) of one or two byte ranges.
uint32_t frameCrc(const uint8_t* data, size_t length);
uint32_t frameCrc(const uint8_t* first, size_t firstLength, const uint8_t* second, size_t secondLength);

/// Fills the header for the payload and enciphers header and payload in place under a fresh
/// stream keyed with `key`.
void EncodePortFrame(PortFrame& frame, std::string_view key);

/// Deciphers `length` received bytes in place under a fresh stream keyed with `key` and checks
/// them: null when rejected (fewer than 8 bytes, a length field other than `length`, a CRC that
/// does not match); else the payload inside `buffer`, `length` becoming its length. A caller that
/// wants to try another key keeps its own copy.
uint8_t* DecodePortFrame(uint8_t* buffer, uint32_t& length, std::string_view key);

/// The board key text: [TN471xNet] BoardKey of the machine data folder's Morvane.ini, read once
/// per process; the built-in text when it is missing or not 20 ASCII characters (with one
/// warning for the latter).
const std::string& BoardKeyText();
constexpr size_t kBoardKeyLength = 20;

/// The component's one random generator: a Sapphire II state keyed with a fixed 4-byte key,
/// stirred by time values and once by the kernel's random source.
class MyRNG : public CSapphire {
 public:
  MyRNG();
  ~MyRNG();
  /// Enciphers the bytes and drops them: only the state moves on.
  void Stir(const uint8_t* data, size_t length);
  uint8_t NextByte() { return KeystreamByte(); }
  /// Four generator bytes, the first one most significant.
  uint32_t NextWord();
};

MyRNG& SharedRandom();
/// Stirs the shared generator with the high-resolution counter and the tick count.
void StirRandom();

}  // namespace vek::tn471x
