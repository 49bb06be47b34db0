// The exports of the escaping of frame bodies.
#include "vekglib/line_escapes.h"

// `destination` needs room for twice `length`, as every byte may need escaping, and must not
// overlap `source`.
VEK_API int32_t VEKlibInsertEscapes(uint8_t* destination, uint8_t* source, int32_t length) {
  if (length <= 0 || !destination || !source) return 0;
  return int32_t(vek::com::insertEscapes(destination, source, size_t(length)));
}

VEK_API int32_t VEKlibPackEscapes(uint8_t* buffer, int32_t* length) {
  if (!length || *length < 0 || (*length > 0 && !buffer)) return VEK_FALSE;
  size_t n = size_t(*length);
  // On failure `*length` stays, though `buffer` may already be partly packed.
  if (!vek::com::packEscapes(buffer, n)) return VEK_FALSE;
  *length = int32_t(n);
  return VEK_TRUE;
}
