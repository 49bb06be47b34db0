// Fuzzing the record readers of the session link: any bytes a tool or the server writes into a
// ring, decoded by the server's request reader and the tool's callback reader (neither may read
// past the record); and the same bytes cut into records, written into a ring that starts at a
// position the input chooses and read back whole and in order.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "comclient/session_link_tool.h"
#include "sessions/session_server.h"
#include "vekglib/session_link.h"
#include "vekglib/shared_heap.h"

using namespace vek;
using namespace vek::link;

namespace {

struct Requests final : CCom32CallbacksIgnored {};
struct Callbacks final : CScanCallbacksIgnored {};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Requests requests;
  static Callbacks callbacks;
  static uint8_t* ring = static_cast<uint8_t*>(VEKSharedNew(kRingSize));
  const uint32_t length = uint32_t(size < kRecordCapacity ? size : kRecordCapacity);
  // A SetMsgAttrib record names a shared object the reader would release: those stay out, so
  // that an input can never free an object this process holds.
  if (!(length >= 2 && data[0] == kSetMsgAttrib && data[1] == 0))
    server::decodeRequest(data, length, requests, "F", {});
  decodeCallback(data, length, callbacks);

  if (size < 2) return 0;
  CPipeBuffer buffer{};
  buffer.ring = sharedOffset(ring);
  buffer.commit = buffer.read = buffer.reserve = (uint32_t(data[0]) << 7 | data[1]) & kRingMask;
  std::vector<std::vector<uint8_t>> written;
  for (size_t at = 2; at < size;) {
    const size_t n = data[at] % 64;
    std::vector<uint8_t> record(data + at, data + (at + n < size ? at + n : size));
    at += n ? n : 1;
    const uint32_t before = ringFree(buffer);
    if (!ringPut(buffer, record.data(), uint32_t(record.size()))) {
      if (before >= record.size() + 2) std::abort();  // refused although it fitted
      break;
    }
    if (ringFree(buffer) != before - record.size() - 2) std::abort();
    written.push_back(std::move(record));
  }
  uint8_t out[kRecordCapacity];
  for (const std::vector<uint8_t>& record : written) {
    uint32_t got = 0;
    if (!ringGet(buffer, out, sizeof out, got) || got != record.size() ||
        (got && std::memcmp(out, record.data(), got) != 0))
      std::abort();
  }
  uint32_t got = 0;
  if (ringGet(buffer, out, sizeof out, got)) std::abort();  // nothing beyond what was written
  return 0;
}
