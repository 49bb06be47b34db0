// The variant value: comparison as variants, rounding, the plain and the strict readings, booleans
// and the ordinary texts in a point and a comma locale.
#include <gtest/gtest.h>

#include <cstdlib>

#include "haldamodel/user_locale.h"
#include "haldamodel/value.h"

using namespace vek::halda;

namespace {

// Checks the value functions and the date functions on tables of cases. The locale is switched
// through LC_ALL, and the very next call is expected to follow it, so the code under test must not
// keep a locale from an earlier call. The setting stays in force after the test that made it.
// Readings that may fail return an optional, which keeps a refusal apart from a zero.
void useLocale(const char* name) { setenv("LC_ALL", name, 1); }

}  // namespace

// The result is -1, 0 or 1. An empty variant acts as 0 against a number and as "" against a text.
// True counts as -1, so it equals the integer -1, and a date compares by its serial number. Texts
// are not read as numbers here, so 999 sorts before "1".
TEST(HaldaVariant, ComparesAsVariants) {
  struct Case {
    Variant a, b;
    int expected;
  } cases[] = {
      {Variant(int16_t(5)), Variant(5.0), 0},
      {Variant(int16_t(4)), Variant(int32_t(5)), -1},
      {Variant(5.5), Variant(int16_t(5)), 1},
      {Variant(), Variant(int16_t(0)), 0},
      {Variant(), Variant(0.5), -1},
      {Variant(), Variant(-1.0), 1},
      {Variant(true), Variant(int16_t(-1)), 0},
      {Variant(false), Variant(), 0},
      {Variant(float(2.5f)), Variant(2.5), 0},
      {Variant("abc"), Variant("abd"), -1},
      {Variant("B"), Variant("a"), -1},  // byte order, not case
      {Variant(), Variant(""), 0},
      {Variant(), Variant("x"), -1},
      {Variant(int16_t(999)), Variant("1"), -1},  // a number sorts before any text
      {Variant("1"), Variant(int16_t(999)), 1},
      {Variant(DateSerial{2.0}), Variant(2.0), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(compareAsVariants(c.a, c.b), c.expected) << "case " << (&c - cases);
}

// A tie goes to the even neighbour: 0.5 gives 0, 1.5 gives 2 and 2.5 gives 2. 0.125 and 0.375 are
// exact in binary, so they are true ties at two decimals and give 0.12 and 0.38. A negative number
// of decimals acts as 0: 12.5 with -1 gives 12, not 10.
TEST(HaldaVariant, RoundsHalvesToEven) {
  struct Case {
    double x;
    int decimals;
    double expected;
  } cases[] = {
      {0.5, 0, 0},       {1.5, 0, 2},      {2.5, 0, 2},      {-2.5, 0, -2},  {21.456, 2, 21.46},
      {21.456, 1, 21.5}, {0.125, 2, 0.12}, {0.375, 2, 0.38}, {21.45, 0, 21}, {1234.5678, 3, 1234.568},
      {7.0, 2, 7.0},     {-0.0, 2, 0.0},   {12.5, -1, 12},
  };
  // The comparison allows a few units in the last place, as decimal results such as 21.46 have no
  // exact binary form.
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(roundHalfEven(c.x, c.decimals), c.expected) << c.x << " " << c.decimals;
}

// Reading stops at the first character that cannot continue the number, so "21,5" gives 21 and
// "1.2.3" gives 1.2. Blanks are skipped even between digits, which makes "1 2 3" 123. An exponent
// counts only with digits after it, so "3e" is 3. Text without a number gives 0, which cannot be
// told from a real zero.
TEST(HaldaVariant, PlainReadingTakesTheLeadingNumber) {
  useLocale("sv_SE.UTF-8");  // the plain reading takes a point whatever the locale
  struct Case {
    const char* text;
    double expected;
  } cases[] = {
      {"21.456", 21.456}, {"  7.3", 7.3}, {"1 2 3", 123},  {"-4.5abc", -4.5}, {"12 U", 12}, {"abc", 0}, {"", 0},
      {"21,5", 21},       {"1e3", 1000},  {"2E-2x", 0.02}, {"3e", 3},         {"+.5", 0.5}, {".", 0},   {"1.2.3", 1.2},
      {"-", 0},           {"True", 0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(leadingNumber(c.text), c.expected) << c.text;
}

// Unlike the plain reading, the whole text must be a number in the user's format: "12 U" is
// refused, and only blanks around it are allowed. The integer reading rounds halves to even, so
// 12.5 gives 12 and 13.5 gives 14, and then needs -32768 to 32767. 40000 is therefore a valid
// double but no integer, while 1e999 is too large for both.
TEST(HaldaVariant, StrictReadingsFollowTheUserNumberFormat) {
  struct Case {
    const char* locale;
    const char* text;
    std::optional<double> asDouble;
    std::optional<int16_t> asInteger;
  } cases[] = {
      {"en_US.UTF-8", "12.5", 12.5, int16_t(12)},          {"en_US.UTF-8", " 13.5 ", 13.5, int16_t(14)},
      {"en_US.UTF-8", "12,5", std::nullopt, std::nullopt}, {"sv_SE.UTF-8", "12,5", 12.5, int16_t(12)},
      {"sv_SE.UTF-8", "12.5", std::nullopt, std::nullopt}, {"en_US.UTF-8", "32767", 32767, int16_t(32767)},
      {"en_US.UTF-8", "-32768", -32768, int16_t(-32768)},  {"en_US.UTF-8", "40000", 40000, std::nullopt},
      {"en_US.UTF-8", "-32769", -32769, std::nullopt},     {"en_US.UTF-8", "1e2", 100, int16_t(100)},
      {"en_US.UTF-8", "12 U", std::nullopt, std::nullopt}, {"en_US.UTF-8", "", std::nullopt, std::nullopt},
      {"en_US.UTF-8", "-", std::nullopt, std::nullopt},    {"en_US.UTF-8", "1e999", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    useLocale(c.locale);
    EXPECT_EQ(readUserDouble(c.text), c.asDouble) << c.locale << " " << c.text;
    EXPECT_EQ(readUserInteger(c.text), c.asInteger) << c.locale << " " << c.text;
  }
}

// The words are matched whole, in any case and with blanks around them. Otherwise a number is
// read, and anything but zero is true, so 2.5 is true. "Tru" and the empty text are neither and
// give no value.
TEST(HaldaVariant, ReadsBooleans) {
  struct Case {
    const char* text;
    std::optional<bool> expected;
  } cases[] = {
      {"True", true}, {"true", true},        {" FALSE ", false}, {"-1", true},          {"0", false},
      {"2.5", true},  {"yes", std::nullopt}, {"", std::nullopt}, {"Tru", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(readBoolean(c.text), c.expected) << c.text;
}

TEST(HaldaVariant, ConvertsToIntegerAndDouble) {
  EXPECT_EQ(toInteger(Variant(2.5)), int16_t(2));
  // Together with 2.5 giving 2, this shows rounding to even rather than always up or down.
  EXPECT_EQ(toInteger(Variant(3.5)), int16_t(4));
  EXPECT_EQ(toInteger(Variant()), int16_t(0));
  EXPECT_EQ(toInteger(Variant(true)), int16_t(-1));
  // Too large for 16 bits: the result is no value, not a wrapped or clipped number.
  EXPECT_EQ(toInteger(Variant(40000.0)), std::nullopt);
  EXPECT_EQ(toInteger(Variant("x")), std::nullopt);
  EXPECT_EQ(toDouble(Variant("7.25")), 7.25);
  EXPECT_EQ(toDouble(Variant(int32_t(70000))), 70000.0);
}

// Numbers are written without binary noise: 0.1 + 0.2 gives "0.3", and a single 21.46 is not shown
// with the extra digits it gets when widened to double. True and False stay English in every
// locale. Separator::Point overrides the comma of the Swedish locale, and dates follow the order
// of the locale.
TEST(HaldaVariant, OrdinaryTexts) {
  struct Case {
    const char* locale;
    Variant v;
    Separator sep;
    const char* expected;
  } cases[] = {
      {"en_US.UTF-8", Variant(), Separator::User, ""},
      {"en_US.UTF-8", Variant(true), Separator::User, "True"},
      {"sv_SE.UTF-8", Variant(false), Separator::User, "False"},
      {"en_US.UTF-8", Variant(int16_t(-12)), Separator::User, "-12"},
      {"en_US.UTF-8", Variant(int32_t(70000)), Separator::User, "70000"},
      {"en_US.UTF-8", Variant(21.456), Separator::User, "21.456"},
      {"sv_SE.UTF-8", Variant(21.456), Separator::User, "21,456"},
      {"sv_SE.UTF-8", Variant(21.456), Separator::Point, "21.456"},
      {"en_US.UTF-8", Variant(0.1 + 0.2), Separator::Point, "0.3"},
      {"en_US.UTF-8", Variant(float(21.46f)), Separator::User, "21.46"},
      {"en_US.UTF-8", Variant(30.0), Separator::User, "30"},
      {"en_US.UTF-8", Variant(1e20), Separator::Point, "1E+20"},
      {"en_US.UTF-8", Variant("a text"), Separator::User, "a text"},
      {"en_US.UTF-8", Variant(DateSerial{dateSerial(2024, 12, 24)}), Separator::User, "12/24/2024"},
      {"sv_SE.UTF-8", Variant(DateSerial{dateSerial(2024, 12, 24)}), Separator::User, "2024-12-24"},
  };
  for (const Case& c : cases) {
    useLocale(c.locale);
    EXPECT_EQ(ordinaryText(c.v, c.sep), c.expected) << c.locale << " case " << (&c - cases);
  }
}

TEST(HaldaUserLocale, CalendarRollsOver) {
  // Serial 0 is 30 December 1899, which makes 1 January 1900 day 2.
  EXPECT_DOUBLE_EQ(dateSerial(1899, 12, 30), 0);
  EXPECT_DOUBLE_EQ(dateSerial(1900, 1, 1), 2);
  // Days beyond the end of the month run on: February 2023 has 28 days, so the 30th is 2 March. In
  // the leap year 2024 it is 1 March.
  const CalendarDate feb30 = calendarOf(dateSerial(2023, 2, 30));
  EXPECT_EQ(feb30.month, 3);
  EXPECT_EQ(feb30.day, 2);
  const CalendarDate leap = calendarOf(dateSerial(2024, 2, 30));
  EXPECT_EQ(leap.day, 1);
  const CalendarDate month13 = calendarOf(dateSerial(2024, 13, 1));
  EXPECT_EQ(month13.year, 2025);
  EXPECT_EQ(month13.month, 1);
  // Month 0 is the December before, and day 0 is the day before the first: 2024, 0, 0 goes to
  // December 2023 and then back to 30 November.
  const CalendarDate dayZero = calendarOf(dateSerial(2024, 0, 0));
  EXPECT_EQ(dayZero.year, 2023);
  EXPECT_EQ(dayZero.month, 11);
  EXPECT_EQ(dayZero.day, 30);
}

// The order of day and month follows the locale, and the year may be missing. "13/1" is refused
// under en_US instead of being read the other way round. Unlike dateSerial, the parser does not
// roll over: 31 February is refused, and 29 February 2023 as well, while 2024 has that day.
TEST(HaldaUserLocale, ParsesDatesTheLocaleAccepts) {
  struct Case {
    const char* locale;
    const char* text;
    int month, day;  // 0: refused
  } cases[] = {
      {"en_US.UTF-8", "24 Dec", 12, 24},      {"en_US.UTF-8", "Dec 24", 12, 24},
      {"en_US.UTF-8", "12/24", 12, 24},       {"en_US.UTF-8", "12/24/2020", 12, 24},
      {"en_GB.UTF-8", "24/12", 12, 24},       {"sv_SE.UTF-8", "2020-12-24", 12, 24},
      {"sv_SE.UTF-8", "24 dec", 12, 24},      {"de_DE.UTF-8", "24.12.", 12, 24},
      {"en_US.UTF-8", "24 december", 12, 24}, {"en_US.UTF-8", "31 Feb", 0, 0},
      {"en_US.UTF-8", "13/1", 0, 0},          {"en_US.UTF-8", "Dec", 0, 0},
      {"en_US.UTF-8", "24 Foo", 0, 0},        {"en_US.UTF-8", "", 0, 0},
      {"en_US.UTF-8", "1/2/3/4", 0, 0},       {"en_US.UTF-8", "29 Feb 2024", 2, 29},
      {"en_US.UTF-8", "29 Feb 2023", 0, 0},
  };
  for (const Case& c : cases) {
    useLocale(c.locale);
    const std::optional<CalendarDate> d = parseUserDate(c.text);
    if (c.month == 0) {
      EXPECT_FALSE(d) << c.locale << " " << c.text;
    } else {
      // An assertion that ends the test, because the lines below dereference the result.
      ASSERT_TRUE(d) << c.locale << " " << c.text;
      EXPECT_EQ(d->month, c.month) << c.text;
      EXPECT_EQ(d->day, c.day) << c.text;
    }
  }
}
