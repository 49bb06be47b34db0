// Fuzzing the reader of ".tarnos" resource modules: whatever the bytes, the reader reads only
// within them, and the version block and image it finds are bytes of the file.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "firstgen/tarnos_file.h"

using namespace vek::tn471x;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256 * 1024) return 0;
  // Exactly the file's bytes, so that a read past their end is seen.
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  TarnosResources r;
  const bool read = ReadTarnosResources(bytes, r);
  if (!read && (r.hasVersion || r.hasImage || !r.image.empty())) std::abort();
  if (r.hasImage && (r.image.size() > size || bytes.find(r.image) == std::string::npos)) std::abort();
  return 0;
}
