// Local time from the system clock and the time-zone rules of the C library.
#include "platform/local_time.h"

#include <ctime>

namespace vek::platform {

LocalDateTime localNow() {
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

}  // namespace vek::platform
