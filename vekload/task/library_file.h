// The ".lib" file of a procedure library as a task that imports it reads it: the local type
// string, cells and zero area, the exported functions and statements, the initial values and
// the checksum parameters.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vek::load {

struct ProcLibraryFile {
  struct Export {
    bool function = false;
    std::string name;  ///< in the ANSI code page, without a trailing "("
    int32_t result = 0;
    int32_t address = 0;
    std::string signature;
  };
  std::string types;  ///< '0' logical, '1' byte, '2' integer, '3' real
  int32_t cells = 0;
  int32_t zeroArea = 0;
  std::vector<Export> exports;
  std::string initialValues;  ///< decoded; taken only when 1 to 120 bytes long
  uint32_t checksum = 0, checksumOffset = 0;

  /// The local initial-value table: the zero value of every type character from cell 0, then
  /// the library's own initial values over its start.
  void FillLocalTable(std::array<uint8_t, 120>& table) const;
};

/// Reads a library file's text. False (nothing to take from it) when the first line does not
/// read, its types are not '0' to '3', their cells do not add up to the count or pass cell 60,
/// the type string is longer than 69 characters, or the text ends before the "}" line. A
/// checksum offset above 0x7FFF or outside bytes 7 to 123 of its block clears checksum and offset.
bool ReadProcLibrary(const std::string& text, ProcLibraryFile& out);

}  // namespace vek::load
