// Cross-process locks within one process: recursion, the table's probe chains, waiting threads,
// time-outs and misuse.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/thread_local_key.h"
#include "runtime/locks.h"
#include "runtime/shared_heap.h"
#include "testkit/scripted_message_box.h"
#include "vekglib/locks.h"

using namespace vek::rt;
using Clock = std::chrono::steady_clock;

namespace {

// Offsets whose slots lie far from anything the library itself locks.
constexpr uint32_t kBase = 1223u * 4000u + 600u;

// Reads the raw table slot: the tests expect the offset of the lock there, 0 for an empty slot and
// -1 for a deleted one.
int32_t keyAt(uint32_t slot) { return heapHeader()->lockKey[slot]; }

// Holds `offsets` in a thread of its own until released.
class Holder {
 public:
  // Returns only once the thread has taken all the offsets, so a test can rely on them being held
  // by a thread other than its own.
  explicit Holder(std::vector<uint32_t> offsets) : offsets_(std::move(offsets)) {
    thread_ = std::thread([this] {
      for (uint32_t o : offsets_) VEKlibGCSLock(o, -1);
      taken_ = true;
      while (!release_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      for (uint32_t o : offsets_) VEKlibGCSUnlock(o);
    });
    while (!taken_) std::this_thread::yield();
  }
  ~Holder() { release(); }
  // May be called early and again by the destructor: after the first join the thread is no longer
  // joinable. On return the offsets have been unlocked, by the same thread that locked them.
  void release() {
    release_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::vector<uint32_t> offsets_;
  // Shared between the test's thread and the holding thread, hence atomic.
  std::atomic<bool> taken_{false}, release_{false};
  std::thread thread_;
};

}  // namespace

TEST(Locks, RecursiveLockKeepsOneEntryUntilTheLastUnlock) {
  const uint32_t k = kBase;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(VEKlibGCSLock(k, -1), 1);
  LockEntry e;
  ASSERT_TRUE(findLockEntry(k, e));
  // Three locks by one thread raise the recursion to 3 but remain a single claim, so only the
  // third unlock removes the entry.
  EXPECT_EQ(e.recursion, 3);
  EXPECT_EQ(e.claims, 1);
  EXPECT_EQ(VEKlibGCSUnlock(k), 1);
  EXPECT_EQ(VEKlibGCSUnlock(k), 1);
  EXPECT_TRUE(findLockEntry(k, e));
  EXPECT_EQ(VEKlibGCSUnlock(k), 1);
  EXPECT_FALSE(findLockEntry(k, e));
  // With no entry further along the chain, the slot is expected to go back to 0 and not to the
  // deleted mark -1.
  EXPECT_EQ(keyAt(k % kLockTableSize), 0);
}

TEST(Locks, MisuseIsReportedAndChangesNothing) {
  vek::testkit::ScriptedMessageBox boxes;
  EXPECT_EQ(VEKlibGCSUnlock(kBase + 8), 0);
  EXPECT_TRUE(boxes.sawText("VEKlib SharedObject Unlock without lock"));
  EXPECT_EQ(VEKlibGCSLock(0, -1), 0);
  EXPECT_TRUE(boxes.sawText("VEKlib Shared Object Lock attempted on NULL"));
  EXPECT_EQ(VEKlibGCSUnlock(0), 0);
  EXPECT_TRUE(boxes.sawText("VEKlib Shared Object Unlock attempted on NULL"));
  // The same text was already seen above; without clearing, the check after the thread would pass
  // on the old message.
  boxes.clear();
  std::thread([] { EXPECT_EQ(VEKlibGCSUnlock(kBase + 8), 0); }).join();  // a thread that never locked
  EXPECT_TRUE(boxes.sawText("VEKlib SharedObject Unlock without lock"));
}

TEST(Locks, OffsetsOfOneProbeChainBothWorkAfterTheFirstIsDeleted) {
  // The two offsets differ by exactly the table size, so both have the same remainder and b has to
  // move on to the slot after a's.
  const uint32_t a = kBase + 16, b = a + kLockTableSize;
  const uint32_t slot = a % kLockTableSize;
  ASSERT_EQ(VEKlibGCSLock(a, -1), 1);
  ASSERT_EQ(VEKlibGCSLock(b, -1), 1);
  EXPECT_EQ(keyAt(slot), int32_t(a));
  EXPECT_EQ(keyAt(slot + 1), int32_t(b));
  EXPECT_EQ(VEKlibGCSUnlock(a), 1);
  EXPECT_EQ(keyAt(slot), -1);  // deleted, still on the way to b
  // The search must pass the deleted slot to find b. If it stopped there, b would get a second
  // entry and the recursion below would not be 2.
  EXPECT_EQ(VEKlibGCSLock(b, 0), 1);
  LockEntry e;
  ASSERT_TRUE(findLockEntry(b, e));
  EXPECT_EQ(e.recursion, 2);
  EXPECT_EQ(VEKlibGCSLock(a, -1), 1);  // takes the deleted slot again
  EXPECT_EQ(keyAt(slot), int32_t(a));
  EXPECT_EQ(VEKlibGCSUnlock(a), 1);
  EXPECT_EQ(VEKlibGCSUnlock(b), 1);
  EXPECT_EQ(VEKlibGCSUnlock(b), 1);
  // Once b is gone too, no chain needs the deleted mark, and both slots are expected to be empty
  // again.
  EXPECT_EQ(keyAt(slot), 0);
  EXPECT_EQ(keyAt(slot + 1), 0);
}

TEST(Locks, TimedOutWaitersGiveTheirClaimAndSemaphoreBack) {
  std::vector<uint32_t> held;
  for (uint32_t i = 0; i < 80; ++i) held.push_back(kBase + 1000 + 8 * i);
  Holder holder(held);
  const auto start = Clock::now();
  // These tries run on the test's thread while the holder's thread owns the locks, so none counts
  // as recursion. If each failed try kept its semaphore, the pool would run dry before the 80th.
  for (uint32_t o : held) EXPECT_EQ(VEKlibGCSLock(o, 0), 0);  // more than the pool has semaphores
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(lentSemaphores(), 0);
  LockEntry e;
  ASSERT_TRUE(findLockEntry(held[0], e));
  // The one claim left is the holder's own; the waiter's has been withdrawn.
  EXPECT_EQ(e.claims, 1);
  EXPECT_EQ(e.semaphore, 0);
  holder.release();
  EXPECT_FALSE(findLockEntry(held[0], e));
  EXPECT_EQ(VEKlibGCSLock(held[0], 0), 1);
  VEKlibGCSUnlock(held[0]);
}

TEST(Locks, WaiterTakesTheLockWhenItsHolderUnlocks) {
  const uint32_t k = kBase + 24;
  auto holder = std::make_unique<Holder>(std::vector<uint32_t>{k});
  std::atomic<int32_t> result{-5};
  std::thread waiter([&] { result = VEKlibGCSLock(k, 20000); });
  LockEntry e;
  while (!findLockEntry(k, e) || e.claims != 2) std::this_thread::yield();
  // Two claims mean the holder plus a waiter that has registered, and that waiter has borrowed one
  // semaphore. Unlocking before this point could let the waiter find the lock free without ever
  // waiting.
  EXPECT_EQ(lentSemaphores(), 1);
  holder.reset();
  waiter.join();
  EXPECT_EQ(result, 1);
  ASSERT_TRUE(findLockEntry(k, e));
  EXPECT_EQ(e.claims, 1);
  EXPECT_EQ(e.semaphore, 0);  // back in the pool: nobody else waits
  std::thread([&] {           // the unlocking thread is not compared with the holder
    // Locks something of its own first, so this is not the case of a thread that never locked,
    // which the misuse test covers.
    VEKlibGCSLock(k + 8, -1);
    VEKlibGCSUnlock(k + 8);
    EXPECT_EQ(VEKlibGCSUnlock(k), 1);
  })
      .join();
  EXPECT_FALSE(findLockEntry(k, e));
}

TEST(Locks, ThreadsTakeTurnsWithoutLosingAChange) {
  const uint32_t k = kBase + 32;
  // Not atomic: the separate read and write below, sometimes with a yield between them, stay
  // correct only while the lock keeps the other threads out.
  volatile uint32_t counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 3000; ++i) {
        // Some threads give up now and then; a give-up must not disturb the others.
        if (t % 2 && i % 7 == 0 && VEKlibGCSLock(k, 0) == 0) continue;
        // A successful try above already holds the lock. Locking again would make the recursion 2,
        // and the single unlock below would leave the lock held.
        if (!(t % 2 && i % 7 == 0)) VEKlibGCSLock(k, -1);
        const uint32_t v = counter;
        if (i % 50 == 0) std::this_thread::yield();
        counter = v + 1;
        VEKlibGCSUnlock(k);
      }
    });
  for (auto& t : threads) t.join();
  const uint32_t skipped = 3000u * 8u - counter;
  // Four odd threads may skip the rounds where i is a multiple of 7. From 0 to 2996 that is 429
  // rounds each, so at most 1716 in total.
  EXPECT_LE(skipped, 4u * 429u);
  LockEntry e;
  EXPECT_FALSE(findLockEntry(k, e));
  EXPECT_EQ(lentSemaphores(), 0);
}

TEST(Locks, FullTableIsReportedAndThrows) {
  vek::testkit::ScriptedMessageBox boxes;
  // Entries that exist before the test count towards the full table, and the same number must
  // remain afterwards.
  const int32_t already = heapHeader()->lockTableCount;
  std::vector<uint32_t> taken;
  for (uint32_t i = 0; int32_t(taken.size()) + already < int32_t(kLockTableSize); ++i) {
    taken.push_back(kBase + 40000 + 8 * i);
    ASSERT_EQ(VEKlibGCSLock(taken.back(), -1), 1);
  }
  // This offset lies 8 below the first one taken, so it has no entry yet and needs a new slot.
  EXPECT_THROW(VEKlibGCSLock(kBase + 39992, -1), std::system_error);
  EXPECT_TRUE(boxes.sawText("Shared Memory mutex hash table is full!"));
  for (uint32_t o : taken) VEKlibGCSUnlock(o);
  EXPECT_EQ(heapHeader()->lockTableCount, already);
  EXPECT_EQ(VEKlibGCSLock(kBase + 39992, 0), 1);  // the header lock was left on the way out
  VEKlibGCSUnlock(kBase + 39992);
}

TEST(Locks, HolderTakesItsLockOnceMoreAndGivesItUpWhileTheHeaderLockIsHeld) {
  const uint32_t k = kBase + 48;
  std::atomic<bool> taken{false}, go{false}, again{false}, headerHeld{false}, release{false};
  std::thread holder([&] {
    VEKlibGCSLock(k, -1);
    taken = true;
    while (!go) std::this_thread::yield();
    // The thread already owns k, so this lock and its unlock only move the recursion from 1 to 2
    // and back, which must work without the header lock.
    const bool locked = VEKlibGCSLock(k, -1) == 1;
    again = locked && VEKlibGCSUnlock(k) == 1;
    while (!release) std::this_thread::yield();
    VEKlibGCSUnlock(k);
  });
  while (!taken) std::this_thread::yield();
  std::thread header([&] {
    HeaderLock guard;
    headerHeld = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (!headerHeld) std::this_thread::yield();
  go = true;
  // Should the holder need the header lock, it waits until the header is let go below.
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!again && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Noted before the release, because afterwards a holder stuck on the header lock could go on and
  // set the flag too.
  const bool withoutHeader = again;
  // Both threads spin on this flag, so it has to be set before either join.
  release = true;
  header.join();
  holder.join();
  EXPECT_TRUE(withoutHeader);
  LockEntry e;
  EXPECT_FALSE(findLockEntry(k, e));
}

namespace {

// Runs `f` in a thread of its own and waits for it.
template <class F>
void inThread(F f) {
  // Joining before returning keeps whatever f captured by reference alive for the whole run.
  std::thread(f).join();
}

// One scenario: the text names it in the failure trace, and the function must finish with all its
// threads joined and no entry left for the offset.
struct EntryGoesAway {
  const char* how;
  void (*run)(uint32_t offset);
};

// Each way leaves the lock of `offset` without an entry.
const EntryGoesAway kWaysAnEntryGoesAway[] = {
    {"the holder unlocks once",
     [](uint32_t o) {
       VEKlibGCSLock(o, -1);
       VEKlibGCSUnlock(o);
     }},
    {"the holder unwinds a recursion",
     [](uint32_t o) {
       for (int i = 0; i < 3; ++i) VEKlibGCSLock(o, -1);
       for (int i = 0; i < 3; ++i) VEKlibGCSUnlock(o);
     }},
    {"the holder unlocks after a waiter timed out",
     [](uint32_t o) {
       VEKlibGCSLock(o, -1);
       // Needs another thread, since a try by the holder itself would succeed as recursion.
       inThread([o] { EXPECT_EQ(VEKlibGCSLock(o, 0), 0); });
       VEKlibGCSUnlock(o);
     }},
    {"the holder unlocks while the header lock is held",
     [](uint32_t o) {
       VEKlibGCSLock(o, -1);
       std::atomic<bool> held{false};
       std::thread header([&] {
         HeaderLock guard;
         held = true;
         // Keeps the header lock long enough for the unlock below to begin while it is held.
         std::this_thread::sleep_for(std::chrono::milliseconds(20));
       });
       while (!held) std::this_thread::yield();
       VEKlibGCSUnlock(o);  // waits for the header lock
       header.join();
     }},
    {"a waiter takes it when the holder unlocks, then unlocks it",
     [](uint32_t o) {
       VEKlibGCSLock(o, -1);
       std::thread waiter([o] {
         EXPECT_EQ(VEKlibGCSLock(o, 20000), 1);
         VEKlibGCSUnlock(o);
       });
       LockEntry e;
       while (!findLockEntry(o, e) || e.claims != 2) std::this_thread::yield();
       // With the waiter's claim registered, this unlock hands the lock over, and the entry goes
       // only with the waiter's own unlock.
       VEKlibGCSUnlock(o);
       waiter.join();
     }},
    {"the entry lies behind another one of its probe chain",
     [](uint32_t o) {
       // One table size lower gives the same slot, so the entry for o lands further along the
       // chain and has to outlive the one in front.
       VEKlibGCSLock(o - kLockTableSize, -1);
       VEKlibGCSLock(o, -1);
       VEKlibGCSLock(o, -1);
       VEKlibGCSUnlock(o - kLockTableSize);
       VEKlibGCSUnlock(o);
       VEKlibGCSUnlock(o);
     }},
};

}  // namespace

// Whichever way an entry went, the next one made in its slot, by the last holder or by another
// thread, shows one claim of its own holder without a semaphore, and goes with its unlock.
TEST(Locks, EntryMadeAgainAfterEachWayOfGoingShowsOnlyItsNewHolder) {
  // Whole table sizes leave the starting slot unchanged. Each pass then moves on by 8, so no two
  // passes share an offset.
  uint32_t offset = kBase + 4 * kLockTableSize + 56;
  for (const EntryGoesAway& way : kWaysAnEntryGoesAway) {
    for (const bool otherThread : {false, true}) {
      SCOPED_TRACE(std::string(way.how) + (otherThread ? ", then another thread locks" : ", then it locks again"));
      offset += 8;
      way.run(offset);
      LockEntry e;
      ASSERT_FALSE(findLockEntry(offset, e));
      EXPECT_EQ(keyAt(offset % kLockTableSize), 0);
      auto check = [offset] {
        ASSERT_EQ(VEKlibGCSLock(offset, 0), 1);
        LockEntry now;
        ASSERT_TRUE(findLockEntry(offset, now));
        EXPECT_EQ(now.slot, offset % kLockTableSize);
        // A claim, recursion or semaphore left over from the earlier entry would show in these
        // fields.
        EXPECT_EQ(now.claims, 1);
        EXPECT_EQ(now.owner, int32_t(vek::platform::currentThreadId()));
        EXPECT_EQ(now.recursion, 1);
        EXPECT_EQ(now.semaphore, 0);
        ASSERT_EQ(VEKlibGCSUnlock(offset), 1);
        EXPECT_FALSE(findLockEntry(offset, now));
      };
      // Run directly, the check locks on the thread that ran the scenario; otherwise on a fresh
      // one.
      if (otherThread)
        inThread(check);
      else
        check();
      EXPECT_EQ(lentSemaphores(), 0);
    }
  }
}
