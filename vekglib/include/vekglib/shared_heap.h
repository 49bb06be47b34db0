// The machine-wide shared heap: objects that cross processes, passed as offsets from its base.
#pragma once

#include <cstdint>

#include "vekglib/export.h"

/// Start of this process's view of the shared heap (exported as "__1VEKlibSharedBase").
extern "C" __attribute__((visibility("default"))) char* VEKlibSharedBase __asm__("__1VEKlibSharedBase");

VEK_API int32_t VEKlibUseSharedMemory(void);
VEK_API int32_t VEKlibUnUseSharedMemory(void);
/// A block of `size` bytes (size 0 gives an 8-byte block); never returns null. When the heap
/// cannot grow any more (or this process does not use it), it puts the assertion "All the shared
/// memory is used up" and throws vek::rt::SharedHeapExhausted, a std::bad_alloc, having handed out
/// and changed nothing: a C++ caller inside the system catches it where it can give up cleanly.
/// The library's own exports catch it and give their failure results.
VEK_API void* VEKSharedNew(uint32_t size);
VEK_API int32_t VEKSharedDelete(void* pointer);
/// The same as VEKSharedNew and VEKSharedDelete; the second argument is ignored.
VEK_API void* VEKlibSharedBankAlloc(uint32_t size, uint32_t reserved);
VEK_API int32_t VEKlibSharedBankFree(void* pointer, uint32_t reserved);
/// 1 when [pointer, pointer + length) lies in the committed part of the heap.
VEK_API int32_t VEKlibIsSharedAddress(const void* pointer, uint32_t length);
VEK_API uint32_t VEKlibGetMaximumSharedHeapSize(void);
/// For diagnostic tools: the unit bitmap, committed size, maximum size in bytes, class sizes,
/// number of classes (14), free-list heads, page class bytes and header size (516200).
VEK_API void VEKlibGetSharedHeapInfo(uint32_t** bitmap, int32_t* committedSize, uint32_t* maximumBytes,
                                     const int32_t** classSizes, int32_t* classCount, void** freeListHeads,
                                     uint8_t** pageClasses, int32_t* headerSize);

namespace vek {

/// Offset of a heap address, 0 for null.
inline uint32_t sharedOffset(const void* p) { return p ? uint32_t(static_cast<const char*>(p) - VEKlibSharedBase) : 0; }
/// Address of a heap offset, null for 0.
template <class T = void>
inline T* sharedAddress(uint32_t offset) {
  return offset ? reinterpret_cast<T*>(VEKlibSharedBase + offset) : nullptr;
}

}  // namespace vek
