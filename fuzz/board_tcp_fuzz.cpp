// Fuzzing the parser of board answers on a TCP session: plaintext answer frames, enciphered as a
// board would, fed in pieces of varying sizes. Whatever is handed on is a payload of a frame
// whose checks passed and fits what was received; a failure leaves nothing more handed on.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tn471xnet/tcp_stream.h"
#include "vekglib/sapphire.h"

using namespace vek::tn471x;

namespace {

class Checked : public CMsgResponsStream {
 public:
  using CMsgResponsStream::CMsgResponsStream;
  size_t handed = 0;
  size_t limit = 0;

 protected:
  void HandleResponse(const uint8_t* p, uint32_t n) override {
    handed += n;
    if (handed > limit) std::abort();
    CMsgResponsStream::HandleResponse(p, n);
  }
};

const uint8_t kKey[28] = {1,   2,   3,   4,   5,   6,   7,   8,   'T', 'n', '4', '7', '1', 'x',
                          'B', 'o', 'a', 'r', 'd', 'L', 'i', 'n', 'k', '2', '0', '0', '4', '!'};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 20000) return 0;
  // The first byte chooses the size of the pieces; the rest is what the board sends.
  const size_t piece = size_t(data[0] % 100) + 1;
  std::vector<uint8_t> wire(data + 1, data + size);
  vek::CSapphire board;
  board.Initialize(kKey, sizeof kKey);
  board.EncryptBuffer(wire.data(), wire.data(), wire.size());
  Checked s(kKey, sizeof kKey);
  s.limit = wire.size();
  for (size_t at = 0; at < wire.size(); at += piece) {
    const size_t n = wire.size() - at < piece ? wire.size() - at : piece;
    if (!s.TakeReceived(wire.data() + at, n)) break;
  }
  return 0;
}
