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
constexpr uint32_t kLayoutVersion = 0x56454B05;  // changes whenever a shared layout or its use changes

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

/// Header of a large block; the caller's bytes follow it.
struct __attribute__((packed)) LargeBlockHeader {
  uint16_t front;   ///< 0xAA55
  uint32_t length;  ///< bytes, a multiple of 256, header included
  uint16_t back;    ///< 0x55AA
};
static_assert(sizeof(LargeBlockHeader) == 8);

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

/// The calling thread's use of the heap: the first use in the process maps it (making and
/// initialising it when no process has it), the last one unmaps it. Both give 0.
int32_t useSharedMemory();
int32_t unUseSharedMemory();
/// The heap's blocks as VEKSharedNew and VEKSharedDelete describe them.
void* sharedNew(uint32_t size);
int32_t sharedDelete(void* pointer);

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
