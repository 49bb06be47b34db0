// What the controller-language fuzz targets leave to the unit tests: arrays of more than a few
// thousand elements, whose declaring takes the name index seconds under the sanitizers.
#pragma once

#include <cstddef>
#include <string_view>

/// True when a "[" or "(" is followed (after blanks) by a number above 4096.
inline bool hasLargeArray(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '[' && text[i] != '(') continue;
    size_t j = i + 1;
    while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
    size_t value = 0;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9' && value <= 4096) value = value * 10 + size_t(text[j++] - '0');
    if (value > 4096) return true;
  }
  return false;
}
