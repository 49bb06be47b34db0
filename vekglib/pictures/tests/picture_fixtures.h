// Small pictures built in memory for the picture tests: bitmaps with colour tables, plain or
// run-length encoded, and tiny metafiles.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vek::pictures::testing {

inline void put16(std::string& s, uint32_t v) {
  s.push_back(char(v & 0xFF));
  s.push_back(char((v >> 8) & 0xFF));
}
inline void put32(std::string& s, uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

/// A bitmap file: 40-byte information header, `colours` (0xRRGGBB) and `pixels` as stored.
inline std::string bitmap(int32_t width, int32_t height, uint16_t bitCount, uint32_t compression,
                          const std::vector<uint32_t>& colours, const std::string& pixels, uint32_t usedColours = 0) {
  std::string s = "BM";
  const uint32_t offset = 14 + 40 + uint32_t(colours.size()) * 4;
  put32(s, offset + uint32_t(pixels.size()));
  put32(s, 0);
  put32(s, offset);
  put32(s, 40);
  put32(s, uint32_t(width));
  put32(s, uint32_t(height));
  put16(s, 1);
  put16(s, bitCount);
  put32(s, compression);
  put32(s, uint32_t(pixels.size()));
  put32(s, 2835);
  put32(s, 2835);
  put32(s, usedColours ? usedColours : uint32_t(colours.size()));
  put32(s, 0);
  for (uint32_t c : colours) put32(s, c & 0xFFFFFF);
  return s + pixels;
}

/// A grey ramp of `n` colours with a few bright ones first, so that wrong indexes show.
inline std::vector<uint32_t> testColours(size_t n = 256) {
  std::vector<uint32_t> c(n);
  for (size_t i = 0; i < n; ++i) c[i] = uint32_t((i * 37) & 0xFF) << 16 | uint32_t((i * 91) & 0xFF) << 8 | uint32_t(i);
  return c;
}

inline std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(char(v));
  return s;
}

/// A bitmap of `width` × `height` pixels of uniform stripes, exactly `width` × `height` bytes wide
/// when width is a multiple of 4.
inline std::string plainBitmap8(int32_t width, int32_t height) {
  const size_t row = (size_t(width) + 3) / 4 * 4;
  std::string pixels(row * size_t(height), '\0');
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) pixels[size_t(y) * row + size_t(x)] = char((x / 3 + y * 7) & 0xFF);
  return bitmap(width, height, 8, 0, testColours(), pixels);
}

/// An enhanced metafile of a header record (bounds as given) and the end record.
inline std::string enhancedMetafile(int32_t right, int32_t bottom, uint32_t endRecordSize = 20) {
  std::string s;
  put32(s, 1);
  put32(s, 108);
  for (int32_t v : {0, 0, right, bottom, 0, 0, right * 26, bottom * 26}) put32(s, uint32_t(v));
  put32(s, 0x464D4520);
  put32(s, 0x10000);
  put32(s, 108 + 20);
  put32(s, 2);
  while (s.size() < 108) s.push_back('\0');
  put32(s, 14);
  put32(s, endRecordSize);
  put32(s, 0);
  put32(s, 0x10);
  put32(s, 20);
  return s;
}

/// `data` in the "SZ" format with literal bytes only (each flag byte announcing eight of them).
inline std::string szLiterals(const std::string& data, uint32_t declared) {
  std::string s(
      "SZDD\x88\xF0\x27\x33"
      "A",
      9);
  s.push_back('\0');
  put32(s, declared);
  for (size_t i = 0; i < data.size(); i += 8) {
    s.push_back(char(0xFF));
    s += data.substr(i, 8);
  }
  return s;
}

}  // namespace vek::pictures::testing
