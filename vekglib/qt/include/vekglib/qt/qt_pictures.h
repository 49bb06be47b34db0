// Drawing embedded pictures with Qt, and the desktop as Qt's screens show it.
#pragma once

#include <QImage>
#include <QPainter>
#include <QRect>

#include "vekglib/export.h"
#include "vekglib/pictures.h"

namespace vek::qt {

/// The picture as an image: bitmaps through the library's decoder, PNG through Qt; metafiles,
/// whose records the library checks but does not play, give a white image of their size. A
/// null image for data that cannot be drawn.
VEK_CXX_API QImage pictureImage(const CEmbeddedPicture& picture);

/// The natural size with the desktop's pixels per inch; an empty size when unknown.
VEK_CXX_API QSize naturalSize(const CEmbeddedPicture& picture);

/// Fills in the free sides of `rect` (kFreeSide) as the picture's sizing rules say; false when
/// nothing can be computed.
VEK_CXX_API bool measure(const CEmbeddedPicture& picture, pictures::Rect& rect);

/// Draws the picture into `rect` after computing its free sides, which are written back.
VEK_CXX_API void drawPicture(QPainter& painter, const CEmbeddedPicture& picture, pictures::Rect& rect);

/// Installs Qt's screens as the library's desktop (needs a QGuiApplication); done by every
/// window export of this library on first use.
VEK_CXX_API void installDesktop();

}  // namespace vek::qt
