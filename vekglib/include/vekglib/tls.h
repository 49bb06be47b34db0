// Thread-local slots shared out of one per-thread block, and the per-thread result slots.
#pragma once

#include <cstdint>

#include "vekglib/export.h"

/// (destination, source): builds a slot's value; called on (template, caller's initial value)
/// when the slot is allocated and on (thread copy, template) when a thread gets its copy.
typedef void (*VEKTLSInitRoutine)(void* destination, const void* source);
/// Releases what a slot's value holds; called on each thread copy and on the template.
typedef void (*VEKTLSCleanupRoutine)(void* address);

/// Allocates `size` bytes in every thread's block; returns the slot's offset. The address of the
/// slot in a thread is that thread's value of the system TLS index (written to `tlsIndex` when
/// given) plus the offset.
VEK_API int32_t VEKAllocTLS(int32_t size, const void* initialValue, VEKTLSInitRoutine init,
                            VEKTLSCleanupRoutine cleanup, uint32_t* tlsIndex);
/// Frees the slot at `offset`; 1 when no slot is left, else 0. `size` is not used.
VEK_API int32_t VEKFreeTLS(int32_t offset, int32_t size);
/// Brings the calling thread's block up to date; every export calls it first.
VEK_API void VEKSyncThread(void);

/// Common routines for slots.
VEK_API void VEKTLSCopy4(void* destination, const void* source);
VEK_API void VEKTLSCopy1(void* destination, const void* source);
VEK_API void VEKTLSNoCleanup(void* address);

/// Result slots A1..A6 (narrow) and W1..W6 (UTF-16). A setter keeps a copy of `text` in the
/// calling thread's slot and returns its characters, valid until the same thread next writes
/// that slot; a null text returns null and leaves the slot as it was.
VEK_API const char* VEKlibSetResultA(int32_t slot, const char* text);
VEK_API const char16_t* VEKlibSetResultW(int32_t slot, const char16_t* text);
