// The locks across processes for the library's own C++ code: taking and giving up a lock, the lock
// table's process-local side (its semaphores, the header lock) and what the shared-block registry
// and tests need. The C exports over them are in vekglib/locks.h.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/shared_heap.h"

namespace vek::rt {

/// Takes and gives up the lock of `offset` as VEKlibGCSLock and VEKlibGCSUnlock describe it.
int32_t lockSharedOffset(uint32_t offset, int32_t timeoutMs);
int32_t unlockSharedOffset(uint32_t offset);

/// Opens the pool semaphores, the header-lock semaphore and the lock owners' records, and the
/// thread-id slot; part of the process's shared-area object. False when the block cannot be had.
bool openLockObjects();
void closeLockObjects();
/// A fresh heap has an empty lock table: no semaphore or owner record may survive from before.
void resetLockObjects();

/// The header lock: a critical section over the heap header shared by all processes, recursive
/// per thread. Never wait for a lock of the table while holding it.
class HeaderLock {
 public:
  HeaderLock() { enter(); }
  ~HeaderLock() { leave(); }
  HeaderLock(const HeaderLock&) = delete;
  HeaderLock& operator=(const HeaderLock&) = delete;

  void enter();
  /// Leaves once when this object entered; does nothing otherwise.
  void leave();

 private:
  void waitForHeader(HeapHeader* h, uint32_t me);

  bool held_ = false;
  std::string notice_;  // put once the lock is left
};

/// Under the header lock: takes the lock of `offset` when it is free or already this thread's,
/// without waiting. False when another thread holds it or waits for it.
bool lockIfFree(uint32_t offset);

/// What the table holds for `offset`, for diagnostics and tests.
struct LockEntry {
  int32_t claims = 0;
  int32_t owner = 0;
  int32_t recursion = 0;
  int32_t semaphore = 0;
  uint32_t slot = 0;
};
bool findLockEntry(uint32_t offset, LockEntry& out);
/// How many pool semaphores are lent now.
int lentSemaphores();
/// How many recorded waiters belong to processes that have ended (their claims not yet taken back).
int endedWaiterClaims();

/// The time a waiter waits before it looks for an ended owner.
constexpr int kLockSliceMs = 1000;

}  // namespace vek::rt
