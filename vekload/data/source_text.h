// Small text helpers the source converters share: readers' texts, the undefined marker, names
// compared without regard to case, leading decimal numbers and right-aligned fields.
#pragma once

#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "vekglib/undefined_marker.h"

namespace vek::load::source {

inline bool undefined(const char* text) { return !text || std::strcmp(text, VEKintp_UndefinedAttr) == 0; }
inline std::string text(const char* value) { return undefined(value) ? std::string() : std::string(value); }

inline bool sameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

/// The leading decimal digits of `value` (leading blanks passed); 0 without any. Saturates
/// above the range of the callers' checks.
inline int leadingNumber(const std::string& value) {
  size_t at = 0;
  while (at < value.size() && std::isspace(static_cast<unsigned char>(value[at]))) ++at;
  long number = 0;
  for (; at < value.size() && value[at] >= '0' && value[at] <= '9'; ++at)
    if (number < 100000000L) number = number * 10 + (value[at] - '0');
  return int(number);
}

/// The `width` rightmost characters of `text`, padded on the left with spaces.
inline std::string rightmost(const std::string& text, size_t width) {
  if (text.size() >= width) return text.substr(text.size() - width);
  return std::string(width - text.size(), ' ') + text;
}

/// The part of an array element's name before its first "(".
inline std::string arrayBase(const std::string& name) { return name.substr(0, name.find('(')); }

}  // namespace vek::load::source
