// Thread-local slots and result slots.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "runtime/tls_manager.h"
#include "vekglib/tls.h"

using vek::rt::TlsManager;

namespace {

// Atomic because a cleanup runs on the ending thread while the test reads the count on another.
std::atomic<int> g_cleanups{0};
void countCleanup(void*) { ++g_cleanups; }

}  // namespace

// Each size takes the lowest free place that suits its alignment. The 1 at 0 leaves a gap up to 4,
// which the later sizes 2 and 0 fill at 2 and 1; size 3 aligns to 4 and, with bytes 0 to 15 taken,
// lands at 16.
TEST(ThreadLocalStorage, SlotsAreFirstFitWithTheirAlignment) {
  TlsManager m;
  const uint32_t v = 0;
  EXPECT_EQ(m.allocate(1, &v, VEKTLSCopy1, nullptr), 0);
  EXPECT_EQ(m.allocate(4, &v, VEKTLSCopy4, nullptr), 4);
  EXPECT_EQ(m.allocate(8, nullptr, nullptr, nullptr), 8);
  EXPECT_EQ(m.allocate(2, nullptr, nullptr, nullptr), 2);
  EXPECT_EQ(m.allocate(0, nullptr, nullptr, nullptr), 1);  // size 0 counts as 1
  EXPECT_EQ(m.allocate(3, nullptr, nullptr, nullptr), 16);
  EXPECT_EQ(m.areaLength(), 2048);
}

TEST(ThreadLocalStorage, AreaGrowsInSteps) {
  TlsManager m;
  EXPECT_EQ(m.allocate(3000, nullptr, nullptr, nullptr), 0);
  // The area grows by the larger of 2048 and the size, rounded up to a multiple of 32: 3000
  // becomes 3008, and later 3008 + 2048 = 5056 already is one.
  EXPECT_EQ(m.areaLength(), 3008);
  EXPECT_EQ(m.allocate(8, nullptr, nullptr, nullptr), 3000);  // the rest of the area
  EXPECT_EQ(m.areaLength(), 3008);
  EXPECT_EQ(m.allocate(8, nullptr, nullptr, nullptr), 3008);
  EXPECT_EQ(m.areaLength(), 5056);
}

TEST(ThreadLocalStorage, EveryThreadGetsItsOwnCopyOfTheInitialValue) {
  TlsManager m;
  const uint32_t initial = 0xC0FFEE;
  const int32_t slot = m.allocate(4, &initial, VEKTLSCopy4, nullptr);
  *static_cast<uint32_t*>(m.slot(slot)) = 7;
  uint32_t seen = 0;
  // The new thread's first access builds its block from the template, which still holds the
  // initial value and not this thread's 7.
  std::thread([&] { seen = *static_cast<uint32_t*>(m.slot(slot)); }).join();
  EXPECT_EQ(seen, 0xC0FFEEu);
  EXPECT_EQ(*static_cast<uint32_t*>(m.slot(slot)), 7u);
}

TEST(ThreadLocalStorage, ThreadMadeBeforeTheAllocationGetsItsCopyWhenItSynchronises) {
  TlsManager m;
  std::atomic<int> stage{0};
  uint32_t seen = 0;
  int32_t slot = -1;
  std::thread t([&] {
    // Makes the thread's record while the area is still empty, so the later access has to enlarge
    // an existing block.
    m.sync();
    stage = 1;
    while (stage != 2) std::this_thread::yield();
    seen = *static_cast<uint32_t*>(m.slot(slot));
  });
  while (stage != 1) std::this_thread::yield();
  const uint32_t initial = 41;
  slot = m.allocate(4, &initial, VEKTLSCopy4, nullptr);
  // Publishes the slot number: the thread reads it only after it has seen stage 2.
  stage = 2;
  t.join();
  EXPECT_EQ(seen, 41u);
}

TEST(ThreadLocalStorage, CleanUpOfAnEndedThreadRunsOnce) {
  g_cleanups = 0;
  {
    TlsManager m;
    const uint32_t v = 1;
    const int32_t slot = m.allocate(4, &v, VEKTLSCopy4, countCleanup);
    std::thread([&] { *static_cast<uint32_t*>(m.slot(slot)) = 2; }).join();
    EXPECT_EQ(g_cleanups, 1);                 // at the thread's end
    m.allocate(4, &v, VEKTLSCopy4, nullptr);  // a later allocation finds nothing more to do
    EXPECT_EQ(g_cleanups, 1);
    // One cleanup each for this thread's copy and the template makes 1 + 2 = 3. The result is 0
    // because the second slot is still allocated.
    EXPECT_EQ(m.release(slot), 0);  // this thread's copy and the template
    EXPECT_EQ(g_cleanups, 3);
  }
  EXPECT_EQ(g_cleanups, 3);
}

TEST(ThreadLocalStorage, FreeingTheLastSlotSaysSo) {
  TlsManager m;
  const int32_t a = m.allocate(4, nullptr, nullptr, nullptr);
  const int32_t b = m.allocate(4, nullptr, nullptr, nullptr);
  EXPECT_EQ(m.release(a), 0);
  // A result of 1 means that no slot is left in the manager.
  EXPECT_EQ(m.release(b), 1);
}

TEST(ThreadLocalStorage, ExportGivesTheSystemIndexOfTheBlock) {
  uint32_t index = 0;
  const uint32_t initial = 99;
  const int32_t offset = VEKAllocTLS(4, &initial, VEKTLSCopy4, VEKTLSNoCleanup, &index);
  // A fresh thread: its block is found through the OS key.
  std::thread([&] {
    VEKSyncThread();
    vek::platform::ThreadLocalKey key;
    (void)key;
    EXPECT_EQ(*static_cast<uint32_t*>(vek::rt::tls().slot(offset)), 99u);
  }).join();
  EXPECT_EQ(index, vek::rt::tls().tlsIndex());
  // This slot is in the process-wide manager, which outlives the test, so it is given back here.
  VEKFreeTLS(offset, 4);
}

TEST(ResultSlots, SlotIsOverwrittenOnlyByTheSameThreadsNextUse) {
  const char* mine = VEKlibSetResultA(1, "first");
  const char* two = VEKlibSetResultA(2, "second slot");
  std::thread([] { VEKlibSetResultA(1, "another thread"); }).join();
  EXPECT_STREQ(mine, "first");
  EXPECT_STREQ(two, "second slot");
  const char* again = VEKlibSetResultA(1, "next");
  EXPECT_STREQ(again, "next");
  EXPECT_STREQ(two, "second slot");
  // A null text gives null and leaves the slot's string as it was, so the earlier pointer still
  // reads "next".
  EXPECT_EQ(VEKlibSetResultA(1, nullptr), nullptr);
  EXPECT_STREQ(again, "next");
  const char16_t* w = VEKlibSetResultW(1, u"wide");
  EXPECT_EQ(std::u16string(w), u"wide");
}
