// Fuzzing the framing of a simulated serial port: any bytes on its socket, cut into frames whole
// and again in pieces of varying sizes. Both cuts give the same frames, each as long as its
// header says, and together with what is still pending they account for every byte.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../platform/posix/sim_serial_frames.h"

using vek::platform::sim_frames::kHeader;
using vek::platform::sim_frames::Reader;

namespace {

using Frames = std::vector<std::pair<uint8_t, std::string>>;

size_t cut(Reader& reader, std::string_view bytes, Frames& frames) {
  size_t taken = 0;
  reader.feed(bytes, [&](uint8_t type, std::string_view payload) {
    frames.emplace_back(type, std::string(payload));
    taken += kHeader + payload.size();
  });
  return taken;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t piece = size_t(data[0] % 16) + 1;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  Reader whole;
  Frames first;
  const size_t wholeTaken = cut(whole, bytes, first);
  Reader pieces;
  Frames second;
  size_t piecesTaken = 0;
  for (size_t at = 0; at < bytes.size(); at += piece) piecesTaken += cut(pieces, bytes.substr(at, piece), second);
  if (first != second || wholeTaken != piecesTaken || wholeTaken > bytes.size()) std::abort();

  // Walk the headers again: the frames are the stream's frames in order.
  size_t at = 0;
  for (const auto& [type, payload] : first) {
    const size_t length = uint8_t(bytes[at + 1]) | size_t(uint8_t(bytes[at + 2])) << 8;
    if (uint8_t(bytes[at]) != type || length != payload.size() || bytes.substr(at + kHeader, length) != payload)
      std::abort();
    at += kHeader + length;
  }
  if (at != wholeTaken) std::abort();
  // What is left is no whole frame.
  const std::string_view rest = bytes.substr(at);
  if (rest.size() >= kHeader && rest.size() >= kHeader + (uint8_t(rest[1]) | size_t(uint8_t(rest[2])) << 8))
    std::abort();
  return 0;
}
