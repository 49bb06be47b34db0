// The tools' line printer and the recording printer of its tests.
#include "toolcommon/printing.h"

#include <cmath>
#include <string_view>

#include "toolcommon/wrappers.h"

namespace vek::toolcommon {

namespace {

// Lays out headed values and running text as lines on pages. BeginDoc must run first, because
// wrapping and paging use the column, widths and line limit it measures from the font.
// PrintHeadingLine and PrintBoldLine both end in PrintWrapped, whose pieces each go through
// LineFeed, where a full page is turned. The recording printer stores each text with its page,
// line and column, so that tests can ask for the result.
constexpr std::u16string_view kBreakCharacters = u" ,+-*/\\^&:'=()";
constexpr char16_t kTwentyDigits[] = u"01234567890123456789";

}  // namespace

RecordingPrinter::RecordingPrinter(double width, double height, double charWidth, double lineHeight)
    : width_(width), height_(height), charWidth_(charWidth), lineHeight_(lineHeight) {}

void RecordingPrinter::print(const std::u16string& text, bool endLine) {
  // A failAfter of 2 takes two texts and drops the third; a negative one sets no limit. A dropped
  // text moves neither line nor column, and the first error text stays.
  if (failAfter >= 0 && int(texts.size()) >= failAfter) {
    if (error_.empty()) error_ = u"The printer is out of paper.";
    return;
  }
  texts.push_back(Text{pages, line_, x_, text, bold_});
  if (endLine) {
    ++line_;
    x_ = 0;
  } else {
    x_ += textWidth(text);
  }
}

void RecordingPrinter::newPage() {
  ++pages;
  line_ = 0;
  x_ = 0;
}

std::u16string RecordingPrinter::lineText(int page, int line) const {
  std::u16string joined;
  for (const Text& t : texts) {
    if (t.page == page && t.line == line) joined += t.text;
  }
  return joined;
}

int RecordingPrinter::linesOn(int page) const {
  int lines = 0;
  for (const Text& t : texts) {
    if (t.page == page && t.line + 1 > lines) lines = t.line + 1;
  }
  return lines;
}

void Printing::SetFont(const std::u16string& name, int16_t size) {
  fontName_ = name;
  fontSize_ = size;
}

void Printing::BeginDoc() {
  if (!fontName_.empty()) printer_.setFontName(fontName_);
  if (fontSize_ > 0) printer_.setFontSize(fontSize_);
  const double lineHeight = printer_.textHeight(u"0");
  // The font is set above because it is measured here. A printable height of 14400 twips with
  // lines of 240 gives 60 - 4 = 56 lines.
  linesPerPage_ = lineHeight > 0 ? int(std::nearbyint(printer_.printableHeight() / lineHeight - 4)) : 0;
  const double digits = printer_.textWidth(kTwentyDigits);
  valueColumn_ = digits + kHeadingX;
  if (digits > 0) {
    charsPerLine_ = int(std::floor((printer_.printableWidth() - kHeadingX) / digits * 20));
    charsPerValueLine_ = int(std::floor((printer_.printableWidth() - valueColumn_) / digits * 20));
  }
  pageCounter_ = 1;
  PageHeader();
}

void Printing::PageHeader() {
  printer_.print(u"", true);
  lineCount_ = 2;
  pageStarted_ = true;
  ++pageCounter_;
}

void Printing::LineFeed() {
  ++lineCount_;
  // lineCount_ is the number of the next line. With a limit of 56 it starts at 2, so the page
  // turns after the 55th line below the empty first one.
  if (lineCount_ > linesPerPage_) {
    printer_.newPage();
    PageHeader();
  } else {
    pageStarted_ = false;
  }
}

void Printing::NeedLines(int n) {
  if (lineCount_ + n > linesPerPage_) {
    printer_.newPage();
    PageHeader();
  }
}

void Printing::EmptyLines(int n) {
  for (int i = 0; i < n; ++i) {
    printer_.print(u"", true);
    LineFeed();
  }
}

void Printing::PrintHeadingLine(const std::u16string& heading, const std::u16string& value) {
  printer_.setFontBold(true);
  printer_.setCurrentX(kHeadingX);
  printer_.print(heading, false);
  printer_.setFontBold(false);
  PrintWrapped(value, valueColumn_, charsPerValueLine_);
}

// Positions count from 1, and 0 means the end. In "ab\r\ncd" the break is at index 2, so the next
// position is 5, the "c". A text ending in CR LF leaves a position past its end, which yields one
// more empty line.
std::u16string Printing::NextLine(const std::u16string& text, size_t& position) {
  if (position == 0 || text.size() < position) {
    position = 0;
    return {};
  }
  const size_t from = position - 1;
  const size_t end = text.find(u"\r\n", from);
  if (end == std::u16string::npos) {
    position = 0;
    return text.substr(from);
  }
  position = end + 3;
  return text.substr(from, end - from);
}

void Printing::printPiece(const std::u16string& piece, double x) {
  printer_.setCurrentX(x);
  printer_.print(piece, true);
  LineFeed();
}

void Printing::PrintWrapped(const std::u16string& text, double x, int width) {
  size_t position = 1;
  do {
    std::u16string line = VEKlibDLL::ExpandTabs(NextLine(text, position));
    const int third = width / 3;
    // A width too small to take a piece leaves the line whole rather than loop.
    while (third > 1 && int(line.size()) > width - 2) {
      size_t cut = 0;
      // For a width of 60, a line over 58 characters is cut after the last break character among
      // characters 20 to 58, or else after 19. The two characters held back are for the " _".
      for (int i = width - 2; i >= third; --i) {
        if (kBreakCharacters.find(line[size_t(i) - 1]) != std::u16string_view::npos) {
          cut = size_t(i);
          break;
        }
      }
      if (cut == 0) cut = size_t(third - 1);
      printPiece(line.substr(0, cut) + u" _", x);
      line.erase(0, cut);
    }
    printPiece(line, x);
  } while (position != 0);
}

void Printing::PrintBoldLine(const std::u16string& text, bool bold) {
  printer_.setFontBold(bold);
  PrintWrapped(text, kHeadingX, charsPerLine_);
}

void Printing::EndDoc() { printer_.endDoc(); }

}  // namespace vek::toolcommon
