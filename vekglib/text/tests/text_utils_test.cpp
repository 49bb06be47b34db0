// Text utilities: yes/no words, wildcards, white space, tabs, UTF-8 and string helpers.
#include <gtest/gtest.h>

#include <cstring>

#include "testkit/scripted_message_box.h"
#include "text/text_utils.h"
#include "vekglib/codepages.h"
#include "vekglib/text.h"

using vek::testkit::ScriptedMessageBox;

namespace {

// Checks the text utilities through their exports and the helper functions behind them, mostly
// with tables of cases run in a loop. A scripted message box stands in for the real one, so a test
// can demand that a warning appears, with its exact text, or that none does. Flags carry several
// things at once: for the yes/no functions the low two bits are the default answer, 4 limits the
// decision to the word table and the high bit silences the warning. Some expectations depend on
// the ANSI page 1252 and the OEM page 850.
constexpr int32_t kQuiet = int32_t(0x80000000u);

}  // namespace

TEST(YesNo, WordsOfTheTableDecide) {
  struct {
    const char* text;
    int expected;
  } cases[] = {
      {"JA", 1},
      {"Nein", 0},
      {"oui", 1},
      {"-1", 1},
      {"1", 1},
      {"0", 0},
      {"yes", 1},
      {"YES", 1},
      {"no", 0},
      {"NON", 0},
      {"nej", 0},
      {"nei", 0},
      {"njet", 0},
      {"av", 0},
      {"da", 1},
      {"ei", 0},
      {"FALSE", 0},
      {"falskt", 0},
      {"Falsch", 0},
      {"hai", 1},
      {"on", 1},
      {"off", 0},
      {"si", 1},
      {"sant", 1},
      {"True", 1},
      {"wahr", 1},
      {"yie", 0},
      {"ky"
       "ll\xE4",
       1},
      {"KYLL\xC4", 1},
      {"p\xE5", 1},
      {"P\xC5", 1},
  };
  ScriptedMessageBox boxes;
  for (const auto& c : cases) {
    // The default of 2 is neither yes nor no, so a word missing from the table cannot pass by
    // luck.
    EXPECT_EQ(VEKlibStringToBool(c.text, 2 | 4, 0), c.expected) << c.text;
    const std::u16string wide = vek::cp::ansiToWide(c.text);
    EXPECT_EQ(VEKlibStringToBoolW(wide.c_str(), 2 | 4, 0), c.expected) << c.text;
  }
  // A decided text must not raise the warning.
  EXPECT_TRUE(boxes.shown().empty());
}

TEST(YesNo, UndecidedTextsGiveTheDefaultAndAWarning) {
  ScriptedMessageBox boxes;
  // Near misses of real words: prefixes and longer forms do not count as a match.
  for (const char* text : {"ne", "y", "1x", "nee", "jaa", ""}) {
    // Emptied for each text, so the check below proves exactly one warning per call.
    boxes.clear();
    EXPECT_EQ(VEKlibStringToBool(text, 2, 0), 2) << text;
    ASSERT_EQ(boxes.shown().size(), 1u) << text;
    EXPECT_EQ(boxes.shown()[0].text,
              std::string("The text \"") + text + "\" could neither be interpreted as True nor False by VEKlib.");
  }
  boxes.clear();
  // The high bit suppresses the message only; the default still comes back.
  EXPECT_EQ(VEKlibStringToBool("ne", 1 | kQuiet, 0), 1);
  EXPECT_EQ(VEKlibStringToBoolW(u"ne", 0 | kQuiet, 0), 0);
  EXPECT_TRUE(boxes.shown().empty());
  EXPECT_EQ(VEKlibStringToBoolW(u"ne", 3, 0), 3);
  EXPECT_TRUE(boxes.sawText("The text \"ne\" could neither be interpreted as True nor False by VEKlib."));
}

TEST(YesNo, NumbersAndWordsOfTheAutomationConversion) {
  ScriptedMessageBox boxes;
  EXPECT_EQ(VEKlibStringToBool("2", 0, 0), 1);
  // The default is 1 here and 0 for the next text, so each result must come from the number
  // itself.
  EXPECT_EQ(VEKlibStringToBool(" 0.0 ", 1, 0), 0);
  EXPECT_EQ(VEKlibStringToBool("-3.5e2", 0, 0), 1);
  // Any value other than zero means yes; 0.5 must not be cut down to 0 first.
  EXPECT_EQ(VEKlibStringToBoolW(u"0.5", 0, 0), 1);
  EXPECT_TRUE(boxes.shown().empty());
  // With flags bit 2 only the word table counts.
  EXPECT_EQ(VEKlibStringToBool("2", 4 | kQuiet, 0), 0);
}

TEST(YesNo, WideKyllaEndsInAWithDiaeresis) {
  EXPECT_EQ(VEKlibStringToBoolW(u"kyll\u00E4", kQuiet | 4, 0), 1);
  EXPECT_EQ(VEKlibStringToBoolW(u"KYLL\u00C4", kQuiet | 4, 0), 1);
  EXPECT_EQ(VEKlibStringToBoolW(u"kyll\u00E3", kQuiet | 4, 0), 1);  // as earlier versions accepted
  EXPECT_EQ(VEKlibStringToBoolW(u"p\u00E5", kQuiet | 4, 0), 1);
  EXPECT_EQ(VEKlibStringToBoolW(u"\u00E4", kQuiet | 2 | 4, 0), 2);  // no 7-bit first character
}

TEST(YesNo, LogicAndTexts) {
  // Yes is -1 in the logic functions, where the bool functions give 1; an undecided text still
  // returns the default unchanged.
  EXPECT_EQ(VEKlibStringToLogic("yes", 0, 0), -1);
  EXPECT_EQ(VEKlibStringToLogic("no", 0, 0), 0);
  EXPECT_EQ(VEKlibStringToLogic("maybe", 2 | kQuiet, 0), 2);
  EXPECT_EQ(VEKlibStringToLogicW(u"Ja", 0, 0), -1);
  EXPECT_STREQ(VEKlibBoolToString(5), "Yes");
  EXPECT_STREQ(VEKlibBoolToString(0), "No");
  EXPECT_EQ(std::u16string(VEKlibBoolToStringW(-1)), u"Yes");
  ScriptedMessageBox boxes;
  // A null text is misuse: it returns the default and reports the parameter error.
  EXPECT_EQ(VEKlibStringToBool(nullptr, 1, 0), 1);
  EXPECT_TRUE(boxes.sawText("Parameterfel VEKlibStringToBool"));
}

TEST(Wildcards, Compare) {
  // The pattern with five a's between stars can be laid over sixty a's in about 5.5 million ways
  // before the missing b rules them all out, so plain backtracking would show here as a slow test.
  const std::string sixtyAs(60, 'a');
  // A star stands for any run, even an empty one, a plus for at least one character and a question
  // mark for exactly one. A left bracket matches nothing, not even itself. Flag 4 makes case
  // count.
  struct {
    const char* pattern;
    const char* text;
    int flags;
    bool match;
  } cases[] = {
      {"a*c", "ac", 0, true},
      {"a*c", "abbc", 0, true},
      {"a+c", "abc", 0, true},
      {"a+c", "ac", 0, false},
      {"a?c", "ac", 0, false},
      {"a?c", "abc", 0, true},
      {"a[c", "a[c", 0, false},
      {"[", "[", 4, false},
      {"*[", "x", 0, false},
      {"*", "", 0, true},
      {"", "", 0, true},
      {"", "x", 0, false},
      {"A*C", "abc", 0, true},
      {"A*C", "abc", 4, false},
      {"a*c*", "abcxyz", 4, true},
      {"*.ini", "Morvane.INI", 0, true},
      {"*a*a*a*a*a*b", sixtyAs.c_str(), 0, false},
      {"a+", "a", 0, false},
      {"a+", "ab", 0, true},
      {"?", "", 0, false},
  };
  for (const auto& c : cases) {
    // The function takes its flags by pointer, so each case passes a local copy.
    int32_t flags = c.flags;
    EXPECT_EQ(VEKCompareString(c.pattern, c.text, &flags), c.match ? -1 : 0) << c.pattern << " " << c.text;
  }
}

TEST(Wildcards, Find) {
  // Positions count from 1, and 0 means not found. In abcbcd the pattern b?d fails at position 2,
  // where b follows bc, and matches at 4. The pattern +a fails in abc because nothing stands
  // before the a.
  struct {
    const char* pattern;
    const char* text;
    int flags;
    int position;
  } cases[] = {
      {"b*", "abc", 0, 2}, {"x", "abc", 0, 0},  {"x", "abc", 4, 0},      {"", "", 0, 1},        {"*", "", 0, 1},
      {"a", "", 0, 0},     {"B", "abc", 0, 2},  {"B", "abc", 4, 0},      {"?c", "abc", 0, 2},   {"*c", "abc", 0, 1},
      {"+c", "abc", 0, 1}, {"+a", "abc", 0, 0}, {"b?d", "abcbcd", 0, 4}, {"c", "abcabc", 0, 3}, {"[", "[", 0, 0},
  };
  for (const auto& c : cases) {
    // Starting from -5 shows that both outputs are written even when nothing is found.
    int32_t flags = c.flags, position = -5, second = -5;
    EXPECT_EQ(VEKFindString(c.pattern, c.text, &flags, &position, &second), c.position ? -1 : 0)
        << c.pattern << " in " << c.text;
    EXPECT_EQ(position, c.position) << c.pattern << " in " << c.text;
    EXPECT_EQ(second, 0);
  }
  int32_t flags = 0;
  // Both output pointers may be null when only the yes or no is wanted.
  EXPECT_EQ(VEKFindString("b", "abc", &flags, nullptr, nullptr), -1);
}

TEST(Wildcards, MisuseIsReported) {
  ScriptedMessageBox boxes;
  int32_t flags = 0;
  EXPECT_EQ(VEKCompareString(nullptr, "a", &flags), 0);
  EXPECT_EQ(VEKCompareString("a", "a", nullptr), 0);
  EXPECT_EQ(VEKFindString("a", nullptr, &flags, nullptr, nullptr), 0);
  // The number in the message is the position of the faulty argument.
  EXPECT_TRUE(boxes.sawText("Parameter error VEKCompareString 1"));
  EXPECT_TRUE(boxes.sawText("Parameter error VEKCompareString 3"));
  EXPECT_TRUE(boxes.sawText("Parameter error VEKFindString 2"));
}

TEST(WhiteSpace, PackAndExpand) {
  char packed[] = "a\t  b";
  // Each run of white space shrinks to one space, in place, and the new length is returned.
  EXPECT_EQ(VEKlibPackWhites(packed), 3);
  EXPECT_STREQ(packed, "a b");
  char hard[] = " a b ";
  // The hard form removes white space altogether, leaving 2 characters.
  EXPECT_EQ(VEKlibPackWhitesHard(hard), 2);
  EXPECT_STREQ(hard, "ab");
  char16_t wide[] = u"\t x \t y";
  // A leading run is reduced as well, not trimmed: one space stays in front of x.
  EXPECT_EQ(VEKlibPackWhitesW(wide), 4);
  EXPECT_EQ(std::u16string(wide), u" x y");
  char16_t wideHard[] = u" x\ty ";
  EXPECT_EQ(VEKlibPackWhitesHardW(wideHard), 2);

  // Tab stops lie every 8 columns, so the tab after two characters becomes 6 spaces.
  EXPECT_STREQ(VEKlibExpandTabs("ab\tc"), "ab      c");
  // A line feed sets the column back to 0, which gives the tab its full 8 spaces.
  EXPECT_STREQ(VEKlibExpandTabs("\n\t"), "\n        ");
  // At column 8 the text already stands on a stop, so the tab runs on to 16 rather than vanishing.
  EXPECT_STREQ(VEKlibExpandTabs("12345678\tx"), "12345678        x");
  EXPECT_STREQ(VEKlibExpandTabs("abc"), "abc");
  EXPECT_EQ(std::u16string(VEKlibExpandTabsW(u"x\ty\r\n\tz")), u"x       y\r\n        z");

  ScriptedMessageBox boxes;
  EXPECT_EQ(VEKlibPackWhitesHardW(nullptr), 0);
  EXPECT_EQ(VEKlibExpandTabs(nullptr), nullptr);
  EXPECT_TRUE(boxes.sawText("Parameterfel VEKlibPackWhitesHardW"));
  EXPECT_TRUE(boxes.sawText("Parameterfel VEKlibExpandTabs"));
}

TEST(CodePageTexts, AnsiAndUtf8) {
  std::string ansi;
  for (int i = 0; i < 5000; ++i) ansi.push_back(char(i % 3 ? 'a' + i % 26 : 0xE4));
  const std::string utf8 = VEKlibAnsiToUTF8(ansi.c_str());
  // Every third character from index 0 is 0xE4, 1667 in all, and takes two bytes in UTF-8: 5000 +
  // 1667 = 6667.
  EXPECT_EQ(utf8.size(), 5000u + 5000u / 3 + 1);
  EXPECT_EQ(VEKlibUTF8ToAnsi(utf8.c_str()), ansi);
  EXPECT_STREQ(VEKlibAnsiToUTF8(nullptr), "");
  EXPECT_STREQ(VEKlibUTF8ToAnsi(""), "");
  EXPECT_STREQ(VEKlibUTF8ToAnsi("\xE2\x82\xAC\xD0\x96"), "\x80?");  // the euro sign is in 1252, Ж is not
}

TEST(CodePageTexts, OemToAnsi) {
  // The expected bytes hold for OEM page 850 only, so the test stops here under any other.
  ASSERT_EQ(vek::cp::oemCodePage(), 850u);
  const struct {
    const char* oem;
    const char* ansi;
  } cases[] = {
      {"W\x84rme", "W\xE4rme"},                  // ä
      {"\x8E\x99\x9A\xE1", "\xC4\xD6\xDC\xDF"},  // Ä Ö Ü ß
      {"\xC9", "?"},                             // a box-drawing character: not in 1252
      {"ModLib", "ModLib"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_STREQ(VEKlibOemToAnsi(c.oem), c.ansi) << c.oem;
  EXPECT_STREQ(VEKlibOemToAnsi(nullptr), "");
}

TEST(CodePageTexts, CopiesAcrossTheBoundary) {
  char* copy = VEKlibNewCStrFromVbStr("Morvane");
  EXPECT_STREQ(copy, "Morvane");
  // The copy belongs to the caller and goes back through the library's own delete function.
  VEKlibDeleteCStr(copy);
  char destination[16] = "xxxxxxxxxxxxxxx";
  // A length of -1 means up to the terminator; the result is the number copied.
  EXPECT_EQ(VEKlibCStringAssign(destination, "abc", -1), 3);
  EXPECT_EQ(std::string(destination, 4), "abcx");  // no terminator added
  EXPECT_EQ(VEKlibCStringAssign(destination, "\xE4\xF6", 2), 2);

  const unsigned old = vek::cp::ansiCodePage();
  // Under 932 the source is four bytes but three characters, and the result of 3 shows that
  // characters are counted.
  vek::cp::setAnsiCodePage(932);
  EXPECT_EQ(VEKlibCStringAssign(destination,
                                "a\x82\xA0"
                                "b",
                                -1),
            3);
  // The page is shared by the whole process, so the saved one is restored for later tests.
  vek::cp::setAnsiCodePage(old);
}

TEST(StringHelpers, NumbersTrimsAndLines) {
  EXPECT_EQ(vek::SByteToCString(-128), "-128");
  EXPECT_EQ(vek::IntToDecimalCString(-42), "-42");
  EXPECT_EQ(vek::ULongToCString(4000000000ul), "4000000000");
  EXPECT_EQ(vek::FloatToCString(1.5f), "1.5");
  EXPECT_EQ(vek::FloatToCString(100.0f), "100");
  // Seven significant digits, about what a float can hold.
  EXPECT_EQ(vek::FloatToCString(1.0f / 3.0f), "0.3333333");
  // Only the named side is trimmed; white space on the other side and inside stays.
  EXPECT_EQ(vek::CStringTrimRight("  a b \t "), "  a b");
  EXPECT_EQ(vek::CStringTrimLeft(" \t a b "), "a b ");
  EXPECT_EQ(vek::CStringTrimLeft(" \t "), "");

  std::vector<std::string> lines{"first"};
  // Lines are appended, so the entry already in the list survives. Both kinds of line end split
  // the text, and the empty line between two of them is kept.
  vek::SplitLinesToList("a\r\nb\n\nc", lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"first", "a", "b", "", "c"}));
  lines.clear();
  // A line end at the very end of the text does not open another, empty line.
  vek::SplitLinesToList("a\n", lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"a"}));
  std::vector<std::u16string> wide;
  vek::SplitLinesToListW(u"x\r\n\r\ny", wide);
  EXPECT_EQ(wide, (std::vector<std::u16string>{u"x", u"", u"y"}));
}

TEST(StringHelpers, WideCaseFolding) {
  EXPECT_TRUE(vek::equalNoCaseW(u"\u00E5ngstr\u00F6m", u"\u00C5NGSTR\u00D6M"));
  EXPECT_TRUE(vek::equalNoCaseW(u"\u0441\u0447\u0451\u0442", u"\u0421\u0427\u0401\u0422"));
  // The capital of U+00FF is U+0178, outside Latin-1, so a fixed distance between cases would not
  // do.
  EXPECT_TRUE(vek::equalNoCaseW(u"\u0142\u00FF", u"\u0141\u0178"));
  EXPECT_FALSE(vek::equalNoCaseW(u"\u00E4", u"\u00E3"));
  // A common beginning is not enough; the lengths must agree too.
  EXPECT_FALSE(vek::equalNoCaseW(u"ab", u"abc"));
}
