// Escaping and unescaping of VEKline frame bodies.
#include "vekglib/line_escapes.h"

#include <cstring>

namespace vek::com {

size_t insertEscapes(uint8_t* destination, const uint8_t* source, size_t length) {
  if (length == 0) return 0;
  uint8_t* out = destination;
  size_t runStart = 0;
  for (size_t i = 0; i < length; ++i) {
    const uint8_t b = source[i];
    if (!isLineEscaped(b)) continue;
    // The run of plain bytes before the escaped one goes as one block.
    std::memcpy(out, source + runStart, i - runStart);
    out += i - runStart;
    *out++ = kLineEscape;
    *out++ = uint8_t(~b);
    runStart = i + 1;
  }
  std::memcpy(out, source + runStart, length - runStart);
  out += length - runStart;
  return size_t(out - destination);
}

bool packEscapes(uint8_t* buffer, size_t& length) {
  if (length == 0) return true;
  auto* escape = static_cast<uint8_t*>(std::memchr(buffer, kLineEscape, length));
  if (!escape) return true;
  uint8_t* const end = buffer + length;
  uint8_t* out = escape;
  uint8_t* in = escape;
  while (in) {
    // `in` is at an escape byte.
    if (in + 1 == end) return false;
    *out++ = uint8_t(~in[1]);
    in += 2;
    auto* next = static_cast<uint8_t*>(std::memchr(in, kLineEscape, size_t(end - in)));
    uint8_t* const runEnd = next ? next : end;
    std::memmove(out, in, size_t(runEnd - in));
    out += runEnd - in;
    in = next;
  }
  length = size_t(out - buffer);
  return true;
}

}  // namespace vek::com
