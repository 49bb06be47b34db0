// Fuzzing the public-calls policy with any request block a local process could queue: any kind,
// any length word (also beyond the message area) and any sub-commands of command 72. The policy
// reads nothing outside the block, and a refused call always ends as module error 28.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "routing/public_calls.h"
#include "routing/settings_model.h"

using namespace vek::server;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  // The block on the heap of its own exact size, so that a read past it is caught.
  auto* block = static_cast<VEKcrtb*>(std::malloc(sizeof(VEKcrtb)));
  std::memset(block, 0, sizeof(VEKcrtb));
  block->Kind = int16_t(data[0] % 9);
  block->ReqLen = int16_t(int8_t(data[1]) * 3);
  const size_t length = size - 2 < sizeof block->Data ? size - 2 : sizeof block->Data;
  std::memcpy(block->Data, data + 2, length);
  for (int32_t mode = 0; mode <= 4; ++mode) {
    if (publicCallAllowed(mode, *block)) continue;
    VEKcrtb refused = *block;
    refusePublicCall(refused);
    if (refused.ModErr != 28 || refused.ComErr != 32 || refused.AnswLen != 1 || refused.Data[0] != 28) std::abort();
  }
  // Every call that is not public passes, whatever the mode.
  if ((block->ReqLen < 3 || block->Data[0] != 255 || (block->Data[1] != 30 && block->Data[1] != 31)) &&
      !publicCallAllowed(kPublicRefuseAll, *block))
    std::abort();
  std::free(block);
  return 0;
}
