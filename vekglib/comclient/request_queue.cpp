// The server's request queue in the shared heap, starting the server, counting the running
// servers, and the completion routine that finishes a tool's request block.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "comclient/client_startup.h"
#include "comclient/request_api.h"
#include "comclient/request_queue.h"
#include "files/catalogue_texts.h"
#include "files/file_messages.h"
#include "msgsystem/error_texts.h"
#include "msgsystem/msg_assert.h"
#include "msgsystem/msg_put.h"
#include "paths/virtual_drives.h"
#include "platform/atomic_word.h"
#include "platform/endpoint.h"
#include "platform/process.h"
#include "platform/process_handle.h"
#include "platform/program_start.h"
#include "platform/timers.h"
#include "runtime/export_guard.h"
#include "runtime/interlocked_bits.h"
#include "runtime/locks.h"
#include "runtime/shared_heap.h"
#include "runtime/shared_objects_internal.h"
#include "runtime/shared_registry.h"
#include "vekglib/host_path.h"
#include "vekglib/interlocked.h"
#include "vekglib/locks.h"
#include "vekglib/messages.h"
#include "vekglib/shared_heap.h"
#include "vekglib/virtual_drives.h"

namespace vek::com {
namespace {

namespace atomic = platform::atomic;

constexpr const char* kServerProgram = "Prod:\\System\\VEKcom32.exe";
constexpr int kServerStartWaitMs = 30000;
constexpr uint32_t kTraceRecordSize = 304;
constexpr uint32_t kTraceInformation = 0x40000002u;
constexpr uint32_t kTraceWarning = 0x40000001u;
constexpr size_t kTraceLineLimit = 230;

/// A node of the request queue: the links, then the item.
struct QueueNode {
  uint32_t next;
  uint32_t prev;
  GLibComReq item;
};
static_assert(sizeof(QueueNode) == 200);

/// Who counts in the existence count: each running server, and each tool while it starts one,
/// holds a slot with its process. A process killed at any point leaves at most its own slot
/// behind, which the next look at the record sweeps away; the count is then worked out again
/// from the slots of live processes, so that no kill leaves it too high or too low.
constexpr uint32_t kSlotFree = 0;
constexpr uint32_t kSlotServer = 1;
constexpr uint32_t kSlotStarter = 2;

struct CountSlot {
  uint32_t role;  ///< written last when the slot is taken, first when it is given back
  uint32_t pid;
  uint64_t startTime;
  uint32_t generation;  ///< of a server: the record's generation when it counted itself in
  uint32_t unused;
};
static_assert(sizeof(CountSlot) == 24);

constexpr size_t kCountSlots = 32;

struct ServerRecord {
  uint32_t generation;  ///< raised by each server that counts itself in
  uint32_t unused;
  CountSlot slots[kCountSlots];
};
static_assert(sizeof(ServerRecord) == 776);

/// A finished request as traced.
struct TraceRecord {
  uint8_t block[168];
  uint8_t answer[128];
  uint32_t port;
  int32_t code;
};
static_assert(sizeof(TraceRecord) == kTraceRecordSize);

rt::LibSharedBlock* lib() { return rt::libSharedBlock(); }

SharedList& queueAt(uint32_t offset) { return *rt::existing(sharedAddress<SharedList>(offset)); }
QueueNode* nodeAt(uint32_t offset) { return rt::existing(sharedAddress<QueueNode>(offset)); }

// The record's offset in the mapping that found it (the mapping number in the upper half): the
// record stays for the heap's life, so each request of the mapping takes its lock without a look
// into the registry, which holds the heap's header lock.
std::atomic<uint64_t> g_knownRecord{0};

// The record comes back with its lock held; null when the heap is not in use.
ServerRecord* lockServerRecord() {
  const uint64_t known = g_knownRecord.load(std::memory_order_acquire);
  const uint32_t mapping = rt::heapMappingNumber();
  if (uint32_t(known) != 0 && uint32_t(known >> 32) == mapping && rt::heapInUse() &&
      rt::guarded(int32_t(0), [&] { return rt::lockSharedOffset(uint32_t(known), -1); }) == 1)
    return sharedAddress<ServerRecord>(uint32_t(known));
  void* block = nullptr;
  int32_t created = 0;
  rt::guarded(int32_t(-1), [&] {
    return rt::registerSharedBlock(rt::kComServerRecordNumber, sizeof(ServerRecord), &block, &created);
  });
  if (!block) return nullptr;
  auto* r = static_cast<ServerRecord*>(block);
  if (created) std::memset(r, 0, sizeof *r);
  g_knownRecord.store(uint64_t(mapping) << 32 | sharedOffset(r), std::memory_order_release);
  return r;
}

void unlockServerRecord(ServerRecord* r) { vek::rt::unlockSharedOffset(sharedOffset(r)); }

// The record for one scope, its lock held; false when the heap is not in use.
class LockedRecord {
 public:
  LockedRecord() : r_(lockServerRecord()) {}
  ~LockedRecord() {
    if (r_) unlockServerRecord(r_);
  }
  LockedRecord(const LockedRecord&) = delete;
  LockedRecord& operator=(const LockedRecord&) = delete;
  explicit operator bool() const { return r_ != nullptr; }
  ServerRecord& operator*() { return *r_; }

 private:
  ServerRecord* r_;
};

int32_t* existenceCount() { return lib() ? &lib()->serverExistenceCount : nullptr; }

uint32_t addNode(uint32_t queue, const GLibComReq& item, bool atTail) {
  SharedList& q = queueAt(queue);
  SharedObjGuard guard(q.header);
  const uint32_t offset = rt::takeSharedElement(q.freeNodes, q.chunks, q.nodesPerChunk, sizeof(QueueNode));
  QueueNode* node = nodeAt(offset);
  node->item = item;
  if (atTail) {
    node->prev = q.tail;
    node->next = 0;
    if (q.tail)
      nodeAt(q.tail)->next = offset;
    else
      q.head = offset;
    q.tail = offset;
  } else {
    node->next = q.head;
    node->prev = 0;
    if (q.head)
      nodeAt(q.head)->prev = offset;
    else
      q.tail = offset;
    q.head = offset;
  }
  atomic::fetchAdd(&q.count, 1);  // read without the lock by the emptiness test
  return offset;
}

// Takes the head item; false when the queue is empty.
bool takeHead(uint32_t queue, GLibComReq& out) {
  SharedList& q = queueAt(queue);
  SharedObjGuard guard(q.header);
  if (!q.head) return false;
  QueueNode* node = nodeAt(q.head);
  out = node->item;
  const uint32_t offset = q.head;
  q.head = node->next;
  if (q.head)
    nodeAt(q.head)->prev = 0;
  else
    q.tail = 0;
  rt::giveSharedElement(q.freeNodes, offset);
  if (atomic::fetchAdd(&q.count, -1) - 1 == 0) q.removeAll();
  return true;
}

uint32_t requestQueueOffset() { return lib() ? sharedOffset(&lib()->requestQueue) : 0; }

// ---- tracing ----

std::string hexBytes(const uint8_t* bytes, size_t n) {
  std::string s;
  char buf[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%.2X ", bytes[i]);
    s += buf;
  }
  return s;
}

std::string traceValue(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.8X ", v);
  return buf;
}

std::string bake(std::string text, const char* placeholder, const std::string& value) {
  return files::bakeString(text, {{placeholder, value}});
}

void putTrace(const std::string& line) { vek::msgsystem::putText(line.c_str(), kTraceInformation); }

void writeRequestTrace(const TraceRecord& r) {
  VEKcrtb b;
  std::memcpy(&b, r.block, sizeof r.block);
  const char* head = nullptr;
  switch (b.Kind) {
    case 2: head = "From DOS VM @VM (Synch) : Msg "; break;
    case 3: head = "From DOS VM @VM (Asynch): Msg "; break;
    case 4: head = "VEKcom port @port Yield/Poll: Msg "; break;
    case 5: head = "VEKcom port @port Posted hwnd @HWND (w=@VM,l=@lParam): Msg "; break;
    case 6: head = "VEKcom port @port Clock set in module "; break;
    default: return;
  }
  std::string line = bake(head, "@VM", traceValue(b.WParam));
  line = bake(line, "@port", traceValue(r.port));
  line = bake(line, "@lParam", traceValue(b.LParam));
  line = bake(line, "@HWND", traceValue(b.Window));
  const char* address = b.AddressString ? sharedAddress<const char>(b.AddressString) : nullptr;
  if (b.Kind >= 4 && address && *address) {
    line += " (";
    line += address;
    line += ") ";
  } else if (b.Kind == kKindClock) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d:%d", b.Data[104], b.Data[105]);
    line += buf;
  }
  // A full line is put and the next one begins indented, or for answers with the port again.
  const auto wrap = [&](const std::string& continuation) {
    if (line.size() > kTraceLineLimit) {
      putTrace(line);
      line = continuation;
    }
  };
  if (b.Kind != kKindClock) {
    const int n = b.ReqLen < 0 ? 0 : (b.ReqLen > 128 ? 128 : b.ReqLen);
    for (int i = 0; i < n; ++i) {
      line += hexBytes(&b.Data[i], 1);
      wrap("        ");
    }
  }
  char buf[16];
  if (b.ComErr) {
    std::snprintf(buf, sizeof buf, "%.2X%.2X", b.ModErr, b.ComErr);
    line += " Error ";
    line += buf;
  } else {
    line += " Ans ";
    const int n = b.AnswLen > 1 ? (b.AnswLen > 129 ? 128 : b.AnswLen - 1) : 0;
    if (n == 0) line += "OK!";
    const std::string continuation = b.Kind == kKindPolled || b.Kind == kKindPosted
                                         ? bake("  (VEKcom port @port cont)   ", "@port", traceValue(r.port))
                                         : std::string("        ");
    for (int i = 0; i < n; ++i) {
      line += hexBytes(&r.answer[i], 1);
      wrap(continuation);
    }
  }
  putTrace(line);
}

void writePortTrace(const TraceRecord& r) {
  VEKcrtb b;
  std::memcpy(&b, r.block, sizeof r.block);
  uint32_t answerWord = 0;
  std::memcpy(&answerWord, r.answer, 4);
  char buf[128];
  switch (r.code) {
    case 4:
      if (b.ComErr)
        std::snprintf(buf, sizeof buf, "Thread %.8X VEKcomGetRoute for %d:%d : No such route.", b.WParam, b.Data[0],
                      b.Data[1]);
      else
        std::snprintf(buf, sizeof buf, "Thread %.8X VEKcomGetRoute for %d:%d : %.8X", b.WParam, b.Data[0], b.Data[1],
                      answerWord);
      break;
    case 6:
      std::snprintf(buf, sizeof buf, "Thread %.8X VEKcomAddRefRoute %.8X : %d", b.WParam, r.port, int32_t(answerWord));
      break;
    case 7:
      std::snprintf(buf, sizeof buf, "Thread %.8X VEKcomReleaseRoute %.8X : %d", b.WParam, r.port, int32_t(answerWord));
      break;
    default: return;
  }
  putTrace(buf);
}

void trace(const VEKcrtb& caller, const VEKcrtb& finished, int32_t code) {
  rt::LibSharedBlock* l = lib();
  if (!l) return;
  const bool all = l->traceSwitch[0] != 0;
  const bool failures = l->traceSwitch[1] != 0;
  if (!all && !(failures && code == kCodeRequestBlock && (finished.ComErr || finished.ModErr))) return;
  auto* freeMask = reinterpret_cast<volatile int32_t*>(&l->traceSlotsFree);
  const int32_t slot = vek::rt::allocateBit(freeMask);
  if (slot < 0) {
    auto* guard = reinterpret_cast<uint32_t*>(&l->traceWord);
    if (atomic::compareExchange(guard, 1u, 0u) == 0u) {
      vek::msgsystem::putText("VEKcom Trace Overrun", kTraceWarning);
      atomic::store(guard, 0u);
    }
    return;
  }
  // A slot whose record was never made would write over the start of the heap: no trace then.
  if (const uint32_t recordOffset = l->traceSlots[slot]) {
    auto* r = sharedAddress<TraceRecord>(recordOffset);
    std::memcpy(r->block, &finished, sizeof r->block);
    std::memcpy(r->block + 40, caller.Data, 128);
    std::memcpy(r->answer, finished.Data, sizeof r->answer);
    r->port = caller.Port;
    r->code = code;
    if (code == kCodeRequestBlock)
      writeRequestTrace(*r);
    else
      writePortTrace(*r);
  }
  vek::rt::deallocateBit(freeMask, slot);
}

// ---- completion ----

void postCompletion(const VEKcrtb& b) {
  const uint32_t message = (b.Flags & kFlagMessageIsWParam) ? b.WParam : vek::com::resultMessage();
  // A window that is gone has nobody left to tell.
  (void)platform::postWindowMessage(b.Window, message, b.WParam, int64_t(int32_t(b.LParam)));
}

bool countsAsSuccess(const VEKcrtb& b) {
  if (b.ComErr == 0) return true;
  if (b.ComErr >= 256) return false;
  const uint32_t mask = b.ComErr == 1 ? 3u : (b.ComErr == 32 ? 4u : 2u);
  return (b.Flags & 0xFF & mask) != 0;
}

// ---- starting the server ----

StartStepHook g_startStepHook = nullptr;

void startStep(StartStep step, unsigned pid) {
  if (g_startStepHook) g_startStepHook(step, pid);
}

void putStartFailure(const std::string& path, const std::error_code& ec) {
  const std::string text = "Could not start VEKcom 32-bit supportprocess (" + path +
                           "): " + vek::msgsystem::systemErrorText(files::causeOfError(ec));
  vek::msgsystem::putText(text.c_str(), 3);
}

// Starts the server program; true when its process was made. Waits, as a started program is
// waited for until it takes input, until the server has counted itself in or has ended. The
// server gets none of this tool's descriptors: whoever reads the tool's output to its end must
// not wait for the server, nor see what a second server says on its way out.
bool startServer() {
  const std::string path = serverProgramPath();
  unsigned pid = 0;
  const std::error_code ec =
      platform::startDetached({files::toHostPath(path)}, std::string(), pid, platform::Inheritance::Nothing);
  if (ec) {
    putStartFailure(path, ec);
    return false;
  }
  startStep(StartStep::Started, pid);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kServerStartWaitMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (recordedServer().pid == pid || !platform::isProcessAlive(pid, 0)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  startStep(StartStep::Waited, pid);
  return true;
}

// ---- the record of the counted processes (all with its lock held) ----

/// Whether the processes of the record's slots run. Each request looks at the record, so this
/// process keeps a handle of each process it has seen there: asking again is one poll of the
/// handle, which names that process alone even when its id is reused.
class CountedProcesses {
 public:
  bool alive(uint32_t pid, uint64_t startTime) {
    std::lock_guard guard(lock_);
    for (size_t i = 0; i < known_.size(); ++i) {
      if (known_[i].pid != pid || known_[i].startTime != startTime) continue;
      if (!platform::waitProcessEnd(known_[i].handle.get(), 0)) return true;
      forget(i);
      return false;
    }
    platform::UniqueHandle handle;
    const std::error_code ec = platform::openProcessHandle(pid, startTime, handle);
    if (ec == std::errc::no_such_process) return false;
    // Without a handle to keep (descriptors used up) the process table is asked each time.
    if (ec) return platform::isProcessAlive(pid, startTime);
    if (known_.size() >= kCountSlots) forget(0);
    known_.push_back(Known{pid, startTime, std::move(handle)});
    return true;
  }

 private:
  struct Known {
    uint32_t pid;
    uint64_t startTime;
    platform::UniqueHandle handle;
  };
  void forget(size_t i) {
    known_[i] = std::move(known_.back());
    known_.pop_back();
  }
  std::mutex lock_;
  std::vector<Known> known_;
};

// Never destroyed: completions of other threads may look at the record until the process ends.
CountedProcesses& countedProcesses() {
  static auto* processes = new CountedProcesses();
  return *processes;
}

bool isLater(uint32_t a, uint32_t b) { return int32_t(a - b) > 0; }

// The server that counted itself in last, null for none.
CountSlot* newestServerLocked(ServerRecord& r) {
  CountSlot* newest = nullptr;
  for (CountSlot& s : r.slots)
    if (s.role == kSlotServer && (!newest || isLater(s.generation, newest->generation))) newest = &s;
  return newest;
}

// The count as the slots of live processes give it: the servers less one, plus the starters.
int32_t recountLocked(const ServerRecord& r) {
  int32_t count = -1;
  for (const CountSlot& s : r.slots)
    if (s.role != kSlotFree) ++count;
  if (int32_t* word = existenceCount()) atomic::store(word, count);
  return count;
}

bool takeSlotLocked(ServerRecord& r, uint32_t role, uint32_t generation) {
  for (CountSlot& s : r.slots) {
    if (s.role != kSlotFree) continue;
    s.pid = platform::currentProcessId();
    s.startTime = platform::processStartTime(s.pid);
    s.generation = generation;
    atomic::store(&s.role, role);
    return true;
  }
  return false;
}

// Gives back one slot of this process in `role`, the newest server's for servers.
void giveSlotLocked(ServerRecord& r, uint32_t role) {
  const uint32_t me = platform::currentProcessId();
  CountSlot* mine = nullptr;
  for (CountSlot& s : r.slots)
    if (s.role == role && s.pid == me && (!mine || isLater(s.generation, mine->generation))) mine = &s;
  if (mine) atomic::store(&mine->role, kSlotFree);
}

// Completes the queue's items with ComErr 2: the server they waited for has gone. Draining
// under the record's lock keeps two tools that find the same dead server from completing one
// item twice, and a server counted in later from taking an item whose tool has given it up.
void drainQueueLocked() {
  const uint32_t queue = requestQueueOffset();
  if (!queue) return;
  GLibComReq item;
  while (takeHead(queue, item)) {
    if (item.notify != kNotifyStrategyCallback || !item.lParam) continue;
    VEKcrtb finished;
    std::memcpy(&finished, item.block, VEKcrtbTravelSize);
    finished.ComErr = kComErrNoServer;
    complete(item.lParam, finished, item.code);
  }
}

// Frees the slots of processes that have ended and works the count out again; when a server was
// among them, the queue it never took from is drained.
void sweepLocked(ServerRecord& r) {
  bool serverEnded = false;
  for (CountSlot& s : r.slots) {
    if (s.role == kSlotFree || countedProcesses().alive(s.pid, s.startTime)) continue;
    if (s.role == kSlotServer) serverEnded = true;
    atomic::store(&s.role, kSlotFree);
  }
  if (serverEnded) drainQueueLocked();
  recountLocked(r);
}

}  // namespace

std::string serverProgramPath() {
  int32_t error = 0;
  const std::string real = vek::paths::TransVirtDriveA(kServerProgram, 0, error);
  return real.empty() ? std::string(kServerProgram) : real;
}

StartStepHook setStartStepHookForTesting(StartStepHook hook) { return std::exchange(g_startStepHook, hook); }

ServerIdentity recordedServer() {
  LockedRecord r;
  if (!r) return {0, 0};
  const CountSlot* s = newestServerLocked(*r);
  return s ? ServerIdentity{s->pid, s->startTime} : ServerIdentity{0, 0};
}

void serverFates(const uint32_t* generations, ServerFate* fates, size_t n) {
  LockedRecord r;
  if (!r) {
    for (size_t i = 0; i < n; ++i) fates[i] = ServerFate::Serving;
    return;
  }
  sweepLocked(*r);
  bool anyoneCounted = false;
  for (const CountSlot& s : (*r).slots) anyoneCounted = anyoneCounted || s.role != kSlotFree;
  bool orphaned = false;
  for (size_t i = 0; i < n; ++i) {
    fates[i] = ServerFate::Gone;
    for (const CountSlot& s : (*r).slots)
      if (s.role == kSlotServer && s.generation == generations[i]) fates[i] = ServerFate::Serving;
    if (fates[i] == ServerFate::Gone && isLater(generations[i], (*r).generation)) {
      // Queued before its server came: it waits for one only while a tool starts one.
      fates[i] = ServerFate::Awaited;
      orphaned = orphaned || !anyoneCounted;
    }
  }
  if (orphaned) drainQueueLocked();
}

void submit(uint32_t offset, VEKcrtb& block, int32_t code, bool watched) {
  if (block.Kind == kKindClock) {
    // The reference field holds the milliseconds of the current second in 1193182 Hz ticks; it
    // becomes the performance-counter instant at which that second began.
    uint32_t ticks = 0;
    std::memcpy(&ticks, block.Data + 72, 4);
    const uint64_t since = uint64_t(ticks) * platform::kPerformanceFrequency / 1193182u;
    const uint32_t began = uint32_t(platform::performanceCounter() - since);
    std::memcpy(block.Data + 72, &began, 4);
  }
  block.RetryCount = 0;
  GLibComReq item;
  std::memset(&item, 0, sizeof item);
  item.code = code;
  std::memcpy(item.block, &block, VEKcrtbTravelSize);
  item.notify = kNotifyStrategyCallback;
  item.lParam = offset;
  item.handle = vek::rt::isSharedAddress(&block, sizeof(VEKcrtb)) ? block.Port : 0;
  // Bound to the server that runs now, or else to the next one, and queued under the record's
  // lock: a server that goes away takes what it took with it and leaves the rest drained, so
  // that a block whose server has gone is certainly unfinished. Where a server runs (or is being
  // started) one take of the lock does it all, as starting it then would change nothing.
  const auto queue = [&](bool started) {
    LockedRecord r;
    if (!r) return false;
    if (!started) {
      sweepLocked(*r);
      if (recountLocked(*r) == -1) return false;
    }
    if (watched) {
      const CountSlot* server = newestServerLocked(*r);
      watchIssued(offset, server ? server->generation : (*r).generation + 1, code);
    }
    addNode(requestQueueOffset(), item, true);
    return true;
  };
  uint16_t failure = kComErrNoServer;
  try {
    if (queue(false) || (vek::com::startIfNotStarted() == 1 && queue(true))) {
      // Every item signals (the event holds one signal at most): an item that another producer
      // queued without a signal must not leave this one unseen behind it.
      clientObjects().itemInQueue.set();
      return;
    }
  } catch (const rt::SharedHeapExhausted&) {
    if (watched) forgetIssued(offset);
    failure = kComErrOutOfResources;
  }
  VEKcrtb finished;
  std::memcpy(&finished, item.block, VEKcrtbTravelSize);
  finished.ComErr = failure;
  complete(offset, finished, code);
}

void complete(uint32_t offset, const VEKcrtb& finished, int32_t code) {
  VEKcrtb* b = crtbAt(offset);
  if (!b) return;
  trace(*b, finished, code);
  const uint32_t port = b->Port;
  // Everything but the state, which the caller reads meanwhile and which changes only at the end,
  // and the window, which the issuer of a polled block may set meanwhile (no server changes it).
  constexpr size_t kStateAt = offsetof(VEKcrtb, State);
  constexpr size_t kAfterWindow = offsetof(VEKcrtb, Window) + sizeof(uint32_t);
  static_assert(offsetof(VEKcrtb, Window) == kStateAt + sizeof(int16_t) && kAfterWindow <= VEKcrtbTravelSize);
  std::memcpy(static_cast<void*>(b), &finished, kStateAt);
  std::memcpy(reinterpret_cast<char*>(b) + kAfterWindow, reinterpret_cast<const char*>(&finished) + kAfterWindow,
              VEKcrtbTravelSize - kAfterWindow);
  b->Port = port;
  if (b->Kind == kKindClock) {
    // A clock that could not be set is a failure like any other: its error is reported.
    b->ResultFlag = countsAsSuccess(*b) ? 0xFF : 0;
    if (b->ComErr && !(b->Flags & kFlagNoMessage)) reportRequestError(*b);
    storeState(*b, kStateDone);
    postCompletion(*b);
    vek::com::deallocCrtb(offset);
    return;
  }
  if (b->Kind != kKindPolled && b->Kind != kKindPosted) {
    storeState(*b, kStateDone);
    return;
  }
  if (b->ComErr == 32 && (b->ModErr == 21 || b->ModErr == 35) && !(b->Flags & kFlagKeepModuleError)) {
    b->ComErr = 0;
    b->ModErr = 0;
    b->AnswLen = 1;
  }
  if (b->ComErr == 32 && b->ModErr == 0) b->ModErr = 256;
  if (b->AnswLen != 0) --b->AnswLen;
  b->ResultFlag = countsAsSuccess(*b) ? 0xFF : 0;
  if (b->Kind == kKindPosted) {
    if (b->ComErr && !(b->Flags & kFlagNoMessage)) reportRequestError(*b);
    storeState(*b, kStateDone);
    postCompletion(*b);
    return;
  }
  const uint32_t thread = b->WParam;
  // The queue word is taken before the state is stored, after which the issuer may free the
  // block: an issuer that names its queue later finds the word taken and waits for the state
  // without sleeping.
  const uint32_t queue = atomic::exchange(&b->Window, kWakeTaken);
  storeState(*b, kStateDone);
  // A thread that waits in its message loop or between its polls wakes up; one without either
  // sees the state. The queue the thread issued the block from is posted to straight away; a
  // thread that has changed its queue since is found by its id. An issuer that had not asked
  // for the message finds the state on its own (a block completed twice, by a server that was
  // taken for dead and by the watch, finds the word taken already).
  if (queue == kWakeWhenAsked || queue == kWakeTaken) return;
  // The wake-up never waits for room: a queue that is full already holds messages that wake its
  // thread, and the completion runs on the server's line, which other tools wait for.
  using platform::FullQueue;
  const std::error_code posted = queue ? platform::postWindowMessage(queue, 0, 0, 0, FullQueue::Fail)
                                       : std::make_error_code(std::errc::no_such_process);
  if (posted && posted != std::errc::resource_unavailable_try_again)
    (void)platform::postThreadWindowMessage(thread, 0, 0, 0, FullQueue::Fail);
}

int32_t startIfNotStarted() {
  if (!existenceCount()) return 0;
  {
    LockedRecord r;
    if (!r) return 0;
    sweepLocked(*r);
    // A server runs, or another tool is starting one: raising the count and lowering it again
    // at once would change nothing.
    if (recountLocked(*r) != -1) return 1;
    // The starter's slot stands for the count it raises while it waits for the server.
    if (!takeSlotLocked(*r, kSlotStarter, 0)) return 0;
    recountLocked(*r);
  }
  startStep(StartStep::Counted, 0);
  const bool started = startServer();
  LockedRecord r;
  if (!r) return 0;
  giveSlotLocked(*r, kSlotStarter);
  const int32_t after = recountLocked(*r);
  return started && after >= 0 ? 1 : 0;
}

intptr_t requestEventHandle() { return intptr_t(clientObjects().itemInQueue.pollHandle()); }

bool queueIsEmpty(uint32_t queue) { return atomic::load(&queueAt(queue).count) == 0; }

void removeQueueHead(uint32_t queue, GLibComReq* item) {
  GLibComReq taken;
  if (!takeHead(queue, taken)) {
    vek::msgsystem::assertMessage("VEKcom32_GLibComReqRemoveHead: the request queue is empty", 0);
    std::memset(item, 0, sizeof *item);
    return;
  }
  *item = taken;
}

uint32_t addQueueItem(uint32_t queue, const GLibComReq& item, bool atTail) { return addNode(queue, item, atTail); }

uint32_t requestListOffset() { return requestQueueOffset(); }

int32_t addRefExistence() {
  int32_t* count = existenceCount();
  if (!count) return -1;
  LockedRecord r;
  if (!r) return platform::atomic::fetchAdd(count, 1) + 1;
  // A server that died unnoticed goes first, with the items queued for it.
  sweepLocked(*r);
  const uint32_t generation = ++(*r).generation;
  if (!takeSlotLocked(*r, kSlotServer, generation))
    vek::msgsystem::assertMessage("VEKcom32_AddRefExistence: too many servers are counted in", 0);
  return recountLocked(*r);
}

int32_t releaseExistence() {
  int32_t* count = existenceCount();
  if (!count) return -1;
  LockedRecord r;
  if (!r) return platform::atomic::fetchAdd(count, -1) - 1;
  giveSlotLocked(*r, kSlotServer);
  // What was queued for this server and never taken ends with it.
  drainQueueLocked();
  return recountLocked(*r);
}

int32_t existenceCountNow() {
  int32_t* count = existenceCount();
  return count ? atomic::load(count) : -1;
}

void setupTrace(int32_t traceAll, int32_t traceFailures) {
  rt::LibSharedBlock* l = lib();
  if (!l) return;
  l->traceSwitch[0] = traceAll != 0;
  l->traceSwitch[1] = traceFailures != 0;
  if (!traceAll && !traceFailures) {
    std::memset(l->traceSlots, 0, sizeof l->traceSlots);
    return;
  }
  for (uint32_t& slot : l->traceSlots) {
    try {
      void* record = vek::rt::sharedNew(kTraceRecordSize);
      std::memset(record, 0, kTraceRecordSize);
      slot = sharedOffset(record);
    } catch (const rt::SharedHeapExhausted&) {
      slot = 0;  // this slot traces nothing
    }
  }
}

}  // namespace vek::com
