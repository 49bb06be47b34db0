// Layout and process-local state of the shared heap.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

namespace vek::rt {

constexpr uint32_t kPageSize = 8192;
constexpr uint32_t kUnitSize = 256;
constexpr uint32_t kUnitsPerPage = 32;
constexpr uint32_t kMaxPages = 98304;  // 768 MB
constexpr uint32_t kClassCount = 14;
constexpr uint32_t kLockTableSize = 1223;
constexpr uint32_t kPoolSemaphores = 61;
constexpr uint32_t kInitialCommit = 0x100000;
constexpr uint32_t kHeaderSize = 516200;
constexpr uint32_t kLayoutVersion = 0x56454B06;  // changes whenever a shared layout or its use changes

/// Block size of each small-block class; class 0 is unused.
extern const int32_t kClassSizes[kClassCount];

struct FreeListHead {
  int32_t offset;    ///< first free block, 0 = empty
  uint32_t counter;  ///< grows on every change of the head
};
static_assert(sizeof(FreeListHead) == 8);

struct HeapHeader {
  char magic[8];
  FreeListHead freeLists[kClassCount];
  int32_t committedSize;
  int32_t maximumSizeMB;
  int32_t processCount;
  int32_t headerLockCount;
  int32_t headerLockRecursion;
  int32_t headerLockOwner;
  uint32_t unitBitmap[kMaxPages];
  uint8_t pageClass[kMaxPages];
  int32_t lockTableCount;
  int32_t lockKey[kLockTableSize];
  int32_t lockClaims[kLockTableSize];
  int32_t lockOwner[kLockTableSize];
  int32_t lockRecursion[kLockTableSize];
  int32_t lockSemaphore[kLockTableSize];
  uint8_t semaphoreInUse[kPoolSemaphores];
  uint8_t padding[3];
  int32_t reserved;
  uint32_t registryOffset;
};

static_assert(offsetof(HeapHeader, freeLists) == 8);
static_assert(offsetof(HeapHeader, committedSize) == 120);
static_assert(offsetof(HeapHeader, maximumSizeMB) == 124);
static_assert(offsetof(HeapHeader, processCount) == 128);
static_assert(offsetof(HeapHeader, headerLockCount) == 132);
static_assert(offsetof(HeapHeader, headerLockRecursion) == 136);
static_assert(offsetof(HeapHeader, headerLockOwner) == 140);
static_assert(offsetof(HeapHeader, unitBitmap) == 144);
static_assert(offsetof(HeapHeader, pageClass) == 393360);
static_assert(offsetof(HeapHeader, lockTableCount) == 491664);
static_assert(offsetof(HeapHeader, lockKey) == 491668);
static_assert(offsetof(HeapHeader, lockClaims) == 496560);
static_assert(offsetof(HeapHeader, lockOwner) == 501452);
static_assert(offsetof(HeapHeader, lockRecursion) == 506344);
static_assert(offsetof(HeapHeader, lockSemaphore) == 511236);
static_assert(offsetof(HeapHeader, semaphoreInUse) == 516128);
static_assert(offsetof(HeapHeader, reserved) == 516192);
static_assert(offsetof(HeapHeader, registryOffset) == 516196);
static_assert(sizeof(HeapHeader) == kHeaderSize);

/// The layout-version word lies just past the header, inside the header's last unit, so that
/// a process of another build refuses to attach.
constexpr uint32_t kLayoutVersionOffset = kHeaderSize;
static_assert(kLayoutVersionOffset + 4 <= 64 * kPageSize - 31 * kUnitSize);

/// The offset of the large blocks' free lists (LargeFreeLists) follows the layout-version word,
/// in the same unit; 0 while the heap is being made.
constexpr uint32_t kLargeListsOffsetWord = kLayoutVersionOffset + 4;
static_assert(kLargeListsOffsetWord + 4 <= 64 * kPageSize - 31 * kUnitSize);

/// Header of a large block; the caller's bytes follow it.
struct __attribute__((packed)) LargeBlockHeader {
  uint16_t front;   ///< 0xAA55
  uint32_t length;  ///< bytes, a multiple of 256, header included
  uint16_t back;    ///< 0x55AA
};
static_assert(sizeof(LargeBlockHeader) == 8);

/// Free large blocks of fewer than kListedUnits units wait on free lists of their exact length,
/// so that a block of a length freed before is handed out again without a search of the bitmap.
/// There is one set of lists per shard; a thread keeps to its own shard (and takes from another
/// only when its own list is empty), gives its shard's blocks back to the bitmap when it ends,
/// and each set lies on cache lines of its own. To the bitmap a listed block is in use. When a
/// search of the bitmap finds no room, every list gives its blocks back to the bitmap if the lists
/// hold half the heap's maximum or more, or the heap cannot grow any more; otherwise the heap grows. Changes
/// are single 64-bit compare-exchanges on a head, so a process killed at any point leaves the
/// lists whole (and loses at most the one block it was moving).
constexpr uint32_t kListedUnits = 512;
constexpr uint32_t kLargeShards = 8;
/// A list holds at most this many units' worth of blocks (and at most kListedCountLimit blocks).
constexpr uint32_t kListedUnitsPerList = 8192;
constexpr uint32_t kListedCountLimit = 255;

/// A list head: the low word is the offset of the first block's header (a multiple of 256, 0 =
/// empty) plus the number of blocks on the list (below 256); the high word grows on every change.
struct LargeFreeShard {
  int32_t heldUnits;  ///< units on the shard's lists; a process killed amid a change leaves it low
  uint32_t reserved;
  uint64_t heads[kListedUnits - 1];  ///< index: the blocks' length in units, less one
};
static_assert(sizeof(LargeFreeShard) == 4096);

struct LargeFreeLists {
  LargeFreeShard shards[kLargeShards];
};
static_assert(sizeof(LargeFreeLists) == 32768);

/// The header of a listed block has these two marks in place of 0xAA55 and 0x55AA; its length
/// stays, and the first caller word holds the offset of the next listed block's header (0 = none).
constexpr uint16_t kListedFront = 0xA55A;
constexpr uint16_t kListedBack = 0x5AA5;

/// The large blocks' free lists of a heap, null while it is being made.
inline LargeFreeLists* largeFreeLists(void* heapStart) {
  const uint32_t offset = __atomic_load_n(
      reinterpret_cast<uint32_t*>(static_cast<char*>(heapStart) + kLargeListsOffsetWord), __ATOMIC_ACQUIRE);
  return offset ? reinterpret_cast<LargeFreeLists*>(static_cast<char*>(heapStart) + offset) : nullptr;
}

/// Raised when the heap cannot grow any more; nothing has been handed out or changed.
class SharedHeapExhausted : public std::bad_alloc {
 public:
  const char* what() const noexcept override { return "All the shared memory is used up"; }
};

namespace detail {
/// The header of this process's view; written under the set-up mutex when the heap is mapped
/// and unmapped. Readers load it with acquire so that the mapping it points to is seen whole.
extern std::atomic<HeapHeader*> mappedHeader;
}  // namespace detail

/// The heap header of this process's view, null while the heap is not in use.
inline HeapHeader* heapHeader() { return detail::mappedHeader.load(std::memory_order_acquire); }
/// Whether the process has the heap mapped.
inline bool heapInUse() { return heapHeader() != nullptr; }
/// The size committed as this process last saw it.
uint32_t localCommittedSize();
/// Raised each time this process maps or unmaps the heap: an offset found in the heap holds for
/// as long as the number stays (and the block is not freed).
uint32_t heapMappingNumber();

/// The calling thread's use of the heap: the first use in the process maps it (making and
/// initialising it when no process has it), the last one unmaps it. Both give 0.
int32_t useSharedMemory();
int32_t unUseSharedMemory();
/// The heap's blocks as VEKSharedNew and VEKSharedDelete describe them.
void* sharedNew(uint32_t size);
int32_t sharedDelete(void* pointer);
/// Whether all `length` bytes at `pointer` lie in the committed heap (VEKlibIsSharedAddress).
bool isSharedAddress(const void* pointer, uint32_t length);
/// The heap's maximum size in bytes, 0 while it is not in use (VEKlibGetMaximumSharedHeapSize).
uint32_t maximumSharedHeapSize();

/// Test hook: a process that initialises a fresh heap waits this many milliseconds first
/// (environment VEK_TEST_HEAP_INIT_DELAY_MS).
int testInitialisationDelayMs();

/// The maximum heap size in MB that `SharedMemorySize` asks for, clamped to 32..768.
int32_t clampSharedMemorySize(int32_t megabytes);

/// Called with the set-up mutex held after a fresh heap was initialised; makes the shared-block
/// registry.
using FreshHeapHook = void (*)();
void setFreshHeapHook(FreshHeapHook hook);

}  // namespace vek::rt

namespace vek::rt {

/// Walks the free lists and the bitmap of the heap and describes the first inconsistency
/// found; "" when the heap is consistent. For diagnostics and tests; the heap should be quiet.
std::string checkHeapConsistency();

/// Throws std::logic_error: a record that must exist in the heap (a list entry, a record just
/// made) is not there.
[[noreturn]] void missingSharedRecord();

/// `record`, which the caller knows to exist; a null one throws (missingSharedRecord).
template <class T>
T* existing(T* record) {
  if (!record) missingSharedRecord();
  return record;
}

}  // namespace vek::rt
