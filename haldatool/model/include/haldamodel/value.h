// The model's variant value: empty, boolean, 16- and 32-bit integer, single, double, date or text,
// with the comparisons, roundings and text readings the parameters use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vek::halda {

/// What a value holds.
enum class VariantKind { Empty, Boolean, Integer, Long, Single, Double, Date, Text };

/// An automation date: days since 30 December 1899, the time of day as the fraction.
struct DateSerial {
  double days = 0;
  bool operator==(const DateSerial&) const = default;
};

/// A tagged value. Texts are 8-bit in the ANSI code page, as the documents hold them.
class Variant {
 public:
  Variant() = default;
  Variant(bool b) : v_(b) {}
  Variant(int16_t i) : v_(i) {}
  Variant(int32_t l) : v_(l) {}
  Variant(float f) : v_(f) {}
  Variant(double d) : v_(d) {}
  Variant(DateSerial d) : v_(d) {}
  Variant(std::string s) : v_(std::move(s)) {}
  Variant(const char* s) : v_(std::string(s)) {}

  VariantKind kind() const { return VariantKind(v_.index()); }
  bool isEmpty() const { return kind() == VariantKind::Empty; }
  bool isText() const { return kind() == VariantKind::Text; }
  /// Empty, boolean, a number or a date: what compares and converts as a number.
  bool isNumeric() const { return kind() != VariantKind::Text; }

  /// The number the value stands for: empty 0, true -1, a date its day count; none for a text.
  std::optional<double> number() const;
  /// The text held; empty for any other kind.
  const std::string& text() const;

  bool operator==(const Variant& other) const = default;

 private:
  std::variant<std::monostate, bool, int16_t, int32_t, float, double, DateSerial, std::string> v_;
};

/// Comparison as variants: numbers (and empty as 0) numerically, texts byte by byte, an empty
/// value against a text as an empty text, and a number always below a text. -1, 0 or 1.
int compareAsVariants(const Variant& a, const Variant& b);

/// `x` rounded to `decimals` decimals, a half to the even neighbour.
double roundHalfEven(double x, int decimals);

/// The plain reading of a number: blanks are skipped anywhere, then a sign, digits, a point and
/// digits and an exponent, up to the first character that cannot continue the number; 0 when the
/// text does not start with one. It never fails.
double leadingNumber(std::string_view text);

/// Which decimal separator a number text takes: the point of the plain form, or the user's.
enum class Separator { Point, User };

/// The strict readings of a number text (a sign, digits with at most one decimal separator, an
/// optional exponent, blanks around it): none when the text is not such a number, or for the
/// 16-bit reading when it lies outside -32768..32767 once rounded (halves to even).
std::optional<double> readDouble(std::string_view text, Separator sep);
std::optional<int16_t> readInteger(std::string_view text, Separator sep);
/// The readings of a user's entry, in the user's number format.
inline std::optional<double> readUserDouble(std::string_view text) { return readDouble(text, Separator::User); }
inline std::optional<int16_t> readUserInteger(std::string_view text) { return readInteger(text, Separator::User); }

/// A boolean text: "True" or "False" in any case, or a number (non-zero is true), blanks around.
std::optional<bool> readBoolean(std::string_view text);

/// The value as a 16-bit integer (numbers rounded halves to even, texts read as user numbers);
/// none when it is not a number or out of range.
std::optional<int16_t> toInteger(const Variant& v);
/// The value as a double; none for a text that is not a user number.
std::optional<double> toDouble(const Variant& v);

/// The ordinary text of a value: integers in decimal, reals in the shortest form (15 digits for a
/// double, 7 for a single) with the given separator, booleans "True" and "False", a date in the
/// user's short date form, an empty value as empty text, a text unchanged.
std::string ordinaryText(const Variant& v, Separator sep);

}  // namespace vek::halda
