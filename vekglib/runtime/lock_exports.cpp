// The exports of the locks across processes.
#include "runtime/locks.h"
#include "vekglib/locks.h"

VEK_API int32_t VEKlibGCSLock(uint32_t offset, int32_t timeoutMs) {
  return vek::rt::lockSharedOffset(offset, timeoutMs);
}

VEK_API int32_t VEKlibGCSUnlock(uint32_t offset) { return vek::rt::unlockSharedOffset(offset); }
