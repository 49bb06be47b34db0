// BSTR texts: a 32-bit byte count, the characters and a terminator in one allocation.
#include "vekglib/bstr.h"

#include <cstdlib>
#include <cstring>

namespace vek {

// Handles pointers to the first character, with the byte count in the four bytes before it.
// Allocation and release must therefore come as a pair from here, and the length is read from the
// count, so embedded zeros are included.
uint32_t bstrLength(const char16_t* text) {
  if (!text) return 0;
  uint32_t bytes = 0;
  std::memcpy(&bytes, reinterpret_cast<const char*>(text) - sizeof bytes, sizeof bytes);
  return bytes / 2;
}

BSTR bstrAlloc(std::u16string_view text) {
  const uint32_t bytes = uint32_t(text.size() * 2);
  auto* block = static_cast<char*>(std::malloc(sizeof bytes + bytes + 2));
  if (!block) return nullptr;
  std::memcpy(block, &bytes, sizeof bytes);
  if (bytes) std::memcpy(block + sizeof bytes, text.data(), bytes);
  std::memset(block + sizeof bytes + bytes, 0, 2);
  return reinterpret_cast<BSTR>(block + sizeof bytes);
}

// Steps back over the count to the address malloc returned; null is ignored.
void bstrFree(BSTR text) {
  if (text) std::free(reinterpret_cast<char*>(text) - sizeof(uint32_t));
}

}  // namespace vek
