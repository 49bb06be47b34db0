// The shared heap: a named mapping of up to 768 MB shared by every process of a scope, with
// lock-free small blocks (per-class free lists, with a cache of each thread's own in front of
// them) and large blocks (a bitmap of 256-byte units, with free lists of exact lengths in front).
#include "runtime/shared_heap.h"

#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/atomic_word.h"
#include "platform/named_mapping.h"
#include "platform/named_mutex.h"
#include "platform/names.h"
#include "platform/process.h"
#include "platform/system_info.h"
#include "runtime/assert.h"
#include "runtime/locks.h"
#include "runtime/startup_settings.h"
#include "runtime/system_caps.h"
#include "runtime/tls_manager.h"
#include "vekglib/message_box.h"
#include "vekglib/shared_heap.h"

namespace vek::rt {

const int32_t kClassSizes[kClassCount] = {0, 8, 16, 24, 32, 48, 64, 96, 128, 192, 256, 336, 408, 512};

namespace detail {
constinit std::atomic<HeapHeader*> mappedHeader{nullptr};
}

namespace atomic = platform::atomic;

namespace {

constexpr uint32_t kFull = 0xFFFFFFFFu;
constexpr uint32_t kSetupMutexNumber = 235543814;

// What one process keeps about the heap.
struct ProcessHeap {
  platform::NamedMutex setupMutex;
  bool areaCreated = false;
  int32_t threadUseSlot = -1;
  int usingThreads = 0;
  platform::NamedMapping area;
  uint32_t localCommitted = 0;
  FreshHeapHook freshHook = nullptr;
  // Held while the heap is unmapped and while an ending thread hands its cache back, so that a
  // cache never goes back into a mapping that is going away.
  std::mutex cacheGuard;
};

ProcessHeap& process() {
  static ProcessHeap* p = new ProcessHeap();  // lives to the end of the process
  return *p;
}

HeapHeader* hdr() { return heapHeader(); }

// Grows by one whenever this process maps or unmaps the heap (under the set-up mutex): a thread's
// cache holds blocks of the mapping whose number it keeps, and is dropped when that is not the
// current one. Relaxed: a thread that uses the heap while another maps or unmaps it is a misuse
// that nothing orders.
constinit std::atomic<uint32_t> mappingNumber{0};

// The run search's starting word for large blocks, one per thread.
constinit thread_local uint32_t t_rover = 0;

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

// The class of each size rounded up to 8 bytes, indexed by the size / 8 (0..64).
constexpr auto kClassOfEighths = [] {
  const int32_t sizes[kClassCount] = {0, 8, 16, 24, 32, 48, 64, 96, 128, 192, 256, 336, 408, 512};
  std::array<uint8_t, 65> table{};
  int c = 1;
  for (uint32_t e = 0; e <= 64; ++e) {
    while (int32_t(e * 8) > sizes[c]) ++c;
    table[e] = uint8_t(c);
  }
  return table;
}();
static_assert(kClassOfEighths[0] == 1 && kClassOfEighths[1] == 1 && kClassOfEighths[5] == 5 &&
              kClassOfEighths[51] == 12 && kClassOfEighths[52] == 13 && kClassOfEighths[64] == 13);

int classOf(uint32_t rounded) { return kClassOfEighths[rounded >> 3]; }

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
  p.threadUseSlot = tls().allocate(4, nullptr, copySlot4, noSlotCleanup);
  p.areaCreated = true;
  return true;
}

void destroyArea() {
  ProcessHeap& p = process();
  p.setupMutex.close();
  closeLockObjects();
  if (p.threadUseSlot >= 0) tls().release(p.threadUseSlot);
  p.threadUseSlot = -1;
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
uint32_t* layoutVersionWord(void* area) {
  return reinterpret_cast<uint32_t*>(static_cast<char*>(area) + kLayoutVersionOffset);
}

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

void makeLargeLists();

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
      VEKlibSharedBase = static_cast<char*>(p.area.data());
      p.localCommitted = uint32_t(atomic::load(&h->committedSize));
      mappingNumber.fetch_add(1, std::memory_order_relaxed);
      detail::mappedHeader.store(h, std::memory_order_release);
      return true;
    }
    p.area.close();
    if (version != 0) {
      showMessageBox(
          "The shared memory of this machine was made by another version of VEKGLib. "
          "Close all programs of the system and start this program again.",
          "VEKGLib", kMbOk | kMbIconHand | kMbTaskModal);
      return false;
    }
    if (!holdUnfinishedAlone(path)) return false;
  }

  // Whoever holds the area alone knows that every earlier holder has ended.
  const int32_t maximumMB = clampSharedMemorySize(rt::readStartupSettingInt("VEKlib", "SharedMemorySize", 150));
  if (p.area.create(size_t(maximumMB) << 20)) {
    p.area.close();
    return false;
  }
  auto* made = static_cast<HeapHeader*>(p.area.data());
  VEKlibSharedBase = static_cast<char*>(p.area.data());
  mappingNumber.fetch_add(1, std::memory_order_relaxed);
  detail::mappedHeader.store(made, std::memory_order_release);
  if (int delay = testInitialisationDelayMs()) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  initialiseHeader(made, maximumMB);
  p.localCommitted = kInitialCommit;
  makeLargeLists();
  if (p.freshHook) p.freshHook();
  atomic::storeRelease(layoutVersionWord(p.area.data()), kLayoutVersion);
  p.area.share();
  return true;
}

// Unmaps the heap; the last process of the machine removes its files. Runs under the mutex.
void detach() {
  ProcessHeap& p = process();
  std::lock_guard<std::mutex> caches(p.cacheGuard);
  atomic::fetchAdd(&hdr()->processCount, -1);
  mappingNumber.fetch_add(1, std::memory_order_relaxed);
  detail::mappedHeader.store(nullptr, std::memory_order_release);
  VEKlibSharedBase = nullptr;
  p.area.detach();
  p.localCommitted = 0;
}

int32_t& threadUses() { return *static_cast<int32_t*>(tls().slot(process().threadUseSlot)); }

uint32_t& rover() { return t_rover; }

// `value` % `words` for a value that is mostly below `words` already.
uint32_t wrapWord(uint32_t value, uint32_t words) { return value < words ? value : value % words; }

// ---- growth ----

void grow(uint32_t requested, uint32_t seenCommitted) {
  ProcessHeap& p = process();
  SetupLock guard;
  HeapHeader* h = hdr();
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

int32_t& linkOf(uint32_t offset) { return *reinterpret_cast<int32_t*>(VEKlibSharedBase + offset); }

// Puts the chain first .. last, already linked through the blocks' first words, in front of the
// shared list of `cls` with one compare-exchange. The link of `last` is written before the
// (sequentially consistent, so releasing) compare-exchange that publishes the chain; a pop that
// sees the new head reads the links with the acquire of its own load of the head.
void pushChain(int cls, uint32_t first, uint32_t last) {
  uint64_t* head = headWord(cls);
  int32_t& next = linkOf(last);
  uint64_t old = atomic::load(head);
  for (;;) {
    next = headOffset(old);
    uint64_t seen = atomic::compareExchange(head, pack(int32_t(first), headCounter(old) + 1), old);
    if (seen == old) return;
    old = seen;
  }
}

void pushSmall(int cls, uint32_t offset) { pushChain(cls, offset, offset); }

// ---- the threads' caches ----

// A thread's own free small blocks of each class, in front of the shared lists: a take or a put
// that the cache serves touches no shared word, so threads and processes do not bounce the list
// heads between them. The blocks are linked through their first word like the shared lists; to
// the heap (VEKlibGetSharedHeapInfo, the consistency check) they are in use. The cache of a
// thread goes back to the shared lists when the thread ends or gives the heap up; a process that
// is killed loses at most its caches' blocks.
constexpr uint32_t kCacheLimit = 32;     // blocks of one class a thread keeps at most
constexpr uint32_t kCacheHandBack = 16;  // blocks that go back to the shared list at a time

struct ThreadCache {
  uint32_t mapping;  // the mapping number the blocks belong to; 0 = empty
  uint32_t process;  // whose they are: a copy of the process made by fork never hands them back
  uint32_t count[kClassCount];
  int32_t head[kClassCount];
};
static_assert(std::is_trivially_destructible_v<ThreadCache>);

// Initial-exec: the cache is reached at every allocation without a call to find the thread's
// block of the library's thread-local data.
constinit thread_local ThreadCache t_cache __attribute__((tls_model("initial-exec"))) = {};

// Hands every cached block back to its shared list, one compare-exchange per class.
void flushCache(ThreadCache& c) {
  if (c.mapping != 0 && c.mapping == mappingNumber.load(std::memory_order_relaxed) && heapInUse() &&
      c.process == platform::currentProcessId()) {
    for (uint32_t cls = 1; cls < kClassCount; ++cls) {
      if (c.count[cls] == 0) continue;
      uint32_t last = uint32_t(c.head[cls]);
      for (uint32_t i = 1; i < c.count[cls]; ++i) last = uint32_t(linkOf(last));
      pushChain(int(cls), uint32_t(c.head[cls]), last);
    }
  }
  c = ThreadCache{};
}

// Hands the cache back when its thread ends; made the first time the thread caches a block.
struct CacheAtThreadEnd {
  CacheAtThreadEnd() = default;
  CacheAtThreadEnd(const CacheAtThreadEnd&) = delete;
  CacheAtThreadEnd& operator=(const CacheAtThreadEnd&) = delete;
  ~CacheAtThreadEnd() {
    std::lock_guard<std::mutex> guard(process().cacheGuard);
    flushCache(t_cache);
  }
  void arm() {}
};
thread_local CacheAtThreadEnd t_cacheAtThreadEnd;

// The calling thread's cache for the current mapping; one of an earlier mapping is forgotten
// (its blocks belong to a heap this process no longer sees).
ThreadCache& currentCache() {
  ThreadCache& c = t_cache;
  const uint32_t mapping = mappingNumber.load(std::memory_order_relaxed);
  if (c.mapping != mapping) [[unlikely]] {
    c = ThreadCache{};
    c.mapping = mapping;
    c.process = platform::currentProcessId();
    t_cacheAtThreadEnd.arm();
  }
  return c;
}

void cacheSmall(int cls, uint32_t offset) {
  ThreadCache& c = currentCache();
  if (c.count[cls] == kCacheLimit) {
    // The newest 16 go back as one chain; the older ones stay.
    const uint32_t first = uint32_t(c.head[cls]);
    uint32_t last = first;
    for (uint32_t i = 1; i < kCacheHandBack; ++i) last = uint32_t(linkOf(last));
    c.head[cls] = linkOf(last);
    c.count[cls] -= kCacheHandBack;
    pushChain(cls, first, last);
  }
  linkOf(offset) = c.head[cls];
  c.head[cls] = int32_t(offset);
  ++c.count[cls];
}

// A cached block of `cls`, 0 when the cache has none.
uint32_t takeCached(int cls) {
  ThreadCache& c = t_cache;
  if (c.count[cls] == 0 || c.mapping != mappingNumber.load(std::memory_order_relaxed)) return 0;
  const uint32_t offset = uint32_t(c.head[cls]);
  c.head[cls] = linkOf(offset);
  --c.count[cls];
  return offset;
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

// Takes up to kCacheHandBack blocks from the front of the shared list of `cls` with one
// compare-exchange: the first for the caller, the others into the thread's (empty) cache; 0 when
// the list is empty. The links are read after the head (sequentially consistent, so acquiring)
// and before the compare-exchange; every change of the list changes the head's counter, so a
// compare-exchange that succeeds shows that nobody popped or pushed meanwhile and that the links
// read were those of blocks still on the list.
uint32_t takeShared(int cls) {
  uint64_t* head = headWord(cls);
  uint64_t old = atomic::load(head);
  while (headOffset(old) != 0) {
    const uint32_t first = uint32_t(headOffset(old));
    uint32_t last = first;
    uint32_t taken = 1;
    int32_t next = freeLink(first);
    const uint32_t committed = committedSize();
    while (next != 0 && taken < kCacheHandBack && uint32_t(next) < committed) {
      last = uint32_t(next);
      next = freeLink(last);
      ++taken;
    }
    const uint64_t seen = atomic::compareExchange(head, pack(next, headCounter(old) + 1), old);
    if (seen == old) {
      if (taken > 1) {
        ThreadCache& c = currentCache();
        linkOf(last) = c.head[cls];
        c.head[cls] = linkOf(first);
        c.count[cls] += taken - 1;
      }
      return first;
    }
    old = seen;
  }
  return 0;
}

void* allocateSmall(uint32_t rounded) {
  const int cls = classOf(rounded);
  if (const uint32_t cached = takeCached(cls)) return VEKlibSharedBase + cached;
  if (const uint32_t shared = takeShared(cls)) return VEKlibSharedBase + shared;
  const uint32_t size = uint32_t(kClassSizes[cls]);
  uint64_t* head = headWord(cls);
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

  uint64_t old = atomic::load(head);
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

// The lowest bit from which `n` set bits in a row begin in `bits`, 64 when there is none.
uint32_t runStart(uint64_t bits, uint32_t n) {
  uint64_t starts = bits;  // bit j set: the bits j .. j + length - 1 are all set
  for (uint32_t length = 1; length < n && starts;) {
    const uint32_t shift = length < n - length ? length : n - length;
    starts &= starts >> shift;
    length += shift;
  }
  return starts ? uint32_t(std::countr_zero(starts)) : 64;
}

// A run of `n` < 32 free units that begins in one bitmap word and may reach into the next. The
// words are read with plain loads; only the words of a run found are claimed, with fetch-and
// (sequentially consistent), and a run that another thread took meanwhile is given back.
bool searchSmallRun(uint32_t n, uint32_t& unit) {
  const uint32_t words = committedWords();
  const uint32_t start = wrapWord(rover(), words);
  const uint64_t mask = (uint64_t(1) << n) - 1;
  uint32_t i = start;
  for (uint32_t visited = 0; visited < words;) {
    const bool holdsNext = i + 1 < words;
    const uint64_t cur = atomic::load(bitmapWord(i));
    const uint64_t nxt = holdsNext ? atomic::load(bitmapWord(i + 1)) : 0u;
    const uint32_t j = runStart(cur | (nxt << 32), n);
    if (j < 32) {
      const uint64_t run = mask << j;
      const uint32_t low = uint32_t(run), high = uint32_t(run >> 32);
      const uint32_t had = atomic::fetchAnd(bitmapWord(i), ~low) & low;
      bool claimed = had == low;
      if (claimed && high) {
        const uint32_t hadHigh = atomic::fetchAnd(bitmapWord(i + 1), ~high) & high;
        claimed = hadHigh == high;
        if (!claimed) giveBack(i + 1, hadHigh);
      }
      if (claimed) {
        rover() = i % (words / 2);
        unit = i * 32 + j;
        return true;
      }
      giveBack(i, had);
      ++visited;  // looked at again: a run may still be there
      continue;
    }
    ++visited;
    i = holdsNext ? i + 1 : 0;
  }
  return false;
}

// The first of the `k` words from `w` that is not wholly free, `k` when all are.
uint32_t firstNotFull(uint32_t w, uint32_t k) {
  for (uint32_t t = 0; t < k; ++t)
    if (atomic::load(bitmapWord(w + t)) != kFull) return t;
  return k;
}

// Whether the `remainder` units of a long run whose whole words begin at `w` are free now: the
// top of the word before and the bottom of the words after (plain loads; the claim checks again).
bool runFitsAround(uint32_t w, uint32_t k, uint32_t remainder, uint32_t words) {
  uint32_t need = remainder;
  if (w > 0) {
    const uint32_t freeTop = uint32_t(std::countl_one(atomic::load(bitmapWord(w - 1))));
    need -= freeTop < need ? freeTop : need;
  }
  uint32_t idx = w + k;
  if (need >= 32) {
    if (idx >= words || atomic::load(bitmapWord(idx)) != kFull) return false;
    need -= 32;
    ++idx;
  }
  if (need == 0) return true;
  const uint32_t m = (uint32_t(1) << need) - 1;
  return idx < words && (atomic::load(bitmapWord(idx)) & m) == m;
}

// A run of at least 32 units: k whole words and the rest from the words before and after.
bool searchLongRun(uint32_t n, uint32_t& unit) {
  const uint32_t words = committedWords();
  const uint32_t k = n / 32 - 1;
  const uint32_t remainder = n - 32 * k;
  const uint32_t start = wrapWord(rover(), words);
  uint32_t w = start;
  for (uint32_t tried = 0; tried < words;) {
    // First a look with plain loads: only a start whose words hold the run now is claimed.
    if (w + k > words) {
      ++tried;
      w = w + 1 == words ? 0 : w + 1;
      continue;
    }
    if (const uint32_t busy = firstNotFull(w, k); busy < k) {
      tried += busy + 1;
      w = wrapWord(w + busy + 1, words);
      continue;
    }
    if (!runFitsAround(w, k, remainder, words)) {
      ++tried;
      w = w + 1 == words ? 0 : w + 1;
      continue;
    }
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
      w = wrapWord(w + step, words);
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
    w = w + 1 == words ? 0 : w + 1;
  }
  return false;
}

void markUnused(uint32_t unit, uint32_t count);

// ---- the large blocks' free lists ----

LargeFreeLists* lists() { return largeFreeLists(VEKlibSharedBase); }

uint64_t* listHead(LargeFreeShard& s, uint32_t n) { return &s.heads[n - 1]; }
uint32_t listedBlock(uint64_t head) { return uint32_t(head) & ~(kUnitSize - 1); }
uint32_t listedCount(uint64_t head) { return uint32_t(head) & (kUnitSize - 1); }

// Blocks of `n` units one list holds at most.
uint32_t listLimit(uint32_t n) {
  const uint32_t byUnits = kListedUnitsPerList / n;
  return byUnits < kListedCountLimit ? (byUnits ? byUnits : 1) : kListedCountLimit;
}

// The calling thread's shard; the threads of a process take the shards in turn, from a start that
// differs between processes. ~0 until the thread first needs it.
constinit thread_local uint32_t t_shard = ~0u;
constinit std::atomic<uint32_t> nextShard{0};

void drainOwnShard();

// Gives the blocks on the thread's lists back to the bitmap when the thread ends, so that the lists
// of a shard hold what its live threads use. Made the first time the thread needs its shard.
struct ShardAtThreadEnd {
  ShardAtThreadEnd() = default;
  ShardAtThreadEnd(const ShardAtThreadEnd&) = delete;
  ShardAtThreadEnd& operator=(const ShardAtThreadEnd&) = delete;
  ~ShardAtThreadEnd() {
    std::lock_guard<std::mutex> guard(process().cacheGuard);
    drainOwnShard();
  }
  void arm() {}
};
thread_local ShardAtThreadEnd t_shardAtThreadEnd;

uint32_t ownShard() {
  if (t_shard == ~0u) [[unlikely]] {
    t_shard = (platform::currentProcessId() * 5 + nextShard.fetch_add(1, std::memory_order_relaxed)) % kLargeShards;
    t_shardAtThreadEnd.arm();
  }
  return t_shard;
}

LargeBlockHeader* blockHeader(uint32_t offset) {
  return reinterpret_cast<LargeBlockHeader*>(VEKlibSharedBase + offset);
}

// Takes the first block of the list of `n` units in `shard`; 0 when the list is empty. As with the
// small blocks' lists, the link is read between the load of the head and the compare-exchange, and
// a compare-exchange that succeeds shows that the block was still first and its link its own.
// The shard's count of listed units is lowered before the block is taken and raised after one is
// put on, so that a process killed between the two steps leaves it low, never high.
uint32_t popListed(LargeFreeLists* l, uint32_t shard, uint32_t n) {
  LargeFreeShard& s = l->shards[shard];
  uint64_t* head = listHead(s, n);
  uint64_t old = atomic::load(head);
  while (listedBlock(old) != 0) {
    const uint32_t block = listedBlock(old);
    const uint32_t next = block < committedSize() ? uint32_t(freeLink(block + sizeof(LargeBlockHeader))) : 0;
    const uint64_t replaced = uint64_t(next | (listedCount(old) - 1)) | (uint64_t(headCounter(old) + 1) << 32);
    atomic::fetchAdd(&s.heldUnits, -int32_t(n));
    const uint64_t seen = atomic::compareExchange(head, replaced, old);
    if (seen == old) return block;
    atomic::fetchAdd(&s.heldUnits, int32_t(n));
    old = seen;
  }
  return 0;
}

// The bytes on all lists, as far as the shards' counts tell.
uint64_t listedBytes(LargeFreeLists* l) {
  uint64_t units = 0;
  for (const LargeFreeShard& s : l->shards) {
    const int32_t held = atomic::load(&s.heldUnits);
    units += held > 0 ? uint32_t(held) : 0;
  }
  return units * kUnitSize;
}

// Puts the block of `n` units whose header lies at `block` on the calling thread's list; false
// when that list is full (the block is then left as it was).
bool pushListed(LargeFreeLists* l, uint32_t n, uint32_t block) {
  LargeFreeShard& s = l->shards[ownShard()];
  uint64_t* head = listHead(s, n);
  LargeBlockHeader* h = blockHeader(block);
  int32_t& link = linkOf(block + sizeof(LargeBlockHeader));
  uint64_t old = atomic::load(head);
  const uint32_t limit = listLimit(n);
  h->front = kListedFront;
  h->back = kListedBack;
  for (;;) {
    if (listedCount(old) >= limit) {
      h->front = 0xAA55;
      h->back = 0x55AA;
      return false;
    }
    link = int32_t(listedBlock(old));
    const uint64_t replaced = uint64_t(block | (listedCount(old) + 1)) | (uint64_t(headCounter(old) + 1) << 32);
    const uint64_t seen = atomic::compareExchange(head, replaced, old);
    if (seen == old) {
      atomic::fetchAdd(&s.heldUnits, int32_t(n));
      return true;
    }
    old = seen;
  }
}

// A listed block of `n` units from the thread's own shard or, when that has none, from a shard
// whose list holds more than one: a thread that frees what others allocate fills its lists, and
// the others take from them; the last block of a list stays with the threads that use it, so that
// threads that allocate and free alike do not pass their blocks round. 0 when no list has one.
uint32_t takeListed(LargeFreeLists* l, uint32_t n) {
  const uint32_t own = ownShard();
  if (const uint32_t block = popListed(l, own, n)) return block;
  for (uint32_t i = 1; i < kLargeShards; ++i) {
    const uint32_t shard = (own + i) % kLargeShards;
    if (listedCount(atomic::loadRelaxed(reinterpret_cast<uint32_t*>(listHead(l->shards[shard], n)))) < 2) continue;
    if (const uint32_t block = popListed(l, shard, n)) return block;
  }
  return 0;
}

// Gives the listed blocks of `shard` back to the bitmap, where they join their free neighbours;
// true when there was one.
bool drainShard(LargeFreeLists* l, uint32_t shard) {
  bool any = false;
  for (uint32_t n = 1; n < kListedUnits; ++n)
    while (const uint32_t block = popListed(l, shard, n)) {
      markUnused(block / kUnitSize, n);
      any = true;
    }
  return any;
}

bool drainLists(LargeFreeLists* l) {
  bool any = false;
  for (uint32_t shard = 0; shard < kLargeShards; ++shard) any = drainShard(l, shard) || any;
  return any;
}

// Drains the calling thread's shard in the heap now mapped. Whatever heap that is, the lists stay
// whole: a thread that shares the shard merely finds its lists empty.
void drainOwnShard() {
  if (t_shard == ~0u || !heapInUse()) return;
  if (LargeFreeLists* l = lists()) drainShard(l, t_shard);
}

LargeBlockHeader* headerAt(uint32_t unit, uint32_t length) {
  auto* h = reinterpret_cast<LargeBlockHeader*>(VEKlibSharedBase + size_t(unit) * kUnitSize);
  h->front = 0xAA55;
  h->length = length;
  h->back = 0x55AA;
  return h;
}

/// How often a large block is searched for in a heap at its maximum before it counts as used up.
constexpr int kSearchesAtMaximum = 16;

void* allocateLarge(uint32_t rounded) {
  const uint32_t length = (rounded + 8 + kUnitSize - 1) / kUnitSize * kUnitSize;
  const uint32_t n = length / kUnitSize;
  LargeFreeLists* l = lists();
  if (l && n < kListedUnits)
    if (const uint32_t block = takeListed(l, n)) return headerAt(block / kUnitSize, length) + 1;
  bool drained = false;
  int triesAtMaximum = 0;
  for (;;) {
    const uint32_t seen = committedSize();
    uint32_t unit = 0;
    const bool found = n < 32 ? searchSmallRun(n, unit) : searchLongRun(n, unit);
    if (found) return headerAt(unit, length) + 1;
    // No room: the lists go back to the bitmap when they hold half the heap's maximum or the heap
    // cannot grow; otherwise it grows, so that the threads keep the blocks they use again and
    // again (a search may also fail while other threads hold words of a run for a moment:
    // emptying every thread's lists then would only make them all search).
    const uint64_t maximum = uint64_t(hdr()->maximumSizeMB) << 20;
    if (seen >= maximum && triesAtMaximum < kSearchesAtMaximum) {
      // A heap at its maximum cannot grow, and a search that failed only because other threads
      // held words of a run for a moment must not count it as used up: the lists go back and
      // the search is made again, a few times, before growing fails.
      if (triesAtMaximum++ > 0) std::this_thread::yield();
      if (l) drainLists(l);
      continue;
    }
    if (l && !drained && listedBytes(l) * 2 >= maximum) {
      drained = true;
      if (drainLists(l)) continue;
    }
    grow(length, seen);
  }
}

// Makes the large blocks' free lists of a fresh heap.
void makeLargeLists() {
  atomic::store(reinterpret_cast<uint32_t*>(VEKlibSharedBase + kLargeListsOffsetWord), 0u);
  void* block = allocateLarge(sizeof(LargeFreeLists) + 64);
  const uint32_t offset = (sharedOffset(block) + 63) & ~63u;
  std::memset(VEKlibSharedBase + offset, 0, sizeof(LargeFreeLists));
  atomic::storeRelease(reinterpret_cast<uint32_t*>(VEKlibSharedBase + kLargeListsOffsetWord), offset);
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

uint32_t localCommittedSize() { return process().localCommitted; }
uint32_t heapMappingNumber() { return mappingNumber.load(std::memory_order_acquire); }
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
    cacheSmall(cls, uint32_t(offset));
    return 0;
  }
  const uint64_t headerOffset = offset - sizeof(LargeBlockHeader);
  const auto* h = reinterpret_cast<const LargeBlockHeader*>(VEKlibSharedBase + headerOffset);
  if (offset >= sizeof(LargeBlockHeader) && h->front == kListedFront && h->back == kListedBack) {
    internalAssert("SharedMemory MarkUnUsed: Memory allready free (1)");  // it waits on a free list
    return 0;
  }
  // A damaged header says nothing trustworthy about the block's length: freeing by it could
  // hand out live blocks again, so nothing is freed.
  if (offset < sizeof(LargeBlockHeader) || headerOffset % kUnitSize != 0 || h->front != 0xAA55 || h->back != 0x55AA ||
      h->length == 0 || h->length % kUnitSize != 0 || headerOffset + h->length > committedSize()) {
    internalAssert("Shared Heap Corrupt!");
    return 0;
  }
  const uint32_t n = h->length / kUnitSize;
  if (n < kListedUnits)
    if (LargeFreeLists* l = lists(); l && pushListed(l, n, uint32_t(headerOffset))) return 0;
  markUnused(uint32_t(headerOffset / kUnitSize), n);
  return 0;
}

int32_t useSharedMemory() {
  syncThread();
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
  atomic::fetchAdd(&hdr()->processCount, 1);
  sharedDelete(sharedNew(16384));
  sharedDelete(sharedNew(4));
  return 0;
}

int32_t unUseSharedMemory() {
  ProcessHeap& p = process();
  if (!p.areaCreated) return 0;
  int32_t& uses = threadUses();
  if (uses <= 0) return 0;
  if (--uses != 0) return 0;
  flushCache(t_cache);  // this thread gives the heap up: what it cached is free for all again
  drainOwnShard();
  bool last = false;
  {
    SetupLock guard;
    if (p.usingThreads > 0 && --p.usingThreads == 0) {
      if (heapInUse()) detach();
      last = true;
    }
  }
  if (last) destroyArea();
  return 0;
}

bool isSharedAddress(const void* pointer, uint32_t length) {
  if (!pointer || !heapInUse()) return false;
  // An address below the base is outside, whatever length would carry it past the base.
  const uintptr_t address = reinterpret_cast<uintptr_t>(pointer);
  const uintptr_t base = reinterpret_cast<uintptr_t>(VEKlibSharedBase);
  if (address < base) return false;
  const uint64_t end = uint64_t(address - base) + length;
  return end <= uint64_t(platform::atomic::load(&heapHeader()->committedSize));
}

uint32_t maximumSharedHeapSize() { return heapInUse() ? uint32_t(heapHeader()->maximumSizeMB) << 20 : 0; }

}  // namespace vek::rt
