// Code-page conversion.
#include <gtest/gtest.h>

#include "vekglib/codepages.h"

using namespace vek::cp;

// Checks conversion between narrow and wide text in both directions, for single-byte pages, the
// double-byte page 932 and UTF-8. The tests pass the page explicitly, except for the ANSI
// conversions of the long text, which rely on the default page 1252 checked first.
TEST(CodePages, DefaultsAreWesternAnsiAndOem850) {
  EXPECT_EQ(ansiCodePage(), 1252u);
  EXPECT_EQ(oemCodePage(), 850u);
}

TEST(CodePages, SingleBytePagesConvertBothWays) {
  struct Case {
    unsigned page;
    std::string narrow;
    std::u16string wide;
  } cases[] = {
      {850, "\x8E", u"\u00C4"},
      {1252, "\x80\xC4", u"\u20AC\u00C4"},
      {1251, "\xD1\xF7\xB8\xF2", u"\u0421\u0447\u0451\u0442"},
      {437, "\x9B", u"\u00A2"},
      {1252, "\x81\x8D\x8F\x90\x9D", u"\u0081\u008D\u008F\u0090\u009D"},  // kept as Windows maps them
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toWide(c.narrow, c.page), c.wide) << c.page;
    EXPECT_EQ(toNarrow(c.wide, c.page), c.narrow) << c.page;
  }
}

TEST(CodePages, MissingCharactersBecomeTheDefault) {
  bool used = false;
  EXPECT_EQ(toNarrow(u"a\u20ACb", 437, '?', &used), "a?b");
  EXPECT_TRUE(used);
  // The flag is still true from the 437 conversion, so the check after this call also proves that
  // a successful conversion resets it.
  EXPECT_EQ(toNarrow(u"a\u20ACb", 1252, '?', &used),
            "a\x80"
            "b");
  EXPECT_FALSE(used);
}

TEST(CodePages, DoubleBytePagesGoThroughTheSystemConverter) {
  EXPECT_EQ(maxCharSize(932), 2u);
  EXPECT_TRUE(isLeadByte(932, 0x82));
  EXPECT_FALSE(isLeadByte(932, 0xA1));
  EXPECT_EQ(toWide("\x82\xA0", 932), u"\u3042");
  // The kana takes two bytes and x one; 932 has no e with acute, so the default character stands
  // in for it.
  EXPECT_EQ(toNarrow(u"\u3042x\u00E9", 932), "\x82\xA0x?");
}

TEST(CodePages, Utf8RoundTripsLongText) {
  std::string ansi;
  // Cycles through the bytes 0x20 to 0xFF, so no null occurs and the undefined bytes of 1252 must
  // survive as well.
  for (int i = 0; i < 5000; ++i) ansi.push_back(char(0x20 + i % 0xE0));
  const std::string utf8 = ansiToUtf8(ansi);
  EXPECT_GT(utf8.size(), ansi.size());
  EXPECT_EQ(utf8ToAnsi(utf8), ansi);
  EXPECT_EQ(utf8ToUtf16("\xF0\x9F\x98\x80"), u"\U0001F600");
  EXPECT_EQ(utf16ToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");  // overlong forms are refused
}
