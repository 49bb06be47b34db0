// Fuzzing the first-generation search reply: the input is a reply payload, sent as a board sends
// it (under the board key) and also taken as the received bytes themselves. An accepted reply has
// 36 to 295 bytes and begins 00 01; its record keeps the found address at 296, and its name,
// changed as the setters change it, never passes the record's name room.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "firstgen/tarn_search.h"
#include "tn471xnet/port_frame.h"

using namespace vek::tn471x;

namespace {

void check(const std::string& payload) {
  if (payload.size() < kTarnReplyShortest || payload.size() > kTarnReplyLongest) std::abort();
  if (payload[0] != 0 || payload[1] != kTarnSearchReply) std::abort();
  TarnRecord record = TarnRecordOf(payload);
  if (record[1] != 0 || std::memcmp(record.data() + kTarnFoundAddressOffset, payload.data() + 8, 4) != 0) std::abort();
  const std::string name = TarnRecordName(record);
  if (name.size() > kTarnFoundAddressOffset - kTarnNameOffset || name.find('\0') != std::string::npos) std::abort();
  // A longer name is refused and leaves the record as it was.
  const TarnRecord before = record;
  if (SetTarnRecordName(record, name + name + "x") != (2 * name.size() + 1 <= kTarnLongestName)) std::abort();
  if (2 * name.size() + 1 > kTarnLongestName && record != before) std::abort();
  if (TarnRecordName(record).size() > kTarnLongestName) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 2000) return 0;
  std::vector<uint8_t> payload(data, data + size);
  uint8_t header[kLongHeaderLength] = {};
  PortFrame frame{kLongHeaderLength, header, uint32_t(payload.size()), payload.data()};
  EncodePortFrame(frame, BoardKeyText());
  const std::string datagram =
      std::string(reinterpret_cast<char*>(header), frame.headerLength) + std::string(payload.begin(), payload.end());
  std::string reply;
  const bool accepted = DecodeTarnReply(datagram, reply);
  const bool fits = size >= kTarnReplyShortest && size <= kTarnReplyLongest && data[0] == 0 && data[1] == 1;
  if (accepted != fits) std::abort();
  if (accepted) {
    if (reply != std::string(reinterpret_cast<const char*>(data), size)) std::abort();
    check(reply);
  }
  if (DecodeTarnReply(std::string(reinterpret_cast<const char*>(data), size), reply)) check(reply);
  return 0;
}
