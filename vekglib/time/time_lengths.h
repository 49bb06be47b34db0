// TSA values and time lengths inside the library: calendar conversions, ISO weeks, and the
// arithmetic of lengths, which throws CTimeException where a result cannot be given.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vek::tsa {

/// A time error: a result out of range, a length of the wrong kind, a zero divisor.
class CTimeException : public std::runtime_error {
 public:
  CTimeException() : std::runtime_error("time error") {}
};

struct CalendarTime {
  int year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

constexpr uint32_t kUnixTo1980 = 315532800u;  ///< seconds from 1970-01-01 to 1980-01-01
constexpr int32_t kInvalid = int32_t(0x80000000u);
constexpr int32_t kMonthsBase = 0x50000000;
constexpr int32_t kSecondsLimit = 0x10000000;

/// Days since 1980-01-01 of a proleptic Gregorian date; the day may run past its month's end.
int64_t daysOf(int year, int month, int day);
/// The TSA of a calendar time; false when a field is out of range (two-digit years are completed).
bool toTsa(CalendarTime c, int daylight, uint32_t& tsa);
/// The TSA of the local time now (VEKTIMENOW).
uint32_t now(int daylight);
/// The calendar time of a TSA; with the daylight flag one hour later.
CalendarTime toCalendar(uint32_t tsa, int daylight);
/// The calendar date of a day count since 1980-01-01.
CalendarTime dateOfDay(int64_t day);
/// Weekday 1 = Monday .. 7 = Sunday.
int weekday(uint32_t tsa, int daylight);
/// The ISO year, week and weekday.
void isoWeek(uint32_t tsa, int daylight, int& year, int& week, int& day);
/// False when the year, week or weekday is out of range or the day lies outside the TSA range.
bool fromIsoWeek(int year, int week, int day, uint32_t& tsa);

// Lengths.
inline bool isInvalid(int32_t len) { return len == kInvalid; }
inline uint32_t magnitude(int32_t len) { return len < 0 ? 0u - uint32_t(len) : uint32_t(len); }
inline bool isZero(int32_t len) { return len == 0 || magnitude(len) == uint32_t(kMonthsBase); }
inline bool isMonths(int32_t len) { return !isInvalid(len) && !isZero(len) && (magnitude(len) >> 28) == 5; }
inline bool isSeconds(int32_t len) { return !isInvalid(len) && !isZero(len) && !isMonths(len); }
/// 0 zero, 1 seconds, 2 months, 3 invalid.
int kindOf(int32_t len);
/// The signed month count of a months length.
int32_t monthsOf(int32_t len);
/// A months length; a time error when the count does not fit.
int32_t months(int64_t count);

uint32_t add(uint32_t tsa, int32_t len);
uint32_t subtract(uint32_t tsa, int32_t len);
/// The length from t1 to t2.
int32_t between(uint32_t t1, uint32_t t2);
/// len ÷ period and its rest.
int32_t divide(int32_t period, int32_t len);
int32_t remainder(int32_t period, int32_t len);
int32_t multiply(int32_t len, int64_t n);
int32_t divideBy(int32_t len, int32_t n);
int32_t remainderBy(int32_t len, int32_t n);
int32_t roundUp(int32_t len, int32_t unit);
/// The start of the period that holds `tsa` in the grid of `period` anchored at `base`.
uint32_t align(uint32_t tsa, uint32_t base, int32_t period);
void numberOfPeriods(uint32_t start, int32_t len, int32_t period, int32_t& count, int32_t& rest);
void whichPeriod(uint32_t tsa, uint32_t start, int32_t period, int32_t& index, int32_t& offset);
/// Whether len1 < len2 (or <=) could be decided; `answer` -1 or 0.
bool isLess(int32_t len1, int32_t len2, bool orEqual, int32_t& answer);

/// "3 w", "18 m", "(invalid)".
std::string shortText(int32_t len);
/// The unit (1 seconds .. 7 years) and the number a length is told in.
void unitAndNumber(int32_t len, int& unit, int64_t& number);
/// The length a text gives; invalid when it cannot be read.
int32_t parse(std::string_view text, bool mMeansMinutes);

}  // namespace vek::tsa
