// The exports of the random generator: key-stream bytes, human-writeable texts (in result slot 1)
// and stirring.
#include "vekglib/random.h"

#include <cstring>
#include <string>

#include "product/random_generator.h"
#include "runtime/tls_manager.h"
#include "vekglib/tls.h"

// Hands buffers and counts on to the shared generator; the exports that return a number give -1 in
// every case, even for a null buffer. Stirring overwrites the caller's buffer or text in place.
VEK_API int32_t VEKlibGetRandomBinaryData(void* buffer, uint32_t count) {
  if (!buffer) return -1;
  vek::product::randomBytes(static_cast<uint8_t*>(buffer), count);
  return -1;
}

VEK_API const char* VEKlibGetRandomHumanWriteableString(uint32_t count) {
  return vek::rt::setResultA(1, vek::product::humanWriteableText(count));
}

VEK_API const char16_t* VEKlibGetRandomHumanWriteableStringW(uint32_t count) {
  return vek::rt::setResultW(1, vek::product::humanWriteableTextW(count));
}

VEK_API int32_t VEKlibRNGStirWithBinaryData(void* buffer, uint32_t count) {
  vek::product::stir(static_cast<uint8_t*>(buffer), count);
  return -1;
}

VEK_API int32_t VEKlibRNGStirWithString(char* text) {
  // The ending zero is not counted and stays in place, but the encrypted text may contain zeros of
  // its own and then measures shorter.
  return VEKlibRNGStirWithBinaryData(text, text ? uint32_t(std::strlen(text)) : 0);
}

VEK_API int32_t VEKlibRNGStirWithStringW(char16_t* text) {
  // The count is in bytes, so five characters stir ten bytes.
  return VEKlibRNGStirWithBinaryData(text, text ? uint32_t(std::char_traits<char16_t>::length(text) * 2) : 0);
}
