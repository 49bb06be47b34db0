// The network-call front: a machine-wide start and stop of the network layer in the helper
// process, the layer's registration, forwarding of its operations in its own thread, and call
// packets through which any thread of any process has a procedure run in that thread.
#include "loops/netfront/net_layer.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "loops/mainloop/help_window.h"
#include "loops/mainloop/main_loop.h"
#include "loops/processes/helper_process.h"
#include "msgsystem/msg_assert.h"
#include "paths/virtual_drives.h"
#include "platform/atomic_word.h"
#include "platform/dynamic_library.h"
#include "platform/named_mutex.h"
#include "platform/process.h"
#include "platform/thread_local_key.h"
#include "runtime/dispatch.h"
#include "runtime/shared_heap.h"
#include "runtime/shared_registry.h"
#include "runtime/startup_objects.h"
#include "runtime/tls_manager.h"
#include "vekglib/helper.h"
#include "vekglib/host_path.h"
#include "vekglib/messages.h"
#include "vekglib/shared_heap.h"
#include "vekglib/shared_objects.h"
#include "vekglib/tls.h"
#include "vekglib/veknet.h"
#include "vekglib/virtual_drives.h"

namespace vek::loops {
namespace {

namespace atomic = platform::atomic;

// A call on its way to the layer's thread, kept in the shared heap. One side alone frees it: the
// sender when VEKNET_CALL_WAIT is set, otherwise runCallPacket.
struct CallPacket {
  SharedObjectHeader header;
  // 0 until the packet has run; the release store of 1 in the layer's thread pairs with the
  // acquire loads in waitDone.
  uint8_t done;
  uint8_t reserved49[3];
  SharedRoutineEntry call;
  SharedString library;
  SharedString procedure;
  int32_t argument;
  uint32_t flags;
  uint32_t reserved192;
};
// Sender and layer can be different processes that agree on the packet only through these offsets:
// call takes 12 bytes from 52 to 64 and each string 60, so 64 + 60 = 124 and 124 + 60 = 184.
static_assert(sizeof(CallPacket) == 196);
static_assert(offsetof(CallPacket, call) == 52);
static_assert(offsetof(CallPacket, library) == 64);
static_assert(offsetof(CallPacket, procedure) == 124);
static_assert(offsetof(CallPacket, argument) == 184);
static_assert(offsetof(CallPacket, flags) == 188);

// The stop's result travels in the packet, which the sender reads itself: no address of the
// sender's process is kept in the shared heap.
struct StopPacket {
  SharedObjectHeader header;
  uint8_t done;
  uint8_t reserved49[3];
  // Has to stay at offset 52 as in CallPacket, because netIPCEvent reads the routine from there
  // without knowing which kind of packet it holds.
  SharedRoutineEntry call;
  int32_t first;
  int32_t result;
  uint32_t reserved72;
  uint32_t reserved76;
};
static_assert(sizeof(StopPacket) == 80);
static_assert(offsetof(StopPacket, first) == 64);
static_assert(offsetof(StopPacket, result) == 68);

// A full round in waitDone sleeps at least 101 ms, so the watch falls due in the fifth round at
// the latest (5 x 101 = 505).
constexpr int kWatchEveryMs = 500;

// Local to the process, while the layer's thread id lies in the shared block, so it is set only in
// the process that registered the layer. It is not owned here: the layer deletes itself in its
// Stop.
IVEKnetLayer* g_layer = nullptr;

rt::LibSharedBlock* block() { return rt::libSharedBlock(); }

// 0 means that no layer is registered, or that there is no shared block at all.
uint32_t layerThread() {
  rt::LibSharedBlock* b = block();
  return b ? atomic::load(&b->vekNetThread) : 0;
}

bool inLayerThread() { return g_layer && layerThread() == platform::currentThreadId(); }

void freeCallPacket(CallPacket* p) {
  p->library.clear();
  p->procedure.clear();
  vek::rt::sharedDelete(p);
}

// Runs in the layer's thread, so callInNetProcess takes its direct branch here instead of queueing
// another packet.
int32_t runCallPacket(void* object) {
  auto* p = static_cast<CallPacket*>(object);
  const std::string library = p->library.c_str(), procedure = p->procedure.c_str();
  callInNetProcess(library.c_str(), procedure.c_str(), p->argument, p->flags);
  // Read before done is set: from that store on a waiting sender may free the packet at any
  // moment, and p must not be touched again.
  const bool waited = p->flags & VEKNET_CALL_WAIT;
  __atomic_store_n(&p->done, uint8_t(1), __ATOMIC_RELEASE);
  if (!waited) freeCallPacket(p);
  return 0;
}

int32_t runStopPacket(void* object) {
  auto* p = static_cast<StopPacket*>(object);
  int32_t result = 0;
  // Stop deletes the layer and clears g_layer through the registration, so only the packet is used
  // afterwards. With no layer left the result stays 0.
  if (g_layer) g_layer->Stop(p->first, &result);
  // Written before the release store below, so a sender that sees done also sees the result.
  p->result = result;
  __atomic_store_n(&p->done, uint8_t(1), __ATOMIC_RELEASE);
  return 0;
}

// Runs when the library is initialised in a process, so that the routine numbers carried by
// packets lead to this process's own functions before a packet can arrive.
const bool g_routinesRegistered = [] {
  registerSharedRoutine(rt::vekglibRoutine(rt::kVekNetCallPacket), runCallPacket);
  registerSharedRoutine(rt::vekglibRoutine(rt::kVekNetStopPacket), runStopPacket);
  return true;
}();

// Takes the packet's shared offset, not its address. Needs the shared block: both callers have
// ruled out a missing one before they get here. The event is set after the packet is in the list,
// so a woken layer finds it there.
void queuePacket(uint32_t packet) {
  rt::LibSharedBlock* b = block();
  {
    SharedObjGuard g(b->vekNetPackets.header);
    b->vekNetPackets.addTail(packet);
  }
  rt::vekNetEvent().set();
}

// True only if the packet was still in the list. Since netIPCEvent removes packets under the same
// guard, either the sender gets it back or the layer has it, not both.
bool unqueuePacket(uint32_t packet) {
  rt::LibSharedBlock* b = block();
  SharedObjGuard g(b->vekNetPackets.header);
  if (SharedListNode* node = b->vekNetPackets.find(packet)) {
    b->vekNetPackets.removeNode(node);
    return true;
  }
  return false;
}

// Waits for a packet's done flag, keeping the thread's messages moving. A packet still queued
// when no live layer is left to serve it is taken back: false then.
bool waitDone(const uint8_t* done, uint32_t packet) {
  auto nextWatch = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWatchEveryMs);
  while (__atomic_load_n(done, __ATOMIC_ACQUIRE) == 0) {
    vek::loops::doMsgQueue();
    // A short nap first, so that a quickly served packet costs its sender about 1 ms instead of
    // the 100 ms below.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (__atomic_load_n(done, __ATOMIC_ACQUIRE)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (std::chrono::steady_clock::now() < nextWatch) continue;
    nextWatch = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWatchEveryMs);
    const uint32_t thread = layerThread();
    if (thread != 0 && platform::isProcessAlive(thread, 0)) continue;
    if (__atomic_load_n(done, __ATOMIC_ACQUIRE)) break;
    // A stop packet gets here in normal use: Stop clears the registered thread before
    // runStopPacket sets done. The packet has left the list by then, so nothing is taken back and
    // the wait goes on until done is set.
    if (unqueuePacket(packet)) return false;
  }
  return true;
}

std::string layerLibrary() {
  int32_t error = 0;
  return vek::paths::TransVirtDriveA("Prod:\\System\\VEKnet.dll", 0, error);
}

}  // namespace
}  // namespace vek::loops

namespace vek::loops {

// The use count is -1 while nobody uses the layer, so the first start takes it from -1 to 0 and
// loads the layer, and a second start only makes it 1. VEK_TRUE is returned whatever came of the
// load.
int32_t startNetLayer(int32_t* status) {
  vek::rt::syncThread();
  if (status) *status = 0;
  rt::LibSharedBlock* b = block();
  if (!b) return VEK_TRUE;
  vek::rt::useSharedMemory();  // kept until the stop
  // Held over the count and the load together, so that another starter or stopper on the machine
  // cannot come in between.
  platform::NamedMutexGuard lock(rt::vekNetMutex());
  const int32_t before = b->vekNetUseCount++;
  if (before == -1) loadInHelper(layerLibrary().c_str(), "VEKnetHap32Load", 0);
  return VEK_TRUE;
}

// Gives back one start. From a count of 1 it only goes down to 0; from 0 it goes to -1, and this
// last stop ends the layer and waits for its answer.
int32_t stopNetLayer(int32_t first, int32_t* status) {
  vek::rt::syncThread();
  if (status) *status = 0;
  rt::LibSharedBlock* b = block();
  if (!b) return VEK_TRUE;
  {
    platform::NamedMutexGuard lock(rt::vekNetMutex());
    // Returns before the shared memory is given back below, as no start took it for this call.
    if (b->vekNetUseCount < 0) return VEK_TRUE;  // not started: nothing to give back
    if (--b->vekNetUseCount < 0) {
      // The layer's thread is the one that serves the packets, so it stops the layer directly
      // instead of waiting for itself.
      if (inLayerThread()) {
        g_layer->Stop(first, status);
      } else if (layerThread() != 0) {
        auto* p = static_cast<StopPacket*>(vek::rt::sharedNew(sizeof(StopPacket)));
        if (p) {
          std::memset(static_cast<void*>(p), 0, sizeof *p);
          p->header.construct();
          // 52 is the offset of call within the packet.
          p->call = SharedRoutineEntry{rt::vekglibRoutine(rt::kVekNetStopPacket), 0, 52};
          p->first = first;
          const uint32_t packet = sharedOffset(p);
          queuePacket(packet);
          // A packet taken back unserved leaves the status at the 0 set on entry.
          if (waitDone(&p->done, packet) && status) *status = p->result;
          // By now the packet is either done or out of the list, so nobody else uses it.
          vek::rt::sharedDelete(p);
        }
      }
    }
  }
  // Comes last, because the use count and the stop packet above still live in shared memory.
  vek::rt::unUseSharedMemory();
  return VEK_TRUE;
}

// Must be called in the thread that is to serve the packets, since the current thread's id becomes
// the layer's. A null layer unregisters: the id goes to 0, which is also the result, and calls
// from then on find no layer.
uint32_t registerNetLayer(IVEKnetLayer* layer, platform::NativeHandle* event) {
  vek::rt::syncThread();
  g_layer = layer;
  if (event) *event = rt::vekNetEvent().pollHandle();
  const uint32_t thread = layer ? platform::currentThreadId() : 0;
  if (rt::LibSharedBlock* b = block()) atomic::store(&b->vekNetThread, thread);
  return thread;
}

// Empties the packet list in the order of arrival and runs each packet's routine in the calling
// thread, which has to be the layer's.
int32_t netIPCEvent() {
  vek::rt::syncThread();
  rt::LibSharedBlock* b = block();
  if (!b) return 0;
  rt::vekNetEvent().consume();
  // The second pass looks at the list again after the first pass has reset the event, so a packet
  // whose signal was swallowed by that reset is still taken.
  for (int pass = 0; pass < 2; ++pass) {
    for (;;) {
      uint32_t packet = 0;
      {
        // The guard covers only the removal. Held while the routine runs, it would block every
        // sender, and also a procedure that queues a packet itself.
        SharedObjGuard g(b->vekNetPackets.header);
        if (b->vekNetPackets.count == 0) break;
        packet = b->vekNetPackets.removeHead();
      }
      auto* header = rt::existing(sharedAddress<SharedObjectHeader>(packet));
      const auto* entry = reinterpret_cast<const SharedRoutineEntry*>(reinterpret_cast<const char*>(header) + 52);
      // The routine may free the packet, as runCallPacket does for a sender that does not wait, so
      // header is not used after this.
      rt::callSharedRoutine(entry->routine, header);
    }
    // A packet queued between the last look and the reset is not missed.
    rt::vekNetEvent().consume();
  }
  return 0;
}

// In the layer's thread the procedure runs at once, and the result tells whether it was found.
// From elsewhere a packet is queued and the result is 0, even after a wait. What the procedure
// itself returns is not passed on.
int32_t callInNetProcess(const char* library, const char* procedure, int32_t argument, uint32_t flags) {
  vek::rt::syncThread();
  // Also catches a missing shared block, on which queuePacket relies.
  if (layerThread() == 0) {
    vek::msgsystem::assertMessage("Callback in VEKnet process requested before VEKnet started.", 0);
    return 0;
  }
  if (inLayerThread()) {
    if (!library || !procedure) return 0;
    int32_t error = 0;
    const std::string translated = vek::paths::TransVirtDriveA(library, 0, error);
    platform::LibraryError why = platform::LibraryError::None;
    std::string detail;
    // Loading a library that is loaded already only counts one more reference, which the call
    // gives back unless it keeps the library.
    void* module = platform::loadLibrary(files::toHostPath(translated), why, detail);
    if (!module) return 0;
    void* symbol = platform::librarySymbol(module, procedure);
    // Runs to its end here, so other packets wait as long as the procedure takes.
    if (symbol) reinterpret_cast<VEKnetProcedure>(symbol)(argument);
    if (!(flags & VEKNET_CALL_KEEP_LOADED)) platform::unloadLibrary(module);
    return symbol ? VEK_TRUE : 0;
  }
  auto* p = static_cast<CallPacket*>(vek::rt::sharedNew(sizeof(CallPacket)));
  if (!p) return 0;  // no room: nothing queued, nothing to wait for
  std::memset(static_cast<void*>(p), 0, sizeof *p);
  p->header.construct();
  p->call = SharedRoutineEntry{rt::vekglibRoutine(rt::kVekNetCallPacket), 0, 52};
  p->library.construct(library ? library : "");
  p->procedure.construct(procedure ? procedure : "");
  p->argument = argument;
  p->flags = flags;
  const uint32_t packet = sharedOffset(p);
  const bool wait = flags & VEKNET_CALL_WAIT;
  // Without the wait flag the layer may run and free the packet as soon as it is queued, so p is
  // not touched after this line unless the sender waits.
  queuePacket(packet);
  if (wait) {
    // Served or taken back, the packet belongs to the sender again, so the answer makes no
    // difference to freeing it.
    waitDone(&p->done, packet);
    freeCallPacket(p);
  }
  return 0;
}

// ---- layer operations: only in the layer's thread ----

IVEKnetLayer* layerOfThisThread() { return inLayerThread() ? g_layer : nullptr; }

// With the 0 put in, a6 and a7 move on by one place: a6 becomes the layer's seventh argument,
// which it takes as the dispatch routine. Outside the layer's thread the result is 0 and the
// status stays 0.
int32_t createNetClient(uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5, uintptr_t a6,
                        uintptr_t a7, int32_t* status) {
  // The layer's own CreateClient, with its sixth argument 0, as VEKnetCreateClient2 calls it.
  vek::rt::syncThread();
  if (status) *status = 0;
  IVEKnetLayer* layer = layerOfThisThread();
  return layer ? layer->CreateClient(a1, a2, a3, a4, a5, 0, a6, a7, status) : 0;
}

// ---- forwarders ----

int32_t netCallbackForMsg(uint32_t* window, uint32_t message, VEKMsgCallback callback) {
  return vek::loops::callbackForMsg(window, message, callback);
}
int32_t netCallbackForNewMsg(uint32_t* window, uint32_t* message, VEKMsgCallback callback) {
  return vek::loops::callbackForNewMsg(window, message, callback);
}
int32_t netUnRegCallbackForMsg(uint32_t message) { return vek::loops::unRegCallbackForMsg(message); }
// The two reserved values are dropped here; only the name goes on to the helper. The three
// functions below do the same.
uintptr_t netAddISMPT(VEKISMDispatch dispatch, uintptr_t first, uintptr_t second, uint32_t reserved1,
                      uint32_t reserved2, const char* name) {
  return helperAddISMPT(dispatch, first, second, name);
}
uintptr_t netAddISMP(VEKISMRoutine routine, uintptr_t argument, uint32_t reserved1, uint32_t reserved2,
                     const char* name) {
  return helperAddISMP(routine, argument, name);
}
uintptr_t netAddISMT(VEKISMRoutine routine, uintptr_t argument, uint32_t reserved1, uint32_t reserved2,
                     const char* name) {
  return helperAddISMT(routine, argument, name);
}
uintptr_t netAddISM0(VEKISMRoutine0 routine, uint32_t reserved1, uint32_t reserved2, const char* name) {
  return helperAddISM0(routine, name);
}
int32_t netRemoveISM(uintptr_t position, uint32_t reserved1, uint32_t reserved2, uint32_t reserved3) {
  return helperRemoveISM(position);
}
int32_t netLockAndCallWhenIdle(VEKIdleRoutine routine, const char* library) {
  return vek::loops::lockAndCallWhenIdle(routine, library);
}
void netCancelLockAndCall(int32_t number) { vek::loops::cancelLockAndCall(number); }
int32_t unloadInNetProcess(void* module) { return vek::loops::unloadInHelper(module); }

int32_t broadcastTuneIn() { return 0; }
int32_t broadcastIsKicked() { return 0; }
void broadcastRelease() {}

}  // namespace vek::loops
