// The machine-wide count of output windows: a table of live records in the shared heap.
#include "vekload/ui/window_count.h"

#include <cstddef>

#include "platform/process.h"
#include "vekglib/locks.h"
#include "vekglib/shared_heap.h"
#include "vekglib/shared_objects.h"

namespace vek::load {
namespace {

// The table number and the slot count fix the shared block's identity and size, so the processes
// that share it must agree on both.
constexpr int32_t kWindowTableNumber = 246;
constexpr int32_t kWindowSlots = 64;

// The start time goes with the pid into the liveness check, so that a later process given the same
// pid is not taken for the recorded one.
struct WindowRecord {
  uint32_t pid;  // 0: free
  uint32_t reserved;
  uint64_t startTime;
};
static_assert(sizeof(WindowRecord) == 16);

struct WindowTable {
  int32_t count;  // live records - 1
  uint32_t reserved;
  WindowRecord records[kWindowSlots];
};
// The layout is shared between processes: 8 + 16 * 64 = 1032 bytes.
static_assert(sizeof(WindowTable) == 8 + 16 * kWindowSlots);
static_assert(offsetof(WindowTable, records) == 8);

// The table, locked; null where the shared heap is not there.
WindowTable* lockTable(uint32_t& lock) {
  void* block = nullptr;
  int32_t created = 0;
  VEKlibRegisterSharedBlock(kWindowTableNumber, sizeof(WindowTable), &block, &created);
  if (!block) return nullptr;
  auto* table = static_cast<WindowTable*>(block);
  // The block's offset serves as the lock. It is still held on return, so a caller that gets a
  // table must pass it to VEKlibGCSUnlock.
  lock = sharedOffset(block);
  if (created) {
    table->count = -1;
    table->reserved = 0;
    for (WindowRecord& record : table->records) record = WindowRecord{};
  }
  // Windows of processes that ended without closing them no longer count.
  int32_t live = 0;
  for (WindowRecord& record : table->records) {
    if (!record.pid) continue;
    if (platform::isProcessAlive(record.pid, record.startTime))
      ++live;
    else
      record = WindowRecord{};
  }
  // Recounting corrects the number after a crash: three live records give 2, none gives -1.
  table->count = live - 1;
  return table;
}

}  // namespace

CWindowCountEntry::CWindowCountEntry() {
  uint32_t lock = 0;
  WindowTable* table = lockTable(lock);
  if (!table) return;
  // Read before the own record is added; -1 here means that no live window is recorded.
  first_ = table->count == -1;
  const uint32_t pid = platform::currentProcessId();
  // With all 64 slots taken the loop ends without changing slot_ or the count.
  for (int32_t i = 0; i < kWindowSlots; ++i) {
    if (table->records[i].pid) continue;
    table->records[i] = WindowRecord{pid, 0, platform::processStartTime(pid)};
    slot_ = i;
    ++table->count;
    break;
  }
  VEKlibGCSUnlock(lock);
}

CWindowCountEntry::~CWindowCountEntry() {
  if (slot_ < 0) return;
  uint32_t lock = 0;
  WindowTable* table = lockTable(lock);
  if (!table) return;
  WindowRecord& record = table->records[slot_];
  // The slot is cleared only while it still carries this process's pid.
  if (record.pid == platform::currentProcessId()) {
    record = WindowRecord{};
    --table->count;
  }
  VEKlibGCSUnlock(lock);
}

int32_t OutputWindowCount() {
  uint32_t lock = 0;
  WindowTable* table = lockTable(lock);
  // -1 stands both for no heap and for no windows; one window gives 0.
  if (!table) return -1;
  const int32_t count = table->count;
  VEKlibGCSUnlock(lock);
  return count;
}

}  // namespace vek::load
