// The exports of pictures drawn with Qt.
#include <QPainter>

#include "vekglib/qt/qt_pictures.h"

// The output device context is a QPainter; the attribute context is not used.
VEK_API void _1VEKlibEmbedPicDrawMe(vek::CEmbeddedPicture* picture, void* outputDc, void*, vek::pictures::Rect* rect) {
  if (!picture || !outputDc || !rect) return;
  vek::qt::drawPicture(*static_cast<QPainter*>(outputDc), *picture, *rect);
}

// Every display is true colour: realising a picture's palette never changes system entries.
VEK_API int32_t _1VEKlibEmbedPicChangePalette(vek::CEmbeddedPicture*, void*, void*, int32_t) { return 0; }
