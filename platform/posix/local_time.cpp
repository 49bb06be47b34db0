// Local time from the system clock and the time-zone rules of the C library.
#include "platform/local_time.h"

#include <atomic>
#include <cstdlib>
#include <ctime>

namespace vek::platform {

namespace {

// The zone's offset from UTC is kept, because the C library's conversion reads the zone file's
// state and takes a process-wide lock on every call. The offset holds for the quarter hour of UTC
// in which it was looked up (every change of daylight saving time in use falls on a quarter
// hour), and while TZ is the same string: setting TZ gives the variable a new string. The quarter
// and the offset are one word, changed with one store; the TZ string seen is a second word. A
// reader that finds either stale looks the offset up again; two threads that do so at once store
// the same result. Relaxed orders suffice: each word is read whole, and nothing else is published.
std::atomic<uint64_t> g_quarterAndOffset{0};  // quarter + 1 in the high half, offset in the low
std::atomic<const char*> g_zoneVariable{nullptr};

int32_t offsetFor(int64_t seconds) {
  const int64_t quarter = seconds / 900;
  const char* zone = ::getenv("TZ");
  const uint64_t kept = g_quarterAndOffset.load(std::memory_order_relaxed);
  if (kept >> 32 == uint64_t(quarter + 1) && g_zoneVariable.load(std::memory_order_relaxed) == zone)
    return int32_t(uint32_t(kept));
  ::tzset();  // the zone follows TZ and the zone file even when they change while the process runs
  const time_t at = time_t(seconds);
  tm parts{};
  ::localtime_r(&at, &parts);
  const int32_t offset = int32_t(parts.tm_gmtoff);
  g_zoneVariable.store(zone, std::memory_order_relaxed);
  g_quarterAndOffset.store((uint64_t(quarter + 1) << 32) | uint32_t(offset), std::memory_order_relaxed);
  return offset;
}

// Year, month and day of a count of days since 1970-01-01 (proleptic Gregorian calendar).
void civilFromDays(int64_t days, int& year, int& month, int& day) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  day = int(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  month = int(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  year = int(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

}  // namespace

LocalDateTime localNow() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const int64_t local = int64_t(now.tv_sec) + offsetFor(int64_t(now.tv_sec));
  int64_t days = local / 86400, inDay = local % 86400;
  if (inDay < 0) {
    inDay += 86400;
    --days;
  }
  LocalDateTime t;
  civilFromDays(days, t.year, t.month, t.day);
  t.hour = int(inDay / 3600);
  t.minute = int(inDay / 60 % 60);
  t.second = int(inDay % 60);  // the system clock counts no leap seconds
  t.millisecond = int(now.tv_nsec / 1000000);
  return t;
}

int64_t standardOffsetSeconds(int64_t unixSeconds) {
  ::tzset();
  const time_t at = time_t(unixSeconds);
  tm parts{};
  if (!::localtime_r(&at, &parts)) return 0;
  return int64_t(parts.tm_gmtoff) - (parts.tm_isdst > 0 ? 3600 : 0);
}

CalendarTime splitTime(int64_t secondsSince1970, bool local) {
  const time_t t = time_t(secondsSince1970);
  struct tm parts {};
  if (local)
    ::localtime_r(&t, &parts);
  else
    ::gmtime_r(&t, &parts);
  return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
          parts.tm_min,         parts.tm_sec,     parts.tm_wday};
}

int64_t joinUtcTime(const CalendarTime& time) {
  struct tm parts {};
  parts.tm_year = time.year - 1900;
  parts.tm_mon = time.month - 1;
  parts.tm_mday = time.day;
  parts.tm_hour = time.hour;
  parts.tm_min = time.minute;
  parts.tm_sec = time.second;
  return int64_t(::timegm(&parts));
}

}  // namespace vek::platform
