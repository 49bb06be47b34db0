// Encoding conversion on iconv.
#include "platform/text_encoding.h"

#include <cerrno>
#include <iconv.h>

namespace vek::platform {

// Converts text piece by piece through a fixed buffer. When the input is used up, a last call
// without input writes what a stateful encoding needs to return to its start state. Invalid or
// cut-off input gives false, and `output` keeps the part converted before it.
bool convertEncoding(const char* from, const char* to, std::string_view input, std::string& output) {
  iconv_t cd = iconv_open(to, from);
  if (cd == iconv_t(-1)) return false;
  output.clear();
  char* in = const_cast<char*>(input.data());
  size_t inLeft = input.size();
  char buffer[4096];
  bool ok = true;
  for (;;) {
    char* out = buffer;
    size_t outLeft = sizeof buffer;
    size_t rc = iconv(cd, inLeft ? &in : nullptr, &inLeft, &out, &outLeft);
    output.append(buffer, size_t(out - buffer));
    if (rc != size_t(-1)) {
      if (inLeft == 0) {
        out = buffer;
        outLeft = sizeof buffer;
        iconv(cd, nullptr, nullptr, &out, &outLeft);
        output.append(buffer, size_t(out - buffer));
        break;
      }
      continue;
    }
    // A full buffer is no failure: its bytes are already appended, and iconv has moved `in` past
    // what it used.
    if (errno == E2BIG) continue;
    ok = false;
    break;
  }
  iconv_close(cd);
  return ok;
}

}  // namespace vek::platform
