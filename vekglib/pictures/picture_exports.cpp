// The picture exports that need no window: expansion in memory and the size a picture is drawn at.
#include "vekglib/pictures.h"
#include "vekglib/sysinfo.h"

VEK_API void _1VEKlibEmbedPicUnpack(vek::CEmbeddedPicture* picture, uint8_t* out, unsigned* size) {
  if (!size) return;
  if (!picture || !out || picture->empty() ||
      vek::pictures::formatOf(picture->bytes()) != vek::pictures::Format::Compressed) {
    *size = 0;
    return;
  }
  *size = unsigned(vek::pictures::unpack(picture->bytes(), out, *size));
}

VEK_API void _1VEKlibEmbedPicMeasureSize(vek::CEmbeddedPicture* picture, void*, void*, vek::pictures::Rect* rect) {
  if (!picture || !rect || picture->empty()) return;
  vek::DesktopProvider& d = vek::desktop();
  int32_t width = 0, height = 0;
  if (!vek::pictures::naturalSize(picture->bytes(), d.dpiX(), d.dpiY(), width, height)) return;
  vek::pictures::measure(*rect, width, height, d.dpiX(), d.dpiY());
}
