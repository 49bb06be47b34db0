// A writer of port image files for tests and fuzz seeds: firmware images with their enciphered
// info block and image data, and site archives.
#pragma once

#include <cstdint>
#include <string>

#include "tn471xnet/port_frame.h"

namespace vek::tn471x::test {

struct FirmwareImage {
  int16_t infoLength = 32;     // H
  uint32_t imageLength = 100;  // L - H
  uint16_t model = 4712;
  uint8_t version[4] = {2, 1, 3, 7};
  /// The length field L as written; all ones: H + the image's length.
  uint32_t declaredLength = 0xFFFFFFFFu;
};

inline void putU16(std::string& b, size_t at, uint32_t v) {
  b[at] = char(uint8_t(v));
  b[at + 1] = char(uint8_t(v >> 8));
}
inline void putU32(std::string& b, size_t at, uint32_t v) {
  putU16(b, at, v & 0xFFFF);
  putU16(b, at + 2, v >> 16);
}

/// The file's bytes: header, then the info block with both checksums and the image data; header
/// bytes 12 to 15, the info block and the image data enciphered with one stream keyed by the
/// board key's first four bytes (the length field stays plain).
inline std::string WriteFirmwareImage(const FirmwareImage& f) {
  const size_t h = f.infoLength < 0 ? 0 : size_t(f.infoLength);
  std::string header(20, '\0'), info(h, '\0'), image(f.imageLength, '\0');
  header.replace(0, 4, "VRUF");
  putU16(header, 4, uint16_t(f.infoLength));
  putU16(header, 6, f.model);
  for (int i = 0; i < 4; ++i) header[size_t(8 + i)] = char(f.version[i]);
  header.replace(12, 4, "spar");
  putU32(header, 16, f.declaredLength == 0xFFFFFFFFu ? uint32_t(h + image.size()) : f.declaredLength);
  for (size_t i = 0; i < image.size(); ++i) image[i] = char(uint8_t(i * 7 + 3));
  for (size_t i = 16; i < h; ++i) info[i] = char(uint8_t(i));
  const auto crc = [](const std::string& b, size_t from) {
    return frameCrc(reinterpret_cast<const uint8_t*>(b.data()) + from, b.size() - from);
  };
  if (h >= 16) putU32(info, 12, crc(image, 0));
  if (h >= 4) putU32(info, 0, crc(info, 4));
  CSapphire cipher;
  cipher.Initialize(reinterpret_cast<const uint8_t*>(BoardKeyText().data()), 4);
  std::string rest = header.substr(12, 4) + info + image;
  auto* p = reinterpret_cast<uint8_t*>(rest.data());
  cipher.EncryptBuffer(p, p, rest.size());
  return header.substr(0, 12) + rest.substr(0, 4) + header.substr(16, 4) + rest.substr(4);
}

/// A site archive: "WSIH", the mark, 58 unread bytes, then the content.
inline std::string WriteSiteArchive(const std::string& content, uint16_t mark = 49) {
  std::string b(64, 'x');
  b.replace(0, 4, "WSIH");
  putU16(b, 4, mark);
  return b + content;
}

}  // namespace vek::tn471x::test
