// Building and checking board frames: CRC-32 over the plaintext header and payload, one Sapphire
// II stream over both.
#include "tn471xnet/port_frame.h"

#include <cryptopp/crc.h>

#include <cstring>

#include "platform/socket.h"
#include "platform/system_info.h"

namespace vek::tn471x {

namespace {

void putLe32(uint8_t* at, uint32_t v) {
  at[0] = uint8_t(v);
  at[1] = uint8_t(v >> 8);
  at[2] = uint8_t(v >> 16);
  at[3] = uint8_t(v >> 24);
}

uint32_t getLe32(const uint8_t* at) {
  return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// Crypto++ writes the CRC digest least significant byte first, so reading it as little-endian
// gives the number itself.
uint32_t finalCrc(CryptoPP::CRC32& crc) {
  uint8_t digest[CryptoPP::CRC32::DIGESTSIZE];
  crc.Final(digest);
  return getLe32(digest);
}

void keyStream(CSapphire& cipher, std::string_view key) {
  cipher.Initialize(reinterpret_cast<const uint8_t*>(key.data()), uint32_t(key.size()));
}

}  // namespace

uint16_t boardPort() {
  const std::string v = platform::environmentVariable("VEK_BOARD_PORT");
  // Digits only and at most five of them, so std::stoul can neither throw nor overflow. "0" and
  // "70000" pass this test but fail the range check and give the default port.
  if (!v.empty() && v.size() <= 5 && v.find_first_not_of("0123456789") == std::string::npos) {
    const unsigned long port = std::stoul(v);
    if (port > 0 && port <= 65535) return uint16_t(port);
  }
  return kDefaultBoardPort;
}

uint32_t boardBroadcastAddress() {
  uint32_t address = 0;
  if (platform::parseIpv4(platform::environmentVariable("VEK_BOARD_BROADCAST"), address)) return address;
  return 0xFFFFFFFFu;
}

uint32_t frameCrc(const uint8_t* data, size_t length) { return frameCrc(data, length, nullptr, 0); }

uint32_t frameCrc(const uint8_t* first, size_t firstLength, const uint8_t* second, size_t secondLength) {
  CryptoPP::CRC32 crc;
  // Empty ranges are skipped, so a null pointer with length 0 is allowed. Two ranges give the same
  // CRC as their bytes joined together.
  if (firstLength) crc.Update(first, firstLength);
  if (secondLength) crc.Update(second, secondLength);
  return finalCrc(crc);
}

void EncodePortFrame(PortFrame& frame, std::string_view key) {
  const uint32_t p = frame.payloadLength;
  uint8_t* h = frame.header;
  // A payload of 248 bytes gives a short frame of 256 in total, one of 249 a long frame of 261.
  // Totals of 257 to 260 do not arise, which lets the decoder tell the form from the total alone.
  if (p < kFirstLongPayload) {
    frame.headerLength = kShortHeaderLength;
  } else {
    frame.headerLength = kLongHeaderLength;
    putLe32(h + 8, frameCrc(frame.payload, kFirstCrcBytes));
  }
  putLe32(h + 4, frame.headerLength + p);
  // Must come after the length and the second CRC are written, since it covers every header byte
  // from offset 4 on, and before enciphering, since it is taken over plaintext.
  putLe32(h, frameCrc(h + 4, frame.headerLength - 4, frame.payload, p));
  CSapphire cipher;
  keyStream(cipher, key);
  // Header first, then payload through the same cipher object: the receiver deciphers both as one
  // run.
  cipher.EncryptBuffer(h, h, frame.headerLength);
  if (p) cipher.EncryptBuffer(frame.payload, frame.payload, p);
}

uint8_t* DecodePortFrame(uint8_t* buffer, uint32_t& length, std::string_view key) {
  const uint32_t n = length;
  if (n < kShortHeaderLength) return nullptr;
  CSapphire cipher;
  keyStream(cipher, key);
  cipher.DecryptBuffer(buffer, buffer, n);
  if (getLe32(buffer + 4) != n) return nullptr;
  if (frameCrc(buffer + 4, n - 4) != getLe32(buffer)) return nullptr;
  // `length` changes only on success. A frame of exactly 8 bytes is valid and returns a non-null
  // pointer with length 0.
  if (n <= kLongestShortTotal) {
    length = n - kShortHeaderLength;
    return buffer + kShortHeaderLength;
  }
  if (frameCrc(buffer + kLongHeaderLength, kFirstCrcBytes) != getLe32(buffer + 8)) return nullptr;
  length = n - kLongHeaderLength;
  return buffer + kLongHeaderLength;
}

}  // namespace vek::tn471x
