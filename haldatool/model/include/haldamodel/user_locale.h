// The user's number and date formats as the model shows and reads values: decimal separator,
// abbreviated month names and short date order, chosen by the user's language that VEKGLib
// reports, and the calendar arithmetic of the date type.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vek::halda {

enum class DateOrder { MonthDayYear, DayMonthYear, YearMonthDay };

struct UserFormats {
  char decimal = '.';
  char dateSeparator = '/';
  DateOrder order = DateOrder::MonthDayYear;
  /// January first, ANSI code page.
  const char* months[12] = {};
};

/// The formats of the user's locale now (the language VEKGLib reports for the user).
const UserFormats& userFormats();

struct CalendarDate {
  int year = 0;
  int month = 0;  ///< 1..12
  int day = 0;    ///< 1..31
};

/// Days since 30 December 1899 of a date whose month and day may lie outside their range: they
/// roll over into the following months and years as calendar arithmetic does.
double dateSerial(int year, int month, int day);
CalendarDate calendarOf(double serial);
/// The year of the computer's local date.
int currentYear();
/// The computer's local date.
CalendarDate today();

/// A date text the user's locale accepts: day and abbreviated or full month name in either order,
/// or numbers in the locale's order with '/', '-' or '.' between them, the year optional (then
/// the current one). None when it is not a real date.
std::optional<CalendarDate> parseUserDate(std::string_view text);

/// "d mmm": the day without leading zero, a blank and the abbreviated month name.
std::string formatDayMonth(const CalendarDate& d);
/// The locale's short date form, for a date value in its ordinary text.
std::string formatShortDate(const CalendarDate& d);

}  // namespace vek::halda
