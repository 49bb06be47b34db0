// The line printer on the recording printer: lines per page, wrapping and page breaks.
#include <gtest/gtest.h>

#include <string>

#include "toolcommon/printing.h"
#include "vekglib/codepages.h"

using namespace vek::toolcommon;

namespace {

std::string n(const std::u16string& s) { return vek::cp::wideToAnsi(s); }

// Characters 100 twips wide and 200 high on a page of 10000 x 4000 twips: 20 lines of "0", so
// 16 lines per page; the twenty digits are 2000 wide, the value column at 2900, and
// (10000 - 2900) / 2000 * 20 = 71 characters per value line.
struct Page {
  RecordingPrinter printer{10000, 4000, 100, 200};
  Printing printing{printer};
  Page() {
    printing.SetFont(u"Courier New", 10);
    printing.BeginDoc();
  }
};

TEST(LinePrinter, BeginDocMeasuresThePage) {
  Page p;
  EXPECT_EQ(p.printer.fontName, u"Courier New");
  EXPECT_EQ(p.printer.fontSize, 10);
  EXPECT_EQ(p.printing.linesPerPage(), 16);
  EXPECT_EQ(p.printing.valueColumn(), 2900);
  EXPECT_EQ(p.printing.charsPerLine(), 91);
  EXPECT_EQ(p.printing.charsPerValueLine(), 71);
  EXPECT_EQ(p.printing.lineCount(), 2);
  EXPECT_TRUE(p.printing.pageStarted());
  // The page starts with one empty line.
  EXPECT_EQ(p.printer.linesOn(1), 1);
}

TEST(LinePrinter, DefaultFontIsLeftAlone) {
  RecordingPrinter printer{10000, 4000, 100, 200};
  Printing printing{printer};
  printing.SetFont(u"", 0);
  printing.BeginDoc();
  EXPECT_EQ(printer.fontName, u"");
  EXPECT_EQ(printer.fontSize, 0);
}

TEST(LinePrinter, HeadingAndValueShareTheirLine) {
  Page p;
  p.printing.PrintHeadingLine(u"Name", u"Plant North");
  ASSERT_EQ(p.printer.texts.size(), 3u);
  EXPECT_EQ(p.printer.texts[1].text, u"Name");
  EXPECT_TRUE(p.printer.texts[1].bold);
  EXPECT_EQ(p.printer.texts[1].x, 900);
  EXPECT_EQ(p.printer.texts[2].text, u"Plant North");
  EXPECT_FALSE(p.printer.texts[2].bold);
  EXPECT_EQ(p.printer.texts[2].x, 2900);
  EXPECT_EQ(p.printer.texts[1].line, p.printer.texts[2].line);
  EXPECT_FALSE(p.printing.pageStarted());
}

TEST(LinePrinter, WrappingOfLongValues) {
  struct Case {
    const char* what;
    std::u16string text;
    int width;
    std::vector<std::u16string> lines;
  };
  const int w = 30;  // pieces of (30 div 3) - 1 = 9 characters without a break character
  const Case cases[] = {
      {"width - 2 characters stay whole", std::u16string(28, u'x'), w, {std::u16string(28, u'x')}},
      {"no break character", std::u16string(40, u'x'), w, {u"xxxxxxxxx _", u"xxxxxxxxx _", std::u16string(22, u'x')}},
      {"a break character in range ends its piece",
       u"alpha beta gamma delta epsilon zeta",
       w,
       {u"alpha beta gamma delta  _", u"epsilon zeta"}},
      {"break character below the range is not used",
       u"a,bcdefghijklmnopqrstuvwxyzABCDEF",
       w,
       {u"a,bcdefgh _", u"ijklmnopqrstuvwxyzABCDEF"}},
      {"lines of the text each", u"one\r\ntwo", w, {u"one", u"two"}},
      {"a line end at the end prints one more, empty, line", u"one\r\n", w, {u"one", u""}},
      {"an empty text prints one empty line", u"", w, {u""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Page p;
    p.printing.PrintWrapped(c.text, 2900, c.width);
    ASSERT_EQ(p.printer.linesOn(1), int(c.lines.size()) + 1);
    for (size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_EQ(n(p.printer.lineText(1, int(i) + 1)), n(c.lines[i])) << i;
    }
    EXPECT_EQ(p.printing.lineCount(), 2 + int(c.lines.size()));
  }
}

TEST(LinePrinter, WidthTooSmallForPiecesLeavesTheLineWhole) {
  // Pieces of (width div 3) - 1 characters would be empty: the line is printed as it is.
  for (const int width : {0, 3, 5}) {
    Page p;
    p.printing.PrintWrapped(u"abcdefghij", 900, width);
    EXPECT_EQ(p.printer.linesOn(1), 2) << width;
    EXPECT_EQ(p.printer.lineText(1, 1), u"abcdefghij");
  }
}

TEST(LinePrinter, NextLineWalksTheText) {
  size_t position = 1;
  EXPECT_EQ(Printing::NextLine(u"a\r\nbc", position), u"a");
  EXPECT_EQ(position, 4u);
  EXPECT_EQ(Printing::NextLine(u"a\r\nbc", position), u"bc");
  EXPECT_EQ(position, 0u);
  EXPECT_EQ(Printing::NextLine(u"a\r\nbc", position), u"");
  EXPECT_EQ(position, 0u);
}

TEST(LinePrinter, TheOverflowingLineIsPrintedThenThePageEjected) {
  Page p;
  // Lines counted 3 to 17 on the first page: the 15th line makes 17 > 16 and is still on it.
  for (int i = 1; i <= 15; ++i) p.printing.PrintWrapped(u"line " + vek::cp::ansiToWide(std::to_string(i)), 900, 91);
  EXPECT_EQ(p.printer.pages, 2);
  EXPECT_EQ(p.printer.lineText(1, 15), u"line 15");
  EXPECT_EQ(p.printer.linesOn(1), 16);
  EXPECT_EQ(p.printer.linesOn(2), 1);  // the new page's empty first line
  EXPECT_EQ(p.printing.lineCount(), 2);
  EXPECT_TRUE(p.printing.pageStarted());
  EXPECT_EQ(p.printing.pageCounter(), 3);
}

TEST(LinePrinter, NeedLinesKeepsABlockTogether) {
  struct Case {
    int printed;  ///< lines before the block
    int block;
    int pages;
  };
  // After 4 lines the count is 6: a block of 10 fits exactly (16), one of 11 does not.
  for (const Case c : {Case{4, 10, 1}, Case{4, 11, 2}, Case{0, 14, 1}, Case{2, 13, 2}}) {
    SCOPED_TRACE(std::to_string(c.printed) + " + " + std::to_string(c.block));
    Page p;
    for (int i = 0; i < c.printed; ++i) p.printing.PrintWrapped(u"x", 900, 91);
    p.printing.NeedLines(c.block);
    EXPECT_EQ(p.printer.pages, c.pages);
    for (int i = 0; i < c.block; ++i) p.printing.PrintWrapped(u"b", 900, 91);
    int onPage = 0;
    for (const auto& t : p.printer.texts) onPage += t.text == u"b" && t.page == c.pages;
    EXPECT_EQ(onPage, c.block);
  }
}

TEST(LinePrinter, EmptyLinesAreCountedAndEndDocEnds) {
  Page p;
  p.printing.EmptyLines(3);
  EXPECT_EQ(p.printing.lineCount(), 5);
  EXPECT_EQ(p.printer.linesOn(1), 4);
  p.printing.EndDoc();
  EXPECT_TRUE(p.printer.ended);
}

}  // namespace
