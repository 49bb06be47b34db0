// The process heap's statistics from the C library's allocator.
#include "platform/heap_info.h"

#include <malloc.h>

namespace vek::platform {

HeapInfo processHeapInfo() {
  const struct mallinfo2 m = mallinfo2();
  HeapInfo info;
  info.usedBytes = m.uordblks + m.hblkhd;
  info.freeBytes = m.fordblks;
  info.freeChunks = m.ordblks + m.smblks;
  info.mappedChunks = m.hblks;
  return info;
}

}  // namespace vek::platform
