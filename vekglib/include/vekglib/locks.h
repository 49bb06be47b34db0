// Locks across processes, named by the shared heap offset of what they guard.
#pragma once

#include <cstdint>

#include "vekglib/export.h"

/// Takes the lock of `offset` (any non-zero offset; a shared object's is its offset + 40),
/// recursively per thread. Waits at most `timeoutMs` milliseconds, of which the low 30 bits
/// count (-1: about 12.4 days). 1 when the lock is held, 0 when the time-out expired.
VEK_API int32_t VEKlibGCSLock(uint32_t offset, int32_t timeoutMs);
/// Gives up one take of the lock of `offset`: 1 when released, 0 when it was not locked.
VEK_API int32_t VEKlibGCSUnlock(uint32_t offset);
