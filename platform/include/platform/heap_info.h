// What the process's own heap holds.
#pragma once

#include "platform/export.h"

#include <cstddef>

VEK_PLATFORM_API_BEGIN
namespace vek::platform {

struct HeapInfo {
  size_t usedBytes = 0;
  size_t freeBytes = 0;
  size_t freeChunks = 0;    ///< free blocks kept by the allocator
  size_t mappedChunks = 0;  ///< large blocks mapped on their own (all in use)
};

/// The allocator's statistics of the process heap.
HeapInfo processHeapInfo();

}  // namespace vek::platform
VEK_PLATFORM_API_END
