// The text-to-boolean conversion: the English words and numbers written with
// a decimal point, as the automation conversion reads them in an English locale.
#include "text/variant_bool.h"

#include <string>

#include "vekglib/text.h"

namespace vek::files {
namespace {

bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

bool textToBool(std::u16string_view text, bool& value) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  if (equalNoCaseW(text, u"True")) return value = true, true;
  if (equalNoCaseW(text, u"False")) return value = false, true;
  std::string number;
  for (char16_t c : text) {
    if (c >= 0x80) return false;
    number.push_back(char(c));
  }
  // A sign, digits with at most one decimal point, and an optional exponent.
  size_t i = 0, digits = 0;
  bool nonZero = false;
  if (i < number.size() && (number[i] == '+' || number[i] == '-')) ++i;
  bool point = false;
  for (; i < number.size(); ++i) {
    if (number[i] >= '0' && number[i] <= '9') {
      ++digits;
      nonZero = nonZero || number[i] != '0';
    }
    else if (number[i] == '.' && !point) point = true;
    else break;
  }
  if (!digits) return false;
  if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
    size_t j = i + 1;
    if (j < number.size() && (number[j] == '+' || number[j] == '-')) ++j;
    if (j == number.size() || number[j] < '0' || number[j] > '9') return false;
    while (j < number.size() && number[j] >= '0' && number[j] <= '9') ++j;
    i = j;
  }
  if (i != number.size()) return false;
  value = nonZero;
  return true;
}

}  // namespace vek::files
