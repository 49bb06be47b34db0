// The shared-block registry: well-known numbers for heap blocks, so that every process finds
// them; and the library's own block, number 123.
#include "runtime/shared_registry.h"

#include <cstring>

#include "runtime/assert.h"
#include "runtime/export_guard.h"
#include "runtime/locks.h"
#include "runtime/shared_heap.h"
#include "runtime/shared_objects_internal.h"
#include "runtime/startup_steps.h"
#include "runtime/tls_manager.h"
#include "vekglib/locks.h"
#include "vekglib/shared_heap.h"
#include "vekglib/tls.h"

namespace vek::rt {
namespace {

constexpr int32_t kRegistryEntriesPerChunk = 10;

LibSharedBlock* g_libBlock = nullptr;

SharedIntMap* ensureRegistry() {
  HeapHeader* h = heapHeader();
  if (!h->registryOffset) h->registryOffset = sharedOffset(SharedIntMap::create(kRegistryEntriesPerChunk));
  return sharedAddress<SharedIntMap>(h->registryOffset);
}

void constructLibSharedBlock(LibSharedBlock* b) {
  std::memset(b, 0, sizeof *b);
  b->header.construct();
  b->serverExistenceCount = -1;
  b->requestQueue.construct(1);
  b->traceSlotsFree = 0xFFFFFFFFu;
  b->watchClients.construct(10);
  b->watchedFiles.construct(3);
  b->messageSystemProcesses = -1;
  b->messageClients.construct(10);
  b->vekNetPackets.construct(10);
  b->vekNetUseCount = -1;
}

}  // namespace

void prepareFreshHeap() {
  resetLockObjects();
  registerSharedObjectRoutines();
  ensureRegistry();
}

SharedIntMap* sharedBlockRegistry() {
  HeapHeader* h = heapHeader();
  return h && h->registryOffset ? sharedAddress<SharedIntMap>(h->registryOffset) : nullptr;
}

LibSharedBlock* libSharedBlock() { return g_libBlock; }

void RegisterLibSharedBlock() {
  registerSharedObjectRoutines();
  vek::rt::useSharedMemory();
  if (!heapInUse()) return;
  void* block = nullptr;
  int32_t created = 0;
  rt::guarded(int32_t(-1),
              [&] { return rt::registerSharedBlock(kLibSharedBlockNumber, sizeof(LibSharedBlock), &block, &created); });
  if (!block) return;
  auto* b = static_cast<LibSharedBlock*>(block);
  if (created) {
    constructLibSharedBlock(b);
  } else {
    SharedObjAddRef(&b->header);
  }
  vek::rt::unlockSharedOffset(sharedOffset(b));
  g_libBlock = b;
}

void ReleaseLibSharedBlock() {
  if (LibSharedBlock* b = g_libBlock) {
    g_libBlock = nullptr;
    const uint32_t lock = sharedOffset(b);
    vek::rt::lockSharedOffset(lock, -1);
    SharedObjAddRef(&b->header);
    if (SharedObjRelease(&b->header) == 1) {
      // The last process: the tables go, and the number is free before the lock is, so that a
      // process registering meanwhile finds no emptied block but makes a new one.
      b->vekNetPackets.removeAll();
      b->messageClients.removeAll();
      b->requestQueue.removeAll();
      b->watchedFiles.removeAll();
      b->watchClients.removeAll();
      vek::rt::unregisterSharedBlock(kLibSharedBlockNumber);
      vek::rt::unlockSharedOffset(lock);
      vek::rt::sharedDelete(b);
    } else {
      SharedObjRelease(&b->header);
      vek::rt::unlockSharedOffset(lock);
    }
  }
  vek::rt::unUseSharedMemory();
}

}  // namespace vek::rt

using namespace vek;
using namespace vek::rt;

int32_t rt::registerSharedBlock(int32_t number, uint32_t size, void** block, int32_t* created) {
  vek::rt::syncThread();
  if (block) *block = nullptr;
  if (created) *created = 0;
  if (!heapInUse()) {
    internalAssert("VEKlib SharedObject Lock without VEKlibUseSharedMemory in this thread");
    return -1;
  }
  const uint32_t key = uint32_t(number);
  uint32_t mine = 0;       // a block made here and locked, not in the registry yet
  uint32_t waitedFor = 0;  // a block locked while the header lock was left
  for (;;) {
    HeaderLock guard;
    SharedIntMap* registry = ensureRegistry();
    uint32_t found = 0;
    bool known = false;
    {
      SharedObjGuard g(registry->header);
      known = registry->lookup(key, found);
    }
    if (known) {
      if (mine) {  // another process registered the number while this one waited
        vek::rt::unlockSharedOffset(mine);
        vek::rt::sharedDelete(sharedAddress(mine));
        mine = 0;
      }
      if (waitedFor && waitedFor != found) {
        vek::rt::unlockSharedOffset(waitedFor);
        waitedFor = 0;
      }
      if (found == 0 || waitedFor == found || lockIfFree(found)) {
        if (block) *block = sharedAddress(found);
        return -1;
      }
      // Its creator is still building it: wait for the block's lock without the header lock,
      // and look again, since the block may have gone meanwhile.
      guard.leave();
      vek::rt::lockSharedOffset(found, -1);
      waitedFor = found;
      continue;
    }
    if (waitedFor) {
      vek::rt::unlockSharedOffset(waitedFor);
      waitedFor = 0;
    }
    if (!mine) {
      mine = sharedOffset(vek::rt::sharedNew(size));
      if (!lockIfFree(mine)) {
        guard.leave();
        vek::rt::lockSharedOffset(mine, -1);
        continue;
      }
    }
    {
      SharedObjGuard g(registry->header);
      *registry->findOrInsert(key) = mine;
    }
    if (block) *block = sharedAddress(mine);
    if (created) *created = 1;
    return -1;
  }
}

int32_t rt::unregisterSharedBlock(int32_t number) {
  vek::rt::syncThread();
  if (!heapInUse()) return -1;
  HeaderLock guard;
  SharedIntMap* registry = ensureRegistry();
  SharedObjGuard g(registry->header);
  registry->remove(uint32_t(number));
  return -1;
}

namespace vek::startup {

void libSharedBlock() { rt::RegisterLibSharedBlock(); }
void libSharedBlockRelease() { rt::ReleaseLibSharedBlock(); }

}  // namespace vek::startup
