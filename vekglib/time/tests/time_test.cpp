// TSA values against an independent calendar, and the arithmetic, comparison and texts of lengths.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "time/time_lengths.h"
#include "vekglib/tsa.h"

namespace {

// One TSA value with the calendar fields and the ISO week fields it must read as in standard time.
// The ISO year is kept apart because it can differ from the calendar year around New Year.
struct CalendarRow {
  uint32_t t;
  int year, month, day, hour, minute, second, isoYear, isoWeek, isoDay;
};
// The first rows sit on edges: the last second of a day, 29 February, the year 2100 without a leap
// day, ISO weeks that cross New Year, and the highest 32-bit value. The later rows are scattered
// over the whole range. For example, 31622399 is 366 * 86400 - 1, the last second of the leap year
// 1980, and already belongs to ISO week 1 of 1981.
constexpr CalendarRow kCalendar[] = {
    // t, year, month, day, hour, minute, second, ISO year, ISO week, ISO weekday: made with Python's datetime.
    {0u, 1980, 1, 1, 0, 0, 0, 1980, 1, 2},
    {1u, 1980, 1, 1, 0, 0, 1, 1980, 1, 2},
    {59u, 1980, 1, 1, 0, 0, 59, 1980, 1, 2},
    {3599u, 1980, 1, 1, 0, 59, 59, 1980, 1, 2},
    {3600u, 1980, 1, 1, 1, 0, 0, 1980, 1, 2},
    {86399u, 1980, 1, 1, 23, 59, 59, 1980, 1, 2},
    {86400u, 1980, 1, 2, 0, 0, 0, 1980, 1, 3},
    {5097599u, 1980, 2, 28, 23, 59, 59, 1980, 9, 4},
    {5097600u, 1980, 2, 29, 0, 0, 0, 1980, 9, 5},
    {31622399u, 1980, 12, 31, 23, 59, 59, 1981, 1, 3},
    {31622400u, 1981, 1, 1, 0, 0, 0, 1981, 1, 4},
    {4294967295u, 2116, 2, 7, 6, 28, 15, 2116, 6, 5},
    {4294880895u, 2116, 2, 6, 6, 28, 15, 2116, 6, 4},
    {636292800u, 2000, 2, 29, 12, 0, 0, 2000, 9, 2},
    {636336000u, 2000, 3, 1, 0, 0, 0, 2000, 9, 3},
    {3792009599u, 2100, 2, 28, 23, 59, 59, 2100, 8, 7},
    {3792009600u, 2100, 3, 1, 0, 0, 0, 2100, 9, 1},
    {975024000u, 2010, 11, 24, 0, 0, 0, 2010, 47, 3},
    {31363200u, 1980, 12, 29, 0, 0, 0, 1981, 1, 1},
    {789001200u, 2004, 12, 31, 23, 0, 0, 2004, 53, 5},
    {946684800u, 2009, 12, 31, 0, 0, 0, 2009, 53, 4},
    {946944000u, 2010, 1, 3, 0, 0, 0, 2009, 53, 7},
    {4291747199u, 2115, 12, 31, 23, 59, 59, 2116, 1, 2},
    {1874572528u, 2039, 5, 27, 10, 35, 28, 2039, 21, 5},
    {3858859614u, 2102, 4, 13, 17, 26, 54, 2102, 15, 4},
    {2301031790u, 2052, 11, 30, 7, 29, 50, 2052, 48, 6},
    {17780777u, 1980, 7, 24, 19, 6, 17, 1980, 30, 4},
    {2409435628u, 2056, 5, 7, 23, 40, 28, 2056, 18, 7},
    {356880092u, 1991, 4, 23, 13, 21, 32, 1991, 17, 2},
    {1230823807u, 2019, 1, 1, 15, 30, 7, 2019, 1, 2},
    {2140505471u, 2047, 10, 30, 8, 51, 11, 2047, 44, 3},
    {2588665878u, 2062, 1, 11, 9, 51, 18, 2062, 2, 3},
    {2372093317u, 2055, 3, 2, 18, 48, 37, 2055, 9, 2},
    {353468602u, 1991, 3, 15, 1, 43, 22, 1991, 11, 5},
    {30987999u, 1980, 12, 24, 15, 46, 39, 1980, 52, 3},
    {4113370028u, 2110, 5, 7, 10, 47, 8, 2110, 19, 3},
    {3790887126u, 2100, 2, 16, 0, 12, 6, 2100, 7, 2},
    {2605850751u, 2062, 7, 29, 7, 25, 51, 2062, 30, 6},
    {366120057u, 1991, 8, 8, 12, 0, 57, 1991, 32, 4},
    {1617043308u, 2031, 3, 29, 18, 41, 48, 2031, 13, 6},
    {2586418251u, 2061, 12, 16, 9, 30, 51, 2061, 50, 5},
    {1644310436u, 2032, 2, 8, 8, 53, 56, 2032, 6, 7},
    {3929638278u, 2104, 7, 10, 22, 11, 18, 2104, 28, 4},
    {2128187722u, 2047, 6, 9, 19, 15, 22, 2047, 23, 7},
    {1405700496u, 2024, 7, 17, 16, 21, 36, 2024, 29, 3},
    {1930104947u, 2041, 2, 28, 4, 15, 47, 2041, 9, 4},
    {368426072u, 1991, 9, 4, 4, 34, 32, 1991, 36, 3},
    {1888861128u, 2039, 11, 8, 19, 38, 48, 2039, 45, 2},
    {641894109u, 2000, 5, 4, 7, 55, 9, 2000, 18, 4},
    {2245648547u, 2051, 2, 28, 7, 15, 47, 2051, 9, 2},
    {3592163756u, 2093, 10, 29, 23, 15, 56, 2093, 44, 4},
    {4253605862u, 2114, 10, 16, 13, 11, 2, 2114, 42, 2},
    {2053966953u, 2045, 1, 31, 18, 22, 33, 2045, 5, 2},
    {3532994709u, 2091, 12, 15, 3, 25, 9, 2091, 50, 6},
    {1459173099u, 2026, 3, 28, 13, 51, 39, 2026, 13, 6},
    {1023984447u, 2012, 6, 12, 16, 7, 27, 2012, 24, 2},
    {2135158729u, 2047, 8, 29, 11, 38, 49, 2047, 35, 4},
    {141666119u, 1984, 6, 27, 15, 41, 59, 1984, 26, 3},
    {3616355707u, 2094, 8, 5, 23, 15, 7, 2094, 31, 4},
    {444817918u, 1994, 2, 4, 8, 31, 58, 1994, 5, 5},
    {1232755168u, 2019, 1, 23, 23, 59, 28, 2019, 4, 3},
    {1802657739u, 2037, 2, 14, 2, 15, 39, 2037, 7, 6},
    {804445826u, 2005, 6, 28, 17, 10, 26, 2005, 26, 2},
    {4110058995u, 2110, 3, 30, 3, 3, 15, 2110, 13, 7},
    {2729359204u, 2066, 6, 27, 19, 20, 4, 2066, 25, 7},
    {1921630997u, 2040, 11, 22, 2, 23, 17, 2040, 47, 4},
    {1716606564u, 2034, 5, 25, 3, 9, 24, 2034, 21, 4},
    {4292076848u, 2116, 1, 4, 19, 34, 8, 2116, 1, 6},
    {769977115u, 2004, 5, 25, 18, 31, 55, 2004, 22, 2},
    {4273258562u, 2115, 6, 1, 0, 16, 2, 2115, 22, 6},
    {3677479621u, 2096, 7, 13, 10, 7, 1, 2096, 28, 5},
    {278675218u, 1988, 10, 30, 9, 46, 58, 1988, 43, 7},
    {3159755903u, 2080, 2, 16, 5, 58, 23, 2080, 7, 5},
    {154732221u, 1984, 11, 25, 21, 10, 21, 1984, 47, 7},
    {3564964026u, 2092, 12, 19, 3, 47, 6, 2092, 51, 5},
    {893369u, 1980, 1, 11, 8, 9, 29, 1980, 2, 5},
    {2363128900u, 2054, 11, 19, 0, 41, 40, 2054, 47, 4},
    {2896047179u, 2071, 10, 9, 1, 32, 59, 2071, 41, 5},
    {3960344606u, 2105, 7, 1, 7, 43, 26, 2105, 27, 3},
    {2868892902u, 2070, 11, 28, 18, 41, 42, 2070, 48, 5},
    {3956963546u, 2105, 5, 23, 4, 32, 26, 2105, 21, 6},
    {607189488u, 1999, 3, 29, 15, 44, 48, 1999, 13, 1},
    {2253496748u, 2051, 5, 30, 3, 19, 8, 2051, 22, 2},
};

// A length of kind 2, counted in calendar months; it stands for no fixed number of seconds.
constexpr int32_t kMonth = VEK_TIMELEN_MONTHS(1);
constexpr int32_t kInvalid = VEK_TIMELEN_INVALID;

// Builds a TSA value in standard time for the tables below. A refused date fails the expectation
// but doesn't stop the test: the function then returns the 0 it started with, which is itself the
// valid time 1980-01-01 00:00.
uint32_t tsaOf(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  uint32_t t = 0;
  EXPECT_EQ(VEKYMS2TSA(y, mo, d, h, mi, s, &t, 0), -1) << y << "-" << mo << "-" << d;
  return t;
}

}  // namespace

// Takes a row's value apart, puts the fields together again and compares both ways, first as a
// calendar date, then as an ISO week, then in daylight saving time.
TEST(TsaCalendar, AgreesWithAnIndependentCalendar) {
  for (const CalendarRow& r : kCalendar) {
    int y, mo, d, h, mi, s;
    EXPECT_EQ(VEKTSA2YMS(&y, &mo, &d, &h, &mi, &s, r.t, 0), -1);
    EXPECT_EQ((std::array<int, 6>{y, mo, d, h, mi, s}),
              (std::array<int, 6>{r.year, r.month, r.day, r.hour, r.minute, r.second}))
        << r.t;
    // The calendar side takes the years up to 2115; the TSA range runs into February 2116.
    const bool inYears = r.year <= 2115;
    uint32_t back = 1;
    EXPECT_EQ(VEKYMS2TSA(r.year, r.month, r.day, r.hour, r.minute, r.second, &back, 0), inYears ? -1 : 0) << r.t;
    if (inYears) {
      EXPECT_EQ(back, r.t);
    }
    int iy, iw, id;
    EXPECT_EQ(VEKTSA2WEEK(&iy, &iw, &id, r.t, 0), -1);
    EXPECT_EQ((std::array<int, 3>{iy, iw, id}), (std::array<int, 3>{r.isoYear, r.isoWeek, r.isoDay})) << r.t;
    EXPECT_EQ(VEKWEEKDAY(r.t, 0), r.isoDay) << r.t;
    uint32_t dayStart = 0;
    // The limit of 2115 applies here to the ISO year, not the calendar year. The row 4291747199
    // shows the difference: 2115-12-31 is accepted as a date above, but lies in ISO week 1 of 2116
    // and is refused as a week.
    EXPECT_EQ(VEKWEEK2TSA(r.isoYear, r.isoWeek, r.isoDay, &dayStart), r.isoYear <= 2115 ? -1 : 0) << r.t;
    if (r.isoYear <= 2115) {
      // A week date has no time of day, so the result is the midnight that begins the day. TSA 0
      // is a midnight, so taking off the remainder by 86400 finds it.
      EXPECT_EQ(dayStart, r.t - r.t % 86400) << r.t;
    }
    // The same calendar time in daylight saving time lies one hour earlier.
    if (r.t >= 3600 && inYears) {
      // The guard above keeps the result from falling below 0: 1980-01-01 00:59:59 in daylight
      // saving time would lie before the first TSA value.
      EXPECT_EQ(VEKYMS2TSA(r.year, r.month, r.day, r.hour, r.minute, r.second, &back, 1), -1);
      EXPECT_EQ(back, r.t - 3600);
      // Reading with the daylight flag adds the hour that the conversion to a TSA value took off,
      // so the row's own fields come back.
      EXPECT_EQ(VEKTSA2YMS(&y, &mo, &d, &h, &mi, &s, r.t - 3600, 1), -1);
      EXPECT_EQ((std::array<int, 6>{y, mo, d, h, mi, s}),
                (std::array<int, 6>{r.year, r.month, r.day, r.hour, r.minute, r.second}))
          << r.t;
      // The weekday must follow the shifted clock as well. For the row 86400 the value 82800 is
      // still Tuesday in standard time, but is Wednesday 00:00 with the flag.
      EXPECT_EQ(VEKWEEKDAY(r.t - 3600, 1), r.isoDay) << r.t;
    }
  }
}

// Covers the limits of the fields, the short forms of years, days beyond the end of a month and
// the daylight flag near midnight.
TEST(TsaCalendar, FieldsYearsAndDaylight) {
  // The start value isn't 0, because 0 is the expected result and an unwritten variable would pass
  // unnoticed.
  uint32_t t = 7;
  EXPECT_EQ(VEKYMS2TSA(1980, 1, 1, 0, 0, 0, &t, 0), -1);
  EXPECT_EQ(t, 0u);
  // Each row breaks one limit: the years 1980 to 2115, a year too large for the short form, month
  // 0 and 13, day 0 and 32, hour 24, minute 60, second 60 and a negative year.
  struct {
    int y, mo, d, h, mi, s;
  } const refused[] = {{2116, 1, 1, 0, 0, 0},  {1979, 12, 31, 0, 0, 0}, {300, 1, 1, 0, 0, 0},   {1990, 0, 1, 0, 0, 0},
                       {1990, 13, 1, 0, 0, 0}, {1990, 1, 0, 0, 0, 0},   {1990, 1, 32, 0, 0, 0}, {1990, 1, 1, 24, 0, 0},
                       {1990, 1, 1, 0, 60, 0}, {1990, 1, 1, 0, 0, 60},  {-1, 1, 1, 0, 0, 0}};
  for (const auto& f : refused) {
    // Set again for each row, so the check after the call shows that a refused date leaves the
    // caller's variable as it was.
    t = 7;
    EXPECT_EQ(VEKYMS2TSA(f.y, f.mo, f.d, f.h, f.mi, f.s, &t, 0), 0) << f.y << "-" << f.mo << "-" << f.d;
    EXPECT_EQ(t, 7u);
  }
  // Short years count from 1900: 80 gives 1980 and 215 gives 2115. As 79 would give 1979, before
  // the first TSA value, it is read as 2079.
  EXPECT_EQ(tsaOf(79, 6, 1), tsaOf(2079, 6, 1));
  EXPECT_EQ(tsaOf(80, 6, 1), tsaOf(1980, 6, 1));
  EXPECT_EQ(tsaOf(215, 6, 1), tsaOf(2115, 6, 1));
  // Days up to 31 are accepted in every month and run on into the next one. February 1981 has 28
  // days, so its day 31 is 3 March.
  EXPECT_EQ(tsaOf(1990, 4, 31), tsaOf(1990, 5, 1));
  EXPECT_EQ(tsaOf(1981, 2, 31), tsaOf(1981, 3, 3));

  int y, mo, d, h, mi, s;
  // The lowest value reads as 01:00 with the daylight flag, since the flag moves the clock and not
  // the value.
  VEKTSA2YMS(&y, &mo, &d, &h, &mi, &s, 0, 1);
  EXPECT_EQ((std::array<int, 6>{y, mo, d, h, mi, s}), (std::array<int, 6>{1980, 1, 1, 1, 0, 0}));
  // 23:30 on 1 January in standard time is 00:30 on 2 January in daylight saving time, so the date
  // has to change along with the hour.
  VEKTSA2YMS(&y, &mo, &d, &h, &mi, &s, 86400 - 1800, 1);
  EXPECT_EQ((std::array<int, 6>{y, mo, d, h, mi, s}), (std::array<int, 6>{1980, 1, 2, 0, 30, 0}));
  // Weekdays run from Monday as 1 to Sunday as 7, and 1980-01-01 was a Tuesday.
  EXPECT_EQ(VEKWEEKDAY(0, 0), 2);
  EXPECT_EQ(VEKWEEKDAY(86400 - 1800, 1), 3);
}

// Checks week dates whose ISO year isn't their calendar year, in both directions, and the week
// dates that must be refused.
TEST(TsaCalendar, IsoWeeks) {
  int y, w, d;
  // This Monday begins the week that holds Thursday 1981-01-01. A week belongs to the year of its
  // Thursday, so the last three days of 1980 are in week 1 of 1981.
  VEKTSA2WEEK(&y, &w, &d, tsaOf(1980, 12, 29), 0);
  EXPECT_EQ((std::array<int, 3>{y, w, d}), (std::array<int, 3>{1981, 1, 1}));
  uint32_t t = 0;
  EXPECT_EQ(VEKWEEK2TSA(1981, 1, 1, &t), -1);
  EXPECT_EQ(t, tsaOf(1980, 12, 29));
  // Week 53 of 2004 ends on Sunday 2005-01-02.
  EXPECT_EQ(VEKWEEK2TSA(2004, 53, 7, &t), -1);
  EXPECT_EQ(t, tsaOf(2005, 1, 2));
  t = 9;
  // Beside week 0 and 54, weekday 0 and 8 and the year 2116, the list holds one well-formed date:
  // Monday of week 1 of 1980 is 1979-12-31, a day before the first TSA value.
  for (auto [year, week, day] :
       {std::array<int, 3>{2000, 0, 1}, {2000, 54, 1}, {2000, 1, 0}, {2000, 1, 8}, {2116, 1, 1}, {1980, 1, 1}})
    EXPECT_EQ(VEKWEEK2TSA(year, week, day, &t), 0) << year << " " << week << " " << day;
  EXPECT_EQ(t, 9u);
}

// Reads the clock under two pinned zones and compares only the differences, so the result doesn't
// depend on the machine's own zone or the current date. TZ belongs to the whole process and is
// removed at the end.
TEST(TsaClock, NowIsTheLocalTimeOfThePinnedZone) {
  ::setenv("TZ", "UTC0", 1);
  const uint32_t utc = VEKTIMENOW(0);
  ::setenv("TZ", "XST-5", 1);  // five hours east, no daylight saving time
  const uint32_t east = VEKTIMENOW(0);
  const uint32_t eastDaylight = VEKTIMENOW(1);
  ::unsetenv("TZ");
  // The three values come from separate readings of the clock, so a few seconds may pass between
  // them.
  EXPECT_NEAR(double(east) - double(utc), 5 * 3600.0, 5.0);
  // With the flag the value is an hour lower, and reading it with the same flag gives the wall
  // clock again.
  EXPECT_NEAR(double(east) - double(eastDaylight), 3600.0, 5.0);
}

// Sets a file's time in one zone, reads it back there, then reads the same file under UTC to see
// which instant was really stored.
TEST(TsaFileTimes, ModificationTimeInLocalStandardTime) {
  const char* root = std::getenv("VEK_TEST_ROOT");
  // An assertion and not an expectation, because a null pointer must not reach the std::string
  // below.
  ASSERT_NE(root, nullptr);
  const std::string file = std::string(root) + "/stamped.txt";
  // The temporary stream closes at the end of this statement, so its write can't change the
  // modification time after the test has set it.
  std::ofstream(file) << "x";
  // A July date is needed for the CET row, where summer time would be in force.
  const uint32_t summer = tsaOf(2010, 7, 1, 12, 0, 0);
  // In the CET row 12:00 is taken as standard time, one hour ahead of UTC, so the file shows 11:00
  // under UTC; with summer time it would be 10:00. XST5 lies five hours west, so midnight there is
  // 05:00 under UTC.
  struct {
    const char* zone;
    uint32_t set;
    uint32_t seenUtc;  // what the same instant reads as under UTC
  } const cases[] = {
      {"UTC0", summer, summer},
      {"CET-1CEST,M3.5.0,M10.5.0/3", summer, summer - 3600},  // standard time, not summer time
      {"XST5", tsaOf(2010, 1, 1), tsaOf(2010, 1, 1) + 5 * 3600},
  };
  for (const auto& c : cases) {
    ::setenv("TZ", c.zone, 1);
    uint32_t t = c.set;
    EXPECT_EQ(VEKSetFileTime(file.c_str(), &t), -1) << c.zone;
    uint32_t read = 0;
    EXPECT_EQ(VEKGetFileTime(file.c_str(), &read), -1);
    // In the zone it was set in, the time comes back unchanged.
    EXPECT_EQ(read, c.set) << c.zone;
    ::setenv("TZ", "UTC0", 1);
    EXPECT_EQ(VEKGetFileTime(file.c_str(), &read), -1);
    EXPECT_EQ(read, c.seenUtc) << c.zone;
  }
  ::unsetenv("TZ");
  // This value lies in January 2048. The file exists and was stamped above, so the refusal is due
  // to the value alone.
  uint32_t beyond = 0x80000000u;
  EXPECT_EQ(VEKSetFileTime(file.c_str(), &beyond), 0);
  uint32_t t = 0;
  EXPECT_EQ(VEKGetFileTime((std::string(root) + "/missing").c_str(), &t), 0);
  EXPECT_EQ(VEKSetFileTime((std::string(root) + "/missing").c_str(), &beyond), 0);
}

// Checks how a raw 32-bit length is sorted into zero (0), seconds (1), months (2) or invalid (3).
TEST(TimeLengths, Kinds) {
  // Months are counted from 0x50000000, and negative ones are the negated value: 0xB0000000 is
  // minus zero months, hence zero, and 0xAFFFFFFF is minus one month. Values outside both ranges,
  // such as 0x40000000 and 0x60000000, still report kind 1.
  struct {
    int32_t len;
    int kind;
  } const cases[] = {{0, 0},         {0x50000000, 0}, {int32_t(0xB0000000u), 0}, {kInvalid, 3},
                     {1, 1},         {-60, 1},        {0x0FFFFFFF, 1},           {0x40000000, 1},
                     {kMonth, 2},    {-kMonth, 2},    {0x5000000C, 2},           {int32_t(0xAFFFFFFFu), 2},
                     {0x60000000, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(VEKTypeOfTimeLength(c.len), c.kind) << std::hex << c.len;
    EXPECT_EQ(VEKTimeLenValid(c.len), c.kind == 3 ? 0 : -1);
    // Zero months count as zero just as zero seconds do, so code that tests for zero can't simply
    // compare with 0.
    EXPECT_EQ(VEKTimeLenZero(c.len), c.kind == 0 ? -1 : 0);
  }
}

TEST(TimeLengths, AddingAndSubtracting) {
  // Serves as the mark for a refused case and also as the value the export itself must write then,
  // so one comparison of the output covers both outcomes.
  const uint32_t none = 0xFFFFFFFFu;
  // Adding months keeps the day number and lets it run over: 1980-01-31 plus a month is 31
  // February, with 29 days 2 March, and in 1981 it is 3 March. Results before 1980 or after 2115
  // are refused for months. Adding seconds is refused when the sum leaves 32 bits, as with
  // 0xFFFFFF00 + 0x100.
  struct {
    uint32_t t;
    int32_t len;
    bool subtract;
    uint32_t expected;  // none: refused
  } const cases[] = {
      {tsaOf(1980, 1, 31), kMonth, false, tsaOf(1980, 3, 2)},
      {tsaOf(1981, 1, 31), kMonth, false, tsaOf(1981, 3, 3)},
      {tsaOf(1980, 1, 15, 8), VEK_TIMELEN_MONTHS(14), false, tsaOf(1981, 3, 15, 8)},
      {tsaOf(1981, 3, 15, 8), VEK_TIMELEN_MONTHS(14), true, tsaOf(1980, 1, 15, 8)},
      {tsaOf(1981, 3, 15), -kMonth, false, tsaOf(1981, 2, 15)},
      {tsaOf(1980, 1, 20), kMonth, true, none},
      {tsaOf(2115, 12, 1), kMonth, false, none},
      {100, 50, false, 150},
      {100, -150, false, none},
      {0xFFFFFF00u, 0x100, false, none},
      {100, 150, true, uint32_t(-50)},  // a length of seconds is taken off without a range test
      {100, 0x50000000, false, 100},
      {100, kInvalid, false, none},
  };
  for (const auto& c : cases) {
    // No row expects 1, so an output that was never written shows up as a mismatch.
    uint32_t out = 1;
    const int32_t r = c.subtract ? VEKSubTimeLen(c.t, c.len, &out) : VEKAddTimeLen(c.t, c.len, &out);
    EXPECT_EQ(r, c.expected == none ? 0 : -1) << c.t << (c.subtract ? " - " : " + ") << std::hex << c.len;
    EXPECT_EQ(out, c.expected) << c.t << (c.subtract ? " - " : " + ") << std::hex << c.len;
  }
}

// The length runs from the first time to the second and is negative when the second is earlier.
TEST(TimeLengths, LengthBetweenTwoTimes) {
  // Times a whole number of months apart give months, and one second more gives seconds. Seconds
  // reach only to 0x0FFFFFFF, so a distance of 0x10000000 is invalid. Twenty years are 631152000
  // seconds, too many for that range, and can be expressed only because they are exactly 240
  // months.
  struct {
    uint32_t t1, t2;
    int32_t expected;
  } const cases[] = {
      {tsaOf(1980, 1, 15, 12), tsaOf(1980, 3, 15, 12), 0x50000002},
      {tsaOf(1980, 1, 15, 12), tsaOf(1980, 3, 15, 12, 1), int32_t(tsaOf(1980, 3, 15, 12, 1) - tsaOf(1980, 1, 15, 12))},
      {tsaOf(1981, 3, 15), tsaOf(1980, 1, 15), -VEK_TIMELEN_MONTHS(14)},
      {tsaOf(1980, 1, 1), tsaOf(1980, 1, 8), 604800},
      {500, 500, 0},
      {0, 0x10000000u, kInvalid},
      {0, 0x90000000u, kInvalid},
      {tsaOf(1980, 1, 1), tsaOf(2000, 1, 1), VEK_TIMELEN_MONTHS(240)},
  };
  for (const auto& c : cases) {
    int32_t out = 1;
    EXPECT_EQ(VEKSubTime(c.t1, c.t2, &out), c.expected == kInvalid ? 0 : -1) << c.t1 << " " << c.t2;
    EXPECT_EQ(out, c.expected) << c.t1 << " " << c.t2;
  }
}

// One table runs the six operations through a common signature of two inputs, an output and a
// success flag.
TEST(TimeLengths, DivisionAndNumbers) {
  enum Op { Div, Mod, Mul, DivNum, ModNum, Round };
  // For Div and Mod the first length is the divisor: 3600 into 7300 goes 2 times and leaves 100.
  // Division cuts towards zero, so -7300 gives -2, while rounding up moves away from zero, so -90
  // becomes -120. Seconds and months don't mix. A failed Div leaves 0, since its result is a
  // count; the others leave the invalid length.
  struct {
    Op op;
    int32_t a, b;
    int32_t expected;
    bool ok;
  } const cases[] = {
      {Div, 3600, 7200, 2, true},
      {Div, 3600, 7300, 2, true},
      {Mod, 3600, 7300, 100, true},
      {Div, 3600, kMonth, 0, false},
      {Mod, 3600, kMonth, kInvalid, false},
      {Div, VEK_TIMELEN_MONTHS(3), VEK_TIMELEN_MONTHS(7), 2, true},
      {Mod, VEK_TIMELEN_MONTHS(3), VEK_TIMELEN_MONTHS(7), kMonth, true},
      {Div, 0, 100, 0, false},
      {Div, 100, 0, 0, true},
      {Div, 3600, -7300, -2, true},
      {Mul, 90, 3, 270, true},
      {Mul, kMonth, -12, -VEK_TIMELEN_MONTHS(12), true},
      {Mul, 0x08000000, 2, kInvalid, false},
      {Mul, kInvalid, 0, kInvalid, false},
      {Mul, 90, 0, 0, true},
      {DivNum, 7200, 3, 2400, true},
      {DivNum, VEK_TIMELEN_MONTHS(7), 2, VEK_TIMELEN_MONTHS(3), true},
      {DivNum, 100, 0, kInvalid, false},
      {ModNum, 7200, 7, 4, true},
      {ModNum, VEK_TIMELEN_MONTHS(7), 2, kMonth, true},
      {Round, -90, 60, -120, true},
      {Round, 90, 60, 120, true},
      {Round, 120, 60, 120, true},
      {Round, -90, 0, kInvalid, false},
      {Round, 90, -60, kInvalid, false},
      {Round, VEK_TIMELEN_MONTHS(13), VEK_TIMELEN_MONTHS(12), VEK_TIMELEN_MONTHS(24), true},
      {Round, kMonth, 60, kInvalid, false},
  };
  for (const auto& c : cases) {
    // No row expects 12345, so an output left unwritten can't pass, neither on success nor on
    // failure.
    int32_t out = 12345;
    int32_t r = 0;
    switch (c.op) {
      case Div: r = VEKDivTimeLen(c.a, c.b, &out); break;
      case Mod: r = VEKModTimeLen(c.a, c.b, &out); break;
      case Mul: r = VEKTimeLenMulNum(c.a, c.b, &out); break;
      case DivNum: r = VEKTimeLenDivNum(c.a, c.b, &out); break;
      case ModNum: r = VEKTimeLenModNum(c.a, c.b, &out); break;
      case Round: r = VEKTimeLengthRoundUp(c.a, c.b, &out); break;
    }
    EXPECT_EQ(r, c.ok ? -1 : 0) << c.op << " " << std::hex << c.a << " " << c.b;
    EXPECT_EQ(out, c.expected) << c.op << " " << std::hex << c.a << " " << c.b;
  }
}

// Follows three related questions: the period boundary at or before a time, the index of the
// period that holds a time, and the number of whole periods in a length.
TEST(TimeLengths, AlignmentAndPeriods) {
  uint32_t aligned = 0;
  int32_t offset = 0;
  // Hours anchored at a quarter past.
  EXPECT_EQ(VEKAlignTime(tsaOf(2010, 5, 5, 10, 10), tsaOf(1980, 1, 1, 0, 15), 3600, &aligned, &offset), -1);
  // The boundaries fall at 09:15 and 10:15. 10:10 is still before the second, so the hour began at
  // 09:15, 55 minutes earlier.
  EXPECT_EQ(aligned, tsaOf(2010, 5, 5, 9, 15));
  EXPECT_EQ(offset, 55 * 60);
  // Quarters anchored at 1980-02-10 06:00.
  EXPECT_EQ(VEKAlignTime(tsaOf(2010, 5, 5), tsaOf(1980, 2, 10, 6), VEK_TIMELEN_MONTHS(3), &aligned, &offset), -1);
  // Counting in threes from February 1980 gives 10 February and 10 May 2010. 5 May comes before
  // the latter, so the quarter began in February.
  EXPECT_EQ(aligned, tsaOf(2010, 2, 10, 6));
  EXPECT_EQ(VEKAlignTime(tsaOf(2010, 5, 10, 6), tsaOf(1980, 2, 10, 6), VEK_TIMELEN_MONTHS(3), &aligned, &offset), -1);
  // A time exactly on a boundary belongs to the period that begins there, with offset 0.
  EXPECT_EQ(aligned, tsaOf(2010, 5, 10, 6));
  EXPECT_EQ(offset, 0);
  // A period of zero is refused, and both outputs get their failure values instead of keeping the
  // earlier results.
  EXPECT_EQ(VEKAlignTime(10, 100, 0, &aligned, &offset), 0);
  EXPECT_EQ(aligned, 0xFFFFFFFFu);
  EXPECT_EQ(offset, kInvalid);
  EXPECT_EQ(VEKAlignTime(10, 100, -3600, &aligned, &offset), 0);

  int32_t index = 0;
  // Periods are numbered from 0. They begin on 10 January, 10 February and 10 March, so 20 March
  // is in period 2, ten days in.
  EXPECT_EQ(VEKWhichPeriod(tsaOf(1980, 3, 20), tsaOf(1980, 1, 10), kMonth, &index, &offset), -1);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(offset, 10 * 86400);
  // (7300 - 100) / 3600 is exactly 2, so a time on the boundary opens period 2 and doesn't close
  // period 1.
  EXPECT_EQ(VEKWhichPeriod(7300, 100, 3600, &index, &offset), -1);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(offset, 0);
  // A time before the start lies in no period; there are no negative indexes.
  EXPECT_EQ(VEKWhichPeriod(50, 100, 3600, &index, &offset), 0);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(offset, kInvalid);

  int32_t count = 0, rest = 0;
  EXPECT_EQ(VEKNumOfPeriods(0, 7300, 3600, &count, &rest), -1);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(rest, 100);
  // 70 days from 10 January 1980 lead to 20 March, as February has 29 days. Two months reach 10
  // March, and the remaining ten days come back in seconds. The start matters here, because months
  // differ in length.
  EXPECT_EQ(VEKNumOfPeriods(tsaOf(1980, 1, 10), 70 * 86400, kMonth, &count, &rest), -1);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(rest, int32_t(tsaOf(1980, 3, 20) - tsaOf(1980, 3, 10)));
  // A negative length holds no periods and is refused.
  EXPECT_EQ(VEKNumOfPeriods(0, -5, 3600, &count, &rest), 0);
  EXPECT_EQ(rest, kInvalid);
}

// The return value says whether the two lengths can be ordered at all, and the answer says whether
// the first is smaller.
TEST(TimeLengths, Comparison) {
  // A month lasts 28 to 31 days, so it can be compared with seconds only outside that span.
  // 2592000 seconds are 30 days and stay undecided; 3000000 are more than 34 days and 2000000 less
  // than 24, so both are decided. Negative months mirror this, and different signs settle the
  // order at once.
  struct {
    int32_t a, b;
    bool orEqual;
    int32_t result, answer;
  } const cases[] = {
      {kMonth, 2592000, false, 0, 0},
      {kMonth, 3000000, false, -1, -1},
      {kMonth, 2000000, false, -1, 0},
      {2592000, kMonth, false, 0, 0},
      {3000000, kMonth, false, -1, 0},
      {2000000, kMonth, false, -1, -1},
      {-kMonth, -3000000, false, -1, 0},
      {-kMonth, -2000000, false, -1, -1},
      {-kMonth, -2592000, false, 0, 0},
      {kMonth, -5, false, -1, 0},
      {-kMonth, 5, false, -1, -1},
      {5, 5, false, -1, 0},
      {5, 5, true, -1, -1},
      {0x50000000, 0, true, -1, -1},
      {0, kMonth, false, -1, -1},
      {kInvalid, 5, false, 0, 0},
      {kMonth, VEK_TIMELEN_MONTHS(2), false, -1, -1},
  };
  for (const auto& c : cases) {
    // Starts at a value that is no valid answer, so the test sees that an undecided comparison
    // writes 0 too.
    int32_t answer = 7;
    const int32_t r = c.orEqual ? VEKTimeLenIsLessOrEq(c.a, c.b, &answer) : VEKTimeLenIsLess(c.a, c.b, &answer);
    EXPECT_EQ(r, c.result) << std::hex << c.a << " " << c.b;
    EXPECT_EQ(answer, c.answer) << std::hex << c.a << " " << c.b;
  }
}

// The text uses the largest unit that divides the length evenly.
TEST(TimeLengths, ShortTexts) {
  // 5400 seconds aren't whole hours and become 90 min, and 18 months aren't whole years and stay
  // months. Zero months are written as seconds, the same text as plain zero.
  struct {
    int32_t len;
    const char* text;
  } const cases[] = {{0x50000000, "0 s"},
                     {0, "0 s"},
                     {0x5000000C, "1 y"},
                     {0x50000012, "18 m"},
                     {90, "90 s"},
                     {5400, "90 min"},
                     {-5400, "-90 min"},
                     {3 * 604800, "3 w"},
                     {2 * 86400, "2 d"},
                     {7200, "2 h"},
                     {-VEK_TIMELEN_MONTHS(24), "-2 y"},
                     {kInvalid, "(invalid)"}};
  for (const auto& c : cases) {
    const char* text = nullptr;
    // Starts at 5 to show that the status is set to 0 even for the invalid length, whose failure
    // is reported only by the return value and the text.
    int32_t status = 5;
    EXPECT_EQ(VEKTimeLenToIntText(&text, c.len, 0, &status), c.len == kInvalid ? 0 : -1);
    EXPECT_STREQ(text, c.text);
    EXPECT_EQ(status, 0);
  }
}

TEST(TimeLengths, NaturalTexts) {
  // 1 and -1 take the singular and 0 takes the plural. The words come from the message texts, so
  // this test needs those to be found.
  struct {
    int32_t len;
    const char* text;
  } const cases[] = {{1, "1 second"},        {0, "0 seconds"},          {3 * 604800, "3 weeks"}, {-60, "-1 minute"},
                     {0x5000000C, "1 year"}, {0x50000012, "18 months"}, {kInvalid, "(invalid)"}};
  for (const auto& c : cases) {
    const char* text = nullptr;
    // The status pointer may be null.
    EXPECT_EQ(VEKTimeLenToNatText(&text, c.len, 0, nullptr), c.len == kInvalid ? 0 : -1);
    EXPECT_STREQ(text, c.text);
  }
}

TEST(TimeLengths, TextToLength) {
  // "m" means months unless the flag asks for minutes, while "mo" and "min" ignore the flag. Case
  // doesn't matter, blanks may stand before and after the sign, and a bare number means seconds. A
  // text without a number or with an unknown unit is refused, and "0 mo" comes out as plain 0.
  struct {
    const char* text;
    int32_t mMeansMinutes;
    int32_t expected;
  } const cases[] = {
      {"5", 0, 5},
      {"2 h", 0, 7200},
      {"3m", 0, 0x50000003},
      {"3m", 1, 180},
      {"1 mo", 0, 0x50000001},
      {"1 mo", 1, 0x50000001},
      {"10 min", 0, 600},
      {"10MIN", 0, 600},
      {"1 y", 0, 0x5000000C},
      {"-2 y", 0, -VEK_TIMELEN_MONTHS(24)},
      {"\t- 3 d", 0, -3 * 86400},
      {"2 W", 0, 1209600},
      {"7 sec", 0, 7},
      {"x", 0, kInvalid},
      {"", 0, kInvalid},
      {"5 q", 0, kInvalid},
      {"-", 0, kInvalid},
      {"0 mo", 0, 0},
  };
  for (const auto& c : cases) {
    // Both start at values that no row expects, so each call has to write the length and the
    // status, also for a refused text.
    int32_t len = 1, status = 9;
    EXPECT_EQ(VEKIntTextToTimeLen(c.text, &len, c.mMeansMinutes, 0, &status), c.expected == kInvalid ? 0 : -1)
        << c.text;
    EXPECT_EQ(len, c.expected) << c.text;
    EXPECT_EQ(status, 0);
  }
  int32_t len = 1;
  // A null text counts as unreadable and not as zero: the call fails and the length becomes
  // invalid.
  EXPECT_EQ(VEKIntTextToTimeLen(nullptr, &len, 0, 0, nullptr), 0);
  EXPECT_EQ(len, kInvalid);
}
