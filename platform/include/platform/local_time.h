// The wall-clock time of the machine's time zone.
#pragma once

#include <cstdint>

namespace vek::platform {

struct LocalDateTime {
  int year = 0;
  int month = 0;  ///< 1-12
  int day = 0;    ///< 1-31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

/// Now, in local time with milliseconds.
LocalDateTime localNow();

/// How far the zone's standard time (daylight saving time left out) is ahead of UTC at the
/// instant `unixSeconds`, in seconds.
int64_t standardOffsetSeconds(int64_t unixSeconds);

}  // namespace vek::platform
