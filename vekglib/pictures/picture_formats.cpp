// Picture formats: recognising them, bitmap headers and pixels, 8-bit run-length expansion,
// the classic LZ expansion of "SZ" pictures, metafile records, natural sizes and fitting a
// picture into a rectangle. Every length and count read from a picture is checked against the
// picture's bytes before it is used.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "vekglib/pictures.h"

namespace vek::pictures {
namespace {

// Little-endian read with no bounds check of its own, like the readers below it: the caller must
// already know that the bytes from `at` on lie inside `d`.
uint16_t u16(std::span<const uint8_t> d, size_t at) { return uint16_t(d[at] | d[at + 1] << 8); }
int16_t i16(std::span<const uint8_t> d, size_t at) { return int16_t(u16(d, at)); }
uint32_t u32(std::span<const uint8_t> d, size_t at) {
  return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24;
}
int32_t i32(std::span<const uint8_t> d, size_t at) { return int32_t(u32(d, at)); }
// Big-endian, because a PNG stores its width and height that way while the other formats read here
// are little-endian.
uint32_t be32(std::span<const uint8_t> d, size_t at) {
  return uint32_t(d[at]) << 24 | uint32_t(d[at + 1]) << 16 | uint32_t(d[at + 2]) << 8 | uint32_t(d[at + 3]);
}

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7u;
constexpr uint32_t kEmfSignature = 0x464D4520u;
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint8_t kSzddSignature[8] = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33};
// Eight signature bytes, the mode byte at 8, one byte that is not read, and the expanded size at
// 10 to 13; the packed stream starts at 14.
constexpr size_t kSzddHeader = 14;
// The placeable header comes before an ordinary metafile header, so that header's type is at 22,
// its own length in words at 24 and the metafile's size in words at 28.
constexpr size_t kPlaceableHeader = 22;
constexpr size_t kMetaHeader = 18;

// A natural size is positive and fits a coordinate.
bool fits(int64_t w, int64_t h, int32_t& width, int32_t& height) {
  // The arguments are 64-bit so that a caller's differences and products arrive whole and are
  // judged here; on failure the outputs stay untouched.
  if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX) return false;
  width = int32_t(w);
  height = int32_t(h);
  return true;
}

bool fail(std::string* error, const char* why) {
  if (error) *error = why;
  return false;
}

}  // namespace

// Classifies by the first bytes and by the least length that later readers rely on, so naturalSize
// and checkMetafileRecords can read fixed offsets without testing them again. A result of Bitmap
// or Compressed promises little more than two letters: readBitmapInfo and unpack still check the
// rest.
Format formatOf(std::span<const uint8_t> d) {
  const size_t n = d.size();
  if (n > 13 && d[0] == 'B' && d[1] == 'M') return Format::Bitmap;
  if (n > 2 && d[0] == 'S' && d[1] == 'Z') return Format::Compressed;
  // 24 bytes take in the big-endian width at 16 and height at 20, which naturalSize reads.
  if (n >= sizeof kPngSignature + 16 && std::memcmp(d.data(), kPngSignature, sizeof kPngSignature) == 0)
    return Format::Png;
  if (n >= kPlaceableHeader + kMetaHeader && u32(d, 0) == kPlaceableKey) {
    const uint16_t type = u16(d, 22);
    // The size counts 16-bit words from the end of the placeable header: 12 words need 22 + 24 =
    // 46 bytes. The 64-bit sum cannot wrap for a huge count.
    if ((type == 1 || type == 2) && uint64_t(n) >= kPlaceableHeader + 2ull * u32(d, 28)) return Format::Placeable;
    return Format::None;
  }
  if (n > 108 && u32(d, 0) == 1 && u32(d, 40) == kEmfSignature) return Format::Enhanced;
  return Format::None;
}

// Expands into `out`, which must hold `capacity` bytes, and gives the number written. 0 means
// failure, and some bytes of `out` may have been written by then, so the caller must go by the
// result.
size_t unpack(std::span<const uint8_t> d, uint8_t* out, size_t capacity) {
  if (d.size() < kSzddHeader || std::memcmp(d.data(), kSzddSignature, sizeof kSzddSignature) != 0) {
    // Not compressed after all: the expansion reads it as it stands.
    if (d.size() > capacity) return 0;
    std::memcpy(out, d.data(), d.size());
    return d.size();
  }
  if (d[8] != 'A') return 0;
  const uint32_t expanded = u32(d, 10);
  // Checked before the first write: from here on `written < expanded` is what keeps every write
  // inside `out`.
  if (expanded > capacity) return 0;
  uint8_t window[4096];
  // The stream may refer to window places it has not written yet; they count as spaces, so the
  // fill is part of the format.
  std::memset(window, ' ', sizeof window);
  // Writing starts at 4080 and wraps at 4096. References hold absolute window positions, so
  // another start would make them point at the wrong bytes.
  unsigned position = 4096 - 16;
  size_t written = 0;
  size_t in = kSzddHeader;
  while (written < expanded && in < d.size()) {
    const uint8_t control = d[in++];
    for (int bit = 0; bit < 8 && written < expanded && in < d.size(); ++bit) {
      // The control byte is used from its lowest bit up: a set bit stands for one literal byte, a
      // clear bit for a two-byte reference.
      if (control & (1u << bit)) {
        const uint8_t c = d[in++];
        out[written++] = c;
        window[position] = c;
        position = (position + 1) & 0xFFF;
        continue;
      }
      // A reference needs two bytes. A single one left over ends the input, and the size test at
      // the end then turns the result into 0.
      if (in + 1 >= d.size()) {
        in = d.size();
        break;
      }
      // Twelve bits of position and four of length: the bytes F0 F1 give position 0xFF0 = 4080 and
      // length 1 + 3 = 4. Lengths run from 3 to 18.
      unsigned from = d[in] | (d[in + 1] & 0xF0) << 4;
      const unsigned count = (d[in + 1] & 0x0F) + 3u;
      in += 2;
      // Copied byte by byte through the window, since a reference may overlap the place being
      // written and then repeats bytes it has just produced.
      for (unsigned k = 0; k < count && written < expanded; ++k) {
        const uint8_t c = window[from];
        from = (from + 1) & 0xFFF;
        out[written++] = c;
        window[position] = c;
        position = (position + 1) & 0xFFF;
      }
    }
  }
  return written == expanded ? written : 0;
}

// Fills `info` from the headers and colour table, and refuses what decodeBitmap cannot handle.
// After true, the colour table and pixelOffset lie within `d`, and the dimensions are positive and
// bounded. `error` may be null.
bool readBitmapInfo(std::span<const uint8_t> d, BitmapInfo& info, std::string* error) {
  info = BitmapInfo{};
  if (d.size() < 18 || d[0] != 'B' || d[1] != 'M') return fail(error, "not a bitmap");
  const uint32_t headerSize = u32(d, 14);
  size_t entrySize = 4;
  uint32_t used = 0;
  // The old 12-byte header has unsigned 16-bit dimensions, so its height cannot be negative, and
  // three bytes per colour instead of four.
  if (headerSize == 12) {
    if (d.size() < 26) return fail(error, "core header runs past the data");
    info.width = u16(d, 18);
    info.height = u16(d, 20);
    info.bitCount = u16(d, 24);
    entrySize = 3;
  } else if (headerSize >= 40 && headerSize <= 124) {
    if (d.size() < 14ull + headerSize) return fail(error, "information header runs past the data");
    info.width = i32(d, 18);
    info.height = i32(d, 22);
    info.bitCount = u16(d, 28);
    info.compression = u32(d, 30);
    used = u32(d, 46);
  } else {
    return fail(error, "unknown bitmap header");
  }
  if (info.height < 0) {
    // INT32_MIN has no positive counterpart, so negating it would overflow.
    if (info.height == INT32_MIN) return fail(error, "bad height");
    info.height = -info.height;
    info.topDown = true;
  }
  if (info.width <= 0 || info.height <= 0) return fail(error, "empty bitmap");
  // Multiplied in 64 bits, as 65536 × 65536 would wrap to 0 in 32. This limit bounds the buffers
  // decodeBitmap allocates.
  if (uint64_t(info.width) * uint64_t(info.height) > kMaxBitmapPixels) return fail(error, "bitmap too large");
  switch (info.bitCount) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32: break;
    default: return fail(error, "unsupported bit count");
  }
  if (info.compression != 0 && !(info.compression == 1 && info.bitCount == 8 && !info.topDown))
    return fail(error, "unsupported compression");
  // A used count of 0 means the full table for up to 8 bits, for instance 256 colours at 8 bits,
  // and no table for deeper pixels.
  info.colourCount = used != 0 ? used : info.bitCount <= 8 ? 1u << info.bitCount : 0;
  const uint64_t tableEnd = 14ull + headerSize + uint64_t(info.colourCount) * entrySize;
  if (tableEnd > d.size()) return fail(error, "colour table runs past the data");
  // Entries beyond what an index can reach are not kept, though they still count in tableEnd. This
  // also keeps a large declared count from driving the allocation.
  const size_t kept = info.bitCount <= 8 ? std::min<size_t>(info.colourCount, size_t(1) << info.bitCount) : 0;
  info.colours.resize(kept);
  for (size_t k = 0; k < kept; ++k) {
    const size_t at = 14 + headerSize + k * entrySize;
    info.colours[k] = 0xFF000000u | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 1]) << 8 | d[at];
  }
  info.pixelOffset = size_t(tableEnd);
  // Rows are padded to four bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3 words, so
  // 12 bytes.
  info.rowSize = size_t((uint64_t(info.width) * info.bitCount + 31) / 32 * 4);
  return true;
}

// Expands into exactly rowSize × height indexes, zero where nothing is written. True means the end
// mark was reached; on false `out` still holds what was decoded up to the damage. `pos` stays at
// or below `size` throughout, so the remaining room never underflows.
bool expandRle8(std::span<const uint8_t> rle, size_t rowSize, size_t height, std::vector<uint8_t>& out) {
  const size_t size = rowSize * height;
  out.assign(size, 0);
  size_t pos = 0;
  size_t row = 0;  // the line that ends of line and moves count from
  size_t i = 0;
  const size_t n = rle.size();
  while (i + 1 < n) {
    const uint8_t a = rle[i], b = rle[i + 1];
    i += 2;
    if (a > 0) {
      const size_t count = std::min<size_t>(a, size - pos);
      std::memset(out.data() + pos, b, count);
      pos += count;
      if (count < a) return false;
      continue;
    }
    switch (b) {
      case 0:
        ++row;
        // Past the last row `pos` is parked at the end: an end mark may still follow, while a
        // further run finds no room and fails.
        pos = row < height ? row * rowSize : size;
        break;
      case 1: return true;
      case 2: {
        if (i + 1 >= n) return false;
        // A move is relative to the column within `row`. The min keeps the subtraction from going
        // below zero when `pos` is parked before the start of `row`. With rows of 4 bytes, a move
        // of 1 across and 1 down from the start gives 1 × 4 + 1 = 5.
        const size_t across = pos - std::min(pos, row * rowSize) + rle[i];
        row += rle[i + 1];
        i += 2;
        if (row >= height || across > rowSize) return false;
        pos = row * rowSize + across;
        if (pos > size) return false;
        break;
      }
      default: {
        const size_t count = std::min({size_t(b), size - pos, n - i});
        std::memcpy(out.data() + pos, rle.data() + i, count);
        pos += count;
        if (count < b) return false;
        // Literals are padded to an even length, so 3 bytes take 4. The step may pass the end of
        // the data by one, which the loop condition catches.
        i += b + (b & 1);
        break;
      }
    }
  }
  return false;
}

// Gives width × height opaque pixels as 0xFFRRGGBB, top row first whatever the stored order. False
// comes from a refused header alone, and the outputs are then untouched; missing or damaged pixel
// data still gives a picture.
bool decodeBitmap(std::span<const uint8_t> d, std::vector<uint32_t>& pixels, int32_t& width, int32_t& height,
                  std::string* error) {
  BitmapInfo info;
  if (!readBitmapInfo(d, info, error)) return false;
  std::span<const uint8_t> stored = d.subspan(info.pixelOffset);
  std::vector<uint8_t> expanded;
  if (info.compression == 1) {
    // The result is dropped on purpose of tolerance: a damaged run-length picture shows what was
    // decoded. `expanded` has to outlive the loop, because `stored` now points into it.
    expandRle8(stored, info.rowSize, size_t(info.height), expanded);
    stored = expanded;
  }
  width = info.width;
  height = info.height;
  pixels.assign(size_t(width) * size_t(height), 0xFF000000u);
  auto colour = [&](size_t index) { return index < info.colours.size() ? info.colours[index] : 0xFF000000u; };
  for (int32_t y = 0; y < height; ++y) {
    const size_t storedRow = info.topDown ? size_t(y) : size_t(height - 1 - y);
    const size_t start = storedRow * info.rowSize;
    if (start >= stored.size()) continue;  // rows missing at the end of the data stay black
    const std::span<const uint8_t> r = stored.subspan(start, std::min(info.rowSize, stored.size() - start));
    uint32_t* line = pixels.data() + size_t(y) * size_t(width);
    for (int32_t x = 0; x < width; ++x) {
      const size_t bitAt = size_t(x) * info.bitCount;
      const size_t at = bitAt / 8;
      // Stops the row at the first pixel whose bytes are cut off; the rest keeps its black fill.
      // Depths below 8 still need one whole byte.
      if (at + std::max<size_t>(1, info.bitCount / 8) > r.size()) break;
      switch (info.bitCount) {
        case 1: line[x] = colour((r[at] >> (7 - bitAt % 8)) & 1); break;
        case 4: line[x] = colour((r[at] >> (bitAt % 8 == 0 ? 4 : 0)) & 0xF); break;
        case 8: line[x] = colour(r[at]); break;
        case 16: {
          const unsigned v = r[at] | r[at + 1] << 8;
          // Repeats the top bits in the low ones so that 5 bits span the whole range: 31 becomes
          // 248 | 7 = 255, and 0 stays 0.
          auto scale = [](unsigned c) { return (c << 3) | (c >> 2); };
          line[x] = 0xFF000000u | scale((v >> 10) & 31) << 16 | scale((v >> 5) & 31) << 8 | scale(v & 31);
          break;
        }
        default: line[x] = 0xFF000000u | uint32_t(r[at + 2]) << 16 | uint32_t(r[at + 1]) << 8 | r[at]; break;
      }
    }
  }
  return true;
}

// Walks from record to record by their declared sizes, and gives true when the end record is
// reached with every record before it inside the data. Other formats give false.
bool checkMetafileRecords(std::span<const uint8_t> d) {
  switch (formatOf(d)) {
    case Format::Placeable: {
      const size_t end = std::min<uint64_t>(d.size(), kPlaceableHeader + 2ull * u32(d, 28));
      size_t at = kPlaceableHeader + 2 * size_t(u16(d, 24));
      if (at < kPlaceableHeader + kMetaHeader) return false;
      while (at + 6 <= end) {
        const uint64_t words = u32(d, at);
        // Three words are the record's own size and function fields, so a smaller size is damage;
        // refusing it also guarantees that the walk moves forward.
        if (words < 3 || at + 2 * words > end) return false;
        if (u16(d, at + 4) == 0) return true;  // the end record
        at += size_t(2 * words);
      }
      return false;
    }
    case Format::Enhanced: {
      const size_t end = std::min<size_t>(d.size(), u32(d, 48));
      size_t at = 0;
      while (at + 8 <= end) {
        const uint32_t type = u32(d, at);
        const uint32_t bytes = u32(d, at + 4);
        // Compared with the room left rather than added to `at`, so a huge size cannot wrap.
        if (bytes < 8 || bytes % 4 != 0 || bytes > end - at) return false;
        if (at == 0 && (type != 1 || bytes < 88)) return false;
        if (type == 14) return true;  // the end record
        at += bytes;
      }
      return false;
    }
    default: return false;
  }
}

// Gives the size in pixels at which the picture is drawn unscaled. Compressed data gives false, so
// a picture has to be unpacked first.
bool naturalSize(std::span<const uint8_t> d, int dpiX, int dpiY, int32_t& width, int32_t& height) {
  switch (formatOf(d)) {
    case Format::Bitmap: {
      BitmapInfo info;
      if (!readBitmapInfo(d, info)) return false;
      width = info.width;
      height = info.height;
      return true;
    }
    case Format::Placeable: {
      const int64_t inch = u16(d, 14);
      if (inch == 0) return false;
      // The frame is in units of which `inch` make one inch: 1440 units at 1440 per inch and 96
      // dpi give 96 pixels.
      return fits(int64_t(i16(d, 10) - i16(d, 6)) * dpiX / inch, int64_t(i16(d, 12) - i16(d, 8)) * dpiY / inch, width,
                  height);
    }
    case Format::Enhanced:
      // The bounds include their last pixel, hence the + 1: 0 to 99 is 100 wide.
      return fits(int64_t(i32(d, 16)) - i32(d, 8) + 1, int64_t(i32(d, 20)) - i32(d, 12) + 1, width, height);
    case Format::Png: return fits(be32(d, 16), be32(d, 20), width, height);
    default: return false;
  }
}

// Computes the free sides, those below kFreeLimit, from the given ones. Each axis needs at least
// one given side as its anchor. `r` changes only when the whole calculation succeeds.
bool measure(Rect& r, int32_t naturalWidth, int32_t naturalHeight, int dpiX, int dpiY) {
  const bool freeLeft = r.left < kFreeLimit, freeRight = r.right < kFreeLimit;
  const bool freeTop = r.top < kFreeLimit, freeBottom = r.bottom < kFreeLimit;
  if (!freeLeft && !freeRight && !freeTop && !freeBottom) return true;
  if ((freeLeft && freeRight) || (freeTop && freeBottom)) return false;
  if (naturalWidth <= 0 || naturalHeight <= 0 || dpiX <= 0 || dpiY <= 0) return false;
  // A side is written only when it fits a coordinate: a huge picture or extent computes nothing.
  auto side = [](int64_t from, int64_t extent, int32_t& out) {
    const int64_t v = from + extent;
    if (v < INT32_MIN || v > INT32_MAX) return false;
    out = int32_t(v);
    return true;
  };
  auto scaled = [](double extent, int64_t& out) {
    const double v = std::trunc(extent);
    // Written as a negation so that a NaN would be refused too; the range is checked before the
    // conversion because converting a value out of range is undefined.
    if (!(v >= -2147483648.0 && v <= 2147483647.0)) return false;
    out = int64_t(v);
    return true;
  };
  const bool freeX = freeLeft || freeRight, freeY = freeTop || freeBottom;
  Rect result = r;
  if (freeX && freeY) {
    if (!(freeLeft ? side(r.right, -int64_t(naturalWidth), result.left) : side(r.left, naturalWidth, result.right)) ||
        !(freeTop ? side(r.bottom, -int64_t(naturalHeight), result.top) : side(r.top, naturalHeight, result.bottom)))
      return false;
  } else if (freeY) {
    int64_t extent = 0;
    // Goes through inches to keep the picture's proportions on pixels that are not square: 100
    // wide for a 200 × 100 picture gives 50 high at 96 × 96 dpi, but 100 high at 96 × 192.
    if (!scaled(double(int64_t(r.right) - r.left) / dpiX / naturalWidth * naturalHeight * dpiY, extent) ||
        !(freeTop ? side(r.bottom, -extent, result.top) : side(r.top, extent, result.bottom)))
      return false;
  } else {
    int64_t extent = 0;
    if (!scaled(double(int64_t(r.bottom) - r.top) / dpiY / naturalHeight * naturalWidth * dpiX, extent) ||
        !(freeLeft ? side(r.right, -extent, result.left) : side(r.left, extent, result.right)))
      return false;
  }
  r = result;
  return true;
}

}  // namespace vek::pictures
