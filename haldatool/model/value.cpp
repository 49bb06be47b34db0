// The model's variant value and its readings and texts.
#include "haldamodel/value.h"

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "haldamodel/user_locale.h"
#include "vekglib/locale.h"

namespace vek::halda {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view trim(std::string_view t) {
  while (!t.empty() && isBlank(t.front())) t.remove_prefix(1);
  while (!t.empty() && isBlank(t.back())) t.remove_suffix(1);
  return t;
}

// A whole number text with `decimal` as separator: sign, digits with at most one separator, an
// optional exponent; blanks around it. Converted through the C reader on a copy with a point.
std::optional<double> readNumber(std::string_view text, char decimal) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  std::string c;
  size_t i = 0;
  // The sign is taken once and only in front of the digits, so "--5" ends without digits and is
  // refused.
  if (text[i] == '+' || text[i] == '-') c.push_back(text[i++]);
  bool digits = false, point = false;
  for (; i < text.size(); ++i) {
    const char ch = text[i];
    if (isDigit(ch)) {
      digits = true;
      c.push_back(ch);
    } else if (ch == decimal && !point) {
      // The user's separator becomes the point strtod reads: "1,5" with a comma is copied as
      // "1.5". A second separator ends the loop, and the leftover text is refused further down.
      point = true;
      c.push_back('.');
    } else {
      break;
    }
  }
  // A lone sign or separator is no number.
  if (!digits) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    c.push_back('e');
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) c.push_back(text[i++]);
    bool exponent = false;
    for (; i < text.size() && isDigit(text[i]); ++i) {
      exponent = true;
      c.push_back(text[i]);
    }
    // An "e" needs digits after it here: "3e" is refused, whereas leadingNumber reads it as 3.
    if (!exponent) return std::nullopt;
  }
  // Anything left over refuses the whole text, including a thousands separator: "1.000,5" stops at
  // the comma when the point is the decimal separator.
  if (i != text.size()) return std::nullopt;
  const double v = std::strtod(c.c_str(), nullptr);
  // A value beyond the range of double, such as "1e999", comes back from strtod as infinity and is
  // refused.
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

// The shortest text of `digits` significant digits; "%G" writes the exponent form as automation
// does ("1E+20", "1.5E-07").
std::string shortest(double x, int digits, char decimal) {
  // Zero is answered directly because negative zero would print as "-0".
  if (x == 0) return "0";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*G", digits, x);
  std::string s = buf;
  for (char& ch : s)
    if (ch == '.') ch = decimal;
  return s;
}

}  // namespace

// Gives a value for every kind but text, which is why callers that have ruled out text may
// dereference the result.
std::optional<double> Variant::number() const {
  switch (kind()) {
    case VariantKind::Empty: return 0.0;
    // True is -1, as in automation, so it compares below False.
    case VariantKind::Boolean: return std::get<bool>(v_) ? -1.0 : 0.0;
    case VariantKind::Integer: return double(std::get<int16_t>(v_));
    case VariantKind::Long: return double(std::get<int32_t>(v_));
    case VariantKind::Single: return double(std::get<float>(v_));
    case VariantKind::Double: return std::get<double>(v_);
    case VariantKind::Date: return std::get<DateSerial>(v_).days;
    case VariantKind::Text: break;
  }
  return std::nullopt;
}

const std::string& Variant::text() const {
  // A static empty string backs the returned reference, so it stays valid when the value holds no
  // text.
  static const std::string kNone;
  return isText() ? std::get<std::string>(v_) : kNone;
}

int compareAsVariants(const Variant& a, const Variant& b) {
  // For text these hold nothing; they are dereferenced only at the end, where both sides are known
  // not to be text.
  const std::optional<double> x = a.number(), y = b.number();
  if (a.isText() || b.isText()) {
    // Empty stands for an empty text beside a text; any other number sorts before every text.
    if (!a.isText() && !a.isEmpty()) return -1;
    if (!b.isText() && !b.isEmpty()) return 1;
    // Texts compare by byte, so case counts: "Z" sorts before "a". The result is reduced to -1, 0
    // or 1.
    const int c = a.text().compare(b.text());
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  return *x < *y ? -1 : *x > *y ? 1 : 0;
}

double roundHalfEven(double x, int decimals) {
  if (!std::isfinite(x)) return x;
  if (decimals < 0) decimals = 0;
  // Past 15 decimals a double has no reliable digits to round, so the value is returned unchanged.
  if (decimals > 15) return x;
  const double scale = std::pow(10.0, decimals);
  const double scaled = x * scale;
  // From 2^52 upward a double has no fraction left, so rounding could change nothing.
  if (!std::isfinite(scaled) || std::fabs(scaled) >= 4503599627370496.0) return x;
  // Ties to even, whatever rounding mode the process runs in.
  const int saved = std::fegetround();
  std::fesetround(FE_TONEAREST);
  // nearbyint follows the mode just set: 2.5 gives 2 and 3.5 gives 4. With two decimals 0.125 is
  // scaled to 12.5, rounded to 12 and returned as 0.12. The caller's mode is restored straight
  // after.
  const double r = std::nearbyint(scaled);
  std::fesetround(saved);
  return r / scale;
}

// Reads as much of a number as the text begins with and ignores the rest, always with a point as
// separator; text without leading digits gives 0. readNumber, by contrast, demands that the whole
// text fit.
double leadingNumber(std::string_view text) {
  std::string c;
  size_t i = 0;
  auto skip = [&] {
    while (i < text.size() && (isBlank(text[i]) || text[i] == '\n' || text[i] == '\r')) ++i;
  };
  skip();
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) c.push_back(text[i++]);
  bool digits = false, point = false;
  for (;; ++i) {
    // Blanks and line breaks are skipped between digits too, so "1 2.5 kg" reads as 12.5.
    skip();
    if (i >= text.size()) break;
    if (isDigit(text[i])) {
      digits = true;
      c.push_back(text[i]);
    } else if (text[i] == '.' && !point) {
      point = true;
      c.push_back('.');
    } else {
      break;
    }
  }
  if (!digits) return 0;
  // "D" marks an exponent as "E" does and is rewritten for strtod: "2D3" gives 2000.
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E' || text[i] == 'd' || text[i] == 'D')) {
    std::string exponent = "e";
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) exponent.push_back(text[j++]);
    bool any = false;
    while (j < text.size() && isDigit(text[j])) {
      exponent.push_back(text[j++]);
      any = true;
    }
    // The exponent is collected apart and joined only if it has digits, so a bare "3e" still gives
    // 3.
    if (any) c += exponent;
  }
  const double v = std::strtod(c.c_str(), nullptr);
  return std::isfinite(v) ? v : 0;
}

std::optional<double> readDouble(std::string_view text, Separator sep) {
  return readNumber(text, sep == Separator::Point ? '.' : userFormats().decimal);
}

std::optional<int16_t> readInteger(std::string_view text, Separator sep) {
  const std::optional<double> d = readDouble(text, sep);
  if (!d) return std::nullopt;
  // The range is checked after rounding: "32767.4" fits as 32767, while "32767.5" rounds to 32768
  // and is refused.
  const double r = roundHalfEven(*d, 0);
  if (r < -32768.0 || r > 32767.0) return std::nullopt;
  return int16_t(r);
}

std::optional<bool> readBoolean(std::string_view text) {
  const std::string t(trim(text));
  if (vek::locale::equal(t.c_str(), "True")) return true;
  if (vek::locale::equal(t.c_str(), "False")) return false;
  // The point is tried first and the user's separator second: "0,5" fails the first reading and,
  // for a comma user, gives 0.5 and so true.
  std::optional<double> n = readNumber(t, '.');
  if (!n) n = readUserDouble(t);
  if (!n) return std::nullopt;
  return *n != 0;
}

std::optional<int16_t> toInteger(const Variant& v) {
  if (v.isText()) return readUserInteger(v.text());
  const double r = roundHalfEven(*v.number(), 0);
  // Written as a negated test so that NaN, for which both comparisons are false, is refused before
  // the cast.
  if (!(r >= -32768.0 && r <= 32767.0)) return std::nullopt;
  return int16_t(r);
}

std::optional<double> toDouble(const Variant& v) {
  if (v.isText()) return readUserDouble(v.text());
  return v.number();
}

std::string ordinaryText(const Variant& v, Separator sep) {
  const char decimal = sep == Separator::Point ? '.' : userFormats().decimal;
  switch (v.kind()) {
    case VariantKind::Empty: return {};
    case VariantKind::Boolean: return *v.number() != 0 ? "True" : "False";
    case VariantKind::Integer:
    case VariantKind::Long: return std::to_string(int32_t(*v.number()));
    // Seven digits are what a Single holds; as a double 0.1f is 0.100000001490116, and the limit
    // brings it back to "0.1". A Double gets 15 for the same reason.
    case VariantKind::Single: return shortest(*v.number(), 7, decimal);
    case VariantKind::Double: return shortest(*v.number(), 15, decimal);
    // The date follows the user's format whatever `sep` says, and its time of day is left out.
    case VariantKind::Date: return formatShortDate(calendarOf(*v.number()));
    case VariantKind::Text: return v.text();
  }
  return {};
}

}  // namespace vek::halda
