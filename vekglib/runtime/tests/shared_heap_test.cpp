// The shared heap in one process: size classes, large blocks, growth, freeing and its checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "runtime/shared_heap.h"
#include "testkit/scripted_message_box.h"
#include "vekglib/shared_heap.h"

using namespace vek;
using namespace vek::rt;

namespace {

struct HeapInfo {
  uint32_t* bitmap = nullptr;
  int32_t committed = 0;
  uint32_t maximum = 0;
  const int32_t* classSizes = nullptr;
  int32_t classCount = 0;
  void* heads = nullptr;
  uint8_t* pageClasses = nullptr;
  int32_t headerSize = 0;
};

HeapInfo info() {
  HeapInfo i;
  VEKlibGetSharedHeapInfo(&i.bitmap, &i.committed, &i.maximum, &i.classSizes, &i.classCount, &i.heads, &i.pageClasses,
                          &i.headerSize);
  return i;
}

uint8_t classOfBlock(const void* p) { return info().pageClasses[sharedOffset(p) / kPageSize]; }

}  // namespace

TEST(SharedHeap, IsInUseAfterLoadWithTheHeaderOfAFreshMachine) {
  ASSERT_TRUE(heapInUse());
  HeapInfo i = info();
  EXPECT_EQ(i.headerSize, 516200);
  EXPECT_EQ(i.classCount, 14);
  EXPECT_EQ(i.classSizes[13], 512);
  EXPECT_EQ(i.maximum, 150u << 20);  // no setting in this machine's Morvane.ini
  EXPECT_EQ(std::memcmp(VEKlibSharedBase, "VEK_SMR0", 8), 0);
  EXPECT_EQ(VEKlibGetMaximumSharedHeapSize(), 150u << 20);
}

TEST(SharedHeap, SmallSizesRoundToTheirClass) {
  struct Case {
    uint32_t size;
    uint8_t cls;
  } cases[] = {{0, 1}, {1, 1}, {8, 1}, {9, 2}, {24, 3}, {40, 5}, {100, 8}, {336, 11}, {400, 12}, {409, 13}, {512, 13}};
  for (const Case& c : cases) {
    void* p = VEKSharedNew(c.size);
    EXPECT_EQ(classOfBlock(p), c.cls) << "size " << c.size;
    const uint32_t inPage = sharedOffset(p) % kPageSize;
    EXPECT_EQ(inPage % uint32_t(kClassSizes[c.cls]), 0u) << "size " << c.size;
    VEKSharedDelete(p);
  }
}

TEST(SharedHeap, FreedSmallBlockIsHandedOutAgain) {
  void* a = VEKSharedNew(40);
  VEKSharedDelete(a);
  void* b = VEKSharedNew(48);
  EXPECT_EQ(a, b);
  VEKSharedDelete(b);
}

TEST(SharedHeap, LargeBlockCarriesItsHeader) {
  auto* p = static_cast<char*>(VEKSharedNew(513));
  auto* h = reinterpret_cast<LargeBlockHeader*>(p - 8);
  EXPECT_EQ(h->front, 0xAA55);
  EXPECT_EQ(h->length, 768u);
  EXPECT_EQ(h->back, 0x55AA);
  EXPECT_EQ(sharedOffset(p) % 256, 8u);
  EXPECT_EQ(classOfBlock(p), 0);
  VEKSharedDelete(p);
}

TEST(SharedHeap, BlocksDoNotOverlap) {
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  std::vector<void*> blocks;
  for (uint32_t size : {8u, 100u, 512u, 513u, 3000u, 8200u, 40000u, 7u, 70000u, 256u}) {
    void* p = VEKSharedNew(size);
    std::memset(p, 0xA5, size ? size : 8);
    ranges.push_back({sharedOffset(p), sharedOffset(p) + size});
    blocks.push_back(p);
  }
  for (size_t i = 0; i < ranges.size(); ++i)
    for (size_t j = i + 1; j < ranges.size(); ++j)
      EXPECT_TRUE(ranges[i].second <= ranges[j].first || ranges[j].second <= ranges[i].first) << i << " " << j;
  for (void* p : blocks) VEKSharedDelete(p);
  EXPECT_EQ(checkHeapConsistency(), "");
}

TEST(SharedHeap, GrowthNeverHandsOutTheLastUnitOfTheCommittedRange) {
  const int32_t before = info().committed;
  std::vector<void*> blocks;
  int grown = 0;
  int32_t last = before;
  while (grown < 2) {
    // Mixed sizes: runs shorter and longer than one bitmap word.
    for (uint32_t size : {600u, 5000u, 9000u, 20000u}) {
      auto* p = static_cast<char*>(VEKSharedNew(size));
      blocks.push_back(p);
      const HeapInfo i = info();
      const uint32_t end = sharedOffset(p) - 8 + reinterpret_cast<LargeBlockHeader*>(p - 8)->length;
      ASSERT_LE(end, uint32_t(i.committed) - 256u);
      const uint32_t lastWord = uint32_t(i.committed) / kPageSize - 1;
      ASSERT_EQ(i.bitmap[lastWord] & 0x80000000u, 0u);
      if (i.committed != last) {
        ++grown;
        last = i.committed;
      }
    }
    auto* small = VEKSharedNew(400);  // small pages come from the end of the range too
    blocks.push_back(small);
    ASSERT_LT(sharedOffset(small) + 408, uint32_t(info().committed) - 256u);
  }
  EXPECT_GT(info().committed, before);
  EXPECT_EQ(info().committed % 0x10000, 0);
  for (void* p : blocks) VEKSharedDelete(p);
  EXPECT_EQ(checkHeapConsistency(), "");
}

TEST(SharedHeap, FreeingAForeignOrMisalignedPointerFreesNothing) {
  testkit::ScriptedMessageBox boxes;
  int local = 0;
  auto* block = static_cast<char*>(VEKSharedNew(64));
  const std::string before = checkHeapConsistency();
  for (void* bad : {static_cast<void*>(&local), static_cast<void*>(block + 3),
                    static_cast<void*>(VEKlibSharedBase + 0x7FFFFFF0u)}) {
    boxes.clear();
    VEKSharedDelete(bad);
    EXPECT_TRUE(boxes.sawText("SharedDelete: Object not allocated with SharedNew"));
  }
  // The block is still held: a new block of its class is another one.
  void* other = VEKSharedNew(64);
  EXPECT_NE(other, block);
  VEKSharedDelete(other);
  VEKSharedDelete(block);
  EXPECT_EQ(VEKSharedDelete(nullptr), 0);
  EXPECT_EQ(checkHeapConsistency(), before);
}

TEST(SharedHeap, DamagedLargeHeaderIsReportedAndNotFreed) {
  testkit::ScriptedMessageBox boxes;
  auto* p = static_cast<char*>(VEKSharedNew(2000));
  auto* h = reinterpret_cast<LargeBlockHeader*>(p - 8);
  const uint32_t first = (sharedOffset(p) - 8) / 256;
  h->length = 0x100000;  // would free a megabyte of other blocks
  h->back = 0x1234;
  VEKSharedDelete(p);
  EXPECT_TRUE(boxes.sawText("Shared Heap Corrupt!"));
  EXPECT_EQ(info().bitmap[first / 32] & (1u << (first % 32)), 0u);  // still used
  h->length = 2048;
  h->back = 0x55AA;
  VEKSharedDelete(p);
}

TEST(SharedHeap, FreeingTwiceIsReported) {
  testkit::ScriptedMessageBox boxes;
  void* p = VEKSharedNew(20000);
  VEKSharedDelete(p);
  VEKSharedDelete(p);
  EXPECT_TRUE(boxes.sawText("SharedMemory MarkUnUsed: Memory allready free"));
}

TEST(SharedHeap, IsSharedAddress) {
  void* p = VEKSharedNew(100);
  EXPECT_EQ(VEKlibIsSharedAddress(p, 100), 1);
  EXPECT_EQ(VEKlibIsSharedAddress(nullptr, 1), 0);
  EXPECT_EQ(VEKlibIsSharedAddress(VEKlibSharedBase - 16, 4), 0);
  EXPECT_EQ(VEKlibIsSharedAddress(VEKlibSharedBase - 16, 32), 0);
  EXPECT_EQ(VEKlibIsSharedAddress(VEKlibSharedBase + info().committed, 1), 0);
  EXPECT_EQ(VEKlibIsSharedAddress(VEKlibSharedBase + info().committed - 4, 4), 1);
  VEKSharedDelete(p);
}

TEST(SharedHeap, SettingIsClamped) {
  EXPECT_EQ(clampSharedMemorySize(1000), 768);
  EXPECT_EQ(clampSharedMemorySize(10), 32);
  EXPECT_EQ(clampSharedMemorySize(150), 150);
  EXPECT_EQ(clampSharedMemorySize(-5), 32);
}

TEST(SharedHeap, ExhaustionIsReportedWithoutDamage) {
  testkit::ScriptedMessageBox boxes;
  const uint32_t maximum = VEKlibGetMaximumSharedHeapSize();
  EXPECT_THROW(VEKSharedNew(maximum), SharedHeapExhausted);
  EXPECT_TRUE(boxes.sawText("All the shared memory is used up!!! ( Grow( "));
  EXPECT_EQ(checkHeapConsistency(), "");
  void* p = VEKSharedNew(1000);
  EXPECT_NE(p, nullptr);
  VEKSharedDelete(p);
}

namespace {

bool unitsFree(uint32_t headerOffset, uint32_t length) {
  const uint32_t* bitmap = info().bitmap;
  for (uint32_t u = headerOffset / kUnitSize; u < (headerOffset + length) / kUnitSize; ++u)
    if (!((bitmap[u / 32] >> (u % 32)) & 1u)) return false;
  return true;
}

uint32_t headerOffsetOf(const void* p) { return sharedOffset(p) - uint32_t(sizeof(LargeBlockHeader)); }

}  // namespace

// A freed large block waits on the list of its length: the next block of that length is the same
// one, with its header whole again, while a block of another length is another one. To the bitmap
// the listed block stays in use.
TEST(SharedHeap, FreedLargeBlockIsHandedOutAgainForItsLength) {
  for (uint32_t size : {513u, 3000u, 8185u, 40000u, 130000u}) {
    auto* a = static_cast<char*>(VEKSharedNew(size));
    const uint32_t length = reinterpret_cast<LargeBlockHeader*>(a - 8)->length;
    VEKSharedDelete(a);
    EXPECT_FALSE(unitsFree(headerOffsetOf(a), length)) << size;
    EXPECT_EQ(checkHeapConsistency(), "") << size;
    void* other = VEKSharedNew(length + 256);  // one unit longer
    EXPECT_NE(other, a) << size;
    auto* b = static_cast<char*>(VEKSharedNew(length - 8));  // the same length
    EXPECT_EQ(b, a) << size;
    const auto* h = reinterpret_cast<LargeBlockHeader*>(b - 8);
    EXPECT_EQ(h->front, 0xAA55);
    EXPECT_EQ(h->length, length);
    EXPECT_EQ(h->back, 0x55AA);
    VEKSharedDelete(b);
    VEKSharedDelete(other);
  }
  EXPECT_EQ(checkHeapConsistency(), "");
}

TEST(SharedHeap, FreeingAListedBlockAgainIsReported) {
  testkit::ScriptedMessageBox boxes;
  void* p = VEKSharedNew(3000);
  VEKSharedDelete(p);
  VEKSharedDelete(p);
  EXPECT_TRUE(boxes.sawText("SharedMemory MarkUnUsed: Memory allready free (1)"));
  EXPECT_EQ(checkHeapConsistency(), "");  // listed once
  void* again = VEKSharedNew(3000);
  void* other = VEKSharedNew(3000);
  EXPECT_EQ(again, p);
  EXPECT_NE(other, p);
  VEKSharedDelete(again);
  VEKSharedDelete(other);
}

// When a thread ends, the blocks on its lists go back to the bitmap, where neighbours join into
// one free run that a longer block can take whole.
TEST(SharedHeap, ListedBlocksOfAnEndedThreadJoinTheirNeighbours) {
  std::vector<uint32_t> headers;
  std::thread([&] {
    VEKlibUseSharedMemory();
    void* first = VEKSharedNew(20000);
    headers.push_back(headerOffsetOf(first));
    for (int i = 0; i < 3; ++i) headers.push_back(headerOffsetOf(VEKSharedNew(20000)));
    for (uint32_t h : headers) VEKSharedDelete(VEKlibSharedBase + h + 8);
    for (uint32_t h : headers) EXPECT_FALSE(unitsFree(h, 20224));  // listed, so in use
    VEKlibUnUseSharedMemory();
  }).join();
  for (uint32_t h : headers) EXPECT_TRUE(unitsFree(h, 20224));
  EXPECT_EQ(checkHeapConsistency(), "");
  // Blocks one after another make a free run of their whole length.
  std::sort(headers.begin(), headers.end());
  for (size_t i = 1; i < headers.size(); ++i) {
    const bool adjacent = headers[i] == headers[i - 1] + 20224;
    EXPECT_TRUE(!adjacent || unitsFree(headers[i - 1], 2 * 20224));
  }
}

// Blocks that wait on the lists of a thread that lives on do not exhaust the heap: when neither a
// search of the bitmap nor growth finds room, every list gives its blocks back.
TEST(SharedHeap, ListedBlocksAreGivenBackBeforeTheHeapIsExhausted) {
  const uint32_t maximum = VEKlibGetMaximumSharedHeapSize();
  std::mutex m;
  std::condition_variable cv;
  bool freed = false, done = false;
  uint32_t listedBytes = 0;
  std::thread keeper([&] {
    VEKlibUseSharedMemory();
    std::vector<void*> blocks;
    // Fill most of the heap with blocks of many listed lengths, then free them onto this
    // thread's lists.
    uint32_t bytes = 0;
    for (uint32_t i = 0; uint32_t(info().committed) < maximum || bytes < maximum / 2; ++i) {
      const uint32_t length = (300 + i % 200) * kUnitSize;
      blocks.push_back(VEKSharedNew(length - 8));
      bytes += length;
    }
    for (void* p : blocks) VEKSharedDelete(p);
    {
      std::lock_guard<std::mutex> g(m);
      listedBytes = bytes;
      freed = true;
    }
    cv.notify_all();
    std::unique_lock<std::mutex> g(m);
    cv.wait(g, [&] { return done; });
    VEKlibUnUseSharedMemory();
  });
  {
    std::unique_lock<std::mutex> g(m);
    cv.wait(g, [&] { return freed; });
  }
  EXPECT_EQ(uint32_t(info().committed), maximum);
  uint32_t freeUnits = 0;
  for (uint32_t w = 0; w < maximum / kPageSize; ++w) freeUnits += uint32_t(std::popcount(info().bitmap[w]));
  EXPECT_LT(freeUnits, maximum / kUnitSize / 2);  // the lists hold the rest
  // Blocks of another length, as many bytes as the keeper freed: they need the listed ones' room.
  std::vector<void*> mine;
  uint32_t taken = 0;
  for (; taken + 250000 < listedBytes; taken += 250112) mine.push_back(VEKSharedNew(250000));
  EXPECT_EQ(checkHeapConsistency(), "");
  for (void* p : mine) VEKSharedDelete(p);
  {
    std::lock_guard<std::mutex> g(m);
    done = true;
  }
  cv.notify_all();
  keeper.join();
  EXPECT_EQ(checkHeapConsistency(), "");
}
