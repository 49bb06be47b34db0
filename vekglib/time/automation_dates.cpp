// Automation dates and their calendar times.
#include "time/automation_dates.h"

#include <cmath>
#include <cstdint>

namespace vek::tsa {
namespace {

// Days from 1899-12-30 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  // January and February are counted as the last months of the year before, so a leap day closes
  // its year and the month lengths need no leap test.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // With March as month 0, (153 * m + 2) / 5 gives the days before a month: 0 for March, 31 for
  // April, 61 for May.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 + 25569;
}

void civilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468 - 25569;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = int(doy - (153 * mp + 2) / 5 + 1);
  m = int(mp < 10 ? mp + 3 : mp - 9);
  y = int(yoe + era * 400 + (m <= 2));
}

}  // namespace

int systemTimeToVariantTime(const SYSTEMTIME& t, DATE* date) {
  if (t.wYear < 100 || t.wYear > 9999 || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 || t.wDay > 31 || t.wHour > 23 ||
      t.wMinute > 59 || t.wSecond > 59)
    return 0;
  // The day is added to the first of the month, so 1981-02-31 becomes 1981-03-03 without a month
  // table.
  const int64_t days = daysFromCivil(t.wYear, t.wMonth, 1) + t.wDay - 1;
  const double fraction = ((t.wHour * 60.0 + t.wMinute) * 60.0 + t.wSecond) / 86400.0;
  // Before day 0 the time of day still counts away from zero: -1.25 is 06:00 on 1899-12-29.
  const double value = days >= 0 ? double(days) + fraction : double(days) - fraction;
  if (value < kMinDate || value > kMaxDate) return 0;
  *date = value;
  return 1;
}

int variantTimeToSystemTime(DATE date, SYSTEMTIME* time) {
  // Written as a negated range so that a NaN is refused too.
  if (!(date >= kMinDate && date <= kMaxDate + 1e-6)) return 0;
  double day = std::trunc(date);
  double fraction = std::fabs(date - day);
  int64_t seconds = int64_t(std::nearbyint(fraction * 86400.0));
  if (seconds >= 86400) {
    seconds -= 86400;
    day += date >= 0 ? 1 : -1;
  }
  int y = 0, m = 0, d = 0;
  civilFromDays(int64_t(day), y, m, d);
  // Rounding up the last second of 9999 can reach 10000-01-01, which is refused here before the
  // caller's structure is touched.
  if (y < 100 || y > 9999) return 0;
  SYSTEMTIME t{};
  t.wYear = uint16_t(y), t.wMonth = uint16_t(m), t.wDay = uint16_t(d);
  // The second + 7 keeps the remainder from going negative: day -1 gives (-1 + 7 + 6) % 7 = 5, a
  // Friday.
  t.wDayOfWeek = uint16_t(((int64_t(day) % 7) + 7 + 6) % 7);  // 1899-12-30 was a Saturday
  t.wHour = uint16_t(seconds / 3600), t.wMinute = uint16_t(seconds / 60 % 60), t.wSecond = uint16_t(seconds % 60);
  *time = t;
  return 1;
}

}  // namespace vek::tsa
