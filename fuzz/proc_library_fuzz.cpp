// Fuzzing the ".lib" reader of the procedure-library import: any bytes as a library file. What
// it accepts stays inside the local initial-value table, and a checksum offset it keeps lies in
// bytes 7 to 123 of a block below 0x8000.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "library_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  vek::load::ProcLibraryFile file;
  if (!vek::load::ReadProcLibrary(text, file)) return 0;
  if (file.cells < 0 || file.cells > 60 || file.types.size() > 69 || file.initialValues.size() > 120) std::abort();
  if (file.checksumOffset != 0 &&
      (file.checksumOffset > 0x7FFF || file.checksumOffset % 128 < 7 || file.checksumOffset % 128 > 123))
    std::abort();
  std::array<uint8_t, 120> table{};
  file.FillLocalTable(table);
  return 0;
}
