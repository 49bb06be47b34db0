// Splitting window texts into lines.
#include "qt/text_lines.h"

namespace vek::qt {

QStringList splitLines(const QString& text) {
  QStringList lines;
  qsizetype start = 0;
  // A text that ends in a line feed leaves start at its size, so no empty line follows.
  while (start < text.size()) {
    const qsizetype end = text.indexOf('\n', start);
    if (end < 0) {
      lines.push_back(text.mid(start));
      break;
    }
    QString line = text.mid(start, end - start);
    // For "a\r\nb" the piece is "a\r" and becomes "a"; a carriage return elsewhere stays.
    if (line.endsWith('\r')) line.chop(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

QStringList breakWords(const QFontMetrics& metrics, const QString& text, int width) {
  QStringList lines;
  QString line;
  for (const QString& word : text.split(' ', Qt::SkipEmptyParts)) {
    const QString candidate = line.isEmpty() ? word : line + ' ' + word;
    // An empty line takes any word, however wide, so no empty line is ever pushed.
    if (line.isEmpty() || metrics.horizontalAdvance(candidate) <= width) {
      line = candidate;
    } else {
      lines.push_back(line);
      line = word;
    }
  }
  if (!line.isEmpty()) lines.push_back(line);
  return lines;
}

}  // namespace vek::qt
