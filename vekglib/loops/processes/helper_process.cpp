// The helper process VEKhap32: libraries that must live in one process of the machine are loaded
// there on request and their procedures called in its main thread. Requests travel as packets in
// the shared heap, newest first, under the strategy mutex; the helper is started on demand and
// ends by itself when it has nothing left to do.
#include <chrono>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "loops/mainloop/main_loop.h"
#include "loops/mainloop/thread_queue.h"
#include "loops/processes/helper_process.h"
#include "msgsystem/error_texts.h"
#include "msgsystem/msg_assert.h"
#include "msgsystem/msg_put.h"
#include "msgsystem/msg_system.h"
#include "paths/virtual_drives.h"
#include "platform/atomic_word.h"
#include "platform/dynamic_library.h"
#include "platform/named_mutex.h"
#include "platform/process.h"
#include "platform/program_start.h"
#include "platform/thread_local_key.h"
#include "runtime/shared_heap.h"
#include "runtime/shared_registry.h"
#include "runtime/startup_objects.h"
#include "runtime/system_caps.h"
#include "runtime/tls_manager.h"
#include "vekglib/helper.h"
#include "vekglib/host_path.h"
#include "vekglib/messages.h"
#include "vekglib/shared_heap.h"
#include "vekglib/shared_objects.h"
#include "vekglib/tls.h"
#include "vekglib/virtual_drives.h"

namespace vek::loops {
namespace {

namespace atomic = platform::atomic;

// Runs procedures in another process by passing packets through shared memory. A requester links
// its packet into the list, sets the event, starts the helper if none has published its thread,
// and polls the packet's done byte. The helper unlinks a packet under the mutex, runs the call
// without it, then stores the result and last of all the done byte. The requester owns the packet
// and frees it; it also watches for a helper that has gone and starts another while its packet is
// still queued.
struct HapPacket {
  SharedObjectHeader header;
  // An offset in the shared heap and not a pointer, since processes may map the heap at different
  // addresses; 0 ends the list.
  uint32_t next;
  SharedString library;
  SharedString procedure;
  int32_t argument;
  int32_t result;
  // Written last by the helper with release order and read by the requester with acquire order, so
  // whoever sees 1 also sees the result.
  uint8_t done;
  uint8_t padding[3];
};
// Requester and helper are different processes reading the same bytes, so the layout is pinned.
// Each string takes 60 bytes: 52 + 60 = 112 and 112 + 60 = 172.
static_assert(sizeof(HapPacket) == 184);
static_assert(offsetof(HapPacket, next) == 48);
static_assert(offsetof(HapPacket, library) == 52);
static_assert(offsetof(HapPacket, procedure) == 112);
static_assert(offsetof(HapPacket, argument) == 172);
static_assert(offsetof(HapPacket, result) == 176);
static_assert(offsetof(HapPacket, done) == 180);

constexpr int kWatchEveryMs = 500;
constexpr int kStartWaitMs = 2000;

// Set only between the start and the end of the loop in helperEntryPoint; null means this process
// is not serving.
IVEKMainLoopHelper* g_helperLoop = nullptr;
CISM* g_helperIsm = nullptr;

volatile uint32_t* helperThreadWord() {
  rt::LibSharedBlock* b = rt::libSharedBlock();
  return b ? &b->helperLoopThread : nullptr;
}

// 0 means that no helper is serving or that there is no shared block.
uint32_t helperThreadId() {
  volatile uint32_t* w = helperThreadWord();
  return w ? atomic::load(w) : 0;
}

void freePacket(HapPacket* p) {
  p->library.clear();
  p->procedure.clear();
  vek::rt::sharedDelete(p);
}

// Takes `packet` off the request list when it is still there; true when it was.
bool unlinkPacket(uint32_t packet) {
  rt::LibSharedBlock* b = rt::libSharedBlock();
  if (!b) return false;
  platform::NamedMutexGuard lock(rt::helperStrategyMutex());
  // Walks the links and not the packets, so the head needs no case of its own: taking B out of A,
  // B, C writes C into A's next, and taking A out writes B into the list head.
  for (uint32_t* link = &b->helperFirstRequest; *link; link = &rt::existing(sharedAddress<HapPacket>(*link))->next)
    if (*link == packet) {
      *link = rt::existing(sharedAddress<HapPacket>(packet))->next;
      return true;
    }
  return false;
}

// False for a packet that is not done means that a helper has taken it.
bool packetQueued(uint32_t packet) {
  rt::LibSharedBlock* b = rt::libSharedBlock();
  if (!b) return false;
  platform::NamedMutexGuard lock(rt::helperStrategyMutex());
  for (uint32_t o = b->helperFirstRequest; o; o = sharedAddress<HapPacket>(o)->next)
    if (o == packet) return true;
  return false;
}

std::string errorText(const std::error_code& ec) {
  if (ec == std::errc::no_such_file_or_directory) return msgsystem::systemErrorText(2);
  if (ec == std::errc::permission_denied) return msgsystem::systemErrorText(5);
  return ec.message();
}

// The helper's single instance: a second helper started in a race ends at once.
platform::NamedMutex& instanceMutex() {
  static platform::NamedMutex* m = [] {
    // Not deleted, so the mutex stays usable until the process ends.
    auto* made = new platform::NamedMutex();
    platform::NamedMutex::openOrCreate(kernelObjectName("mxVEKhap32Instance"), *made);
    return made;
  }();
  return *m;
}

// Serves the whole list on either kind of wake-up; an abandoned wait may have left requests behind
// just as well.
class CHapStrategy : public IhCallback {
 public:
  void OnSignalled() override { processRequests(); }
  void OnAbandoned() override { processRequests(); }
  void NewIndex(int32_t oldIndex, int32_t newIndex) override {
    // The one change expected is from slot 0 to -1, its removal when the loop goes.
    if (oldIndex != 0 || newIndex != -1)
      vek::msgsystem::assertMessage("CHapStrategy::NewIndex : Should be dead code!", 0);
  }
};

}  // namespace

// Returns 0 when the library or the procedure is not found, which a caller cannot tell from a
// procedure that returned 0. After a successful lookup the library stays loaded; it is unloaded
// only when the procedure is missing.
int32_t callInThisProcess(const char* library, const char* procedure, int32_t argument) {
  int32_t error = 0;
  const std::string translated = vek::paths::TransVirtDriveA(library ? library : "", 0, error);
  platform::LibraryError why = platform::LibraryError::None;
  std::string detail;
  void* module = platform::loadLibrary(files::toHostPath(translated), why, detail);
  if (!module) return 0;
  void* symbol = procedure ? platform::librarySymbol(module, procedure) : nullptr;
  if (!symbol) {
    platform::unloadLibrary(module);
    return 0;
  }
  return reinterpret_cast<VEKHapProcedure>(symbol)(module, argument);
}

// Takes one packet per round from the head until the list is empty; of A, B and C queued in that
// order, C runs first.
void processRequests() {
  rt::LibSharedBlock* b = rt::libSharedBlock();
  if (!b) return;
  for (;;) {
    HapPacket* p = nullptr;
    {
      platform::NamedMutexGuard lock(rt::helperStrategyMutex());
      if (!b->helperFirstRequest) return;
      p = sharedAddress<HapPacket>(b->helperFirstRequest);
      // Unlinked before the call runs, which is how a requester tells a packet that was taken from
      // one still waiting.
      b->helperFirstRequest = p->next;
      p->next = 0;
    }
    const std::string library = p->library.c_str();
    const std::string procedure = p->procedure.c_str();
    // Runs with the mutex free, so other processes can queue requests meanwhile.
    p->result = callInThisProcess(library.c_str(), procedure.c_str(), p->argument);
    // The packet must not be touched after this store: the requester may free it as soon as it
    // sees the 1.
    __atomic_store_n(&p->done, uint8_t(1), __ATOMIC_RELEASE);
  }
}

uint32_t queuedHelperRequests() {
  rt::LibSharedBlock* b = rt::libSharedBlock();
  if (!b) return 0;
  platform::NamedMutexGuard lock(rt::helperStrategyMutex());
  uint32_t count = 0;
  for (uint32_t o = b->helperFirstRequest; o; o = sharedAddress<HapPacket>(o)->next) ++count;
  return count;
}

// False only when the process could not be started. True does not promise a serving helper: the
// wait also ends after 2000 ms or when the new process has already gone, so callers keep watching.
bool startHelper() {
  int32_t error = 0;
  const std::string path = vek::paths::TransVirtDriveA("Prod:\\System\\VEKhap32.exe", 0, error);
  const std::string hostPath = files::toHostPath(path);
  unsigned pid = 0;
  std::error_code ec = platform::startDetached({hostPath}, "", pid);
  if (ec) {
    vek::msgsystem::putText(("Could not start VEKhap32 (" + path + "): " + errorText(ec)).c_str(), 0x20000003);
    return false;
  }
  // Until it serves: its loop thread is published once it runs.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartWaitMs);
  while (helperThreadId() == 0 && platform::isProcessAlive(pid, 0) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return true;
}

}  // namespace vek::loops

namespace vek::loops {

int32_t loadInHelper(const char* library, const char* procedure, int32_t argument) {
  vek::rt::syncThread();
  if (!library || !procedure) return 0;
  // The helper's own thread makes the call directly, since a queued packet would have it wait for
  // itself.
  if (g_helperLoop && helperThreadId() == platform::currentThreadId())
    return callInThisProcess(library, procedure, argument);
  rt::LibSharedBlock* b = rt::libSharedBlock();
  if (!b) return 0;

  // Every way out from here has to call unUseSharedMemory once.
  vek::rt::useSharedMemory();
  auto* p = static_cast<HapPacket*>(vek::rt::sharedNew(sizeof(HapPacket)));
  if (!p) {
    vek::rt::unUseSharedMemory();
    return 0;
  }
  // Clears done and next before the packet is linked; leftover bytes could look like a finished
  // call.
  std::memset(static_cast<void*>(p), 0, sizeof *p);
  p->header.construct();
  p->library.construct(library);
  p->procedure.construct(procedure);
  p->argument = argument;
  const uint32_t packet = sharedOffset(p);
  {
    platform::NamedMutexGuard lock(rt::helperStrategyMutex());
    p->next = b->helperFirstRequest;
    b->helperFirstRequest = packet;
  }
  // Set after the packet is linked, or the helper could wake to an empty list and go back to
  // waiting.
  rt::helperStrategyEvent().set();

  auto giveUp = [&] {
    // Comes before the free, because a packet left in the list would be walked after its memory
    // was given back.
    unlinkPacket(packet);
    freePacket(p);
    vek::rt::unUseSharedMemory();
    return 0;
  };
  if (helperThreadId() == 0 && !startHelper()) return giveUp();

  // Waits for the packet. A helper that ended (or died) before taking it is replaced; one that
  // died while it ran the call leaves nothing to wait for.
  auto nextWatch = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWatchEveryMs);
  while (__atomic_load_n(&p->done, __ATOMIC_ACQUIRE) == 0) {
    // Keeps the caller's own messages moving while it waits.
    vek::loops::doMsgQueue();
    // A short call is noticed after about 1 ms; a longer one is looked at about every 100 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (__atomic_load_n(&p->done, __ATOMIC_ACQUIRE)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (std::chrono::steady_clock::now() < nextWatch) continue;
    nextWatch = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWatchEveryMs);
    uint32_t helper = helperThreadId();
    // The published thread id is used as a process id, so the helper has to serve in the thread
    // whose id is its process's own.
    if (helper != 0 && platform::isProcessAlive(helper, 0)) continue;
    // Clears the word only if it still holds the dead helper's id, so that the id of a new helper
    // is not wiped out.
    if (helper != 0) atomic::compareExchange(helperThreadWord(), 0u, helper);  // died without clearing
    // The helper may have finished the call just before it went, so the result is looked for once
    // more before it counts as lost.
    if (__atomic_load_n(&p->done, __ATOMIC_ACQUIRE)) break;
    if (!packetQueued(packet)) return giveUp();
    // The helper that ended may have used up the first signal.
    rt::helperStrategyEvent().set();
    if (!startHelper()) return giveUp();
  }
  const int32_t result = p->result;
  freePacket(p);
  vek::rt::unUseSharedMemory();
  return result;
}

int32_t helperEntryPoint() {
  vek::rt::syncThread();
  vek::msgsystem::registerProcessClient("VEKhap32", 0x48000010, nullptr, false);
  int32_t error = 0;
  platform::changeCurrentDirectory(files::toHostPath(vek::paths::TransVirtDriveA("Prod:", 0, error)));
  vek::rt::useSharedMemory();
  int32_t result = 0;
  // A wait of 0 only tries the lock. TimedOut alone means that another helper holds it; with any
  // other result this process goes on to serve.
  if (instanceMutex().lock(0) == platform::NamedMutex::LockResult::TimedOut) {
    vek::rt::unUseSharedMemory();
    vek::rt::guarded(0, vek::msgsystem::unregisterProcessClient);
    return 0;  // another helper serves
  }
  {
    // The strategy outlives the loop: the loop tells its slots' callbacks of their removal as
    // it goes.
    CHapStrategy strategy;
    CMainLoop stackLoop;
    // A loop the thread already has is used and deleted at the end; otherwise the one on the stack
    // serves.
    IVEKMainLoopHelper* loop = threadLoop();
    if (!loop) {
      loop = &stackLoop;
      setThreadLoop(loop);
    }
    g_helperLoop = loop;
    g_helperIsm = &CISM::current();
    // Published after both globals are set, since requesters stop waiting for the start once they
    // see this id.
    if (volatile uint32_t* w = helperThreadWord()) atomic::store(w, uint32_t(platform::currentThreadId()));
    const VEKWaitHandle event{rt::helperStrategyEvent().pollHandle(), platform::SignalKind::Byte};
    loop->AddWaitSlot(event, &strategy, 0);
    // Requests made before this helper ran may have had their signal taken by an earlier one.
    processRequests();
    result = loop->Run();
    // Cleared before the last pass: a packet queued earlier is served by that pass, and a
    // requester that comes later reads 0 and starts a new helper.
    if (volatile uint32_t* w = helperThreadWord()) atomic::store(w, 0u);
    // Packets that came while the loop ended are served before the helper goes.
    processRequests();
    if (loop != &stackLoop) delete loop;
    setThreadLoop(nullptr);
    g_helperLoop = nullptr;
    g_helperIsm = nullptr;
  }
  // A helper started before this unlock finds the mutex held and ends; its requester's watch,
  // every 500 ms, then starts another.
  instanceMutex().unlock();
  vek::rt::unUseSharedMemory();
  vek::rt::guarded(0, vek::msgsystem::unregisterProcessClient);
  return result;
}

IVEKMainLoopHelper* helperLoop() { return g_helperLoop; }

uintptr_t helperAddISMPT(VEKISMDispatch dispatch, uintptr_t first, uintptr_t second, const char* name) {
  return g_helperIsm ? g_helperIsm->add(CISM::Kind::Pair, reinterpret_cast<void*>(dispatch), first, second, name) : 0;
}

uintptr_t helperAddISMP(VEKISMRoutine routine, uintptr_t argument, const char* name) {
  return g_helperIsm ? g_helperIsm->add(CISM::Kind::One, reinterpret_cast<void*>(routine), argument, 0, name) : 0;
}

// Adds the same kind of entry as helperAddISMP.
uintptr_t helperAddISMT(VEKISMRoutine routine, uintptr_t argument, const char* name) {
  return helperAddISMP(routine, argument, name);
}

uintptr_t helperAddISM0(VEKISMRoutine0 routine, const char* name) {
  return g_helperIsm ? g_helperIsm->add(CISM::Kind::None, reinterpret_cast<void*>(routine), 0, 0, name) : 0;
}

int32_t helperRemoveISM(uintptr_t position) {
  if (g_helperIsm) g_helperIsm->remove(position);
  return VEK_TRUE;
}

}  // namespace vek::loops
