// Automation dates inside the library: days since 1899-12-30 with the time of day as fraction,
// and their calendar times.
#pragma once

#include "vekglib/variant.h"

namespace vek::tsa {

constexpr double kMinDate = -657434.0;         ///< 0100-01-01
constexpr double kMaxDate = 2958465.99999999;  ///< 9999-12-31 23:59:59

/// Days since 1899-12-30 with the time as fraction; 0 when the fields make no date of the
/// years 100 to 9999 (a day beyond the month's end runs into the next month).
int systemTimeToVariantTime(const SYSTEMTIME& time, DATE* date);
/// The calendar time of a date rounded to the second; 0 outside the years 100 to 9999.
int variantTimeToSystemTime(DATE date, SYSTEMTIME* time);

}  // namespace vek::tsa
