// Texts of the system's windows broken into lines: at line feeds, and into words that fit a width.
#pragma once

#include <QFontMetrics>
#include <QStringList>

namespace vek::qt {

/// `text` split at line feeds; a carriage return before a line feed is dropped, and a last piece
/// without a line feed counts when it is not empty.
QStringList splitLines(const QString& text);

/// Words (separated by spaces) gathered into lines while they fit `width`; a word wider than the
/// width stands on a line of its own.
QStringList breakWords(const QFontMetrics& metrics, const QString& text, int width);

}  // namespace vek::qt
