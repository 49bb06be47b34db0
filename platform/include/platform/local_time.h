// The wall-clock time of the machine's time zone.
#pragma once

#include "platform/export.h"

#include <cstdint>

VEK_PLATFORM_API_BEGIN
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

/// A moment split into its calendar fields, in UTC or in the machine's local time.
struct CalendarTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0, weekday = 4;  ///< weekday 0 Sunday
};
CalendarTime splitTime(int64_t secondsSince1970, bool local);
/// Seconds since 1970 of a UTC calendar time; the weekday is not used.
int64_t joinUtcTime(const CalendarTime& time);

/// Now, in local time with milliseconds.
LocalDateTime localNow();

/// How far the zone's standard time (daylight saving time left out) is ahead of UTC at the
/// instant `unixSeconds`, in seconds.
int64_t standardOffsetSeconds(int64_t unixSeconds);

}  // namespace vek::platform
VEK_PLATFORM_API_END
