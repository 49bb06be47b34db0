// Locks across processes named by shared heap offsets. The bookkeeping is a table in the heap
// header, changed only under the header lock; a pool semaphore is lent to a lock only while
// threads wait for it. Beside the semaphores every process can see who holds each lock, so that a
// waiter finds a holder whose process has ended and takes the lock over.
#include "runtime/locks.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "platform/atomic_word.h"
#include "platform/named_semaphore.h"
#include "platform/process.h"
#include "platform/thread_local_key.h"
#include "runtime/assert.h"
#include "runtime/system_caps.h"
#include "runtime/tls_manager.h"
#include "vekglib/locks.h"
#include "vekglib/message_box.h"

namespace vek::rt {
namespace {

namespace atomic = platform::atomic;
using platform::NamedSemaphoreBlock;
using WaitResult = NamedSemaphoreBlock::WaitResult;

// The block is named after the first pool semaphore, 235543616; it carries the pool semaphores
// 0..60 and, at index 61, the header-lock semaphore (235543813).
constexpr uint32_t kFirstPoolNumber = 235543616;
constexpr uint32_t kHeaderSemaphore = kPoolSemaphores;
constexpr uint32_t kNotFound = kLockTableSize;
constexpr int kHeaderSpins = 200;
constexpr uint32_t kCriticalError = 3;

// Who holds a lock: the thread id is written last and read first, so that a reader who finds
// the holder's id there also finds its process.
struct OwnerRecord {
  uint32_t threadId;
  uint32_t pid;
  uint64_t startTime;
};
static_assert(sizeof(OwnerRecord) == 16);

// A thread that waits for a lock, and its process: the claim of a waiter whose process has ended
// is taken back, so that the entry and its pool semaphore do not stay lent for ever. Free while
// the thread id is 0; the thread id is written last.
struct WaiterRecord {
  uint32_t threadId;
  uint32_t slot;  ///< the entry of the lock table it waits for
  uint32_t pid;
  uint32_t reserved;
  uint64_t startTime;
};
static_assert(sizeof(WaiterRecord) == 24);

// Threads of the machine that can be recorded waiting at once; a waiter beyond them waits all
// the same, only its claim cannot be taken back should its process end.
constexpr uint32_t kWaiterRecords = 2048;
constexpr uint32_t kNoRecord = kWaiterRecords;

struct OwnerRecords {
  OwnerRecord headerLock;
  OwnerRecord entry[kLockTableSize];
  uint64_t lastSweepMs;  ///< when the last look at every waiter was, on the steady clock
  WaiterRecord waiter[kWaiterRecords];
};
static_assert(sizeof(OwnerRecords) == 16 * (1 + kLockTableSize) + 8 + 24 * kWaiterRecords);

struct LockProcess {
  NamedSemaphoreBlock semaphores;
  unsigned pid = 0;
  uint64_t startTime = 0;
};

LockProcess& lp() {
  static LockProcess* p = new LockProcess();  // lives to the end of the process
  return *p;
}

// The records beside the semaphores, and who this process is; set while the block is open.
constinit OwnerRecords* g_records = nullptr;
constinit unsigned g_pid = 0;
constinit uint64_t g_startTime = 0;

OwnerRecords& records() { return *g_records; }

// The calling thread's id, fetched from the system once per thread (0 until the thread first
// locks).
constinit thread_local uint32_t t_threadId __attribute__((tls_model("initial-exec"))) = 0;

uint32_t cachedThreadId() { return t_threadId; }

uint32_t selfId() {
  if (!t_threadId) [[unlikely]]
    t_threadId = platform::currentThreadId();
  return t_threadId;
}

void writeRecord(OwnerRecord& r, uint32_t threadId) {
  atomic::storeRelease(&r.pid, uint32_t(g_pid));
  atomic::storeRelease(&r.startTime, g_startTime);
  atomic::storeRelease(&r.threadId, threadId);
}

void clearRecord(OwnerRecord& r) { atomic::storeRelease(&r.threadId, 0u); }

// Whether the thread `holder` that the record describes belongs to a process that has ended.
bool holderEnded(OwnerRecord& r, uint32_t holder) {
  if (atomic::loadAcquire(&r.threadId) == holder)
    return !platform::isProcessAlive(atomic::loadAcquire(&r.pid), atomic::loadAcquire(&r.startTime));
  // Not recorded yet: it took the lock a moment ago, or ended right after; the thread tells.
  return !platform::isProcessAlive(holder, 0);
}

// A copy of an owner record, read field by field as holderEnded reads them.
OwnerRecord snapshot(OwnerRecord& r) {
  OwnerRecord copy{};
  copy.threadId = atomic::loadAcquire(&r.threadId);
  copy.pid = atomic::loadAcquire(&r.pid);
  copy.startTime = atomic::loadAcquire(&r.startTime);
  return copy;
}

bool sameRecord(const OwnerRecord& a, const OwnerRecord& b) {
  return a.threadId == b.threadId && a.pid == b.pid && a.startTime == b.startTime;
}

std::string takeoverNotice(const char* what, uint32_t holder, const OwnerRecord& r) {
  const unsigned pid = r.threadId == holder ? r.pid : holder;
  return std::string(what) + " was held by thread " + std::to_string(holder) + " of process " + std::to_string(pid) +
         ", which has ended; the lock has been taken over.";
}

// ---- the table ----

uint32_t lookup(const HeapHeader* h, uint32_t offset) {
  const uint32_t start = offset % kLockTableSize;
  for (uint32_t i = 0; i < kLockTableSize; ++i) {
    const uint32_t s = (start + i) % kLockTableSize;
    const int32_t key = h->lockKey[s];
    if (key == int32_t(offset)) return s;
    if (key == 0) break;
  }
  return kNotFound;
}

uint32_t freeSlot(const HeapHeader* h, uint32_t offset) {
  const uint32_t start = offset % kLockTableSize;
  for (uint32_t i = 0; i < kLockTableSize; ++i) {
    const uint32_t s = (start + i) % kLockTableSize;
    if (h->lockKey[s] == 0 || h->lockKey[s] == -1) return s;
  }
  return kNotFound;
}

void insert(HeapHeader* h, uint32_t slot, uint32_t offset, uint32_t me) {
  h->lockKey[slot] = int32_t(offset);
  h->lockOwner[slot] = int32_t(me);
  h->lockClaims[slot] = 1;
  h->lockRecursion[slot] = 1;
  h->lockSemaphore[slot] = 0;
  ++h->lockTableCount;
  writeRecord(records().entry[slot], me);
}

// Lends the lowest free pool semaphore, 0 when all are lent.
int32_t lendSemaphore(HeapHeader* h) {
  for (uint32_t i = 1; i < kPoolSemaphores; ++i) {
    if (h->semaphoreInUse[i]) continue;
    h->semaphoreInUse[i] = 1;
    lp().semaphores.wait(i, 0);  // a release that came after its last waiter left is void
    return int32_t(i);
  }
  return 0;
}

void returnSemaphore(HeapHeader* h, uint32_t slot) {
  const int32_t i = h->lockSemaphore[slot];
  if (i <= 0) return;
  h->lockSemaphore[slot] = 0;
  lp().semaphores.wait(uint32_t(i), 0);
  h->semaphoreInUse[i] = 0;
}

// Removes the entry of a lock that nobody holds or waits for; false when the count went wrong.
bool deleteEntry(HeapHeader* h, uint32_t slot) {
  returnSemaphore(h, slot);
  h->lockClaims[slot] = h->lockOwner[slot] = h->lockRecursion[slot] = 0;
  clearRecord(records().entry[slot]);
  const bool consistent = --h->lockTableCount >= 0;
  if (!consistent) h->lockTableCount = 0;
  const uint32_t next = (slot + 1) % kLockTableSize;
  h->lockKey[slot] = -1;
  if (h->lockTableCount == 0 && h->lockKey[next] == -1) h->lockKey[next] = 0;
  // A deleted slot that ends a probe chain is not needed to reach anything behind it.
  if (h->lockKey[next] == 0)
    for (uint32_t s = slot; h->lockKey[s] == -1; s = (s + kLockTableSize - 1) % kLockTableSize) h->lockKey[s] = 0;
  return consistent;
}

// ---- waiters ----

uint32_t recordWaiter(uint32_t slot, uint32_t me) {
  for (uint32_t i = 0; i < kWaiterRecords; ++i) {
    WaiterRecord& w = records().waiter[i];
    if (w.threadId != 0) continue;
    w.slot = slot;
    w.pid = lp().pid;
    w.startTime = lp().startTime;
    atomic::storeRelease(&w.threadId, me);
    return i;
  }
  return kNoRecord;
}

void forgetWaiter(uint32_t record) {
  if (record < kWaiterRecords) atomic::storeRelease(&records().waiter[record].threadId, 0u);
}

bool withdrawClaim(HeapHeader* h, uint32_t slot);

uint64_t steadyMs() {
  return uint64_t(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// Takes back the claims of recorded waiters whose process has ended, of the entry `slot` or, with
// kNotFound, of every entry. Under the header lock; true when it took any back.
bool sweepEndedWaiters(HeapHeader* h, uint32_t slot) {
  if (slot == kNotFound) records().lastSweepMs = steadyMs();
  bool any = false;
  for (uint32_t i = 0; i < kWaiterRecords; ++i) {
    WaiterRecord& w = records().waiter[i];
    if (w.threadId == 0 || (slot != kNotFound && w.slot != slot) || w.slot >= kLockTableSize) continue;
    if (platform::isProcessAlive(w.pid, w.startTime)) continue;
    const uint32_t entry = w.slot;
    forgetWaiter(i);
    const bool held = h->lockOwner[entry] != 0;
    withdrawClaim(h, entry);  // a count gone wrong is mended there
    any = true;
    // The ended waiter may have been the one a release woke: the lock, free now, goes to
    // another waiter at once.
    if (!held && h->lockClaims[entry] > 0 && h->lockSemaphore[entry] > 0)
      lp().semaphores.release(uint32_t(h->lockSemaphore[entry]));
  }
  return any;
}

// After a slice without the lock: this entry's ended waiters, and every entry's once a slice.
void sweepAfterSlice(HeapHeader* h, uint32_t slot) {
  const bool everyEntry = steadyMs() - records().lastSweepMs >= uint64_t(kLockSliceMs);
  sweepEndedWaiters(h, everyEntry ? kNotFound : slot);
}

// The calling thread holds the entry from now on; `hadClaim` says whether it was counted as a
// waiter, `ended` whether the entry's holder ended without giving it up.
void becomeOwner(HeapHeader* h, uint32_t slot, uint32_t me, bool hadClaim, bool ended) {
  if (ended && hadClaim) --h->lockClaims[slot];  // the ended holder's claim
  h->lockOwner[slot] = int32_t(me);
  h->lockRecursion[slot] = 1;
  if (h->lockClaims[slot] <= 1) returnSemaphore(h, slot);
  writeRecord(records().entry[slot], me);
}

// A waiter that gives up takes its claim back, so that the entry and its semaphore go when the
// holder leaves; false when the count went wrong.
bool withdrawClaim(HeapHeader* h, uint32_t slot) {
  if (--h->lockClaims[slot] <= 0) return deleteEntry(h, slot);
  if (h->lockClaims[slot] == 1 && h->lockOwner[slot] != 0) returnSemaphore(h, slot);  // only the holder is left
  return true;
}

[[noreturn]] void tableFull() {
  showMessageBox("Shared Memory mutex hash table is full!", "Serious error", kMbOk | kMbIconHand | kMbSystemModal);
  throw std::system_error(std::make_error_code(std::errc::no_lock_available), "Shared Memory mutex hash table");
}

[[noreturn]] void semaphoresUsedUp() {
  showMessageBox("Internal error: All shared memory semaphores used up in VEKlib", "VEK",
                 kMbOk | kMbIconHand | kMbSystemModal);
  std::fflush(nullptr);
  std::_Exit(999);
}

// Misuse that the lock and unlock calls report before they touch the table ("Lock" or "Unlock").
bool usable(uint32_t offset, const char* call) {
  const char* problem = nullptr;
  if (offset == 0) {
    problem = "VEKlib Shared Object %s attempted on NULL";
  } else if (!heapInUse()) {
    problem = "VEKlib SharedObject %s without VEKlibUseSharedMemory in this thread";
  }
  if (!problem) return true;
  char text[96];
  std::snprintf(text, sizeof text, problem, call);
  internalAssert(text);
  return false;
}

int32_t lockOffset(uint32_t offset, int32_t timeoutMs) {
  if (!usable(offset, "Lock")) return 0;
  const uint32_t me = selfId();
  std::string notice;
  uint32_t slot = 0;
  uint32_t index = 0;
  uint32_t record = kNoRecord;
  {
    HeaderLock guard;
    HeapHeader* h = heapHeader();
    slot = lookup(h, offset);
    if (slot == kNotFound) {
      slot = freeSlot(h, offset);
      // Entries that only ended waiters kept are given back before the table counts as full.
      if (slot == kNotFound && sweepEndedWaiters(h, kNotFound)) slot = freeSlot(h, offset);
      if (slot == kNotFound) {
        guard.leave();
        tableFull();
      }
      insert(h, slot, offset, me);
      return 1;
    }
    const uint32_t holder = uint32_t(h->lockOwner[slot]);
    if (holder == me) {
      ++h->lockRecursion[slot];
      return 1;
    }
    // A holder whose process has ended is looked for only once a slice of waiting has passed,
    // outside the header lock (below).
    ++h->lockClaims[slot];
    if (h->lockSemaphore[slot] == 0) h->lockSemaphore[slot] = lendSemaphore(h);
    if (h->lockSemaphore[slot] == 0) {
      // Semaphores that ended waiters kept lent are taken back before the pool counts as used up.
      if (sweepEndedWaiters(h, kNotFound)) h->lockSemaphore[slot] = lendSemaphore(h);
    }
    if (h->lockSemaphore[slot] == 0) {
      --h->lockClaims[slot];
      guard.leave();
      semaphoresUsedUp();
    }
    index = uint32_t(h->lockSemaphore[slot]);
    record = recordWaiter(slot, me);
    if (record == kNoRecord && sweepEndedWaiters(h, kNotFound)) record = recordWaiter(slot, me);
  }

  // Wait in slices; after each the lock is taken when nobody holds it, or when its holder's
  // process has ended. A waiter that gives up withdraws its claim.
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(uint32_t(timeoutMs) & 0x3FFFFFFFu);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    const int slice = left <= 0 ? 0 : left < kLockSliceMs ? int(left) : kLockSliceMs;
    std::error_code error;
    const WaitResult woken = lp().semaphores.wait(index, slice, &error);
    // A slice that ended without the lock: the ended waiters are taken back, and the holder seen
    // now is tested for an ended process without the header lock held. It is taken over below
    // only if it still holds the lock with the same record.
    uint32_t suspect = 0;
    OwnerRecord suspectRecord{};
    bool suspectEnded = false;
    if (woken == WaitResult::TimedOut) {
      {
        HeaderLock guard;
        sweepAfterSlice(heapHeader(), slot);
        suspect = uint32_t(heapHeader()->lockOwner[slot]);
        suspectRecord = snapshot(records().entry[slot]);
      }
      suspectEnded = suspect != 0 && holderEnded(suspectRecord, suspect);
    }
    HeaderLock guard;
    HeapHeader* h = heapHeader();
    if (woken == WaitResult::Failed) {
      forgetWaiter(record);
      const bool consistent = withdrawClaim(h, slot);
      guard.leave();
      if (!consistent) internalAssert("VEKlib Shared Memory Internal Error 15");
      throw std::system_error(error, "VEKlib SharedObject Lock");
    }
    const uint32_t holder = uint32_t(h->lockOwner[slot]);
    if (holder == 0) {
      forgetWaiter(record);
      becomeOwner(h, slot, me, true, false);
      return 1;
    }
    if (suspectEnded && holder == suspect && sameRecord(snapshot(records().entry[slot]), suspectRecord)) {
      notice = takeoverNotice(("The lock of " + std::to_string(offset)).c_str(), holder, suspectRecord);
      forgetWaiter(record);
      becomeOwner(h, slot, me, true, true);
      guard.leave();
      putLibraryMessage(notice.c_str(), kCriticalError);
      return 1;
    }
    if (woken == WaitResult::Acquired || Clock::now() < deadline) continue;
    forgetWaiter(record);
    const bool consistent = withdrawClaim(h, slot);
    guard.leave();
    if (!consistent) internalAssert("VEKlib Shared Memory Internal Error 15");
    return 0;
  }
}

int32_t unlockOffset(uint32_t offset) {
  if (!usable(offset, "Unlock")) return 0;
  if (cachedThreadId() == 0) {
    internalAssert("VEKlib SharedObject Unlock without lock");
    return 0;
  }
  uint32_t wake = 0;
  bool consistent = true;
  {
    HeaderLock guard;
    HeapHeader* h = heapHeader();
    const uint32_t slot = lookup(h, offset);
    // An entry that nobody holds has only waiters: their claims are not this thread's to drop.
    if (slot == kNotFound || h->lockOwner[slot] == 0) {
      guard.leave();
      internalAssert("VEKlib SharedObject Unlock without lock");
      return 0;
    }
    if (--h->lockRecursion[slot] > 0) return 1;
    h->lockOwner[slot] = 0;
    clearRecord(records().entry[slot]);
    if (--h->lockClaims[slot] > 0) {
      wake = uint32_t(h->lockSemaphore[slot]);
    } else {
      consistent = deleteEntry(h, slot);
    }
  }
  if (wake) lp().semaphores.release(wake);
  if (!consistent) internalAssert("VEKlib Shared Memory Internal Error 15");
  return 1;
}

}  // namespace

int32_t lockSharedOffset(uint32_t offset, int32_t timeoutMs) { return lockOffset(offset, timeoutMs); }
int32_t unlockSharedOffset(uint32_t offset) { return unlockOffset(offset); }

bool openLockObjects() {
  LockProcess& p = lp();
  if (p.semaphores.isOpen()) return true;
  const std::string name = kernelObjectName("VEKlibResourceToken" + std::to_string(kFirstPoolNumber));
  if (NamedSemaphoreBlock::openOrCreate(name, kPoolSemaphores + 1, sizeof(OwnerRecords), p.semaphores)) return false;
  p.pid = platform::currentProcessId();
  p.startTime = platform::processStartTime(p.pid);
  g_records = static_cast<OwnerRecords*>(p.semaphores.extra());
  g_pid = p.pid;
  g_startTime = p.startTime;
  return true;
}

void closeLockObjects() {
  LockProcess& p = lp();
  p.semaphores.close();
  g_records = nullptr;
}

void resetLockObjects() { lp().semaphores.reset(); }

// The header lock is its owner word: a thread takes it by a compare-exchange of 0 to its id, and
// gives it up by an exchange back to 0. The count word is -1 plus the threads that wait, or are
// about to wait, on the header-lock semaphore. A waiter adds itself to the count before it tries
// the owner word again and sleeps; a leaver clears the owner word before it reads the count. All
// four are sequentially consistent, so that of a waiter and a leaver at least one sees the
// other's change: either the waiter finds the owner word free, or the leaver finds the waiter
// counted and releases the semaphore. A leaver that finds nobody counted does not release it.
void HeaderLock::enter() {
  if (held_) return;
  HeapHeader* h = heapHeader();
  const uint32_t me = selfId();
  auto* owner = reinterpret_cast<volatile uint32_t*>(&h->headerLockOwner);
  held_ = true;
  if (atomic::load(owner) == me) {
    ++h->headerLockRecursion;
    return;
  }
  if (atomic::compareExchange(owner, me, 0u) != 0u) waitForHeader(h, me);
  h->headerLockRecursion = 1;
  writeRecord(records().headerLock, me);
}

void HeaderLock::waitForHeader(HeapHeader* h, uint32_t me) {
  auto* owner = reinterpret_cast<volatile uint32_t*>(&h->headerLockOwner);
  for (int spin = 0; spin < kHeaderSpins; ++spin) {
    atomic::spinPause();
    if (atomic::load(owner) == 0u && atomic::compareExchange(owner, me, 0u) == 0u) return;
  }
  atomic::fetchAdd(&h->headerLockCount, 1);
  for (;;) {
    if (atomic::compareExchange(owner, me, 0u) == 0u) break;
    std::error_code error;
    const WaitResult r = lp().semaphores.wait(kHeaderSemaphore, kLockSliceMs, &error);
    if (r == WaitResult::Failed) {
      atomic::fetchAdd(&h->headerLockCount, -1);
      held_ = false;
      throw std::system_error(error, "VEKlib header lock");
    }
    if (r == WaitResult::Acquired) continue;
    const uint32_t holder = atomic::load(owner);
    OwnerRecord& record = records().headerLock;
    if (holder != 0 && holderEnded(record, holder) && atomic::compareExchange(owner, me, holder) == holder) {
      notice_ = takeoverNotice("The VEKlib shared memory header lock", holder, record);
      break;
    }
  }
  atomic::fetchAdd(&h->headerLockCount, -1);
}

void HeaderLock::leave() {
  if (!held_) return;
  held_ = false;
  HeapHeader* h = heapHeader();
  if (--h->headerLockRecursion <= 0) {
    clearRecord(records().headerLock);
    atomic::exchange(reinterpret_cast<volatile uint32_t*>(&h->headerLockOwner), 0u);
    if (atomic::load(&h->headerLockCount) >= 0) lp().semaphores.release(kHeaderSemaphore);
  }
  if (!notice_.empty()) [[unlikely]] {
    const std::string text = std::move(notice_);
    notice_.clear();
    putLibraryMessage(text.c_str(), kCriticalError);
  }
}

bool lockIfFree(uint32_t offset) {
  HeapHeader* h = heapHeader();
  const uint32_t me = selfId();
  uint32_t slot = lookup(h, offset);
  if (slot == kNotFound) {
    slot = freeSlot(h, offset);
    if (slot == kNotFound) return false;
    insert(h, slot, offset, me);
    return true;
  }
  if (uint32_t(h->lockOwner[slot]) != me) return false;
  ++h->lockRecursion[slot];
  return true;
}

bool findLockEntry(uint32_t offset, LockEntry& out) {
  if (!heapInUse()) return false;
  HeaderLock guard;
  const HeapHeader* h = heapHeader();
  const uint32_t slot = lookup(h, offset);
  if (slot == kNotFound) return false;
  out = LockEntry{h->lockClaims[slot], h->lockOwner[slot], h->lockRecursion[slot], h->lockSemaphore[slot], slot};
  return true;
}

int endedWaiterClaims() {
  if (!heapInUse()) return 0;
  HeaderLock guard;
  int n = 0;
  for (const WaiterRecord& w : records().waiter)
    if (w.threadId != 0 && !platform::isProcessAlive(w.pid, w.startTime)) ++n;
  return n;
}

int lentSemaphores() {
  if (!heapInUse()) return 0;
  HeaderLock guard;
  int n = 0;
  for (uint32_t i = 0; i < kPoolSemaphores; ++i) n += heapHeader()->semaphoreInUse[i] ? 1 : 0;
  return n;
}

}  // namespace vek::rt
