// Embedded pictures: bitmaps (with colour tables and 8-bit run-length encoding), placeable and
// enhanced metafiles, "SZ" compressed pictures expanded in memory, and the sizing rules that fit
// a picture into a rectangle. The drawing itself belongs to the window library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "vekglib/export.h"

namespace vek {

/// A picture's bytes in one block the picture owns; empty when `data` is null.
struct CEmbeddedPicture {
  uint32_t length = 0;
  uint8_t* data = nullptr;

  CEmbeddedPicture() = default;
  /// A picture over bytes it takes over.
  constexpr CEmbeddedPicture(uint8_t* bytes, uint32_t size) : length(size), data(bytes) {}
  CEmbeddedPicture(const CEmbeddedPicture&) = delete;
  CEmbeddedPicture& operator=(const CEmbeddedPicture&) = delete;
  ~CEmbeddedPicture() { Free(); }

  bool empty() const { return data == nullptr; }
  std::span<const uint8_t> bytes() const { return {data, data ? length : 0}; }
  /// Replaces the bytes by a copy of `bytes` (empty for none).
  VEK_CXX_API void Assign(std::span<const uint8_t> bytes);
  /// Reads a whole file (a host path) into a new block; empty on any failure.
  VEK_CXX_API void Load(const std::string& hostPath);
  VEK_CXX_API void Free();
  /// Expands "SZ" data in place; data that is too large or damaged leaves the picture empty.
  VEK_CXX_API void Unpack();
};

namespace pictures {

/// Loads a picture file named in the library's form (virtual drives allowed) and expands it;
/// false when the picture is empty afterwards.
VEK_CXX_API bool loadPicture(const std::u16string& path, CEmbeddedPicture& picture);

enum class Format { None, Bitmap, Placeable, Enhanced, Compressed, Png };

/// The format the first bytes announce, with the further conditions of each format.
VEK_CXX_API Format formatOf(std::span<const uint8_t> data);

/// The most an "SZ" picture may expand to.
constexpr size_t kUnpackCapacity = 65500;

/// Expands "SZ" data (the classic LZ file format: "SZDD" signature, the expanded length, then
/// flag bytes each announcing eight literal bytes or 12-bit back references of 3 to 18 bytes
/// into a 4096-byte window). Data with "SZ" but without the whole header is taken as it stands,
/// as the platform's expansion takes an uncompressed file. Returns the expanded size, 0 when it
/// exceeds `capacity`, when the data ends before the announced length, or on damage; never
/// writes past `capacity`.
VEK_CXX_API size_t unpack(std::span<const uint8_t> data, uint8_t* out, size_t capacity);

/// A bitmap's headers, checked against the data's length.
struct BitmapInfo {
  int32_t width = 0;
  int32_t height = 0;  ///< always positive; `topDown` for a negative stored height
  bool topDown = false;
  uint16_t bitCount = 0;
  uint32_t compression = 0;  ///< 0 plain, 1 run-length of 8 bits
  uint32_t colourCount = 0;
  std::vector<uint32_t> colours;  ///< 0xFFRRGGBB
  size_t pixelOffset = 0;         ///< right after the colour table
  size_t rowSize = 0;             ///< stored row size, a multiple of 4 bytes
};

/// Largest bitmap (pixels) the library decodes.
constexpr uint64_t kMaxBitmapPixels = 16ull * 1024 * 1024;

/// Reads the headers; false (and `error` says why) when they do not fit the data, when the
/// colour table runs past it, or for a format the library does not draw.
VEK_CXX_API bool readBitmapInfo(std::span<const uint8_t> data, BitmapInfo& info, std::string* error = nullptr);

/// Expands 8-bit run-length data into `out` of `rowSize` × `height` bytes (zero where nothing is
/// written): (n, b) repeats b n times, (0, 0) ends a line, (0, 1) ends the bitmap, (0, 2, dx,
/// dy) moves ahead, (0, n) with n ≥ 3 copies n literal bytes padded to an even count. Every run
/// and literal stops at the buffer's end and at the data's end. False when the data ended or ran
/// over the buffer before the end-of-bitmap mark (what was decoded stays).
VEK_CXX_API bool expandRle8(std::span<const uint8_t> rle, size_t rowSize, size_t height, std::vector<uint8_t>& out);

/// Decodes a bitmap into rows of 0xFFRRGGBB pixels from the top; false for a picture the library
/// cannot draw. Indexes beyond the colour table give black.
VEK_CXX_API bool decodeBitmap(std::span<const uint8_t> data, std::vector<uint32_t>& pixels, int32_t& width,
                              int32_t& height, std::string* error = nullptr);

/// Walks a metafile's records (placeable or enhanced) and checks that each lies inside the data
/// and inside the size the header declares; false at the first record that does not.
VEK_CXX_API bool checkMetafileRecords(std::span<const uint8_t> data);

/// The natural size in pixels (metafiles with the given pixels per inch); false for empty or
/// unknown data.
VEK_CXX_API bool naturalSize(std::span<const uint8_t> data, int dpiX, int dpiY, int32_t& width, int32_t& height);

/// A side whose coordinate is below this is free; callers pass kFreeSide.
constexpr int32_t kFreeLimit = -30000;
constexpr int32_t kFreeSide = -31000;

struct Rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

/// Computes the free sides of `rect` from a natural size and the display's pixels per inch;
/// false (and `rect` unchanged) when nothing can be computed: both sides of one dimension free,
/// an empty size, or a side that would not fit a coordinate.
VEK_CXX_API bool measure(Rect& rect, int32_t naturalWidth, int32_t naturalHeight, int dpiX, int dpiY);

}  // namespace pictures
}  // namespace vek

extern "C" {
/// The expansion step of an "SZ" picture: `*size` in: the capacity of `out`, out: the expanded
/// size (0 on failure).
VEK_API void _1VEKlibEmbedPicUnpack(vek::CEmbeddedPicture* picture, uint8_t* out, unsigned* size);
/// Computes the free sides of `rect` for the picture. The device contexts may be null (the
/// desktop's pixels per inch count).
VEK_API void _1VEKlibEmbedPicMeasureSize(vek::CEmbeddedPicture* picture, void* outputDc, void* attributeDc,
                                         vek::pictures::Rect* rect);
/// The built-in logo that suits the desktop.
VEK_API vek::CEmbeddedPicture* __1VEKlibMorvaneLogo;
}
