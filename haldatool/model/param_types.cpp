// Dates, times of day and the two kinds of enumeration.
#include "haldamodel/param_types.h"

#include <cmath>
#include <cstdio>

#include "haldamodel/services.h"
#include "haldamodel/user_locale.h"

namespace vek::halda {

namespace {

constexpr int kTextExpectedInvalid = 340;
constexpr int kTextTimeRange = 344;
constexpr int kTextDateExpected = 345;

void showInvalid(const std::string& expected) {
  Messages().ShowMessage(TextWith(kTextExpectedInvalid, {"@Expected", expected}));
}

// month + day / 100, or hours + minutes / 100: the whole part and the two decimals.
void splitStored(double x, int& whole, int& hundredths) {
  // For 12.05 the whole part is 12. The product 12.05 * 100 may land a hair below 1205, and plain
  // truncation would then yield 4; adding 0.5 before floor gives 1205, and % 100 leaves 5.
  whole = int(std::trunc(x));
  hundredths = int(int64_t(std::floor(x * 100 + 0.5)) % 100);
}

// A value that cannot be read as a number counts as 0, which a time of day shows as 00:00.
double storedNumber(const Variant& val) { return toDouble(val).value_or(0); }

// The plain form of an enumeration: a 16-bit integer, written with a point. A text that is none
// is a failed conversion with an empty value.
bool plainEnum(Variant& ValVar, const std::string& valStr) {
  const std::optional<int16_t> v = readInteger(valStr, Separator::Point);
  if (!v) {
    ValVar = Variant();
    return false;
  }
  ValVar = Variant(*v);
  return true;
}

// An empty result tells the GetValAsStr methods that the value is no enumeration number, and they
// then show it as ordinary text.
std::optional<int16_t> enumNumber(const Variant& val) {
  if (val.isText()) return readInteger(val.text(), Separator::Point);
  return toInteger(val);
}

}  // namespace

// The result has one part more than the text has backslashes. An empty text gives one empty part,
// and a backslash at the end adds an empty last part, so positions are kept and the list is never
// empty.
std::vector<std::string> SplitAtBackslash(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find('\\', start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return parts;
}

// ---- dates

std::string TesDateType::GetValAsStr(const Variant& val, int fmt) {
  if (fmt != 1) return ordinaryText(val, Separator::Point);
  int month = 0, day = 0;
  splitStored(storedNumber(val), month, day);
  // The stored number has no year, so the current one is put in to get a full date: 3.15 becomes
  // day 15 of month 3 of this year.
  return formatDayMonth(calendarOf(dateSerial(currentYear(), month, day)));
}

bool TesDateType::SetValAsStr(Variant& ValVar, const std::string& valStr, int fmt) {
  if (fmt != 1) {
    // The plain form reports success whatever the text holds; only the user's form, below, can be
    // refused.
    ValVar = Variant(leadingNumber(valStr));
    return true;
  }
  const std::optional<CalendarDate> d = parseUserDate(valStr);
  if (!d) return false;
  // The year the user typed is dropped: 24 December is stored as 12.24. When the text cannot be
  // parsed, ValVar keeps its old value.
  ValVar = Variant(d->month + d->day / 100.0);
  return true;
}

// Shows a message only when the text is no date. A parsed date goes to the validator as a full
// serial that still has the typed year, unlike the value SetValAsStr stores.
bool TesDateType::IsValid(const std::string& valStr, ValidatorIf* vdator) {
  const std::optional<CalendarDate> d = parseUserDate(valStr);
  if (!d) {
    showInvalid(GetExpected(vdator));
    return false;
  }
  if (!vdator) return true;
  return vdator->IsValid(Variant(DateSerial{dateSerial(d->year, d->month, d->day)}), 0);
}

std::string TesDateType::GetExpected(ValidatorIf* vdator) {
  return vdator ? vdator->GetExpected(0) : Texts().GetText(kTextDateExpected);
}

double TesDateType::DateToVal(DateSerial date) {
  const CalendarDate d = calendarOf(date.days);
  return d.month + d.day / 100.0;
}

// Reverses DateToVal except for the year: the result lies in the current year, whatever year the
// date had before.
DateSerial TesDateType::ValToDate(const Variant& val) {
  int month = 0, day = 0;
  splitStored(storedNumber(val), month, day);
  return DateSerial{dateSerial(currentYear(), month, day)};
}

// ---- times of day

bool TesTimeType::ParseTime(const std::string& text, int& hour, int& minute) {
  // Only blanks at the two ends are dropped. hour and minute are written after the last test, so a
  // refused text leaves them as they were.
  size_t first = text.find_first_not_of(' ');
  size_t last = text.find_last_not_of(' ');
  if (first == std::string::npos) return false;
  const std::string t = text.substr(first, last - first + 1);
  // Both numbers need two digits: "08:30" passes, "8:30" has four characters and is refused.
  if (t.size() != 5) return false;
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  if (!isDigit(t[0]) || !isDigit(t[1]) || t[2] != ':' || !isDigit(t[3]) || !isDigit(t[4])) return false;
  const int h = 10 * (t[0] - '0') + (t[1] - '0');
  const int m = 10 * (t[3] - '0') + (t[4] - '0');
  // 24:00 is exactly 1440 minutes and is allowed as the end of the day; 24:01 gives 1441 and
  // fails. 23:60 also adds up to 1440, so the separate minute test is needed to refuse it.
  if (h * 60 + m > 1440 || h > 24 || m > 59) return false;
  hour = h;
  minute = m;
  return true;
}

std::string TesTimeType::GetValAsStr(const Variant& val, int fmt) {
  if (fmt != 1) return ordinaryText(val, Separator::Point);
  int hour = 0, minute = 0;
  splitStored(storedNumber(val), hour, minute);
  char out[16];
  // Both parts are padded to two digits, so the text can be read back by ParseTime: 7.05 gives
  // "07:05".
  std::snprintf(out, sizeof out, "%02d:%02d", hour, minute);
  return out;
}

bool TesTimeType::SetValAsStr(Variant& ValVar, const std::string& valStr, int fmt) {
  if (fmt != 1) {
    ValVar = Variant(leadingNumber(valStr));
    return true;
  }
  int hour = 0, minute = 0;
  if (!ParseTime(valStr, hour, minute)) return false;
  // Minutes are stored as hundredths, not as a fraction of an hour: 18:30 becomes 18.3, which
  // splitStored takes apart into 18 and 30 again.
  ValVar = Variant(minute / 100.0 + hour);
  return true;
}

bool TesTimeType::IsValid(const std::string& valStr, ValidatorIf* vdator) {
  int hour = 0, minute = 0;
  if (!ParseTime(valStr, hour, minute)) {
    showInvalid(GetExpected(vdator));
    return false;
  }
  if (!vdator) return true;
  // The validator gets hours plus minutes / 100, the same form SetValAsStr stores, so its limits
  // have to be in that form too.
  return vdator->IsValid(Variant(minute / 100.0 + hour), 4);
}

std::string TesTimeType::GetExpected(ValidatorIf* vdator) {
  if (vdator) return vdator->GetExpected(4);
  return TextWith(kTextTimeRange, {"@Start", "00:00", "@Stop", "24:00"});
}

// ---- enumeration by position

bool TesEnumType::Init(const std::string& ids, int16_t minVal) {
  minVal_ = minVal;
  ids_ = SplitAtBackslash(ids);
  bool distinct = true;
  for (size_t i = 0; i < ids_.size(); ++i) {
    if (ids_[i] == "-") continue;
    if (!byText_.Add(std::make_shared<int16_t>(int16_t(minVal + int(i))), ids_[i])) distinct = false;
  }
  return distinct;
}

std::string TesEnumType::GetText(int v) const {
  // A number outside the list is shown as digits. With minVal 1 and three ids, 1 to 3 give ids and
  // 4 gives "4". The test also keeps the index below within ids_.
  if (v < minVal_ || v > minVal_ + int(ids_.size()) - 1) return std::to_string(v);
  return ids_[size_t(v - minVal_)];
}

std::string TesEnumType::GetValAsStr(const Variant& val, int fmt) {
  const std::optional<int16_t> v = enumNumber(val);
  if (!v) return ordinaryText(val, Separator::Point);
  return fmt == 1 ? GetText(*v) : std::to_string(*v);
}

bool TesEnumType::SetValAsStr(Variant& ValVar, const std::string& valStr, int fmt) {
  if (fmt != 1) return plainEnum(ValVar, valStr);
  const std::shared_ptr<int16_t> v = byText_.Find(valStr);
  // An unknown id sets ValVar to 0 as well as returning false. As 0 can be a real choice, callers
  // must go by the result and not by the value.
  ValVar = Variant(int16_t(v ? *v : 0));
  return v != nullptr;
}

bool TesEnumType::IsValid(const std::string& valStr, ValidatorIf*) {
  // No message is shown for a bad id, unlike dates and times, and GetExpected has no text to
  // offer.
  return valStr != "-" && byText_.Find(valStr) != nullptr;
}

std::string TesEnumType::GetExpected(ValidatorIf*) { return {}; }

int16_t TesEnumType::GetIdCount() { return int16_t(ids_.size()); }

Variant TesEnumType::GetIdByIndex(int16_t index) {
  // An index outside the list gives an empty text, so a caller can't tell it from an empty id;
  // loops should stay below GetIdCount.
  if (index < 0 || size_t(index) >= ids_.size()) return Variant(std::string());
  return Variant(ids_[size_t(index)]);
}

// ---- enumeration with explicit values

bool TesDiscrEnumType::Init(const std::string& ids, const std::string& vals) {
  ids_ = SplitAtBackslash(ids);
  const std::vector<std::string> numbers = SplitAtBackslash(vals);
  // vals_ gets the length of ids_, so an index that fits one fits the other. Missing or unreadable
  // numbers stay 0 and surplus ones are ignored: three ids with the values 5\7 give 5, 7, 0 and
  // the result false.
  vals_.assign(ids_.size(), 0);
  bool complete = numbers.size() >= ids_.size();
  for (size_t i = 0; i < ids_.size() && i < numbers.size(); ++i) {
    const std::optional<int16_t> v = readInteger(numbers[i], Separator::Point);
    if (!v) complete = false;
    vals_[i] = v.value_or(0);
  }
  return complete;
}

std::string TesDiscrEnumType::GetValAsStr(const Variant& val, int fmt) {
  const std::optional<int16_t> v = enumNumber(val);
  if (!v) return ordinaryText(val, Separator::Point);
  // If two ids share a value, the first one is shown. A value that belongs to no id falls through
  // to its digits.
  if (fmt == 1)
    for (size_t i = 0; i < ids_.size(); ++i)
      if (vals_[i] == *v) return ids_[i];
  return std::to_string(*v);
}

bool TesDiscrEnumType::SetValAsStr(Variant& ValVar, const std::string& valStr, int fmt) {
  if (fmt != 1) return plainEnum(ValVar, valStr);
  // Ids are compared exactly. Here too, an unknown id leaves 0 in ValVar together with a false
  // result.
  for (size_t i = 0; i < ids_.size(); ++i)
    if (ids_[i] == valStr) {
      ValVar = Variant(vals_[i]);
      return true;
    }
  ValVar = Variant(int16_t(0));
  return false;
}

bool TesDiscrEnumType::IsValid(const std::string& valStr, ValidatorIf*) {
  for (const std::string& id : ids_)
    if (id == valStr) return true;
  return false;
}

std::string TesDiscrEnumType::GetExpected(ValidatorIf*) { return {}; }

int16_t TesDiscrEnumType::GetIdCount() { return int16_t(ids_.size()); }

Variant TesDiscrEnumType::GetIdByIndex(int16_t index) {
  if (index < 0 || size_t(index) >= ids_.size()) return Variant(std::string());
  return Variant(ids_[size_t(index)]);
}

// Returns 0 for an index out of range, which may also be the value of a real entry.
int16_t TesDiscrEnumType::GetValByIndex(int16_t index) const {
  if (index < 0 || size_t(index) >= vals_.size()) return 0;
  return vals_[size_t(index)];
}

}  // namespace vek::halda
