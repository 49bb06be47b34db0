// The shared-block registry and the library's own registered block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vekglib/shared_objects.h"

namespace vek::rt {

/// Run by the first process of the machine, with the set-up mutex held, right after it has made
/// the heap: clears the lock objects and creates the shared-block registry.
void prepareFreshHeap();

/// The registry's calls as VEKlibRegisterSharedBlock and VEKlibUnRegisterSharedBlock describe
/// them; registering throws SharedHeapExhausted when the heap cannot hold a new block.
int32_t registerSharedBlock(int32_t number, uint32_t size, void** block, int32_t* created);
int32_t unregisterSharedBlock(int32_t number);

/// The registry map, null while the heap is not in use. Use it only inside the header lock: its
/// own lock is taken there, and taking it outside could make a registering thread wait for it
/// while it holds the header lock.
SharedIntMap* sharedBlockRegistry();

constexpr int32_t kLibSharedBlockNumber = 123;
/// The processes behind the communication server count: running servers and the tools starting
/// one (the library's other numbers: 124 message-client owners, 125 station start times).
constexpr int32_t kComServerRecordNumber = 126;
/// The name service's database root (VEKnam).
constexpr int32_t kNameDatabaseNumber = 240;

/// The library's registered block: the machine-wide tables of the subsystems that own its fields.
/// Its reference count is the number of processes that have the library loaded.
struct LibSharedBlock {
  SharedObjectHeader header;
  uint8_t traceSwitch[2];  ///< trace switches of the communication server
  uint8_t unused50[2];
  int32_t serverExistenceCount;  ///< -1 while no communication server runs
  SharedList requestQueue;       ///< server request queue, one node per chunk
  uint32_t unused128;
  uint32_t traceSlots[32];
  uint32_t traceSlotsFree;  ///< free mask of the trace slots
  uint32_t traceWord;
  SharedIntMap watchClients;       ///< file watch: clients
  SharedStringMap watchedFiles;    ///< file watch: watched files
  int32_t messageSystemProcesses;  ///< -1: count of processes using the message system
  uint32_t messageBuffers[16];
  SharedList messageClients;  ///< machine-wide message-client list
  uint32_t unused560;
  uint32_t stationProcesses[200];
  uint32_t helperLoopThread;    ///< thread id of the helper process's main loop
  uint32_t helperFirstRequest;  ///< offset of the helper process's first request packet
  SharedList vekNetPackets;     ///< VEKnet call packets
  uint32_t unused1444;
  uint32_t vekNetThread;
  int32_t vekNetUseCount;  ///< -1: VEKnet use count
};
static_assert(offsetof(LibSharedBlock, traceSwitch) == 48);
static_assert(offsetof(LibSharedBlock, serverExistenceCount) == 52);
static_assert(offsetof(LibSharedBlock, requestQueue) == 56);
static_assert(offsetof(LibSharedBlock, unused128) == 128);
static_assert(offsetof(LibSharedBlock, traceSlots) == 132);
static_assert(offsetof(LibSharedBlock, traceSlotsFree) == 260);
static_assert(offsetof(LibSharedBlock, traceWord) == 264);
static_assert(offsetof(LibSharedBlock, watchClients) == 268);
static_assert(offsetof(LibSharedBlock, watchedFiles) == 344);
static_assert(offsetof(LibSharedBlock, messageSystemProcesses) == 420);
static_assert(offsetof(LibSharedBlock, messageBuffers) == 424);
static_assert(offsetof(LibSharedBlock, messageClients) == 488);
static_assert(offsetof(LibSharedBlock, unused560) == 560);
static_assert(offsetof(LibSharedBlock, stationProcesses) == 564);
static_assert(offsetof(LibSharedBlock, helperLoopThread) == 1364);
static_assert(offsetof(LibSharedBlock, helperFirstRequest) == 1368);
static_assert(offsetof(LibSharedBlock, vekNetPackets) == 1372);
static_assert(offsetof(LibSharedBlock, unused1444) == 1444);
static_assert(offsetof(LibSharedBlock, vekNetThread) == 1448);
static_assert(offsetof(LibSharedBlock, vekNetUseCount) == 1452);
static_assert(sizeof(LibSharedBlock) == 1456);

/// This process's view of the block; null before start-up step 7 and after unload.
LibSharedBlock* libSharedBlock();

/// Start-up step 7 and its undoing at unload.
void RegisterLibSharedBlock();
void ReleaseLibSharedBlock();

}  // namespace vek::rt
