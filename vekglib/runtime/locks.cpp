// Locks across processes named by shared heap offsets. The bookkeeping is a table in the heap
// header, changed only under the header lock; a pool semaphore is lent to a lock only while
// threads wait for it. A thread that takes a lock it holds once more, or gives up one of several
// takes, needs no header lock. Beside the semaphores every process can see who holds each lock,
// so that a waiter finds a holder whose process has ended and takes the lock over.
#include "runtime/locks.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "platform/atomic_word.h"
#include "platform/named_semaphore.h"
#include "platform/process.h"
#include "platform/process_barrier.h"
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
constexpr int kUnorderedSliceMs = 10;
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
// Whether this process takes part in the process barrier, so that it may leave the header lock
// with a plain store (see HeaderLock below).
constinit std::atomic<bool> g_plainLeave{false};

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

// Only what differs is stored: a thread that takes the same entry again writes nothing.
[[gnu::always_inline]] inline void writeRecord(OwnerRecord& r, uint32_t threadId) {
  if (atomic::loadAcquire(&r.threadId) == threadId && atomic::loadAcquire(&r.pid) == g_pid &&
      atomic::loadAcquire(&r.startTime) == g_startTime)
    return;
  atomic::storeRelease(&r.threadId, 0u);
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

// The key, owner and recursion columns are also read without the header lock, by a thread that
// looks for a lock it holds itself; they are written as whole words.
int32_t keyOf(const HeapHeader* h, uint32_t s) { return atomic::loadRelaxed(&h->lockKey[s]); }
int32_t ownerOf(const HeapHeader* h, uint32_t s) { return atomic::loadRelaxed(&h->lockOwner[s]); }
int32_t recursionOf(const HeapHeader* h, uint32_t s) { return atomic::loadRelaxed(&h->lockRecursion[s]); }
void setKey(HeapHeader* h, uint32_t s, int32_t v) { atomic::storeRelaxed(&h->lockKey[s], v); }
void setOwner(HeapHeader* h, uint32_t s, int32_t v) { atomic::storeRelaxed(&h->lockOwner[s], v); }
void setRecursion(HeapHeader* h, uint32_t s, int32_t v) { atomic::storeRelaxed(&h->lockRecursion[s], v); }

uint32_t nextSlot(uint32_t s) { return s + 1 == kLockTableSize ? 0 : s + 1; }
uint32_t previousSlot(uint32_t s) { return s == 0 ? kLockTableSize - 1 : s - 1; }

// The slot of `offset`, kNotFound when it has none, and in `free` the first slot from its start
// slot that is empty or deleted (kNotFound when there is none). Under the header lock.
uint32_t probe(const HeapHeader* h, uint32_t offset, uint32_t& free) {
  free = kNotFound;
  uint32_t s = offset % kLockTableSize;
  for (uint32_t i = 0; i < kLockTableSize; ++i, s = nextSlot(s)) {
    const int32_t key = keyOf(h, s);
    if (key == int32_t(offset)) return s;
    if (key <= 0 && free == kNotFound) free = s;
    if (key == 0) break;
  }
  return kNotFound;
}

uint32_t lookup(const HeapHeader* h, uint32_t offset) {
  uint32_t free = 0;
  return probe(h, offset, free);
}

// The slot of `offset` when the thread `me` holds it, kNotFound otherwise; without the header
// lock. Sound because only the holder gives up an entry it holds (a holder taken over has
// ended): while it holds the entry, its key stays, and no slot between the start slot and it
// becomes empty.
uint32_t heldSlot(const HeapHeader* h, uint32_t offset, uint32_t me) {
  uint32_t s = offset % kLockTableSize;
  for (uint32_t i = 0; i < kLockTableSize; ++i, s = nextSlot(s)) {
    const int32_t key = keyOf(h, s);
    if (key == int32_t(offset)) return ownerOf(h, s) == int32_t(me) ? s : kNotFound;
    if (key == 0) break;
  }
  return kNotFound;
}

// The claims, owner, recursion and semaphore columns of a slot without an entry keep what its
// last entry left, and nothing reads them while the key is not an offset. Where the owner column
// is not 0 there, the entry was removed by its holder with claims and recursion 1 (removeEntry);
// every other removal clears the owner column (deleteEntry). So a thread that makes an entry
// where its own entry was last writes only the key and the count.
[[gnu::always_inline]] inline void insert(HeapHeader* h, uint32_t slot, uint32_t offset, uint32_t me,
                                          OwnerRecord& record) {
  if (ownerOf(h, slot) != int32_t(me)) {
    setOwner(h, slot, int32_t(me));
    h->lockClaims[slot] = 1;
    setRecursion(h, slot, 1);
    h->lockSemaphore[slot] = 0;
  }
  ++h->lockTableCount;
  writeRecord(record, me);
  setKey(h, slot, int32_t(offset));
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

[[gnu::noinline]] void returnLentSemaphore(HeapHeader* h, uint32_t slot) {
  const int32_t i = h->lockSemaphore[slot];
  h->lockSemaphore[slot] = 0;
  lp().semaphores.wait(uint32_t(i), 0);
  h->semaphoreInUse[i] = 0;
}

[[gnu::always_inline]] inline void returnSemaphore(HeapHeader* h, uint32_t slot) {
  if (h->lockSemaphore[slot] > 0) [[unlikely]]
    returnLentSemaphore(h, slot);
}

// Removes the entry of a lock whose holder gives it up with recursion 1 and that has no other
// claim and no semaphore; false when the count went wrong. Only its key and the count change: the
// other columns keep their values (see insert). The slot's owner record keeps its last holder
// too: every new holder writes it under the header lock, and a waiter believes it only of the
// holder the owner column names.
[[gnu::always_inline]] inline bool removeEntry(HeapHeader* h, uint32_t slot) {
  const bool consistent = --h->lockTableCount >= 0;
  if (!consistent) h->lockTableCount = 0;
  const uint32_t next = nextSlot(slot);
  if (h->lockTableCount == 0 && keyOf(h, next) == -1) setKey(h, next, 0);
  if (keyOf(h, next) != 0) {
    setKey(h, slot, -1);  // deleted, still on the way to what follows
    return consistent;
  }
  // A deleted slot that ends a probe chain is not needed to reach anything behind it.
  setKey(h, slot, 0);
  for (uint32_t s = previousSlot(slot); keyOf(h, s) == -1; s = previousSlot(s)) setKey(h, s, 0);
  return consistent;
}

// Removes the entry of a lock that nobody holds or waits for, gives its semaphore back and clears
// its owner column; false when the count went wrong.
[[gnu::always_inline]] inline bool deleteEntry(HeapHeader* h, uint32_t slot) {
  returnSemaphore(h, slot);
  setOwner(h, slot, 0);
  return removeEntry(h, slot);
}

// ---- the header lock's owner word (see HeaderLock below) ----

volatile uint32_t* headerOwner(HeapHeader* h) { return reinterpret_cast<volatile uint32_t*>(&h->headerLockOwner); }

// Takes the header lock when it is free, with one compare-exchange; false when anybody holds it,
// the calling thread included. For the few instructions it is held this way neither its
// recursion word nor its owner record is written (nothing in between takes it once more): should
// the holder end meanwhile, a waiter finds that out from the thread id in the owner word alone.
bool tryEnterHeader(HeapHeader* h, uint32_t me) { return atomic::compareExchange(headerOwner(h), me, 0u) == 0u; }

// Clears the owner word; true when a waiter is counted, which the caller then wakes
// (wakeHeaderWaiter).
[[gnu::always_inline]] inline bool clearHeaderOwner(HeapHeader* h) {
  if (g_plainLeave.load(std::memory_order_relaxed)) {
    atomic::storeRelease(headerOwner(h), 0u);
    atomic::compilerFence();
  } else {
    atomic::exchange(headerOwner(h), 0u);
  }
  return atomic::load(&h->headerLockCount) >= 0;
}

// Out of line, so that the paths that take and leave the header lock at once need no frame of
// their own; returns `result`.
[[gnu::noinline]] int32_t wakeHeaderWaiter(int32_t result) {
  lp().semaphores.release(kHeaderSemaphore);
  return result;
}

// Clears the owner word and wakes a waiter when one is counted.
[[gnu::always_inline]] inline void freeHeader(HeapHeader* h) {
  if (clearHeaderOwner(h)) [[unlikely]]
    wakeHeaderWaiter(0);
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
    const bool held = ownerOf(h, entry) != 0;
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
  setOwner(h, slot, int32_t(me));
  setRecursion(h, slot, 1);
  if (h->lockClaims[slot] <= 1) returnSemaphore(h, slot);
  writeRecord(records().entry[slot], me);
}

// A waiter that gives up takes its claim back, so that the entry and its semaphore go when the
// holder leaves; false when the count went wrong.
bool withdrawClaim(HeapHeader* h, uint32_t slot) {
  if (--h->lockClaims[slot] <= 0) return deleteEntry(h, slot);
  if (h->lockClaims[slot] == 1 && ownerOf(h, slot) != 0) returnSemaphore(h, slot);  // only the holder is left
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

// Takes the lock of `offset` that the thread `me` does not hold: makes its entry, or claims it
// and waits.
__attribute__((noinline)) int32_t claimOffset(uint32_t offset, uint32_t me, int32_t timeoutMs) {
  std::string notice;
  uint32_t slot = 0;
  uint32_t index = 0;
  uint32_t record = kNoRecord;
  {
    HeaderLock guard;
    HeapHeader* h = heapHeader();
    uint32_t free = kNotFound;
    slot = probe(h, offset, free);
    if (slot == kNotFound) {
      // Entries that only ended waiters kept are given back before the table counts as full.
      if (free == kNotFound && sweepEndedWaiters(h, kNotFound)) probe(h, offset, free);
      if (free == kNotFound) {
        guard.leave();
        tableFull();
      }
      insert(h, free, offset, me, records().entry[free]);
      return 1;
    }
    const uint32_t holder = uint32_t(ownerOf(h, slot));
    if (holder == me) {
      setRecursion(h, slot, recursionOf(h, slot) + 1);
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
        suspect = uint32_t(ownerOf(heapHeader(), slot));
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
    const uint32_t holder = uint32_t(ownerOf(h, slot));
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

// Gives up the held entry `slot` under the header lock; the semaphore to release once the
// header lock is left (0 for none), and in `consistent` whether the count stayed right.
[[gnu::always_inline]] inline uint32_t giveUp(HeapHeader* h, uint32_t slot, bool& consistent) {
  const int32_t claims = h->lockClaims[slot] - 1;
  if (claims <= 0) {
    consistent = deleteEntry(h, slot);
    return 0;
  }
  h->lockClaims[slot] = claims;
  setRecursion(h, slot, 0);
  setOwner(h, slot, 0);
  clearRecord(records().entry[slot]);
  return uint32_t(h->lockSemaphore[slot]);
}

[[gnu::always_inline]] inline void afterGiveUp(uint32_t wake, bool consistent) {
  if (wake) [[unlikely]]
    lp().semaphores.release(wake);
  if (!consistent) [[unlikely]]
    internalAssert("VEKlib Shared Memory Internal Error 15");
}

__attribute__((noinline)) int32_t lockSlowly(uint32_t offset, uint32_t me, int32_t timeoutMs) {
  HeapHeader* h = heapHeader();
  if (const uint32_t slot = heldSlot(h, offset, me); slot != kNotFound) {
    setRecursion(h, slot, recursionOf(h, slot) + 1);
    return 1;
  }
  return claimOffset(offset, me, timeoutMs);
}

// Misuse, and the first lock of a thread, whose id is not fetched yet.
[[gnu::noinline]] int32_t lockUnusual(uint32_t offset, int32_t timeoutMs);

[[gnu::noinline]] int32_t leaveHeaderAndLockSlowly(uint32_t offset, uint32_t me, int32_t timeoutMs) {
  freeHeader(heapHeader());
  return lockSlowly(offset, me, timeoutMs);
}

// The common cases go without a call or a frame: a lock this thread holds at its start slot is
// taken once more without the header lock, and a lock whose start slot is empty has no entry,
// which is made there under the header lock when that is free. Everything else goes on out of
// line.
[[gnu::always_inline]] inline int32_t lockOffset(uint32_t offset, int32_t timeoutMs) {
  HeapHeader* h = heapHeader();
  const uint32_t me = cachedThreadId();
  if (offset == 0 || !h || me == 0) [[unlikely]]
    return lockUnusual(offset, timeoutMs);
  const uint32_t home = offset % kLockTableSize;
  const int32_t key = keyOf(h, home);
  if (key == int32_t(offset) && ownerOf(h, home) == int32_t(me)) {
    setRecursion(h, home, recursionOf(h, home) + 1);
    return 1;
  }
  // Where the owner record lies is worked out before the header lock is taken (the records stay
  // where they are while the lock objects are open), so that less waits for the compare-exchange.
  OwnerRecord& record = records().entry[home];
  if (key != 0 || !tryEnterHeader(h, me)) return lockSlowly(offset, me, timeoutMs);
  if (keyOf(h, home) != 0) [[unlikely]]
    return leaveHeaderAndLockSlowly(offset, me, timeoutMs);
  insert(h, home, offset, me, record);
  if (clearHeaderOwner(h)) [[unlikely]]
    return wakeHeaderWaiter(1);
  return 1;
}

int32_t lockUnusual(uint32_t offset, int32_t timeoutMs) {
  if (offset == 0 || !heapInUse()) {
    usable(offset, "Lock");
    return 0;
  }
  selfId();
  return lockOffset(offset, timeoutMs);
}

// Gives up the lock of `offset` under the header lock; `held` is its slot when the calling
// thread holds it, kNotFound when that is not known.
__attribute__((noinline)) int32_t releaseOffset(uint32_t offset, uint32_t held) {
  uint32_t wake = 0;
  bool consistent = true;
  {
    HeaderLock guard;
    HeapHeader* h = heapHeader();
    const uint32_t slot = held != kNotFound ? held : lookup(h, offset);
    // An entry that nobody holds has only waiters: their claims are not this thread's to drop.
    if (slot == kNotFound || ownerOf(h, slot) == 0) {
      guard.leave();
      internalAssert("VEKlib SharedObject Unlock without lock");
      return 0;
    }
    const int32_t recursion = recursionOf(h, slot) - 1;
    setRecursion(h, slot, recursion);
    if (recursion > 0) return 1;
    wake = giveUp(h, slot, consistent);
  }
  afterGiveUp(wake, consistent);
  return 1;
}

// Gives up the held entry `slot` under the header lock that the caller took with tryEnterHeader,
// and leaves that.
[[gnu::noinline]] int32_t giveUpAndLeave(HeapHeader* h, uint32_t slot) {
  bool consistent = true;
  const uint32_t wake = giveUp(h, slot, consistent);
  freeHeader(h);
  afterGiveUp(wake, consistent);
  return 1;
}

// Gives up the lock of `offset` that the thread `me` holds, wherever its entry is.
[[gnu::noinline]] int32_t unlockSlowly(uint32_t offset, uint32_t me) {
  HeapHeader* h = heapHeader();
  const uint32_t held = heldSlot(h, offset, me);
  if (held != kNotFound) {
    const int32_t recursion = recursionOf(h, held);
    if (recursion > 1) {
      setRecursion(h, held, recursion - 1);
      return 1;
    }
    if (recursion == 1 && tryEnterHeader(h, me)) return giveUpAndLeave(h, held);
  }
  return releaseOffset(offset, held);
}

[[gnu::noinline]] int32_t leaveAfterWrongCount(HeapHeader* h) {
  freeHeader(h);
  afterGiveUp(0, false);
  return 1;
}

[[gnu::noinline]] int32_t unlockUnusual(uint32_t offset) {
  if (offset == 0 || !heapInUse()) {
    usable(offset, "Unlock");
    return 0;
  }
  internalAssert("VEKlib SharedObject Unlock without lock");  // a thread that never locked
  return 0;
}

// One of several takes of a lock this thread holds is given up without the header lock; the last
// one under it, taken at once when it is free. The common case, an entry at its start slot
// without waiters, goes without a call or a frame.
[[gnu::always_inline]] inline int32_t unlockOffset(uint32_t offset) {
  HeapHeader* h = heapHeader();
  const uint32_t me = cachedThreadId();
  if (offset == 0 || !h || me == 0) [[unlikely]]
    return unlockUnusual(offset);
  const uint32_t home = offset % kLockTableSize;
  if (keyOf(h, home) != int32_t(offset) || ownerOf(h, home) != int32_t(me)) return unlockSlowly(offset, me);
  const int32_t recursion = recursionOf(h, home);
  if (recursion > 1) {
    setRecursion(h, home, recursion - 1);
    return 1;
  }
  if (recursion != 1 || !tryEnterHeader(h, me)) return releaseOffset(offset, home);
  if (h->lockClaims[home] != 1 || h->lockSemaphore[home] != 0) [[unlikely]]
    return giveUpAndLeave(h, home);  // waiters
  if (!removeEntry(h, home)) [[unlikely]]
    return leaveAfterWrongCount(h);
  if (clearHeaderOwner(h)) [[unlikely]]
    return wakeHeaderWaiter(1);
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
  g_plainLeave.store(platform::joinProcessBarrier([] { g_plainLeave.store(false, std::memory_order_relaxed); }),
                     std::memory_order_relaxed);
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
// gives it up by storing 0. The count word is -1 plus the threads that wait, or are about to
// wait, on the header-lock semaphore. A waiter adds itself to the count before it tries the owner
// word again and sleeps; a leaver clears the owner word before it reads the count. Of a waiter
// and a leaver at least one must see the other's change: either the waiter finds the owner word
// free, or the leaver finds the waiter counted and releases the semaphore (a leaver that finds
// nobody counted does not release it). A leaver in a process that takes part in the process
// barrier clears the owner word with a plain store and reads the count with a plain load, and a
// waiter puts the process barrier between its count and its next try, which orders the leaver's
// two; a leaver of any other process clears the word with an exchange, a full fence itself.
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
  // Without the barrier a plain leave may miss this waiter: it then looks again after a short
  // slice instead of a whole one.
  const int slice = platform::processBarrier() ? kLockSliceMs : kUnorderedSliceMs;
  for (;;) {
    if (atomic::compareExchange(owner, me, 0u) == 0u) break;
    std::error_code error;
    const WaitResult r = lp().semaphores.wait(kHeaderSemaphore, slice, &error);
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
    freeHeader(h);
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
  uint32_t free = kNotFound;
  const uint32_t slot = probe(h, offset, free);
  if (slot == kNotFound) {
    if (free == kNotFound) return false;
    insert(h, free, offset, me, records().entry[free]);
    return true;
  }
  if (uint32_t(ownerOf(h, slot)) != me) return false;
  setRecursion(h, slot, recursionOf(h, slot) + 1);
  return true;
}

bool findLockEntry(uint32_t offset, LockEntry& out) {
  if (!heapInUse()) return false;
  HeaderLock guard;
  const HeapHeader* h = heapHeader();
  const uint32_t slot = lookup(h, offset);
  if (slot == kNotFound) return false;
  out = LockEntry{h->lockClaims[slot], ownerOf(h, slot), recursionOf(h, slot), h->lockSemaphore[slot], slot};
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
