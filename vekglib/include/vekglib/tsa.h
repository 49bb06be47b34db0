// Points in time as TSA values (seconds since 1980-01-01 00:00:00 of local standard time) and time
// lengths (seconds, or calendar months as 0x50000000 + months; 0x80000000 invalid).
#pragma once

#include <cstdint>

#include "vekglib/export.h"

/// The invalid time length.
constexpr int32_t VEK_TIMELEN_INVALID = int32_t(0x80000000u);
/// A time length of `months` calendar months.
constexpr int32_t VEK_TIMELEN_MONTHS(int32_t months) {
  return months > 0 ? 0x50000000 + months : months < 0 ? -(0x50000000 - months) : 0;
}

// Calendar and clock. A daylight flag non-zero says the calendar time is daylight saving time.
/// -1; 0 when a field is out of range (years 1980-2115; 0-79 mean 2000-2079, 80-299 1980-2199).
VEK_API int32_t VEKYMS2TSA(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second,
                           uint32_t* tsa, int32_t daylight);
VEK_API int32_t VEKTSA2YMS(int32_t* year, int32_t* month, int32_t* day, int32_t* hour, int32_t* minute, int32_t* second,
                           uint32_t tsa, int32_t daylight);
/// ISO 8601 weeks; weekday 1 = Monday .. 7 = Sunday.
VEK_API int32_t VEKWEEK2TSA(int32_t isoYear, int32_t isoWeek, int32_t weekday, uint32_t* tsa);
VEK_API int32_t VEKTSA2WEEK(int32_t* isoYear, int32_t* isoWeek, int32_t* weekday, uint32_t tsa, int32_t daylight);
VEK_API int32_t VEKWEEKDAY(uint32_t tsa, int32_t daylight);
/// The computer's local time now.
VEK_API uint32_t VEKTIMENOW(int32_t daylight);
/// The modification time of a file (-1 when its status could be read), and setting it.
VEK_API int32_t VEKGetFileTime(const char* path, uint32_t* tsa);
VEK_API int32_t VEKGetFileTimeW(const char16_t* path, uint32_t* tsa);
VEK_API int32_t VEKSetFileTime(const char* path, uint32_t* tsa);
VEK_API int32_t VEKSetFileTimeW(const char16_t* path, uint32_t* tsa);

// Time lengths. Each arithmetic export returns -1 when it wrote the result, 0 when it wrote the
// failure value (0xFFFFFFFF for a time, the invalid length for a length, 0 for a number).
VEK_API int32_t VEKTimeLenValid(int32_t len);
VEK_API int32_t VEKTimeLenZero(int32_t len);
/// 0 zero, 1 seconds, 2 months, 3 invalid.
VEK_API int32_t VEKTypeOfTimeLength(int32_t len);
VEK_API int32_t VEKAddTimeLen(uint32_t tsa, int32_t len, uint32_t* out);
VEK_API int32_t VEKSubTimeLen(uint32_t tsa, int32_t len, uint32_t* out);
/// The length from t1 to t2.
VEK_API int32_t VEKSubTime(uint32_t t1, uint32_t t2, int32_t* out);
/// How many whole periods `len` holds, and the rest.
VEK_API int32_t VEKDivTimeLen(int32_t period, int32_t len, int32_t* out);
VEK_API int32_t VEKModTimeLen(int32_t period, int32_t len, int32_t* out);
VEK_API int32_t VEKTimeLenMulNum(int32_t len, int32_t n, int32_t* out);
VEK_API int32_t VEKTimeLenDivNum(int32_t len, int32_t n, int32_t* out);
VEK_API int32_t VEKTimeLenModNum(int32_t len, int32_t n, int32_t* out);
/// `len` rounded away from zero to a whole multiple of `unit`.
VEK_API int32_t VEKTimeLengthRoundUp(int32_t len, int32_t unit, int32_t* out);
/// The start of the period that holds `tsa` in the grid anchored at `base`, and the length from it.
VEK_API int32_t VEKAlignTime(uint32_t tsa, uint32_t base, int32_t period, uint32_t* aligned, int32_t* offset);
VEK_API int32_t VEKNumOfPeriods(uint32_t start, int32_t len, int32_t period, int32_t* count, int32_t* rest);
VEK_API int32_t VEKWhichPeriod(uint32_t tsa, uint32_t start, int32_t period, int32_t* index, int32_t* offset);
/// -1 when decided (answer -1 true, 0 false); 0 when a months length cannot be told from seconds.
VEK_API int32_t VEKTimeLenIsLess(int32_t len1, int32_t len2, int32_t* answer);
VEK_API int32_t VEKTimeLenIsLessOrEq(int32_t len1, int32_t len2, int32_t* answer);
/// "3 w", "-90 min", "18 m", "2 y" (result slot A2); "(invalid)".
VEK_API int32_t VEKTimeLenToIntText(const char** text, int32_t len, int32_t unused, int32_t* status);
/// "3 weeks" in the client's language (result slot A2); "(invalid)".
VEK_API int32_t VEKTimeLenToNatText(const char** text, int32_t len, int32_t unused, int32_t* status);
/// "5", "2 h", "3m" (months, or minutes when `mMeansMinutes`), "1 mo", "10 min", "1 y".
VEK_API int32_t VEKIntTextToTimeLen(const char* text, int32_t* len, int32_t mMeansMinutes, int32_t unused,
                                    int32_t* status);
