// The start-up module's helpers: the numeric value of a cell text, the byte and text helpers and
// the recent files.
#include <gtest/gtest.h>

#include <string>

#include "vektest/module1.h"

namespace vek::vektest {
namespace {

TEST(CellNumbers, NumericValueReadsTheLeadingNumber) {
  // Hexadecimal texts that fit 16 bits are signed: &H8000 is -32768 and &HFFFF is -1, while
  // &H10000 no longer fits and stays 65536. Blanks, tabs and line ends are skipped even between
  // digits, so " 1 2" is 12. Reading stops at the first character that cannot continue the number,
  // an exponent without digits is ignored, and a text without a number gives 0.
  const struct {
    const char16_t* text;
    double value;
  } cases[] = {
      {u"&HFFFF", -1}, {u"&H10000", 65536}, {u"&h7fff", 32767}, {u"&H8000", -32768}, {u" 1 2", 12},
      {u"1e2x", 100},  {u"-.5", -0.5},      {u"abc", 0},        {u"&O17", 15},       {u"", 0},
      {u"3.5.1", 3.5}, {u"\t-2\n7", -27},   {u"+4", 4},         {u"1E", 1},          {u"2e-1", 0.2},
      {u"12abc", 12},  {u"-", 0},           {u"&H", 0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(NumericValue(c.text), c.value) << Ascii(c.text);
}

TEST(CellNumbers, WholeNumbersWrittenAsTheyPrint) {
  // Only the form a whole number would be printed in counts: no plus sign, leading zero, blank,
  // fraction or exponent, and no "-0". The value is compared just for the accepted texts.
  const struct {
    const char16_t* text;
    bool whole;
    int64_t value;
  } cases[] = {
      {u"5", true, 5},    {u"-40000", true, -40000}, {u"0", true, 0},    {u"05", false, 0},
      {u"+3", false, 0},  {u"", false, 0},           {u"5.0", false, 0}, {u"5 ", false, 0},
      {u"1e2", false, 0}, {u"-0", false, 0},         {u"abc", false, 0},
  };
  for (const auto& c : cases) {
    int64_t value = 0;
    EXPECT_EQ(IsWholeNumberText(c.text, value), c.whole) << Ascii(c.text);
    if (c.whole) {
      EXPECT_EQ(value, c.value) << Ascii(c.text);
    }
  }
  // A half goes to the even neighbour, so 2.5 falls to 2 while 3.5 rises to 4, and -0.5 becomes 0.
  EXPECT_EQ(RoundHalfEven(2.5), 2);
  EXPECT_EQ(RoundHalfEven(3.5), 4);
  EXPECT_EQ(RoundHalfEven(-0.5), 0);
}

TEST(Module1, TokensAndLines) {
  // Each call cuts the token off the front of the text and leaves the rest in it, so the calls
  // depend on their order. The separator is matched without regard to case: 'x' splits at "X" and
  // 'X' at "x". The last token still gives true and empties the text; only the call on the empty
  // text gives false.
  std::u16string text = u"aXbxc", token;
  EXPECT_TRUE(Module1::SplitNextToken(token, text, u'x'));
  EXPECT_EQ(token, u"a");
  EXPECT_EQ(text, u"bxc");
  EXPECT_TRUE(Module1::SplitNextToken(token, text, u'X'));
  EXPECT_EQ(token, u"b");
  EXPECT_TRUE(Module1::SplitNextToken(token, text, u'x'));
  EXPECT_EQ(token, u"c");
  EXPECT_EQ(text, u"");
  EXPECT_FALSE(Module1::SplitNextToken(token, text, u'x'));

  // CR LF counts as one line end; taken as two it would give an empty line between "one" and
  // "two".
  std::u16string lines = u"one\r\ntwo", line;
  EXPECT_TRUE(Module1::SplitNextLine(line, lines));
  EXPECT_EQ(line, u"one");
  EXPECT_TRUE(Module1::SplitNextLine(line, lines));
  EXPECT_EQ(line, u"two");
  EXPECT_FALSE(Module1::SplitNextLine(line, lines));
}

TEST(Module1, HexByteLists) {
  // Bytes of two digits are parted by exactly one blank. A single blank at the end is accepted,
  // one at the start or two in a row are not, and an empty text is a valid empty list. The bytes
  // of a refused text are not compared, so those given in such rows have no effect.
  const struct {
    const char16_t* text;
    bool ok;
    std::string bytes;
  } cases[] = {
      {u"01 02 0A", true, "\x01\x02\x0A"},
      {u"", true, ""},
      {u"ff", true, "\xFF"},
      {u"01  02", false, "\x01"},
      {u"100", false, ""},
      {u"0G", false, ""},
      {u" 01", false, ""},
      {u"01 ", true, "\x01"},
  };
  for (const auto& c : cases) {
    std::string bytes;
    EXPECT_EQ(Module1::ParseHexBytes(c.text, bytes), c.ok) << Ascii(c.text);
    if (c.ok) {
      EXPECT_EQ(bytes, c.bytes) << Ascii(c.text);
    }
  }
}

TEST(Module1, TextsAndEscapes) {
  // The search ignores case and goes on behind the inserted text. Each of the three letters
  // becomes "ab" once, although the replacement contains the searched "a" itself. An empty search
  // text changes nothing.
  EXPECT_EQ(Module1::ReplaceText(u"aAa", u"a", u"ab"), u"ababab");
  EXPECT_EQ(Module1::ReplaceText(u"x%pla%y", u"%PLA%", u"3"), u"x3y");
  EXPECT_EQ(Module1::ReplaceText(u"", u"a", u"b"), u"");
  EXPECT_EQ(Module1::ReplaceText(u"abc", u"", u"b"), u"abc");

  // After \x come two hexadecimal digits and after \d three decimal ones: 41 hexadecimal is 65,
  // "A", and 066 is "B". With fewer digits, as in the "\x4" below, the text stays as it is.
  std::u16string text = u"\\x41\\d066\\\\";
  EXPECT_EQ(Module1::ExpandEscapes(text), u"AB\\");
  std::u16string controls = u"\\E\\r\\l\\F\\b\\t";
  EXPECT_EQ(Module1::ExpandEscapes(controls), std::u16string(u"\x1B\r\n\f\b\t"));
  // The text holds two backslashes and x41. The pair first becomes one backslash, and that forms a
  // new \x41 which is then expanded to "A".
  std::u16string late = u"\\\\x41";  // the backslash pair goes first
  EXPECT_EQ(Module1::ExpandEscapes(late), u"A");
  std::u16string short_ = u"\\x4";
  EXPECT_EQ(Module1::ExpandEscapes(short_), u"\\x4");
  // 321 - 256 = 65, the code of "A".
  std::u16string wrap = u"\\d321";  // the low eight bits of 321
  EXPECT_EQ(Module1::ExpandEscapes(wrap), u"A");
}

TEST(Module1, NumbersAsBytes) {
  uint8_t low = 0, high = 0;
  Module1::IntegerToBytes(u"-1", low, high);
  EXPECT_EQ(low, 0xFF);
  EXPECT_EQ(high, 0xFF);
  // The fraction is dropped downwards to 268, which is 0x010C: low byte 0x0C, high byte 0x01.
  // Negative numbers go as 16-bit two's complement, so -2 below has the low byte 0xFE.
  Module1::IntegerToBytes(u"268.9", low, high);
  EXPECT_EQ(low, 0x0C);
  EXPECT_EQ(high, 0x01);
  Module1::IntegerToBytes(u"-1.5", low, high);  // rounded down to -2
  EXPECT_EQ(low, 0xFE);

  std::string bytes;
  Module1::FloatToBytes(u"1.5", bytes);
  // 1.5 is 0x3FC00000 as a single-precision number, stored with its lowest byte first. The length
  // 4 has to be given because the literal contains zero bytes, which would otherwise end the
  // string at once.
  EXPECT_EQ(bytes, std::string("\x00\x00\xC0\x3F", 4));
  Module1::FloatToBytes(u"NEGINF!", bytes);
  EXPECT_EQ(bytes, std::string("\x00\x00\x80\xFF", 4));
  // These bytes are 0x3DCCCCCD, the single nearest to 0.1. The text is the short "0.1" and not the
  // longer digits that number has as a double.
  EXPECT_EQ(Module1::BytesToFloatText(std::string("\xCD\xCC\xCC\x3D", 4)), u"0.1");
  EXPECT_EQ(Module1::BytesToFloatText(std::string("\x00\x00\xC0\x3F", 4)), u"1.5");
  EXPECT_EQ(Module1::BytesToFloatText(std::string("\xFF\xFF\xFF\xFF", 4)), u"NaN!");
  EXPECT_EQ(Module1::BytesToFloatText(std::string("\x00\x00\x80\xFF", 4)), u"NegInf!");
  EXPECT_EQ(Module1::BytesToFloatText(std::string("\x00\x00\x80\x7F", 4)), u"PosInf!");
  EXPECT_EQ(Module1::BytesToIntegerText(std::string("\x0C\x01", 2)), u"268");
  EXPECT_EQ(Module1::BytesToIntegerText(std::string("\xFF\xFF", 2)), u"-1");

  EXPECT_TRUE(Module1::IsFloatText(u"-.5"));
  EXPECT_TRUE(Module1::IsFloatText(u".5"));
  EXPECT_TRUE(Module1::IsFloatText(u"-5"));
  EXPECT_FALSE(Module1::IsFloatText(u"-"));
  EXPECT_FALSE(Module1::IsFloatText(u"x1"));
  EXPECT_FALSE(Module1::IsFloatText(u""));
}

}  // namespace
}  // namespace vek::vektest
