// Fuzzing the picture decoders: bitmaps (plain and 8-bit run-length), "SZ" expansion and
// metafile records. The first byte chooses the decoder; nothing may be read or written past the
// picture or the buffers, and what comes out keeps its declared sizes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "vekglib/pictures.h"

using namespace vek::pictures;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::span<const uint8_t> picture(data + 1, size - 1);
  formatOf(picture);
  switch (data[0] % 4) {
    case 0: {
      std::vector<uint32_t> pixels;
      int32_t width = 0, height = 0;
      if (decodeBitmap(picture, pixels, width, height) && pixels.size() != size_t(width) * size_t(height)) abort();
      break;
    }
    case 1: {
      if (picture.size() < 2) return 0;
      const size_t rowSize = size_t(picture[0] % 64 + 1) * 4, height = picture[1] % 64 + 1;
      std::vector<uint8_t> out;
      expandRle8(picture.subspan(2), rowSize, height, out);
      if (out.size() != rowSize * height) abort();
      break;
    }
    case 2: {
      std::vector<uint8_t> out(kUnpackCapacity + 16, 0xA5);
      const size_t expanded = unpack(picture, out.data(), kUnpackCapacity);
      if (expanded > kUnpackCapacity) abort();
      for (size_t i = kUnpackCapacity; i < out.size(); ++i)
        if (out[i] != 0xA5) abort();
      vek::CEmbeddedPicture p;
      p.Assign(picture);
      p.Unpack();
      if (!p.empty() && p.length > kUnpackCapacity) abort();
      break;
    }
    default: {
      checkMetafileRecords(picture);
      int32_t width = 0, height = 0;
      if (naturalSize(picture, 96, 96, width, height)) {
        Rect r{0, 0, kFreeSide, 100};
        measure(r, width, height, 96, 120);
      }
      break;
    }
  }
  return 0;
}
