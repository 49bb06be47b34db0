// The station process table: every library process enters its pid in the library's shared
// block, with its start time beside it, so that the processes can be counted and ended together
// and a pid that passed to an unrelated process is never ended.
#include "loops/processes/station.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "files/file_start.h"
#include "paths/virtual_drives.h"
#include "platform/atomic_word.h"
#include "platform/process.h"
#include "platform/process_handle.h"
#include "runtime/export_guard.h"
#include "runtime/locks.h"
#include "runtime/shared_registry.h"
#include "runtime/startup_steps.h"
#include "runtime/tls_manager.h"
#include "vekglib/codepages.h"
#include "vekglib/file_api.h"
#include "vekglib/helper.h"
#include "vekglib/locks.h"
#include "vekglib/shared_heap.h"
#include "vekglib/shared_objects.h"
#include "vekglib/tls.h"
#include "vekglib/virtual_drives.h"

namespace vek::loops {
namespace {

namespace atomic = platform::atomic;

// Keeps the machine-wide list of running library processes as two parallel tables in shared
// memory: pids in the library's shared block, start times in a separate block under this number,
// which every process must use to reach the same one. Start-up claims a free entry, unload clears
// it, and counting and ending walk the same entries. An entry without a start time counts as a
// process but is not ended, so registering publishes the pid first and the time second, and
// leaving clears them in the opposite order. The wide-character variants narrow their texts and
// end in the same terminating function.
constexpr int32_t kStationStartTimesNumber = 125;

// The start times of the table's processes, entry by entry, in a block of their own.
struct StationStartTimes {
  SharedObjectHeader header;
  uint64_t startTimes[kStationEntries];
};
// The layout is shared between processes, so its size is pinned: a 48-byte header and 200 times of
// 8 bytes make 1648 bytes.
static_assert(sizeof(StationStartTimes) == 48 + 8 * kStationEntries);

// Null until this process has registered. Until then start times read as 0 and writes are dropped,
// so terminating finds nobody it may end.
StationStartTimes* g_startTimes = nullptr;

volatile uint32_t* entries() {
  rt::LibSharedBlock* block = rt::libSharedBlock();
  return block ? block->stationProcesses : nullptr;
}

// The acquire load pairs with the release store in setStartTime.
uint64_t startTimeOf(int index) {
  return g_startTimes ? __atomic_load_n(&g_startTimes->startTimes[index], __ATOMIC_ACQUIRE) : 0;
}

void setStartTime(int index, uint64_t value) {
  if (g_startTimes) __atomic_store_n(&g_startTimes->startTimes[index], value, __ATOMIC_RELEASE);
}

uint64_t ownStartTime() {
  static const uint64_t start = platform::processStartTime(platform::currentProcessId());
  return start;
}

}  // namespace

void RegisterStationProcess() {
  volatile uint32_t* table = entries();
  if (!table) return;
  if (!g_startTimes) {
    void* block = nullptr;
    int32_t created = 0;
    // The returned value is ignored: whether it worked is judged by block, which stays null on
    // failure. The process then still enters its pid, only without a start time.
    vek::rt::guarded(int32_t(-1), [&] {
      return vek::rt::registerSharedBlock(kStationStartTimesNumber, sizeof(StationStartTimes), &block, &created);
    });
    if (block) {
      auto* times = static_cast<StationStartTimes*>(block);
      // Only the creator clears the block, as a later process would wipe the times of those
      // already registered. The header is constructed after the memset, which would otherwise
      // erase it.
      if (created) {
        std::memset(static_cast<void*>(times), 0, sizeof *times);
        times->header.construct();
      }
      vek::rt::unlockSharedOffset(sharedOffset(times));
      g_startTimes = times;
    }
  }
  const uint32_t self = platform::currentProcessId();
  for (int i = 0; i < kStationEntries; ++i) {
    // Claims the entry only if it still holds 0, so two processes starting together cannot share
    // one. With 0 at entry 3 and an old copy of this pid at entry 7, entry 3 is taken and entry 7
    // emptied below. With all 200 entries in use the process stays unlisted.
    const uint32_t was = atomic::compareExchange(&table[i], self, 0u);
    if (was == self) return;
    if (was != 0) continue;
    setStartTime(i, ownStartTime());
    // An entry left by an earlier process with this pid goes.
    for (int j = i + 1; j < kStationEntries; ++j)
      if (atomic::compareExchange(&table[j], 0u, self) == self) {
        setStartTime(j, 0);
        break;
      }
    return;
  }
}

void UnregisterStationProcess() {
  volatile uint32_t* table = entries();
  if (!table) return;
  const uint32_t self = platform::currentProcessId();
  for (int i = 0; i < kStationEntries; ++i)
    if (atomic::load(&table[i]) == self) {
      // The time goes before the pid, so whoever claims the freed entry next does not inherit it.
      setStartTime(i, 0);
      atomic::store(&table[i], 0u);
      return;
    }
}

void setStationEntry(int index, uint32_t pid, uint64_t startTime) {
  volatile uint32_t* table = entries();
  if (!table || index < 0 || index >= kStationEntries) return;
  setStartTime(index, startTime);
  atomic::store(&table[index], pid);
}

}  // namespace vek::loops

namespace vek::startup {

void stationProcessTable() { loops::RegisterStationProcess(); }
void stationProcessTableRelease() { loops::UnregisterStationProcess(); }

}  // namespace vek::startup

namespace vek::loops {

int32_t getNoOfVekProcessesInStation() {
  vek::rt::syncThread();
  volatile uint32_t* table = entries();
  if (!table) return 0;
  int32_t count = 0;
  for (int i = 0; i < kStationEntries; ++i)
    if (atomic::load(&table[i]) != 0) ++count;
  return count;
}

void terminateStationProcesses(int32_t keepAlive, const char* program, const char* parameters, const char* startFolder,
                               uint32_t startOptions) {
  vek::rt::syncThread();
  std::string path;
  if (program && *program) {
    int32_t error = 0;
    // Translated before any process is ended. The error code is not looked at: an empty path means
    // that nothing is started.
    path = vek::paths::TransVirtDriveA(program, 0, error);
  }
  if (volatile uint32_t* table = entries()) {
    const uint32_t self = platform::currentProcessId();
    for (int i = 0; i < kStationEntries; ++i) {
      // Pid first, then time: if the entry changes hands in between, the old pid is paired with a
      // time that is not its own and does not match.
      const uint32_t pid = atomic::load(&table[i]);
      const uint64_t startTime = startTimeOf(i);
      // Only a process whose identity is known and still matches: a pid that passed to another
      // process, or an entry without a start time, is left alone.
      if (pid == 0 || pid == self || startTime == 0) continue;
      (void)platform::terminateProcess(pid, startTime);
    }
  }
  if (!path.empty()) {
    intptr_t result = 0;
    uint32_t error = 0;
    vek::files::StartApplication(vek::cp::ansiToWide(path), vek::cp::ansiToWide(parameters ? parameters : ""),
                                 vek::cp::ansiToWide(startFolder ? startFolder : ""), &result,
                                 startOptions | 0x80000000u, &error, u"");
  }
  // Leaves without running static destructors or exit handlers. Where an exit status keeps 8 bits,
  // 999 is seen as 231.
  if (keepAlive == 0) std::_Exit(999);
}

void terminateStationProcessesW(int32_t keepAlive, const char16_t* program, const char16_t* parameters,
                                const char16_t* startFolder, uint32_t startOptions) {
  TerminateStationProcessesWtoA(keepAlive, program, parameters, startFolder, startOptions);
}

void terminateStationProcessesWtoA(int32_t keepAlive, const char16_t* program, const char16_t* parameters,
                                   const char16_t* startFolder, uint32_t startOptions) {
  auto narrow = [](const char16_t* text) { return text ? cp::wideToAnsi(text) : std::string(); };
  // Named strings, because the pointers passed below must stay valid during the call. A null text
  // is passed on as null, not as an empty string.
  const std::string p = narrow(program), a = narrow(parameters), f = narrow(startFolder);
  TerminateStationProcesses(keepAlive, program ? p.c_str() : nullptr, parameters ? a.c_str() : nullptr,
                            startFolder ? f.c_str() : nullptr, startOptions);
}

}  // namespace vek::loops
