// The single definitions of the parameter catalogue as the build compiles them from the table
// file: one row per defined number outside the blocks that counters build.
#pragma once

#include <cstdint>
#include <span>

namespace vek::halda {

/// The logical type a row gives its parameter.
enum class CatalogueType : uint8_t {
  None,           ///< a plain number (or text)
  Enum,           ///< the shared enumeration of `typeText` with `typeMin`
  EnumByVersion,  ///< an enumeration of its own, left without entries until the version gives them
  Model,          ///< the model enumeration
  Time,           ///< the shared time of day
  Date,           ///< the shared day of the year
};

struct CatalogueEntry {
  int16_t number;
  const char* name;
  CatalogueType type;
  int16_t typeText;  ///< for Enum: the text of the entries
  int16_t typeMin;   ///< for Enum: the value of the first entry
  int16_t unitText;  ///< 0: no unit
  int16_t function;  ///< 0: none
  bool hasRange;
  double lo, hi;
};

/// The rows in ascending number.
std::span<const CatalogueEntry> CatalogueEntries();

}  // namespace vek::halda
