// What the controller-language fuzz targets share: reading a text through a data-package family,
// and leaving to the unit tests arrays of more than a few thousand elements, whose declaring
// takes the name index seconds under the sanitizers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "interp/readers/vekl_intp.h"
#include "quiet_reporting.h"

/// `text` read through `family`; `ok` tells whether it read without error.
inline std::unique_ptr<vek::CIntpHandle3D> readDataText(vek::intp::DataFamily family, const std::string& text,
                                                        uint32_t flags, bool& ok) {
  QuietSink sink;
  uint32_t status = 0;
  vek::CIntpHandle3D* file = nullptr;
  vek::intp::VeklSource source;
  source.text = text.c_str();
  ok = vek::intp::readDataPackage(family, "fuzz", source, &file, flags, &status, nullptr, &sink);
  if (!file) std::abort();
  ok = ok && !(status & 0x8000);
  return std::unique_ptr<vek::CIntpHandle3D>(file);
}

/// True when a "[" or "(" is followed (after blanks) by a number above 4096.
inline bool hasLargeArray(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '[' && text[i] != '(') continue;
    size_t j = i + 1;
    while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
    size_t value = 0;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9' && value <= 4096)
      value = value * 10 + size_t(text[j++] - '0');
    if (value > 4096) return true;
  }
  return false;
}
