// The exports of the thread-local slots and the result slots.
#include <cstring>

#include "runtime/tls_manager.h"
#include "vekglib/tls.h"

using vek::rt::tls;

// The offset is the same for all threads, each adding it to the start of its own block. The system
// index under which that block is found is written only if the caller passes a place for it.
VEK_API int32_t VEKAllocTLS(int32_t size, const void* initialValue, VEKTLSInitRoutine init,
                            VEKTLSCleanupRoutine cleanup, uint32_t* tlsIndex) {
  int32_t offset = tls().allocate(size, initialValue, init, cleanup);
  if (tlsIndex) *tlsIndex = tls().tlsIndex();
  return offset;
}

// The size argument is ignored, because the manager recorded the size when it allocated the slot.
VEK_API int32_t VEKFreeTLS(int32_t offset, int32_t) { return vek::rt::freeTls(offset); }

int32_t vek::rt::freeTls(int32_t offset) {
  if (!tlsExists()) return 1;
  int32_t last = tls().release(offset);
  // A shutdown that found slots still allocated only marked the manager as closing; the release of
  // the last slot completes it here.
  if (last && tls().closing()) tlsShutdown();
  return last;
}

VEK_API void VEKSyncThread(void) { vek::rt::syncThread(); }

VEK_API void VEKTLSCopy4(void* destination, const void* source) { vek::rt::copySlot4(destination, source); }

void vek::rt::copySlot4(void* destination, const void* source) {
  if (source)
    std::memcpy(destination, source, 4);
  else
    std::memset(destination, 0, 4);
}

void vek::rt::noSlotCleanup(void*) {}

VEK_API void VEKTLSCopy1(void* destination, const void* source) {
  *static_cast<uint8_t*>(destination) = source ? *static_cast<const uint8_t*>(source) : 0;
}

VEK_API void VEKTLSNoCleanup(void*) {}

VEK_API const char* VEKlibSetResultA(int32_t slot, const char* text) {
  // Returns before the slot is touched, so its previous text survives.
  if (!text) return nullptr;
  VEKSyncThread();
  return vek::rt::setResultA(slot, text);
}

VEK_API const char16_t* VEKlibSetResultW(int32_t slot, const char16_t* text) {
  if (!text) return nullptr;
  VEKSyncThread();
  return vek::rt::setResultW(slot, text);
}
