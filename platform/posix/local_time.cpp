// Local time from the system clock and the time-zone rules of the C library.
#include "platform/local_time.h"

#include <ctime>

namespace vek::platform {

LocalDateTime localNow() {
  ::tzset();  // the zone follows TZ even when it changes while the process runs
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm parts{};
  ::localtime_r(&now.tv_sec, &parts);
  LocalDateTime t;
  t.year = parts.tm_year + 1900;
  t.month = parts.tm_mon + 1;
  t.day = parts.tm_mday;
  t.hour = parts.tm_hour;
  t.minute = parts.tm_min;
  t.second = parts.tm_sec > 59 ? 59 : parts.tm_sec;  // a leap second stays in its minute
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
  if (local) ::localtime_r(&t, &parts);
  else ::gmtime_r(&t, &parts);
  return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, parts.tm_wday};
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
