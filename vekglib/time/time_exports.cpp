// The exports of TSA values and time lengths: argument checks and result slots over time_lengths.
#include "platform/local_time.h"
#include "runtime/client_messages.h"
#include "runtime/tls_manager.h"
#include "time/time_lengths.h"
#include "vekglib/messages.h"
#include "vekglib/tls.h"
#include "vekglib/tsa.h"

namespace {

namespace tsa = vek::tsa;

// Runs `work`, which writes its result; on a time error writes `failed` to `out` and gives 0.
template <class T, class F>
int32_t timeCall(T* out, T failed, F&& work) {
  vek::rt::syncThread();
  try {
    // The result is held in a local first, so an exception in the work can't leave a half-made
    // value in the caller's variable.
    const T result = work();
    if (out) *out = result;
    return VEK_TRUE;
  } catch (const tsa::CTimeException&) {
  } catch (...) {
  }
  // Reached only after an exception. Both handlers are empty, so a failure of any kind ends here
  // as an ordinary 0 and doesn't pass through the exported function.
  if (out) *out = failed;
  return VEK_FALSE;
}

// The same for a call with a second result, a length that is invalid on failure.
template <class T, class F>
int32_t twoResults(T* out, T failed, int32_t* second, F&& work) {
  // The work gets this local by reference and may have set it before it throws.
  int32_t length = tsa::kInvalid;
  const int32_t ok = timeCall(out, failed, [&] { return work(length); });
  // On failure a length already computed is dropped, so the caller never gets a usable second
  // result beside a failed first one.
  if (second) *second = ok ? length : tsa::kInvalid;
  return ok;
}

// The same bits are also a real time, in February 2116, so only the return value tells a failure
// for certain.
constexpr uint32_t kNoTime = 0xFFFFFFFFu;

// Shared ending of the two text exports. It judges the length itself and not the text, so for an
// invalid length `made` is ignored and may be anything. The status is 0 in both cases.
int32_t textResult(const char** text, int32_t len, int32_t* status, const std::string& made) {
  if (status) *status = 0;
  if (tsa::isInvalid(len)) {
    if (text) *text = "(invalid)";
    return VEK_FALSE;
  }
  if (text) *text = vek::rt::setResultA(2, made);
  return VEK_TRUE;
}

}  // namespace

VEK_API int32_t VEKYMS2TSA(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second,
                           uint32_t* out, int32_t useDaylight) {
  uint32_t t = 0;
  // A refused date returns before `out` is written, unlike the exports that go through timeCall,
  // which store a failure value.
  if (!tsa::toTsa({year, month, day, hour, minute, second}, useDaylight, t)) return VEK_FALSE;
  if (out) *out = t;
  return VEK_TRUE;
}

VEK_API int32_t VEKTSA2YMS(int32_t* year, int32_t* month, int32_t* day, int32_t* hour, int32_t* minute, int32_t* second,
                           uint32_t t, int32_t useDaylight) {
  // Any 32-bit value has calendar fields, so this can't fail. A caller may pass null for the
  // fields it doesn't want.
  const tsa::CalendarTime c = tsa::toCalendar(t, useDaylight);
  if (year) *year = c.year;
  if (month) *month = c.month;
  if (day) *day = c.day;
  if (hour) *hour = c.hour;
  if (minute) *minute = c.minute;
  if (second) *second = c.second;
  return VEK_TRUE;
}

VEK_API int32_t VEKWEEK2TSA(int32_t isoYear, int32_t isoWeek, int32_t weekday, uint32_t* out) {
  uint32_t t = 0;
  // As with calendar dates, a refused week leaves the caller's variable untouched.
  if (!tsa::fromIsoWeek(isoYear, isoWeek, weekday, t)) return VEK_FALSE;
  if (out) *out = t;
  return VEK_TRUE;
}

VEK_API int32_t VEKTSA2WEEK(int32_t* isoYear, int32_t* isoWeek, int32_t* weekday, uint32_t t, int32_t useDaylight) {
  int y = 0, w = 0, d = 0;
  tsa::isoWeek(t, useDaylight, y, w, d);
  if (isoYear) *isoYear = y;
  if (isoWeek) *isoWeek = w;
  if (weekday) *weekday = d;
  return VEK_TRUE;
}

VEK_API int32_t VEKWEEKDAY(uint32_t t, int32_t useDaylight) { return tsa::weekday(t, useDaylight); }

VEK_API uint32_t VEKTIMENOW(int32_t useDaylight) { return tsa::now(useDaylight); }

VEK_API int32_t VEKTimeLenValid(int32_t len) { return tsa::isInvalid(len) ? VEK_FALSE : VEK_TRUE; }
VEK_API int32_t VEKTimeLenZero(int32_t len) { return tsa::isZero(len) ? VEK_TRUE : VEK_FALSE; }
VEK_API int32_t VEKTypeOfTimeLength(int32_t len) { return tsa::kindOf(len); }

VEK_API int32_t VEKAddTimeLen(uint32_t t, int32_t len, uint32_t* out) {
  return timeCall(out, kNoTime, [&] { return tsa::add(t, len); });
}
VEK_API int32_t VEKSubTimeLen(uint32_t t, int32_t len, uint32_t* out) {
  return timeCall(out, kNoTime, [&] { return tsa::subtract(t, len); });
}
VEK_API int32_t VEKSubTime(uint32_t t1, uint32_t t2, int32_t* out) {
  return timeCall(out, tsa::kInvalid, [&] { return tsa::between(t1, t2); });
}
VEK_API int32_t VEKDivTimeLen(int32_t period, int32_t len, int32_t* out) {
  // The period is the divisor although it comes first: 3600 and 7200 give 2. The result is a
  // count, so a failure stores 0 and not the invalid length.
  return timeCall(out, 0, [&] { return tsa::divide(period, len); });
}
VEK_API int32_t VEKModTimeLen(int32_t period, int32_t len, int32_t* out) {
  return timeCall(out, tsa::kInvalid, [&] { return tsa::remainder(period, len); });
}
VEK_API int32_t VEKTimeLenMulNum(int32_t len, int32_t n, int32_t* out) {
  return timeCall(out, tsa::kInvalid, [&] { return tsa::multiply(len, n); });
}
VEK_API int32_t VEKTimeLenDivNum(int32_t len, int32_t n, int32_t* out) {
  return timeCall(out, tsa::kInvalid, [&] { return tsa::divideBy(len, n); });
}
VEK_API int32_t VEKTimeLenModNum(int32_t len, int32_t n, int32_t* out) {
  return timeCall(out, tsa::kInvalid, [&] { return tsa::remainderBy(len, n); });
}
VEK_API int32_t VEKTimeLengthRoundUp(int32_t len, int32_t unit, int32_t* out) {
  return timeCall(out, tsa::kInvalid, [&] { return tsa::roundUp(len, unit); });
}

VEK_API int32_t VEKAlignTime(uint32_t t, uint32_t base, int32_t period, uint32_t* aligned, int32_t* offset) {
  return twoResults(aligned, kNoTime, offset, [&](int32_t& length) {
    const uint32_t a = tsa::align(t, base, period);
    // Measured from the boundary forward to `t`, so the offset isn't negative. It follows the
    // rules of tsa::between and comes back in months when the two lie whole months apart.
    length = tsa::between(a, t);
    return a;
  });
}

VEK_API int32_t VEKNumOfPeriods(uint32_t start, int32_t len, int32_t period, int32_t* count, int32_t* rest) {
  return twoResults(count, 0, rest, [&](int32_t& r) {
    int32_t c = 0;
    // The count goes through a local because timeCall stores the returned value, while the rest is
    // written straight into the second result.
    tsa::numberOfPeriods(start, len, period, c, r);
    return c;
  });
}

VEK_API int32_t VEKWhichPeriod(uint32_t t, uint32_t start, int32_t period, int32_t* index, int32_t* offset) {
  return twoResults(index, 0, offset, [&](int32_t& o) {
    int32_t i = 0;
    tsa::whichPeriod(t, start, period, i, o);
    return i;
  });
}

VEK_API int32_t VEKTimeLenIsLess(int32_t len1, int32_t len2, int32_t* answer) {
  int32_t a = 0;
  // Lengths that can't be ordered, such as a month and 30 days, are a normal outcome here and not
  // an exception. The return value tells whether the answer means anything, and `a` is stored
  // either way.
  const bool decided = tsa::isLess(len1, len2, false, a);
  if (answer) *answer = a;
  return decided ? VEK_TRUE : VEK_FALSE;
}

VEK_API int32_t VEKTimeLenIsLessOrEq(int32_t len1, int32_t len2, int32_t* answer) {
  int32_t a = 0;
  const bool decided = tsa::isLess(len1, len2, true, a);
  if (answer) *answer = a;
  return decided ? VEK_TRUE : VEK_FALSE;
}

VEK_API int32_t VEKTimeLenToIntText(const char** text, int32_t len, int32_t, int32_t* status) {
  vek::rt::syncThread();
  // The short text is made even for an invalid length; textResult then puts "(invalid)" in its
  // place.
  return textResult(text, len, status, tsa::shortText(len));
}

VEK_API int32_t VEKTimeLenToNatText(const char** text, int32_t len, int32_t, int32_t* status) {
  vek::rt::syncThread();
  std::string made;
  // An invalid length has no unit or number, so the message lookup is skipped and textResult
  // supplies the text.
  if (!tsa::isInvalid(len)) {
    int unit = 0;
    int64_t number = 0;
    tsa::unitAndNumber(len, unit, number);
    // Singular and plural texts lie 20 codes apart: unit 3 takes code 103 for 1 or -1 and code 123
    // for other numbers, 0 included.
    const uint32_t code = uint32_t(unit + (number == 1 || number == -1 ? 100 : 120));
    const std::string pattern = vek::rt::clientMessageA("Prod:\\system\\standard", code, 0, nullptr);
    // The number keeps its sign, so -60 seconds become "-1 minute".
    made = vek::rt::bakeMessageText(pattern, {{"@d", std::to_string(number)}});
  }
  return textResult(text, len, status, made);
}

VEK_API int32_t VEKIntTextToTimeLen(const char* text, int32_t* len, int32_t mMeansMinutes, int32_t, int32_t* status) {
  vek::rt::syncThread();
  if (status) *status = 0;
  // A null text takes the same path as an unreadable one: the invalid length is stored and the
  // call returns 0.
  const int32_t value = text ? tsa::parse(text, mMeansMinutes != 0) : tsa::kInvalid;
  if (len) *len = value;
  return tsa::isInvalid(value) ? VEK_FALSE : VEK_TRUE;
}
