// Calendar conversions, ISO weeks and the arithmetic and texts of time lengths.
#include "time/time_lengths.h"

#include "platform/local_time.h"

#include <cstdlib>

namespace vek::tsa {
namespace {

// Time stamps are unsigned seconds from 1 January 1980. join, add and fromIsoWeek work in int64_t
// so that a result below zero or past 32 bits shows before it is narrowed.
constexpr int64_t kDay = 86400;
constexpr int64_t kMaxTsa = 0xFFFFFFFFll;
constexpr int kFirstYear = 1980;
constexpr int kLastYear = 2115;

[[noreturn]] void timeError() { throw CTimeException(); }

// Month index with January 1980 = 1.
int monthIndex(const CalendarTime& c) { return c.year * 12 + c.month - 23760; }

// (day, hour, minute, second) of a before those of b.
bool earlierInMonth(const CalendarTime& a, const CalendarTime& b) {
  if (a.day != b.day) return a.day < b.day;
  if (a.hour != b.hour) return a.hour < b.hour;
  if (a.minute != b.minute) return a.minute < b.minute;
  return a.second < b.second;
}

uint32_t join(const CalendarTime& c) {
  // The day may lie past the end of its month: when add moves 31 January 1980 on by one month, 31
  // February counts as day 61, which is 2 March. A date before 1980 gives a negative t and so a
  // time error.
  const int64_t t = ((daysOf(c.year, c.month, c.day) * 24 + c.hour) * 60 + c.minute) * 60 + c.second;
  if (t < 0 || t > kMaxTsa) timeError();
  return uint32_t(t);
}

void requireValid(int32_t len) {
  if (isInvalid(len)) timeError();
}

// The divisor and dividend of a division of lengths: valid, divisor not a zero, same kind.
bool divisible(int32_t period, int32_t len) {
  requireValid(period);
  requireValid(len);
  if (isZero(period)) timeError();
  // A zero length has a kind of its own, so it must leave here before the kinds are compared;
  // divide and remainder then answer 0.
  if (isZero(len)) return false;
  if (kindOf(period) != kindOf(len)) timeError();
  return true;
}

// The period of an alignment: valid, positive, not a zero.
void requirePeriod(int32_t period) {
  if (isInvalid(period) || isZero(period) || period < 0) timeError();
}

// (aligned - start) in periods.
int32_t periodsBetween(uint32_t start, uint32_t aligned, int32_t period) {
  // Months go through between to get the distance as a month count. Seconds are divided directly,
  // since between may hand back a months length, which divide would reject against a period in
  // seconds.
  if (isMonths(period)) return divide(period, between(start, aligned));
  return int32_t((int64_t(aligned) - int64_t(start)) / period);
}

}  // namespace

int64_t daysOf(int year, int month, int day) {
  int64_t y = year;
  // January and February count as months 13 and 14 of the year before, which puts the leap day
  // last. 1 January 1980 works with y = 1979: 1095 + 428 + 4 - 19 + 1 - 1509 = 0.
  const int64_t early = month < 3 ? 1 : 0;
  y -= early;
  return (1461 * y - 2886936) / 4 + (306 * month + 306 + 3672 * early) / 10 + y / 400 - y / 100 + day - 1509;
}

bool toTsa(CalendarTime c, int daylight, uint32_t& tsa) {
  if (c.year >= 0 && c.year < 80)
    c.year += 2000;
  else if (c.year >= 80 && c.year < 300)
    c.year += 1900;
  // The day is checked against 31 whatever the month, so 31 April passes and comes out as 1 May.
  // On false, tsa is left as it was.
  if (c.year < kFirstYear || c.year > kLastYear || c.month < 1 || c.month > 12 || c.day < 1 || c.day > 31 ||
      c.hour < 0 || c.hour > 23 || c.minute < 0 || c.minute > 59 || c.second < 0 || c.second > 59)
    return false;
  const uint32_t days = uint32_t(daysOf(c.year, c.month, c.day));
  tsa = ((days * 24u + uint32_t(c.hour) - (daylight ? 1u : 0u)) * 60u + uint32_t(c.minute)) * 60u + uint32_t(c.second);
  return true;
}

CalendarTime dateOfDay(int64_t day) {
  // Julian day number to the Gregorian calendar.
  const int64_t z = 2444240 + day;
  // Day 0 gives alpha 15, a 2444253, b 2445777, c 6695, d 2445348 and e 14, hence day 429 - 428 =
  // 1, month 1 and year 6695 - 4715 = 1980.
  const int64_t alpha = int64_t((double(z) - 1867216.25) / 36524.25);
  const int64_t a = z + 1 + alpha - alpha / 4;
  const int64_t b = a + 1524;
  const int64_t c = int64_t((double(b) - 122.1) / 365.25);
  const int64_t d = int64_t(365.25 * double(c));
  const int64_t e = int64_t(double(b - d) / 30.6001);
  CalendarTime t;
  t.day = int(b - d - int64_t(30.6001 * double(e)));
  t.month = int(e < 14 ? e - 1 : e - 13);
  t.year = int(t.month > 2 ? c - 4716 : c - 4715);
  return t;
}

CalendarTime toCalendar(uint32_t tsa, int daylight) {
  int64_t day = tsa / kDay;
  const uint32_t inDay = tsa % kDay;
  int hour = int(inDay / 3600) + (daylight ? 1 : 0);
  // With the flag set, 23:30 becomes hour 24, so the day has to move on before dateOfDay is asked.
  if (hour == 24) {
    hour = 0;
    ++day;
  }
  CalendarTime c = dateOfDay(day);
  c.hour = hour;
  c.minute = int(inDay % 3600 / 60);
  c.second = int(inDay % 60);
  return c;
}

int weekday(uint32_t tsa, int daylight) {
  const int64_t t = int64_t(tsa) + (daylight ? 3600 : 0);
  return int((t / kDay + 1) % 7) + 1;  // day 0 is a Tuesday
}

void isoWeek(uint32_t tsa, int daylight, int& year, int& week, int& day) {
  const int64_t d = (int64_t(tsa) + (daylight ? 3600 : 0)) / kDay;
  const int64_t fromMonday = (d + 1) % 7;
  // A week belongs to the year that holds its Thursday. Friday 1 January 2021 is day 14976, its
  // Thursday is 31 December 2020, and (14975 - 14610) / 7 + 1 = 53 makes it week 53 of 2020.
  const int64_t thursday = d - fromMonday + 3;
  year = dateOfDay(thursday).year;
  week = int((thursday - daysOf(year, 1, 1)) / 7 + 1);
  day = int(fromMonday + 1);
}

bool fromIsoWeek(int year, int week, int day, uint32_t& tsa) {
  uint32_t january = 0;
  if (week < 1 || week > 53 || day < 1 || day > 7 || !toTsa({year, 1, 1, 0, 0, 0}, 0, january)) return false;
  const int64_t c = (january / kDay + 1) % 7;  // 0 = Monday
  // If 1 January falls on Monday to Thursday (c below 4), its week is week 1; otherwise week 1
  // starts on the Monday after. For 2020, week 53, day 5, c is 2 and the offset is 52 * 7 + 4 - 2
  // = 366 days, giving 1 January 2021.
  const int64_t t = int64_t(january) + ((week - (c < 4 ? 1 : 0)) * 7 + (day - 1) - c) * kDay;
  if (t < 0 || t > kMaxTsa) return false;
  tsa = uint32_t(t);
  return true;
}

int kindOf(int32_t len) {
  if (isInvalid(len)) return 3;
  if (isZero(len)) return 0;
  return isMonths(len) ? 2 : 1;
}

int32_t monthsOf(int32_t len) {
  const int32_t count = int32_t(magnitude(len) & 0x0FFFFFFFu);
  return len < 0 ? -count : count;
}

int32_t months(int64_t count) {
  // The count must fit in 28 bits, or it would spill into the bits that isMonths tests. A count of
  // 0 becomes plain 0, not the bare base.
  if (count >= kSecondsLimit || count <= -kSecondsLimit) timeError();
  return count > 0 ? kMonthsBase + int32_t(count) : count < 0 ? -(kMonthsBase + int32_t(-count)) : 0;
}

uint32_t add(uint32_t tsa, int32_t len) {
  requireValid(len);
  if (isZero(len)) return tsa;
  if (isSeconds(len)) {
    const int64_t t = int64_t(tsa) + len;
    if (t < 0 || t > kMaxTsa) timeError();
    return uint32_t(t);
  }
  CalendarTime c = toCalendar(tsa, 0);
  const int32_t m = monthsOf(len);
  // Day and time stay untouched while the month moves, and join carries a day the month lacks into
  // the next one. Stepping out of January 1980 or December 2115 is a time error.
  for (int32_t i = 0; i < std::abs(m); ++i) {
    if (m > 0) {
      if (c.year == kLastYear && c.month == 12) timeError();
      if (++c.month > 12) c.month = 1, ++c.year;
    } else {
      if (c.year == kFirstYear && c.month == 1) timeError();
      if (--c.month < 1) c.month = 12, --c.year;
    }
  }
  return join(c);
}

uint32_t subtract(uint32_t tsa, int32_t len) {
  requireValid(len);
  if (isMonths(len)) return add(tsa, -len);
  if (isZero(len)) return tsa;
  return tsa - uint32_t(len);
}

int32_t between(uint32_t t1, uint32_t t2) {
  const int64_t d = int64_t(t2) - int64_t(t1);
  if (d == 0) return 0;
  if (d > INT32_MAX || d < INT32_MIN) timeError();
  // No month is shorter than 28 days, so smaller gaps skip the calendar work. 1 February to 1
  // March 1980 is 29 days and comes back as 1 month; one second more and it is told in seconds.
  if (std::llabs(d) >= 28 * kDay) {
    const CalendarTime a = toCalendar(t1, 0), b = toCalendar(t2, 0);
    if (a.day == b.day && a.hour == b.hour && a.minute == b.minute && a.second == b.second)
      return months(int64_t(b.year - a.year) * 12 + (b.month - a.month));
  }
  if (std::llabs(d) >= kSecondsLimit) timeError();
  return int32_t(d);
}

int32_t divide(int32_t period, int32_t len) {
  if (!divisible(period, len)) return 0;
  if (isMonths(len)) return monthsOf(len) / monthsOf(period);
  return len / period;
}

int32_t remainder(int32_t period, int32_t len) {
  if (!divisible(period, len)) return 0;
  if (isMonths(len)) return months(monthsOf(len) % monthsOf(period));
  return len % period;
}

int32_t multiply(int32_t len, int64_t n) {
  requireValid(len);
  if (isZero(len) || n == 0) return 0;
  if (isMonths(len)) return months(int64_t(monthsOf(len)) * n);
  const int64_t p = int64_t(len) * n;
  // A product at the limit fails although it may fit an int32_t, since values from 0x50000000 on
  // would read as months.
  if (p >= kSecondsLimit || p <= -kSecondsLimit) timeError();
  return int32_t(p);
}

int32_t divideBy(int32_t len, int32_t n) {
  requireValid(len);
  if (n == 0) timeError();
  if (isZero(len)) return 0;
  if (isMonths(len)) return months(monthsOf(len) / n);
  return int32_t(int64_t(len) / n);
}

int32_t remainderBy(int32_t len, int32_t n) {
  requireValid(len);
  if (n == 0) timeError();
  if (isZero(len)) return 0;
  if (isMonths(len)) return months(monthsOf(len) % n);
  return int32_t(int64_t(len) % n);
}

int32_t roundUp(int32_t len, int32_t unit) {
  if (isInvalid(unit) || isZero(unit) || unit <= 0) timeError();
  int32_t q = divide(unit, len);
  if (isZero(remainder(unit, len))) return len;
  // divide truncates towards zero, so the step goes away from it: with a unit of 60 s, 90 s
  // becomes 120 s and -90 s becomes -120 s.
  q += len > 0 ? 1 : -1;
  return multiply(unit, q);
}

uint32_t align(uint32_t tsa, uint32_t base, int32_t period) {
  requirePeriod(period);
  if (isSeconds(period)) {
    const uint32_t p = uint32_t(period);
    const uint32_t a = base % p;
    if (tsa < a) timeError();
    // The grid is base % p plus multiples of p. With base 10, period 60 and tsa 125 the first try
    // is 10 + 120 = 130, past tsa, so it steps back to 70.
    int64_t aligned = int64_t(a) + tsa - tsa % p;
    if (aligned > int64_t(tsa)) aligned -= p;
    return uint32_t(aligned);
  }
  const int32_t p = monthsOf(period);
  if (p > 1700) {
    if (tsa < base) timeError();
    return base;
  }
  const CalendarTime t = toCalendar(tsa, 0), b = toCalendar(base, 0);
  const int e = monthIndex(t);
  int m = monthIndex(b) % p;
  const bool before = earlierInMonth(t, b);
  if (e < m || (e == m && before)) timeError();
  // For a base of 15 January 1980 (index 1), a period of 3 months and 10 June 1980 (index 6), m
  // goes from 1 to 7, passes 6 and steps back to 4: 15 April.
  m += p * (e / p);
  if (e < m || (e == m && before)) m -= p;
  CalendarTime c = b;
  c.year = m / 12 + 1980;
  c.month = m % 12;
  if (c.month == 0) c.month = 12, --c.year;
  return join(c);
}

void numberOfPeriods(uint32_t start, int32_t len, int32_t period, int32_t& count, int32_t& rest) {
  if (isZero(len)) {
    count = 0;
    rest = 0;
    return;
  }
  requireValid(len);
  if (len < 0) timeError();
  requirePeriod(period);
  if (kindOf(len) == kindOf(period)) {
    count = divide(period, len);
    rest = remainder(period, len);
    return;
  }
  // The kinds differ, so the count depends on the calendar. 40 days from 1 January 1980 end on 10
  // February; with a period of 1 month the aligned time is 1 February, count 1, rest 9 days.
  const uint32_t end = add(start, len);
  const uint32_t aligned = align(end, start, period);
  rest = between(aligned, end);
  count = periodsBetween(start, aligned, period);
}

void whichPeriod(uint32_t tsa, uint32_t start, int32_t period, int32_t& index, int32_t& offset) {
  // align also finds grid points before its base, so an earlier time has to be refused here or
  // index could turn negative.
  if (tsa < start) timeError();
  requirePeriod(period);
  const uint32_t aligned = align(tsa, start, period);
  offset = between(aligned, tsa);
  index = periodsBetween(start, aligned, period);
}

bool isLess(int32_t len1, int32_t len2, bool orEqual, int32_t& answer) {
  answer = 0;
  if (isInvalid(len1) || isInvalid(len2)) return false;
  if (isZero(len1)) len1 = 0;
  if (isZero(len2)) len2 = 0;
  // The plain comparison settles two lengths of one kind, a zero or opposite signs, because a
  // larger month count also has a larger encoded value.
  answer = (orEqual ? len1 <= len2 : len1 < len2) ? -1 : 0;
  if (len1 == 0 || len2 == 0 || kindOf(len1) == kindOf(len2) || (len1 < 0) != (len2 < 0)) return true;
  // With seconds first the question is turned round: a < b equals not (b <= a), hence the flipped
  // orEqual and the inverted answer. The swapped call has months first, so it does not recurse
  // again.
  if (isSeconds(len1)) {
    int32_t swapped = 0;
    const bool decided = isLess(len2, len1, !orEqual, swapped);
    answer = decided ? (swapped ? 0 : -1) : 0;
    return decided;
  }
  const int64_t m = monthsOf(len1), s = len2;
  // One month against 32 days is less, against 27 days not less, and against 30 days undecided,
  // which returns false. For negative counts the 28-day product is the larger one, so the two
  // tests trade places.
  const int64_t longest = 31 * kDay * m, shortest = 28 * kDay * m;
  if (m > 0) {
    if (longest < s) return answer = -1, true;
    answer = 0;
    return shortest > s;
  }
  if (shortest < s) return answer = -1, true;
  answer = 0;
  return longest > s;
}

void unitAndNumber(int32_t len, int& unit, int64_t& number) {
  if (isZero(len)) {
    unit = 1;
    number = 0;
  } else if (isMonths(len)) {
    const int32_t m = monthsOf(len);
    if (m % 12 == 0)
      unit = 7, number = m / 12;
    else
      unit = 6, number = m;
  } else {
    static constexpr int32_t kUnits[] = {604800, 86400, 3600, 60};
    // The largest unit that divides evenly wins: 90000 s is no whole number of weeks or days, so i
    // stops at 2 and gives unit 3 with number 25.
    for (int i = 0; i < 4; ++i)
      if (len % kUnits[i] == 0) {
        unit = 5 - i;
        number = len / kUnits[i];
        return;
      }
    unit = 1;
    number = len;
  }
}

std::string shortText(int32_t len) {
  if (isInvalid(len)) return "(invalid)";
  if (isZero(len)) return "0 s";
  static constexpr const char* kNames[] = {"", " s", " min", " h", " d", " w", " m", " y"};
  int unit = 0;
  int64_t number = 0;
  unitAndNumber(len, unit, number);
  return std::to_string(number) + kNames[unit];
}

int32_t parse(std::string_view text, bool mMeansMinutes) {
  std::string packed;
  for (char c : text)
    if (c != ' ' && c != '\t') packed += c;
  size_t i = 0;
  bool negative = false;
  if (i < packed.size() && (packed[i] == '+' || packed[i] == '-')) negative = packed[i++] == '-';
  uint32_t number = 0;
  const size_t firstDigit = i;
  while (i < packed.size() && packed[i] >= '0' && packed[i] <= '9') number = number * 10u + uint32_t(packed[i++] - '0');
  if (i == firstDigit) return kInvalid;
  if (negative) number = 0u - number;
  const std::string_view unit = std::string_view(packed).substr(i);
  const char first = unit.empty() ? 's' : char(unit[0] | 0x20);
  const char second = unit.size() > 1 ? char(unit[1] | 0x20) : '\0';
  uint32_t factor = 0;
  bool inMonths = false;
  switch (first) {
    case 's': factor = 1; break;
    case 'h': factor = 3600; break;
    case 'd': factor = 86400; break;
    case 'w': factor = 604800; break;
    case 'y': factor = 12, inMonths = true; break;
    case 'm':
      // "mi" is minutes and "mo" is months whatever the flag; the flag decides for a bare "m" or
      // another second letter.
      if (second == 'i' || (second != 'o' && mMeansMinutes))
        factor = 60;
      else
        factor = 1, inMonths = true;
      break;
    default: return kInvalid;
  }
  const int32_t value = int32_t(number * factor);
  if (!inMonths) return value;
  if (value == 0) return 0;
  // The base is added to the size of the count and the sign put back afterwards: "-2y" has value
  // -24 and becomes -(kMonthsBase + 24).
  return value > 0 ? int32_t(uint32_t(kMonthsBase) + uint32_t(value))
                   : int32_t(0u - (uint32_t(kMonthsBase) - uint32_t(value)));
}

uint32_t now(int daylight) {
  const platform::LocalDateTime local = platform::localNow();
  uint32_t t = 0;
  // If toTsa rejects the local time, t keeps its 0 and that is returned.
  toTsa({local.year, local.month, local.day, local.hour, local.minute, local.second}, daylight, t);
  return t;
}

}  // namespace vek::tsa
