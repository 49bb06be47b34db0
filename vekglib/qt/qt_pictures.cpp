// Pictures drawn with QPainter and the desktop from QScreen.
#include "vekglib/qt/qt_pictures.h"

#include <QGuiApplication>
#include <QScreen>

#include "vekglib/qt/qt_companion.h"
#include "vekglib/sysinfo.h"

namespace vek::qt {
namespace {

// Draws embedded pictures with QPainter and reports monitors and resolution from Qt's screens. To
// draw, the free sides of the rectangle are first computed from the picture's natural size at the
// desktop's resolution, then the bytes are decoded and painted. That resolution comes from the
// library's current desktop provider, which is Qt's once installDesktop has run. Monitor
// rectangles have exclusive far edges: a screen at 0 with width 1920 gives right 1920, where
// QRect::right() gives 1919.
VEKRECT rectOf(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

class QtDesktop : public DesktopProvider {
 public:
  std::vector<Monitor> monitors() override {
    std::vector<Monitor> out;
    if (!QGuiApplication::instance()) return out;
    for (QScreen* s : QGuiApplication::screens())
      out.push_back({rectOf(s->geometry()), rectOf(s->availableGeometry())});
    return out;
  }
  int dpiX() override {
    QScreen* s = QGuiApplication::instance() ? QGuiApplication::primaryScreen() : nullptr;
    // Adding 0.5 rounds to the nearest whole number, so 95.6 becomes 96 and not 95.
    return s ? int(s->logicalDotsPerInchX() + 0.5) : 96;
  }
  int dpiY() override {
    QScreen* s = QGuiApplication::instance() ? QGuiApplication::primaryScreen() : nullptr;
    return s ? int(s->logicalDotsPerInchY() + 0.5) : 96;
  }
};

QtDesktop g_desktop;

}  // namespace

void installDesktop() { setDesktopProvider(&g_desktop); }

QImage pictureImage(const CEmbeddedPicture& picture) {
  const std::span<const uint8_t> bytes = picture.bytes();
  switch (pictures::formatOf(bytes)) {
    case pictures::Format::Bitmap: {
      std::vector<uint32_t> pixels;
      int32_t width = 0, height = 0;
      if (!pictures::decodeBitmap(bytes, pixels, width, height)) return {};
      QImage image(width, height, QImage::Format_RGB32);
      // The decoder's rows are packed at four bytes a pixel; scanLine finds each target row
      // whatever stride the image uses.
      for (int32_t y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), pixels.data() + size_t(y) * size_t(width), size_t(width) * 4);
      return image;
    }
    case pictures::Format::Png: return QImage::fromData(bytes.data(), int(bytes.size()), "PNG");
    case pictures::Format::Placeable:
    case pictures::Format::Enhanced: {
      if (!pictures::checkMetafileRecords(bytes)) return {};
      const QSize size = naturalSize(picture);
      // The cap bounds the allocation: 16384 by 16384 at four bytes a pixel is 1 GiB.
      if (size.isEmpty() || size.width() > 16384 || size.height() > 16384) return {};
      QImage image(size, QImage::Format_RGB32);
      image.fill(Qt::white);
      return image;
    }
    default: return {};
  }
}

QSize naturalSize(const CEmbeddedPicture& picture) {
  DesktopProvider& d = desktop();
  int32_t width = 0, height = 0;
  // The default QSize is -1 by -1, so callers recognise every failure with isEmpty().
  if (!pictures::naturalSize(picture.bytes(), d.dpiX(), d.dpiY(), width, height) || width <= 0 || height <= 0)
    return {};
  return {width, height};
}

bool measure(const CEmbeddedPicture& picture, pictures::Rect& rect) {
  const QSize size = naturalSize(picture);
  if (size.isEmpty()) return false;
  DesktopProvider& d = desktop();
  return pictures::measure(rect, size.width(), size.height(), d.dpiX(), d.dpiY());
}

void drawPicture(QPainter& painter, const CEmbeddedPicture& picture, pictures::Rect& rect) {
  if (picture.empty() || (rect.right == rect.left && rect.bottom == rect.top)) return;
  // The computed sides go straight into the caller's rectangle, so they are written back even when
  // decoding fails below.
  if (!measure(picture, rect)) return;
  const QImage image = pictureImage(picture);
  if (image.isNull()) return;
  painter.save();
  const QRect target(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  if (target.size() == image.size())
    painter.drawImage(target.topLeft(), image);
  else
    painter.drawImage(target, image);
  painter.restore();
}

}  // namespace vek::qt
