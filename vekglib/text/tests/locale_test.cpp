// The locale table: filling by size, the single-byte functions of the Western page, the
// double-byte functions, the code-page tests and the language codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "testkit/scripted_message_box.h"
#include "text/locale_engine.h"
#include "vekglib/locale.h"
#include "vekglib/locale_table.h"

namespace {

const char* untouchedBoundary(const char*, int32_t) { return nullptr; }
uintptr_t untouchedCase(uintptr_t) { return 77; }

VEKLocaleTable sentinelTable(uint32_t size) {
  VEKLocaleTable t;
  // Zeroing the whole struct, padding included, is what allows two filled tables to be compared
  // with memcmp later.
  std::memset(&t, 0, sizeof t);
  t.sz = size;
  t.boundary = untouchedBoundary;
  t.toLower = untouchedCase;
  return t;
}

}  // namespace

TEST(LocaleTable, SlotsAreFilledOnlyBelowTheTableSize) {
  // Size 30 lies just past the smallest accepted size of 29, so the early slots are filled and the
  // later ones must keep what they held.
  VEKLocaleTable t = sentinelTable(30);
  VEKlibInitUserLocaleStringFunctions(&t);
  EXPECT_NE(t.equal, nullptr);
  EXPECT_NE(t.find, nullptr);
  EXPECT_NE(t.toUpper, nullptr);
  EXPECT_NE(t.toLower, untouchedCase);       // logical 28 < 30
  EXPECT_EQ(t.boundary, untouchedBoundary);  // logical 32
  EXPECT_EQ(t.wideHash, nullptr);
  EXPECT_EQ(t.swap, nullptr);

  VEKLocaleTable full = sentinelTable(kVEKLocaleTableSize);
  VEKlibInitUserLocaleStringFunctions(&full);
  EXPECT_NE(full.swap, nullptr);
  VEKLocaleTable again = sentinelTable(kVEKLocaleTableSize);
  VEKlibInitUserLocaleStringFunctions(&again);
  EXPECT_EQ(std::memcmp(&full, &again, sizeof full), 0);  // filling twice gives the same table
}

TEST(LocaleTable, SizeOutsideTheRangeIsMisuse) {
  // The accepted range is 29 to 65535; 28 and 65536 are its nearest neighbours outside.
  for (uint32_t size : {28u, 0u, 65536u}) {
    vek::testkit::ScriptedMessageBox boxes;
    VEKLocaleTable t = sentinelTable(size);
    VEKlibInitUserLocaleStringFunctions(&t);
    EXPECT_TRUE(boxes.sawText("VEKlibInitUserLocaleStringFunctions parameter garbage or p->sz not set.")) << size;
    // A refused table must be left untouched, so its zeroed slot is still null.
    EXPECT_EQ(t.equal, nullptr);
  }
  vek::testkit::ScriptedMessageBox boxes;
  VEKlibInitUserLocaleStringFunctions(nullptr);
  EXPECT_EQ(boxes.shown().size(), 1u);
}

TEST(LocaleTable, WesternPageComparesIgnoringCase) {
  VEKLocaleTable t = sentinelTable(kVEKLocaleTableSize);
  VEKlibInitUserLocaleStringFunctions(&t);
  EXPECT_TRUE(t.equal("Abc", "aBC"));
  EXPECT_TRUE(t.equal("\xC4rger", "\xE4RGER"));  // Ärger
  EXPECT_FALSE(t.equal("Abc", "Abcd"));
  EXPECT_FALSE(t.equal("e", "\xE9"));     // accents count
  EXPECT_FALSE(t.equal("\xA8", "\xB4"));  // so do different symbols of one base (diaeresis, acute)
  EXPECT_TRUE(t.less("a", "B"));
  EXPECT_FALSE(t.less("B", "a"));
  // The order is strict: texts that differ only in case are equal, so neither is less than the
  // other.
  EXPECT_FALSE(t.less("abc", "ABC"));
  EXPECT_EQ(t.hash("ABC"), t.hash("abc"));
  EXPECT_NE(t.hash("ABC"), t.hash("ABD"));
  // The first six characters include the space; the seventh compares w with t.
  EXPECT_TRUE(t.equalN("Hello world", "HELLO there", 6));
  EXPECT_FALSE(t.equalN("Hello world", "HELLO there", 7));
  EXPECT_TRUE(t.equalN("ab", "AB", 10));  // both end before n
  EXPECT_EQ(t.find("Hello", "LL"), 2);
  // Offsets count from 0, so an empty pattern is found at 0 and -1 is left to mean not found.
  EXPECT_EQ(t.find("x", ""), 0);
  EXPECT_EQ(t.find("x", "y"), -1);
  EXPECT_EQ(t.find("abcab", "CAB"), 2);
  EXPECT_EQ(t.find("ab", "abc"), -1);
  // The argument is either a character value or a pointer to a text, both carried in a uintptr_t;
  // small values are taken as characters.
  EXPECT_EQ(t.toUpper('a'), uintptr_t('A'));
  EXPECT_EQ(t.toUpper(0xE4), 0xC4u);  // ä
  EXPECT_EQ(t.toUpper(0xFF), 0x9Fu);  // ÿ becomes Ÿ
  EXPECT_EQ(t.toUpper(0xDF), 0xDFu);  // ß has no one-character capital
  EXPECT_EQ(t.toLower(0x8A), 0x9Au);  // Š
  char text[] =
      "Stra\xDF"
      "e \xE4u";
  // Given a pointer, the function changes the text in place and returns the same pointer, which is
  // why the text is a writable array.
  EXPECT_EQ(t.toUpper(reinterpret_cast<uintptr_t>(text)), reinterpret_cast<uintptr_t>(text));
  EXPECT_STREQ(text,
               "STRA\xDF"
               "E \xC4U");
  const char* abc = "abc";
  // Offset 3 is the terminator and still counts as a boundary; anything past it gives null.
  EXPECT_EQ(t.boundary(abc, 3), abc + 3);
  EXPECT_EQ(t.boundary(abc, 4), nullptr);
}

TEST(LocaleTable, WesternPageSortsLikeAWindowsStringSort) {
  std::vector<std::string> words = {"zebra", "\xC4hre", "banana", "apple2",    "9",  "Apple",
                                    "_x",    "ahoi",    "10",     "\xE9t\xE9", "ete"};
  std::stable_sort(words.begin(), words.end(),
                   [](const std::string& a, const std::string& b) { return vek::locale::less(a.c_str(), b.c_str()); });
  // The underscore comes before digits and digits before letters. Digits compare as characters and
  // not as numbers, so 10 precedes 9.
  const std::vector<std::string> expected = {"_x",      "10",     "9",   "ahoi",      "Apple", "apple2",
                                             "\xC4hre", "banana", "ete", "\xE9t\xE9", "zebra"};
  EXPECT_EQ(words, expected);
}

TEST(LocaleTable, LibraryFunctionsGoThroughTheLibraryTable) {
  EXPECT_TRUE(vek::locale::equal("Morvane.INI", "morvane.ini"));
  EXPECT_EQ(vek::locale::hash("VEKlib"), vek::locale::hash("vEKLIB"));
  EXPECT_EQ(vek::locale::find("SharedArea", "AREA"), 6);
  EXPECT_EQ(vek::locale::toUpper(0xF6), 0xD6);
  // Sharp s has no one-unit capital, so it appears unchanged in both spellings.
  EXPECT_EQ(vek::locale::wideHash(u"Stra\u00DFe"), vek::locale::wideHash(u"STRA\u00DFE"));
  EXPECT_NE(vek::locale::wideHash(u"abc"), vek::locale::wideHash(u"abd"));
  char16_t units[] = {0x1234, 0x00FF};
  VEKLocaleTable t = sentinelTable(kVEKLocaleTableSize);
  VEKlibInitUserLocaleStringFunctions(&t);
  // The result is the number of units. For page 1252 the bytes of each unit change places, 0x1234
  // to 0x3412; for 1200 the count is the same but the units stay as they are.
  EXPECT_EQ(t.swap(1252, units, 2), 2);
  EXPECT_EQ(units[0], 0x3412);
  EXPECT_EQ(units[1], 0xFF00);
  EXPECT_EQ(t.swap(1200, units, 2), 2);
  EXPECT_EQ(units[0], 0x3412);
}

TEST(LocaleTable, DoubleBytePageWorksOnWholeCharacters) {
  vek::locale::useCodePageForTests(932);
  VEKLocaleTable t = sentinelTable(kVEKLocaleTableSize);
  // Filled only after the switch, since the functions placed in the slots depend on the page.
  VEKlibInitUserLocaleStringFunctions(&t);
  EXPECT_EQ(VEKlibIsCurrentDBCS(), -1);
  EXPECT_EQ(VEKlibIsDBCInString("a\x82\xA0"), -1);
  EXPECT_EQ(VEKlibIsDBCInString("abc"), 0);
  EXPECT_TRUE(t.equal("Abc", "aBC"));
  EXPECT_TRUE(t.equal("\x82\x60", "\x82\x81"));  // full-width A and a
  EXPECT_FALSE(t.equal("\x82\x60", "A"));        // widths count in equal
  // The count is in bytes: the full-width A takes two and x one, which makes 3.
  EXPECT_TRUE(t.equalN("\x82\x60x", "Ax", 3));   // but not in equal n
  EXPECT_TRUE(t.less("a", "B"));
  EXPECT_EQ(t.hash("ABC"), t.hash("abc"));
  const char* kana = "\x82\xA0\x82\xA2";
  // The text is two characters of two bytes. Offset 3 falls inside the second one and moves back
  // to its start at 2, while 4 is the end and 5 lies beyond it.
  EXPECT_EQ(t.boundary(kana, 3), kana + 2);
  EXPECT_EQ(t.boundary(kana, 4), kana + 4);
  EXPECT_EQ(t.boundary(kana, 5), nullptr);
  EXPECT_EQ(t.find("\x95\x5C", "\\"), -1);  // a trail byte is not a backslash
  // The result is a byte offset: a is at 0, the two-byte character at 1 and 2, the real backslash
  // at 3.
  EXPECT_EQ(t.find("a\x95\x5C\\", "\\"), 3);
  EXPECT_EQ(t.find("x\x82\x81y", "\x82\x60Y"), 1);
  char text[] = "ab\x82\x81";
  t.toUpper(reinterpret_cast<uintptr_t>(text));
  EXPECT_STREQ(text, "AB\x82\x60");
  EXPECT_EQ(t.toLower('Q'), uintptr_t('q'));
  // Puts the Western page back for the tests that follow.
  vek::locale::useCodePageForTests(1252);
  EXPECT_EQ(VEKlibIsCurrentDBCS(), 0);
}

// Names that differ only in a few digits must fall far apart for the library's own hash tables,
// while names that compare equal still share their value, in both kinds of code page.
TEST(LocaleTable, IndexHashSpreadsNamesThatEqualKeepsTogether) {
  for (unsigned page : {1252u, 932u}) {
    vek::locale::useCodePageForTests(page);
    EXPECT_EQ(vek::locale::indexHash("Controller.Module7"), vek::locale::indexHash("CONTROLLER.module7")) << page;
    EXPECT_EQ(vek::locale::indexHash(""), vek::locale::indexHash("")) << page;
    std::vector<uint32_t> buckets;
    for (int n = 0; n < 20000; ++n)
      buckets.push_back(vek::locale::indexHash(("Controller.Module" + std::to_string(n)).c_str()) % 24593);
    // Sorting brings equal buckets together, because unique drops only neighbouring duplicates.
    std::sort(buckets.begin(), buckets.end());
    const size_t used = size_t(std::unique(buckets.begin(), buckets.end()) - buckets.begin());
    EXPECT_GT(used, 12000u) << page;  // a uniform spread uses about 13 300 of them
  }
  vek::locale::useCodePageForTests(1252);
  EXPECT_EQ(vek::locale::indexHash("\xC4rger"), vek::locale::indexHash("\xE4RGER"));
}

TEST(LocaleTable, ConvertibilityToACodePage) {
  struct Case {
    const char16_t* text;
    uint32_t page;
    int32_t expected;
  } cases[] = {
      {u"\u20AC", 1252, -1}, {u"\u20AC", 437, 0},   {u"\u2026", 437, -1},   {u"\u0085", 850, -1},
      {u"abc", 437, -1},     {u"\u3042", 1200, -1}, {u"\u3042", 65001, -1}, {u"\u3042", 1252, 0},
  };
  // The ellipsis and U+0085 pass for 437 and 850 as whole-text markers, without any conversion.
  // The kana passes for 1200 without conversion and for 65001 by a round trip, but 1252 has to
  // substitute it.
  for (const Case& c : cases) EXPECT_EQ(VEKlibIsConvertableToCodepageW(c.text, c.page), c.expected) << c.page;
  // A byte-order mark inside the text does not spoil the 7-bit answer.
  EXPECT_EQ(VEKlibIs7BitAsciiW(u"ab\uFEFFc"), -1);
  EXPECT_EQ(VEKlibIs7BitAsciiW(u"\u00E4"), 0);
  EXPECT_EQ(VEKlibIsDBCInStringW(u"\u00E4"), 0);  // a single-byte page
}

TEST(LocaleTable, ReplacingACharacterInABstr) {
  BSTR b = vek::bstrAlloc(u"a-b-c");
  // The last dash stands at index 3 of 5, which leaves one character behind it.
  EXPECT_EQ(VEKlibReplaceCharacterBSTR(&b, '-', '+'), 1);
  EXPECT_EQ(std::u16string(b), u"a+b+c");
  // Nothing matched, so the whole length comes back.
  EXPECT_EQ(VEKlibReplaceCharacterBSTR(&b, 'x', 'y'), 5);
  vek::bstrFree(b);
}

TEST(LanguageCodes, CodesAndLcidsBothWays) {
  struct Case {
    const char* code;
    int32_t lcid;
  } toLcid[] = {{"sve", 0x041D}, {"SVE", 0x041D}, {"Deu", 0x0407}, {"SV", 0}, {"SVEN", 0}, {"S1E", 0}, {"XYZ", 0}};
  // Case does not matter, but the code must be exactly three letters long and known; everything
  // else gives 0.
  for (const Case& c : toLcid) EXPECT_EQ(VEKlibThreeLetterCodeToLCID(c.code), c.lcid) << c.code;
  EXPECT_EQ(VEKlibThreeLetterCodeToLCIDW(u"zul"), 0x0435);
  struct Back {
    int32_t lcid;
    const char* code;
  } toCode[] = {{0x081D, "SVF"}, {0x2C1D, "SVE"}, {0x0001, "ARA"}, {0x0C0A, "ESN"}, {0, nullptr}, {0x7777, nullptr}};
  // 0x2C1D has no entry of its own and falls back on its primary language, the low ten bits 0x1D,
  // which is Swedish. 0x081D is known and keeps its own code SVF.
  for (const Back& b : toCode) {
    const char* got = VEKlibLCIDToThreeLetterCode(b.lcid);
    if (b.code) {
      ASSERT_NE(got, nullptr) << b.lcid;
      EXPECT_STREQ(got, b.code);
    } else {
      EXPECT_EQ(got, nullptr) << b.lcid;
    }
  }
  EXPECT_EQ(std::u16string(VEKlibLCIDToThreeLetterCodeW(0x2C1D)), u"SVE");
  EXPECT_EQ(VEKlibLCIDToThreeLetterCodeW(0), nullptr);
}

TEST(LanguageCodes, UserLanguageComesFromTheProcessLocale) {
  ::setenv("LC_ALL", "sv_SE.UTF-8", 1);
  EXPECT_EQ(VEKlibGetCurrentCountry(), 46);
  EXPECT_STREQ(VEKlibGetCurrentLanguage(), "SVE");
  // 0x400 is the identifier Windows uses for the user's default locale, so it has to follow LC_ALL
  // too.
  EXPECT_STREQ(VEKlibLCIDToThreeLetterCode(0x400), "SVE");
  ::setenv("LC_ALL", "C", 1);
  // The environment is read again after the change, so the language switches within the same
  // process.
  EXPECT_STREQ(VEKlibGetCurrentLanguage(), "ENU");
  ::unsetenv("LC_ALL");
}
