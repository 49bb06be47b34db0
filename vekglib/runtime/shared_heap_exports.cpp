// The exports of the shared heap: its use by a thread, its blocks and what diagnostic tools see.
#include "platform/atomic_word.h"
#include "runtime/shared_heap.h"
#include "vekglib/shared_heap.h"

// Gives C callers the shared heap by passing each call to the runtime. The bank calls ignore their
// second argument and use the same allocator as the plain ones, so blocks from either pair are
// alike.
char* VEKlibSharedBase = nullptr;

using namespace vek::rt;

namespace atomic = vek::platform::atomic;

VEK_API int32_t VEKlibUseSharedMemory(void) { return useSharedMemory(); }
VEK_API int32_t VEKlibUnUseSharedMemory(void) { return unUseSharedMemory(); }

VEK_API void* VEKSharedNew(uint32_t size) { return sharedNew(size); }
VEK_API int32_t VEKSharedDelete(void* pointer) { return sharedDelete(pointer); }
VEK_API void* VEKlibSharedBankAlloc(uint32_t size, uint32_t) { return sharedNew(size); }
VEK_API int32_t VEKlibSharedBankFree(void* pointer, uint32_t) { return sharedDelete(pointer); }

VEK_API int32_t VEKlibIsSharedAddress(const void* pointer, uint32_t length) {
  return isSharedAddress(pointer, length) ? 1 : 0;
}

VEK_API uint32_t VEKlibGetMaximumSharedHeapSize(void) { return maximumSharedHeapSize(); }

// Any out pointer may be null and is then skipped. Without a heap the pointers into it come back
// null and its sizes 0, while the class table, class count and header size are still given. The
// maximum goes from megabytes to bytes: 32 becomes 33554432. The pointers lead into the live heap,
// not to a copy.
VEK_API void VEKlibGetSharedHeapInfo(uint32_t** bitmap, int32_t* committedSize, uint32_t* maximumBytes,
                                     const int32_t** classSizes, int32_t* classCount, void** freeListHeads,
                                     uint8_t** pageClasses, int32_t* headerSize) {
  HeapHeader* h = heapHeader();
  if (bitmap) *bitmap = h ? h->unitBitmap : nullptr;
  if (committedSize) *committedSize = h ? atomic::load(&h->committedSize) : 0;
  if (maximumBytes) *maximumBytes = h ? uint32_t(h->maximumSizeMB) << 20 : 0;
  if (classSizes) *classSizes = kClassSizes;
  if (classCount) *classCount = int32_t(kClassCount);
  if (freeListHeads) *freeListHeads = h ? h->freeLists : nullptr;
  if (pageClasses) *pageClasses = h ? h->pageClass : nullptr;
  if (headerSize) *headerSize = int32_t(kHeaderSize);
}
