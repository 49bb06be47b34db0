// Fuzzing the check of a received board datagram: any bytes under the board key and under a short
// password. An accepted frame's payload lies inside the datagram, behind a header of 8 or 12
// bytes, and ends where the datagram ends.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tn471xnet/port_frame.h"

using namespace vek::tn471x;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 70000) return 0;
  for (const char* key : {"Tn471xBoardLink2004!", "pw"}) {
    // Exactly the datagram's bytes, so that a read past its end is seen.
    std::vector<uint8_t> copy(data, data + size);
    uint32_t length = uint32_t(size);
    const uint8_t* payload = DecodePortFrame(copy.data(), length, key);
    if (!payload) continue;
    const size_t header = size_t(payload - copy.data());
    if ((header != 8 && header != 12) || header + length != size) std::abort();
    if ((header == 8) != (size <= 256)) std::abort();
  }
  return 0;
}
