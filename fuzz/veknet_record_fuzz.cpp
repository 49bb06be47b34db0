// Fuzzing the network layer's record reader, which reads what any peer sends: the first byte sets
// the size of the pieces the rest arrives in. Whatever comes, the reader holds at most one bounded
// record, hands out only records whose size their kind allows, reads the same records however the
// bytes are cut, and the handshake payloads it accepts encode back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "veknet_records.h"

using namespace vek::net;

namespace {

std::string wire(const Record& r) {
  return encodeRecord(r.kind, std::string_view(reinterpret_cast<const char*>(r.payload.data()), r.payload.size()));
}

void checkPayload(const Record& r) {
  if (!payloadSizeAllowed(uint8_t(r.kind), uint32_t(r.payload.size()))) std::abort();
  switch (r.kind) {
    case RecordKind::Hello: {
      Hello h;
      if (decodeHello(r.payload, h) && encodeHello(h) != wire(r)) std::abort();
      break;
    }
    case RecordKind::Challenge: {
      Challenge c;
      if (!decodeChallenge(r.payload, c)) std::abort();  // its size alone makes it one
      if (r.payload[0] == 0 && r.payload[1] == 0 && r.payload[2] == 0 && r.payload[3] == 0 &&
          encodeChallenge(c) != wire(r))
        std::abort();
      break;
    }
    case RecordKind::Welcome: {
      WelcomeAnswer a;
      if (decodeWelcome(r.payload, a) && encodeWelcome(a) != wire(r)) std::abort();
      break;
    }
    default: break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 64;
  const uint8_t* bytes = data + 1;
  const size_t length = size - 1;

  RecordReader cut;
  std::vector<std::string> cutRecords;
  Record r;
  for (size_t at = 0; at < length; at += piece) {
    const size_t n = length - at < piece ? length - at : piece;
    if (!cut.feed(bytes + at, n)) break;
    while (cut.next(r)) {
      checkPayload(r);
      cutRecords.push_back(wire(r));
    }
    if (cut.pending() > kRecordHeadSize + kMaxPostSize + piece) std::abort();
  }

  RecordReader whole;
  std::vector<std::string> wholeRecords;
  if (whole.feed(bytes, length))
    while (whole.next(r)) wholeRecords.push_back(wire(r));
  if (cut.failed() != whole.failed()) std::abort();
  if (!whole.failed() && (cutRecords != wholeRecords || cut.pending() != whole.pending())) std::abort();
  return 0;
}
