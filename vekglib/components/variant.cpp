// Automation values: clearing, copying and converting VARIANTs, and reading dates from texts and
// writing them.
#include "components/variants.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "text/text_utils.h"
#include "time/automation_dates.h"
#include "vekglib/text.h"

namespace vek::component {
namespace {

// Clears, copies and converts automation values. A conversion runs in two steps: scalarOf reduces
// the source, held directly or by reference, to a Scalar, and convert builds the wanted type from
// it, calling on the date, clock and number helpers where texts are involved. Copying and
// converting build their result in a local VARIANT and replace the destination at the end, so a
// failure on the way leaves it unchanged. Ownership follows the type tag: a value tagged VT_BYREF
// owns nothing, while strings, arrays, blobs and interfaces belong to the VARIANT that holds them.
std::u16string wideOf(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Reads up to `most` digits.
bool readField(std::u16string_view text, size_t& at, int& value, size_t most) {
  size_t n = 0;
  value = 0;
  while (at < text.size() && n < most && text[at] >= u'0' && text[at] <= u'9') {
    value = value * 10 + (text[at++] - u'0');
    ++n;
  }
  return n > 0;
}

// "h:mm[:ss] [AM|PM]" from `at` to the end.
bool parseClock(std::u16string_view text, size_t at, double& fraction) {
  int h = 0, mi = 0, s = 0;
  if (!readField(text, at, h, 2) || at >= text.size() || text[at++] != u':' || !readField(text, at, mi, 2))
    return false;
  if (at < text.size() && text[at] == u':') {
    ++at;
    if (!readField(text, at, s, 2)) return false;
  }
  while (at < text.size() && isAutomationBlank(text[at])) ++at;
  const std::u16string_view rest = text.substr(at);
  if (!rest.empty()) {
    // With AM or PM the hour must be 1 to 12; 12 becomes 0 before PM adds 12, so 12:30 AM is 0:30
    // and 12:30 PM stays 12:30.
    const bool am = equalNoCaseW(rest, u"AM"), pm = equalNoCaseW(rest, u"PM");
    if ((!am && !pm) || h < 1 || h > 12) return false;
    h = h % 12 + (pm ? 12 : 0);
  }
  if (h > 23 || mi > 59 || s > 59) return false;
  // 13:30 gives (13 * 60 + 30) * 60 = 48600 seconds, or 0.5625 of a day. fraction is written on
  // success alone, so a failed try leaves the caller's value.
  fraction = ((h * 60.0 + mi) * 60.0 + s) / 86400.0;
  return true;
}

// "m/d/yyyy", "yyyy-mm-dd", either followed by a time of day, or a time of day alone.
bool parseDate(std::u16string_view text, DATE& date) {
  text = trimBlanks(text);
  double fraction = 0;
  // A time alone is tried first and yields a date on day 0, 30 December 1899. On a date such as
  // 2/28/2009 it stops at the slash, and fraction stays 0 for the code below.
  if (parseClock(text, 0, fraction)) return date = fraction, true;
  size_t at = 0;
  int a = 0, b = 0, c = 0;
  if (!readField(text, at, a, 4) || at >= text.size()) return false;
  const char16_t separator = text[at++];
  if (separator != u'/' && separator != u'-') return false;
  if (!readField(text, at, b, 2) || at >= text.size() || text[at++] != separator || !readField(text, at, c, 4))
    return false;
  SYSTEMTIME t{};
  if (separator == u'-')
    t.wYear = uint16_t(a), t.wMonth = uint16_t(b), t.wDay = uint16_t(c);
  else
    t.wMonth = uint16_t(a), t.wDay = uint16_t(b), t.wYear = uint16_t(c);
  if (t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1) return false;
  // February gets 29 here, and the leap-year check below takes the 29th away in other years: 1900
  // is not a leap year, 2000 is.
  const int lengths[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (t.wDay > lengths[t.wMonth - 1]) return false;
  if (t.wMonth == 2 && t.wDay == 29 && !(t.wYear % 4 == 0 && (t.wYear % 100 != 0 || t.wYear % 400 == 0))) return false;
  if (at < text.size()) {
    if (!isAutomationBlank(text[at])) return false;
    while (at < text.size() && isAutomationBlank(text[at])) ++at;
    if (!parseClock(text, at, fraction)) return false;
  }
  if (!tsa::systemTimeToVariantTime(t, &date)) return false;
  // Days before day 0 are negative while their time of day still grows away from zero, so 6:00 on
  // day -1 is -1.25.
  date = date >= 0 ? date + fraction : date - fraction;
  return true;
}

std::u16string dateText(DATE date) {
  SYSTEMTIME t{};
  if (!tsa::variantTimeToSystemTime(date, &t)) return {};
  char buffer[64];
  std::string text;
  // Day 0 with a time is shown as the time alone. A value such as -0.25 also truncates to 0, so
  // the sign is tested to keep its date.
  if (int64_t(date) != 0 || date < 0) {
    std::snprintf(buffer, sizeof buffer, "%u/%u/%u", t.wMonth, t.wDay, t.wYear);
    text = buffer;
  }
  // Midnight is left out after a date, but a value of 0 has no date text, so it becomes 12:00:00
  // AM rather than nothing.
  if (t.wHour || t.wMinute || t.wSecond || text.empty()) {
    std::snprintf(buffer, sizeof buffer, "%u:%02u:%02u %s", t.wHour % 12 ? t.wHour % 12 : 12, t.wMinute, t.wSecond,
                  t.wHour < 12 ? "AM" : "PM");
    text += (text.empty() ? "" : " ") + std::string(buffer);
  }
  return wideOf(text);
}

std::u16string numberText(double value, int digits) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
  return wideOf(buffer);
}

// The value of a source in one of three forms: a number, a text or nothing.
struct Scalar {
  enum Kind { Empty, Number, Integer, Text, Null, Other } kind = Other;
  double number = 0;
  // Kept beside number because a double holds whole numbers exactly only up to 2^53. For VT_UI8 it
  // carries the unsigned bits, and isUnsigned says to read them so.
  int64_t integer = 0;
  bool isUnsigned = false;
  VARTYPE type = VT_EMPTY;
  std::u16string text;
};

Scalar scalarOf(const VARIANT& v) {
  Scalar s;
  const bool ref = v.vt & VT_BYREF;
  const VARTYPE t = VARTYPE(v.vt & ~VT_BYREF);
  if (v.vt & (VT_ARRAY | VT_VECTOR)) return s;
  s.type = t;
  auto integer = [&](int64_t i) { s.kind = Scalar::Integer, s.integer = i, s.number = double(i); };
  switch (t) {
    case VT_EMPTY: s.kind = Scalar::Empty; break;
    case VT_NULL: s.kind = Scalar::Null; break;
    case VT_I1: integer(ref ? *static_cast<int8_t*>(v.byref) : v.cVal); break;
    case VT_UI1: integer(ref ? *static_cast<uint8_t*>(v.byref) : v.bVal); break;
    case VT_I2: integer(ref ? *v.piVal : v.iVal); break;
    case VT_UI2: integer(ref ? *static_cast<uint16_t*>(v.byref) : v.uiVal); break;
    case VT_I4: integer(ref ? *v.plVal : v.lVal); break;
    case VT_UI4: integer(ref ? *static_cast<uint32_t*>(v.byref) : v.ulVal); break;
    case VT_I8: integer(ref ? *static_cast<int64_t*>(v.byref) : v.llVal); break;
    case VT_UI8: {
      const uint64_t u = ref ? *static_cast<uint64_t*>(v.byref) : v.ullVal;
      s.kind = Scalar::Integer, s.integer = int64_t(u), s.number = double(u), s.isUnsigned = true;
      break;
    }
    case VT_BOOL: integer((ref ? *v.pboolVal : v.boolVal) ? -1 : 0); break;
    case VT_R4: s.kind = Scalar::Number, s.number = ref ? *v.pfltVal : v.fltVal; break;
    case VT_R8: s.kind = Scalar::Number, s.number = ref ? *v.pdblVal : v.dblVal; break;
    case VT_DATE: s.kind = Scalar::Number, s.number = ref ? *v.pdate : v.date; break;
    case VT_CY: s.kind = Scalar::Number, s.number = double((ref ? *v.pcyVal : v.cyVal).int64) / 10000.0; break;
    case VT_BSTR: s.kind = Scalar::Text, s.text = std::u16string(bstrView(ref ? *v.pbstrVal : v.bstrVal)); break;
    case VT_VARIANT:
      // One level is followed. An inner variant that is itself a reference leaves kind at Other,
      // so the recursion ends and the conversion reports a type mismatch.
      if (ref && v.pvarVal && !(v.pvarVal->vt & VT_BYREF)) return scalarOf(*v.pvarVal);
      break;
    default: break;
  }
  return s;
}

// Round half to even, as automation conversions to integers do.
double roundEven(double value) { return std::nearbyint(value); }

HRESULT toInteger(const Scalar& s, double low, double high, int64_t& out) {
  if (s.kind == Scalar::Integer) {
    if (s.isUnsigned ? double(uint64_t(s.integer)) > high : (double(s.integer) < low || double(s.integer) > high))
      return VEK_DISP_E_OVERFLOW;
    out = s.integer;
    return VEK_S_OK;
  }
  double number = s.number;
  if (s.kind == Scalar::Text && !readAutomationNumber(s.text, number)) return VEK_DISP_E_TYPEMISMATCH;
  number = roundEven(number);
  // The test follows the rounding, so 32767.4 fits a short while 32767.5 rounds to 32768 and
  // overflows. Written as a negation it refuses NaN as well, for which both comparisons are false.
  if (!(number >= low && number <= high)) return VEK_DISP_E_OVERFLOW;
  out = int64_t(number);
  return VEK_S_OK;
}

HRESULT convert(const Scalar& s, VARTYPE type, VARIANT& out) {
  if (s.kind == Scalar::Other) return VEK_DISP_E_TYPEMISMATCH;
  // Empty and null targets come before the check for a null source, so Null can become Empty or
  // Null but nothing else.
  if (type == VT_EMPTY) return out.vt = VT_EMPTY, VEK_S_OK;
  if (type == VT_NULL) return out.vt = VT_NULL, VEK_S_OK;
  if (s.kind == Scalar::Null) return VEK_DISP_E_TYPEMISMATCH;
  Scalar n = s;
  // An empty source counts as 0 for numbers, dates and Booleans. The change is made in a copy,
  // since the text case below still looks at s and gives an empty text, not 0.
  if (n.kind == Scalar::Empty) n.kind = Scalar::Integer, n.integer = 0, n.number = 0;
  int64_t i = 0;
  HRESULT hr = VEK_S_OK;
  switch (type) {
    case VT_I1:
      if ((hr = toInteger(n, -128, 127, i)) >= 0) out.cVal = int8_t(i);
      break;
    case VT_UI1:
      if ((hr = toInteger(n, 0, 255, i)) >= 0) out.bVal = uint8_t(i);
      break;
    case VT_I2:
      if ((hr = toInteger(n, -32768, 32767, i)) >= 0) out.iVal = int16_t(i);
      break;
    case VT_UI2:
      if ((hr = toInteger(n, 0, 65535, i)) >= 0) out.uiVal = uint16_t(i);
      break;
    case VT_I4:
      if ((hr = toInteger(n, -2147483648.0, 2147483647.0, i)) >= 0) out.lVal = int32_t(i);
      break;
    case VT_UI4:
      if ((hr = toInteger(n, 0, 4294967295.0, i)) >= 0) out.ulVal = uint32_t(i);
      break;
    case VT_I8:
      // The upper limit is 2^63 - 1024, the largest double below 2^63, because 2^63 - 1 cannot be
      // written as a double.
      if ((hr = toInteger(n, -9223372036854775808.0, 9223372036854774784.0, i)) >= 0) out.llVal = i;
      break;
    case VT_UI8:
      if ((hr = toInteger(n, 0, 18446744073709549568.0, i)) >= 0) out.ullVal = uint64_t(i);
      break;
    case VT_R4:
    case VT_R8:
    case VT_CY: {
      double d = n.number;
      if (n.kind == Scalar::Text && !readAutomationNumber(n.text, d)) return VEK_DISP_E_TYPEMISMATCH;
      if (type == VT_R4) {
        if (std::fabs(d) > 3.402823466e38) return VEK_DISP_E_OVERFLOW;
        out.fltVal = float(d);
      } else if (type == VT_R8) {
        out.dblVal = d;
      } else {
        // The amount is stored times 10000 in 64 bits, so 2.5 becomes 25000 and the limit is 2^63
        // / 10000 without its fraction.
        if (std::fabs(d) >= 922337203685477.0) return VEK_DISP_E_OVERFLOW;
        out.cyVal.int64 = int64_t(std::nearbyint(d * 10000.0));
      }
      break;
    }
    case VT_DATE: {
      double d = n.number;
      if (n.kind == Scalar::Text && !parseDate(n.text, d)) return VEK_DISP_E_TYPEMISMATCH;
      if (!(d >= tsa::kMinDate && d <= tsa::kMaxDate)) return VEK_DISP_E_OVERFLOW;
      out.date = d;
      break;
    }
    case VT_BOOL: {
      bool value = false;
      if (n.kind == Scalar::Text) {
        if (!readAutomationBool(n.text, value)) return VEK_DISP_E_TYPEMISMATCH;
      } else {
        value = n.kind == Scalar::Integer ? n.integer != 0 : n.number != 0;
      }
      out.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    }
    case VT_BSTR: {
      std::u16string text;
      // Booleans, dates and floats are told apart by type before the other kinds are asked about,
      // since their own kinds are Integer or Number. Floats get 7 digits because 0.1 as a float
      // widens to 0.100000001490116, which 15 digits would show.
      if (s.kind == Scalar::Empty)
        text.clear();
      else if (s.type == VT_BOOL)
        text = s.integer ? u"True" : u"False";
      else if (s.type == VT_DATE)
        text = dateText(s.number);
      else if (s.type == VT_R4)
        text = numberText(s.number, 7);
      else if (s.kind == Scalar::Text)
        text = s.text;
      else if (s.kind == Scalar::Integer)
        text = wideOf(s.isUnsigned ? std::to_string(uint64_t(s.integer)) : std::to_string(s.integer));
      else
        text = numberText(s.number, 15);
      out.bstrVal = bstrAlloc(text);
      if (!out.bstrVal) return VEK_E_OUTOFMEMORY;
      break;
    }
    default: return VEK_DISP_E_BADVARTYPE;
  }
  if (hr < 0) return hr;
  out.vt = type;
  return VEK_S_OK;
}

}  // namespace

// malloc may answer null for zero bytes; asking for one byte keeps null as the sign of exhausted
// memory, which the copy of an empty blob relies on.
void* taskAlloc(size_t bytes) { return std::malloc(bytes ? bytes : 1); }
void taskFree(void* block) { std::free(block); }

void variantInit(VARIANT* value) { std::memset(value, 0, sizeof *value); }

HRESULT variantClear(VARIANT* value) {
  if (!value) return VEK_E_INVALIDARG;
  // A reference does not own what it points to, so it is just forgotten.
  if (!(value->vt & VT_BYREF)) {
    if (value->vt & VT_ARRAY) {
      if (value->parray) {
        const HRESULT hr = safeArrayDestroy(value->parray);
        if (hr < 0) return hr;
      }
    } else {
      switch (value->vt) {
        case VT_BSTR: bstrFree(value->bstrVal); break;
        case VT_DISPATCH:
        case VT_UNKNOWN:
          if (value->punkVal) value->punkVal->Release();
          break;
        case VT_BLOB: taskFree(value->blob.pBlobData); break;
        default: break;
      }
    }
  }
  variantInit(value);
  return VEK_S_OK;
}

namespace {

HRESULT copyValue(VARIANT* destination, const VARIANT* source, bool resolve) {
  if (!destination || !source) return VEK_E_INVALIDARG;
  if (destination == source) return VEK_S_OK;
  VARIANT copy;
  variantInit(&copy);
  VARTYPE type = source->vt;
  if ((type & VT_BYREF) && resolve) {
    type = VARTYPE(type & ~VT_BYREF);
    // A reference to a variant is resolved through to its value, and by recursion through further
    // references as well.
    if (type == VT_VARIANT) return source->pvarVal ? copyValue(destination, source->pvarVal, true) : VEK_E_INVALIDARG;
    if (!source->byref) return VEK_E_INVALIDARG;
    copy.vt = type;
    if (type & VT_ARRAY) {
      if (*source->pparray) {
        const HRESULT hr = safeArrayCopy(*source->pparray, &copy.parray);
        if (hr < 0) return hr;
      }
    } else if (type == VT_BSTR) {
      copy.bstrVal = *source->pbstrVal ? bstrAlloc(bstrView(*source->pbstrVal)) : nullptr;
      if (*source->pbstrVal && !copy.bstrVal) return VEK_E_OUTOFMEMORY;
    } else if (type == VT_DISPATCH || type == VT_UNKNOWN) {
      copy.punkVal = *source->ppdispVal;
      if (copy.punkVal) copy.punkVal->AddRef();
    } else {
      const uint32_t size = safeArrayElementSize(type);
      if (!size || type == VT_BLOB) return VEK_DISP_E_BADVARTYPE;
      std::memcpy(&copy.llVal, source->byref, size);
    }
  } else {
    // The bitwise copy would share the source's strings, arrays and blobs, so each such pointer is
    // then replaced by a duplicate, and interfaces gain a reference. A source that is a reference
    // needs none of this and keeps pointing to the same variable.
    copy = *source;
    if (!(type & VT_BYREF)) {
      if (type & VT_ARRAY) {
        copy.parray = nullptr;
        if (source->parray) {
          const HRESULT hr = safeArrayCopy(source->parray, &copy.parray);
          if (hr < 0) return hr;
        }
      } else if (type == VT_BSTR) {
        copy.bstrVal = source->bstrVal ? bstrAlloc(bstrView(source->bstrVal)) : nullptr;
        if (source->bstrVal && !copy.bstrVal) return VEK_E_OUTOFMEMORY;
      } else if (type == VT_DISPATCH || type == VT_UNKNOWN) {
        if (copy.punkVal) copy.punkVal->AddRef();
      } else if (type == VT_BLOB) {
        copy.blob.pBlobData = static_cast<uint8_t*>(taskAlloc(source->blob.cbSize));
        if (!copy.blob.pBlobData) return VEK_E_OUTOFMEMORY;
        if (source->blob.cbSize) std::memcpy(copy.blob.pBlobData, source->blob.pBlobData, source->blob.cbSize);
      }
    }
  }
  // The old value goes after the copy is complete, so an earlier failure returns with the
  // destination untouched, and a source that lies inside the old value is still readable while it
  // is copied.
  variantClear(destination);
  *destination = copy;
  return VEK_S_OK;
}

}  // namespace

HRESULT variantCopy(VARIANT* destination, const VARIANT* source) { return copyValue(destination, source, false); }
HRESULT variantCopyInd(VARIANT* destination, const VARIANT* source) { return copyValue(destination, source, true); }

HRESULT variantChangeTypeEx(VARIANT* destination, const VARIANT* source, uint32_t, uint16_t, VARTYPE type) {
  if (!destination || !source) return VEK_E_INVALIDARG;
  if (type & (VT_BYREF | VT_VECTOR)) return VEK_DISP_E_BADVARTYPE;
  const VARTYPE sourceType = VARTYPE(source->vt & ~VT_BYREF);
  if (sourceType == type || (type == VT_VARIANT)) return variantCopyInd(destination, source);
  if ((type & VT_ARRAY) || (sourceType & VT_ARRAY) || sourceType == VT_BLOB || type == VT_BLOB)
    return VEK_DISP_E_TYPEMISMATCH;
  VARIANT result;
  variantInit(&result);
  // Converted into a separate value, so destination may be the source itself and keeps its old
  // value on failure.
  const HRESULT hr = convert(scalarOf(*source), type, result);
  if (hr < 0) return hr;
  variantClear(destination);
  *destination = result;
  return VEK_S_OK;
}

}  // namespace vek::component
