// The shared heap: a named mapping of up to 768 MB shared by every process of a scope, with
// lock-free small blocks (per-class free lists) and large blocks (a bitmap of 256-byte units).
#include "runtime/shared_heap.h"

#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <mutex>

#include "platform/atomic_word.h"
#include "platform/named_mapping.h"
#include "platform/named_mutex.h"
#include "platform/names.h"
#include "platform/system_info.h"
#include "runtime/assert.h"
#include "runtime/locks.h"
#include "runtime/startup_settings.h"
#include "runtime/tls_manager.h"
#include "vekglib/message_box.h"
#include "vekglib/shared_heap.h"
#include "vekglib/system.h"

char* VEKlibSharedBase = nullptr;

namespace vek::rt {

const int32_t kClassSizes[kClassCount] = {0, 8, 16, 24, 32, 48, 64, 96, 128, 192, 256, 336, 408, 512};

namespace atomic = platform::atomic;

namespace {

constexpr uint32_t kFull = 0xFFFFFFFFu;
constexpr uint32_t kSetupMutexNumber = 235543814;

// What one process keeps about the heap.
struct ProcessHeap {
  platform::NamedMutex setupMutex;
  bool areaCreated = false;
  int32_t threadUseSlot = -1;
  std::atomic<int32_t> roverSlot{-1};  // allocated at the first large allocation
  std::mutex roverCreate;
  int usingThreads = 0;
  platform::NamedMapping area;
  HeapHeader* header = nullptr;
  uint32_t localCommitted = 0;
  FreshHeapHook freshHook = nullptr;
};

ProcessHeap& process() {
  static ProcessHeap* p = new ProcessHeap();  // lives to the end of the process
  return *p;
}

HeapHeader* hdr() { return process().header; }

uint32_t committedSize() { return uint32_t(atomic::load(&hdr()->committedSize)); }
uint32_t committedWords() { return committedSize() / kPageSize; }

uint64_t pack(int32_t offset, uint32_t counter) { return uint64_t(uint32_t(offset)) | (uint64_t(counter) << 32); }
int32_t headOffset(uint64_t v) { return int32_t(uint32_t(v)); }
uint32_t headCounter(uint64_t v) { return uint32_t(v >> 32); }
uint64_t* headWord(int cls) { return reinterpret_cast<uint64_t*>(&hdr()->freeLists[cls]); }

uint32_t* bitmapWord(uint32_t w) { return &hdr()->unitBitmap[w]; }
void giveBack(uint32_t w, uint32_t bits) {
  if (bits) atomic::fetchOr(bitmapWord(w), bits);
}

int classOf(uint32_t rounded) {
  for (int c = 1; c < int(kClassCount); ++c)
    if (rounded <= uint32_t(kClassSizes[c])) return c;
  return int(kClassCount) - 1;
}

// ---- set-up ----

bool ensureArea() {
  ProcessHeap& p = process();
  if (p.areaCreated) return true;
  const std::string name = kernelObjectName("VEKlibResourceToken" + std::to_string(kSetupMutexNumber));
  if (platform::NamedMutex::openOrCreate(name, p.setupMutex)) return false;
  if (!openLockObjects()) {
    p.setupMutex.close();
    return false;
  }
  p.threadUseSlot = tls().allocate(4, nullptr, VEKTLSCopy4, VEKTLSNoCleanup);
  p.areaCreated = true;
  return true;
}

void destroyArea() {
  ProcessHeap& p = process();
  p.setupMutex.close();
  closeLockObjects();
  if (p.threadUseSlot >= 0) tls().release(p.threadUseSlot);
  if (p.roverSlot >= 0) tls().release(p.roverSlot);
  p.threadUseSlot = -1;
  p.roverSlot = -1;
  p.areaCreated = false;
}

class SetupLock {
 public:
  SetupLock() { process().setupMutex.lock(-1); }
  ~SetupLock() { process().setupMutex.unlock(); }
};

void initialiseHeader(HeapHeader* h, int32_t maximumMB) {
  std::memset(h, 0, sizeof(HeapHeader));
  std::memcpy(h->magic, "VEK_SMR0", 8);
  h->headerLockCount = -1;
  h->reserved = -1;
  h->committedSize = int32_t(kInitialCommit);
  h->maximumSizeMB = maximumMB;
  const uint32_t words = kInitialCommit / kPageSize;
  for (uint32_t w = 0; w < words; ++w) h->unitBitmap[w] = kFull;
  for (uint32_t w = 0; w <= 62; ++w) h->unitBitmap[w] = 0;
  h->unitBitmap[63] = 0xFFFFFFFEu;
  h->unitBitmap[words - 1] = 0x7FFFFFFFu;
}

// The layout-version word doubles as the mark of a finished set-up: it is written last, so a heap
// whose maker ended half-way holds 0 there.
uint32_t* layoutVersionWord(void* area) { return reinterpret_cast<uint32_t*>(static_cast<char*>(area) + kLayoutVersionOffset); }

// How long a process that found an unfinished heap waits for its ended maker's hold to go.
constexpr int kUnfinishedHeapWaitMs = 10000;

// For an area whose set-up never finished: waits until this process holds it alone (the kernel
// drops the hold of the process that was killed while it made the area, a moment after the set-up
// mutex has passed on). False when the hold did not come within the wait.
bool holdUnfinishedAlone(const std::string& path) {
  ProcessHeap& p = process();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kUnfinishedHeapWaitMs);
  for (;;) {
    bool fresh = false;
    if (platform::NamedMapping::open(path, p.area, fresh)) return false;
    if (fresh) return true;
    p.area.close();
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Maps the heap, making it afresh when no live process holds it. Runs under the set-up mutex.
bool attach() {
  ProcessHeap& p = process();
  if (!platform::atomic::kLockFree64) {
    showMessageBox("This program requires a Pentium-processor or better", "VEKGLib",
                   kMbOk | kMbIconHand | kMbTaskModal);
    return false;
  }
  std::string path;
  if (platform::objectPath(kernelObjectName("SharedArea"), path)) return false;
  bool fresh = false;
  if (platform::NamedMapping::open(path, p.area, fresh)) return false;

  if (!fresh) {
    // Under the set-up mutex a heap is either finished or was left half-made by a process that
    // ended while it made it; such a heap is none at all, and this process makes it afresh.
    const bool mapped = !p.area.mapExisting() && p.area.size() >= kInitialCommit;
    const uint32_t version = mapped ? atomic::loadAcquire(layoutVersionWord(p.area.data())) : 0;
    if (version == kLayoutVersion) {
      auto* h = static_cast<HeapHeader*>(p.area.data());
      p.header = h;
      VEKlibSharedBase = static_cast<char*>(p.area.data());
      p.localCommitted = uint32_t(atomic::load(&h->committedSize));
      return true;
    }
    p.area.close();
    if (version != 0) {
      showMessageBox("The shared memory of this machine was made by another version of VEKGLib. "
                     "Close all programs of the system and start this program again.",
                     "VEKGLib", kMbOk | kMbIconHand | kMbTaskModal);
      return false;
    }
    if (!holdUnfinishedAlone(path)) return false;
  }

  // Whoever holds the area alone knows that every earlier holder has ended.
  const int32_t maximumMB = clampSharedMemorySize(files::readAllLocalUsersSettingInt("VEKlib", "SharedMemorySize", 150));
  if (p.area.create(size_t(maximumMB) << 20)) {
    p.area.close();
    return false;
  }
  p.header = static_cast<HeapHeader*>(p.area.data());
  VEKlibSharedBase = static_cast<char*>(p.area.data());
  if (int delay = testInitialisationDelayMs()) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  initialiseHeader(p.header, maximumMB);
  p.localCommitted = kInitialCommit;
  if (p.freshHook) p.freshHook();
  atomic::storeRelease(layoutVersionWord(p.area.data()), kLayoutVersion);
  p.area.share();
  return true;
}

// Unmaps the heap; the last process of the machine removes its files. Runs under the mutex.
void detach() {
  ProcessHeap& p = process();
  atomic::fetchAdd(&p.header->processCount, -1);
  p.header = nullptr;
  VEKlibSharedBase = nullptr;
  p.area.detach();
  p.localCommitted = 0;
}

int32_t& threadUses() { return *static_cast<int32_t*>(tls().slot(process().threadUseSlot)); }

uint32_t& rover() {
  ProcessHeap& p = process();
  int32_t slot = p.roverSlot.load(std::memory_order_acquire);
  if (slot < 0) {
    std::lock_guard<std::mutex> guard(p.roverCreate);
    slot = p.roverSlot.load(std::memory_order_relaxed);
    if (slot < 0) {
      slot = tls().allocate(4, nullptr, VEKTLSCopy4, VEKTLSNoCleanup);
      p.roverSlot.store(slot, std::memory_order_release);
    }
  }
  return *static_cast<uint32_t*>(tls().slot(slot));
}

// ---- growth ----

void grow(uint32_t requested, uint32_t seenCommitted) {
  ProcessHeap& p = process();
  SetupLock guard;
  HeapHeader* h = p.header;
  const uint32_t committed = uint32_t(atomic::load(&h->committedSize));
  if (committed != seenCommitted) {  // another thread or process grew it meanwhile
    p.localCommitted = committed;
    return;
  }
  const uint64_t maximum = uint64_t(h->maximumSizeMB) << 20;
  uint64_t newSize = ((uint64_t(committed) + requested) * 2 + 0xFFFF) & ~uint64_t(0xFFFF);
  if (newSize > maximum) newSize = maximum;
  if (newSize <= committed) {
    internalAssert("All the shared memory is used up!!! ( Grow( " + std::to_string(requested) + " ) )");
    throw SharedHeapExhausted();
  }
  const uint32_t oldWords = committed / kPageSize;
  const uint32_t newWords = uint32_t(newSize / kPageSize);
  for (uint32_t w = oldWords; w + 1 < newWords; ++w) atomic::store(bitmapWord(w), kFull);
  atomic::store(bitmapWord(newWords - 1), 0x7FFFFFFFu);
  atomic::exchange(&h->committedSize, int32_t(newSize));
  atomic::fetchOr(bitmapWord(oldWords - 1), 0x80000000u);
  p.localCommitted = uint32_t(newSize);
}

// ---- small blocks ----

// The link of a free block as a pop reads it. Another thread may take the block, and write into
// it, between the pop's load of the list head and this read; the tagged compare-exchange of the
// head then fails and the value read is dropped. The read is a deliberate race, kept from the
// thread checker.
__attribute__((no_sanitize("thread"), noinline)) int32_t freeLink(uint32_t offset) {
  return __atomic_load_n(reinterpret_cast<volatile int32_t*>(VEKlibSharedBase + offset), __ATOMIC_RELAXED);
}

void pushSmall(int cls, uint32_t offset) {
  uint64_t* head = headWord(cls);
  auto* next = reinterpret_cast<int32_t*>(VEKlibSharedBase + offset);
  uint64_t old = atomic::load(head);
  for (;;) {
    *next = headOffset(old);
    uint64_t seen = atomic::compareExchange(head, pack(int32_t(offset), headCounter(old) + 1), old);
    if (seen == old) return;
    old = seen;
  }
}

// Claims a wholly free page, searching down from the end of the committed range.
uint32_t takeFreePage() {
  for (;;) {
    const uint32_t seen = committedSize();
    const uint32_t words = seen / kPageSize;
    for (uint32_t w = words - 1; w >= 1; --w) {
      uint32_t v = atomic::exchange(bitmapWord(w), 0u);
      if (v == kFull) return w;
      giveBack(w, v);
    }
    grow(kPageSize, seen);
  }
}

void* allocateSmall(uint32_t rounded) {
  const int cls = classOf(rounded);
  const uint32_t size = uint32_t(kClassSizes[cls]);
  uint64_t* head = headWord(cls);
  uint64_t old = atomic::load(head);
  while (headOffset(old) != 0) {
    const int32_t next = freeLink(uint32_t(headOffset(old)));
    const uint64_t seen = atomic::compareExchange(head, pack(next, headCounter(old) + 1), old);
    if (seen == old) return VEKlibSharedBase + headOffset(old);
    old = seen;
  }

  const uint32_t page = takeFreePage();
  hdr()->pageClass[page] = uint8_t(cls);
  const uint32_t pageStart = page * kPageSize;
  uint32_t previous = 0;
  uint32_t block = pageStart;
  for (; block + 2 * size <= pageStart + kPageSize; block += size) {
    *reinterpret_cast<int32_t*>(VEKlibSharedBase + block) = int32_t(previous);
    previous = block;
  }
  const uint32_t result = block;  // the last whole block of the page

  old = atomic::load(head);
  for (;;) {
    const uint64_t seen = atomic::compareExchange(head, pack(int32_t(previous), headCounter(old) + 1), old);
    if (seen == old) break;
    old = seen;
  }
  // Blocks that others freed while this page was carved go back one by one.
  for (int32_t o = headOffset(old); o != 0;) {
    const int32_t next = *reinterpret_cast<int32_t*>(VEKlibSharedBase + o);
    pushSmall(cls, uint32_t(o));
    o = next;
  }
  return VEKlibSharedBase + result;
}

// ---- large blocks ----

bool searchSmallRun(uint32_t n, uint32_t& unit) {
  const uint32_t words = committedWords();
  const uint32_t start = rover() % words;
  const uint64_t mask = (uint64_t(1) << n) - 1;
  uint32_t i = start;
  uint32_t cur = atomic::exchange(bitmapWord(i), 0u);
  for (;;) {
    const bool holdsNext = i + 1 < words;
    const uint32_t nxt = holdsNext ? atomic::exchange(bitmapWord(i + 1), 0u) : 0u;
    const uint64_t both = uint64_t(cur) | (uint64_t(nxt) << 32);
    for (uint32_t j = 0; j < 32; ++j) {
      if (((both >> j) & mask) != mask) continue;
      const uint64_t rest = both & ~(mask << j);
      giveBack(i, uint32_t(rest));
      if (holdsNext) giveBack(i + 1, uint32_t(rest >> 32));
      rover() = i % (words / 2);
      unit = i * 32 + j;
      return true;
    }
    giveBack(i, cur);
    if (holdsNext) {
      if (i + 1 == start) {
        giveBack(i + 1, nxt);
        return false;
      }
      ++i;
      cur = nxt;
    } else {
      if (start == 0) return false;
      i = 0;
      cur = atomic::exchange(bitmapWord(0), 0u);
    }
  }
}

bool searchLongRun(uint32_t n, uint32_t& unit) {
  const uint32_t words = committedWords();
  const uint32_t k = n / 32 - 1;
  const uint32_t remainder = n - 32 * k;
  const uint32_t start = rover() % words;
  uint32_t w = start;
  for (uint32_t tried = 0; tried < words;) {
    // Claim the whole words w .. w + k - 1.
    uint32_t claimed = 0;
    bool ok = w + k <= words;
    while (ok && claimed < k) {
      uint32_t v = atomic::exchange(bitmapWord(w + claimed), 0u);
      if (v != kFull) {
        giveBack(w + claimed, v);
        ok = false;
        break;
      }
      ++claimed;
    }
    if (!ok) {
      for (uint32_t t = 0; t < claimed; ++t) atomic::store(bitmapWord(w + t), kFull);
      const uint32_t step = claimed + 1;
      tried += step;
      w = (w + step) % words;
      continue;
    }
    uint32_t need = remainder;
    uint32_t startUnit = w * 32;
    uint32_t prevTaken = 0;
    if (w > 0) {
      const uint32_t pv = atomic::exchange(bitmapWord(w - 1), 0u);
      uint32_t freeTop = uint32_t(std::countl_one(pv));
      const uint32_t take = freeTop < need ? freeTop : need;
      prevTaken = take ? (take == 32 ? kFull : ~((uint32_t(1) << (32 - take)) - 1)) : 0;
      giveBack(w - 1, pv & ~prevTaken);
      need -= take;
      startUnit -= take;
    }
    uint32_t idx = w + k;
    bool fullNextHeld = false;
    if (need >= 32) {
      if (idx < words) {
        const uint32_t v = atomic::exchange(bitmapWord(idx), 0u);
        if (v == kFull) {
          fullNextHeld = true;
          need -= 32;
          ++idx;
        } else {
          giveBack(idx, v);
          ok = false;
        }
      } else {
        ok = false;
      }
    }
    uint32_t endWord = idx - 1;
    if (ok && need > 0) {
      if (idx < words) {
        const uint32_t v = atomic::exchange(bitmapWord(idx), 0u);
        const uint32_t m = (uint32_t(1) << need) - 1;
        if ((v & m) == m) {
          giveBack(idx, v & ~m);
          endWord = idx;
        } else {
          giveBack(idx, v);
          ok = false;
        }
      } else {
        ok = false;
      }
    }
    if (ok) {
      rover() = endWord % (words / 2);
      unit = startUnit;
      return true;
    }
    // Give back everything this start claimed and try the next start word.
    for (uint32_t t = 0; t < k; ++t) atomic::store(bitmapWord(w + t), kFull);
    if (w > 0) giveBack(w - 1, prevTaken);
    if (fullNextHeld) giveBack(w + k, kFull);
    ++tried;
    w = (w + 1) % words;
  }
  return false;
}

void* allocateLarge(uint32_t rounded) {
  const uint32_t length = (rounded + 8 + kUnitSize - 1) / kUnitSize * kUnitSize;
  const uint32_t n = length / kUnitSize;
  for (;;) {
    const uint32_t seen = committedSize();
    uint32_t unit = 0;
    const bool found = n < 32 ? searchSmallRun(n, unit) : searchLongRun(n, unit);
    if (found) {
      auto* h = reinterpret_cast<LargeBlockHeader*>(VEKlibSharedBase + size_t(unit) * kUnitSize);
      h->front = 0xAA55;
      h->length = length;
      h->back = 0x55AA;
      return reinterpret_cast<char*>(h) + sizeof(LargeBlockHeader);
    }
    grow(length, seen);
  }
}

void markUnused(uint32_t unit, uint32_t count) {
  uint32_t w = unit / 32;
  uint32_t bit = unit % 32;
  if (bit) {
    const uint32_t n = count < 32 - bit ? count : 32 - bit;
    const uint32_t m = (n == 32 ? kFull : ((uint32_t(1) << n) - 1)) << bit;
    if (atomic::fetchOr(bitmapWord(w), m) & m) internalAssert("SharedMemory MarkUnUsed: Memory allready free (1)");
    count -= n;
    ++w;
  }
  for (; count >= 32; count -= 32, ++w) {
    if (atomic::load(bitmapWord(w)) != 0) internalAssert("SharedMemory MarkUnUsed: Memory allready free (2)");
    atomic::store(bitmapWord(w), kFull);
  }
  if (count) {
    const uint32_t m = (uint32_t(1) << count) - 1;
    if (atomic::fetchOr(bitmapWord(w), m) & m) internalAssert("SharedMemory MarkUnUsed: Memory allready free (3)");
  }
}

}  // namespace

HeapHeader* heapHeader() { return process().header; }
bool heapInUse() { return process().header != nullptr; }
uint32_t localCommittedSize() { return process().localCommitted; }
void setFreshHeapHook(FreshHeapHook hook) { process().freshHook = hook; }

int32_t clampSharedMemorySize(int32_t megabytes) {
  if (megabytes < 32) return 32;
  if (megabytes > 768) return 768;
  return megabytes;
}

int testInitialisationDelayMs() {
  const std::string v = platform::environmentVariable("VEK_TEST_HEAP_INIT_DELAY_MS");
  return v.empty() ? 0 : std::atoi(v.c_str());
}

void missingSharedRecord() { throw std::logic_error("a record of the shared heap is missing"); }

void* sharedNew(uint32_t size) {
  if (!heapInUse()) {
    internalAssert("VEKSharedNew: the shared memory is not available in this process");
    throw SharedHeapExhausted();
  }
  uint32_t rounded = size == 0 ? 8 : (size + 7) & ~7u;
  if (size > 0xFFFFF000u) {
    internalAssert("All the shared memory is used up!!! ( Grow( " + std::to_string(size) + " ) )");
    throw SharedHeapExhausted();
  }
  return rounded <= 512 ? allocateSmall(rounded) : allocateLarge(rounded);
}

int32_t sharedDelete(void* pointer) {
  if (!pointer) return 0;
  const uint64_t offset = uint64_t(static_cast<char*>(pointer) - VEKlibSharedBase);
  if (!heapInUse() || offset >= committedSize() || (reinterpret_cast<uintptr_t>(pointer) & 7)) {
    internalAssert("SharedDelete: Object not allocated with SharedNew");
    return 0;
  }
  const uint32_t page = uint32_t(offset / kPageSize);
  const uint8_t cls = hdr()->pageClass[page];
  if (cls != 0) {
    pushSmall(cls, uint32_t(offset));
    return 0;
  }
  const uint64_t headerOffset = offset - sizeof(LargeBlockHeader);
  const auto* h = reinterpret_cast<const LargeBlockHeader*>(VEKlibSharedBase + headerOffset);
  // A damaged header says nothing trustworthy about the block's length: freeing by it could
  // hand out live blocks again, so nothing is freed.
  if (offset < sizeof(LargeBlockHeader) || headerOffset % kUnitSize != 0 || h->front != 0xAA55 ||
      h->back != 0x55AA || h->length == 0 || h->length % kUnitSize != 0 ||
      headerOffset + h->length > committedSize()) {
    internalAssert("Shared Heap Corrupt!");
    return 0;
  }
  markUnused(uint32_t(headerOffset / kUnitSize), h->length / kUnitSize);
  return 0;
}

}  // namespace vek::rt

using namespace vek::rt;

VEK_API int32_t VEKlibUseSharedMemory(void) {
  VEKSyncThread();
  ProcessHeap& p = process();
  if (!p.areaCreated) {
    static std::mutex creating;
    std::lock_guard<std::mutex> g(creating);
    if (!ensureArea()) return 0;
  }
  if (threadUses()++ != 0) return 0;
  SetupLock guard;
  if (p.usingThreads++ != 0) return 0;
  if (!attach()) {
    --p.usingThreads;
    return 0;
  }
  atomic::fetchAdd(&p.header->processCount, 1);
  VEKSharedDelete(VEKSharedNew(16384));
  VEKSharedDelete(VEKSharedNew(4));
  return 0;
}

VEK_API int32_t VEKlibUnUseSharedMemory(void) {
  ProcessHeap& p = process();
  if (!p.areaCreated) return 0;
  int32_t& uses = threadUses();
  if (uses <= 0) return 0;
  if (--uses != 0) return 0;
  bool last = false;
  {
    SetupLock guard;
    if (p.usingThreads > 0 && --p.usingThreads == 0) {
      if (p.header) detach();
      last = true;
    }
  }
  if (last) destroyArea();
  return 0;
}

VEK_API void* VEKSharedNew(uint32_t size) { return sharedNew(size); }
VEK_API int32_t VEKSharedDelete(void* pointer) { return sharedDelete(pointer); }
VEK_API void* VEKlibSharedBankAlloc(uint32_t size, uint32_t) { return sharedNew(size); }
VEK_API int32_t VEKlibSharedBankFree(void* pointer, uint32_t) { return sharedDelete(pointer); }

VEK_API int32_t VEKlibIsSharedAddress(const void* pointer, uint32_t length) {
  if (!pointer || !heapInUse()) return 0;
  // An address below the base is outside, whatever length would carry it past the base.
  const uintptr_t address = reinterpret_cast<uintptr_t>(pointer);
  const uintptr_t base = reinterpret_cast<uintptr_t>(VEKlibSharedBase);
  if (address < base) return 0;
  const uint64_t end = uint64_t(address - base) + length;
  return end <= uint64_t(atomic::load(&heapHeader()->committedSize)) ? 1 : 0;
}

VEK_API uint32_t VEKlibGetMaximumSharedHeapSize(void) {
  return heapInUse() ? uint32_t(heapHeader()->maximumSizeMB) << 20 : 0;
}

VEK_API void VEKlibGetSharedHeapInfo(uint32_t** bitmap, int32_t* committedSize, uint32_t* maximumBytes,
                                     const int32_t** classSizes, int32_t* classCount, void** freeListHeads,
                                     uint8_t** pageClasses, int32_t* headerSize) {
  HeapHeader* h = heapHeader();
  if (bitmap) *bitmap = h ? h->unitBitmap : nullptr;
  if (committedSize) *committedSize = h ? atomic::load(&h->committedSize) : 0;
  if (maximumBytes) *maximumBytes = h ? uint32_t(h->maximumSizeMB) << 20 : 0;
  if (classSizes) *classSizes = kClassSizes;
  if (classCount) *classCount = int32_t(kClassCount);
  if (freeListHeads) *freeListHeads = h ? h->freeLists : nullptr;
  if (pageClasses) *pageClasses = h ? h->pageClass : nullptr;
  if (headerSize) *headerSize = int32_t(kHeaderSize);
}
