// The server's request queue in the shared heap, starting the server, counting the running
// servers, and the completion routine that finishes a tool's request block.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <thread>

#include "comclient/client_startup.h"
#include "comclient/request_queue.h"
#include "files/file_messages.h"
#include "platform/atomic_word.h"
#include "platform/endpoint.h"
#include "platform/process.h"
#include "platform/program_start.h"
#include "platform/timers.h"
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

/// The running server's process, beside the existence count: a server that ends without counting
/// itself out is found by the next tool that submits.
struct ServerRecord {
  uint32_t pid;
  uint32_t unused;
  uint64_t startTime;
};
static_assert(sizeof(ServerRecord) == 16);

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

// The record comes back with its lock held; null when the heap is not in use.
ServerRecord* lockServerRecord() {
  void* block = nullptr;
  int32_t created = 0;
  VEKlibRegisterSharedBlock(rt::kComServerRecordNumber, sizeof(ServerRecord), &block, &created);
  if (!block) return nullptr;
  auto* r = static_cast<ServerRecord*>(block);
  if (created) std::memset(r, 0, sizeof *r);
  return r;
}

void unlockServerRecord(ServerRecord* r) { VEKlibGCSUnlock(sharedOffset(r)); }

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
  return VEKmsgBakeString(text.c_str(), placeholder, value.c_str());
}

void putTrace(const std::string& line) { VEKmsgPut(line.c_str(), kTraceInformation); }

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
  const int32_t slot = VEKInterlockedAllocateBit(freeMask);
  if (slot < 0) {
    auto* guard = reinterpret_cast<uint32_t*>(&l->traceWord);
    if (atomic::compareExchange(guard, 1u, 0u) == 0u) {
      VEKmsgPut("VEKcom Trace Overrun", kTraceWarning);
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
  VEKInterlockedDeallocateBit(freeMask, slot);
}

// ---- completion ----

void postCompletion(const VEKcrtb& b) {
  const uint32_t message = (b.Flags & kFlagMessageIsWParam) ? b.WParam : VEKcomResultMessage();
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

void putStartFailure(const std::string& path, const std::error_code& ec) {
  const std::string text = "Could not start VEKcom 32-bit supportprocess (" + path +
                           "): " + VEKmsgGetSystemErrorMessage(files::causeOfError(ec), 0);
  VEKmsgPut(text.c_str(), 3);
}

// Starts the server program; true when its process was made. Waits, as a started program is
// waited for until it takes input, until the server has counted itself in or has ended.
bool startServer() {
  const std::string path = serverProgramPath();
  unsigned pid = 0;
  const std::error_code ec = platform::startDetached({files::toHostPath(path)}, std::string(), pid);
  if (ec) {
    putStartFailure(path, ec);
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kServerStartWaitMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (recordedServer().pid == pid || !platform::isProcessAlive(pid, 0)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace

std::string serverProgramPath() {
  int32_t error = 0;
  const char* real = VEKTransVirtDrive(kServerProgram, 0, &error);
  return real && *real ? std::string(real) : std::string(kServerProgram);
}

ServerIdentity recordedServer() {
  ServerRecord* r = lockServerRecord();
  if (!r) return {0, 0};
  const ServerIdentity id{r->pid, r->startTime};
  unlockServerRecord(r);
  return id;
}

namespace {

// With the record's lock held: when the recorded server is `dead`, counts it out and completes
// the queue's items with ComErr 2. Draining under the lock keeps two tools that find the same
// dead server from completing one item twice.
void countOutLocked(ServerRecord* r) {
  std::memset(r, 0, sizeof *r);
  if (int32_t* count = existenceCount()) VEKInterlockedDecrement(count);  // the count the dead server never gave back
  const uint32_t queue = requestQueueOffset();
  GLibComReq item;
  while (takeHead(queue, item)) {
    if (item.notify != kNotifyStrategyCallback || !item.lParam) continue;
    VEKcrtb finished;
    std::memcpy(&finished, item.block, VEKcrtbTravelSize);
    finished.ComErr = kComErrNoServer;
    complete(item.lParam, finished, item.code);
  }
}

}  // namespace

bool recoverFromDeadServer() {
  if (!existenceCount()) return false;
  ServerRecord* r = lockServerRecord();
  if (!r) return false;
  const bool dead = r->pid != 0 && !platform::isProcessAlive(r->pid, r->startTime);
  if (dead) countOutLocked(r);
  unlockServerRecord(r);
  return dead;
}

bool abandonIfServerGone(uint32_t crtb, const ServerIdentity& server) {
  if (server.pid == 0 || platform::isProcessAlive(server.pid, server.startTime)) return false;
  ServerRecord* r = lockServerRecord();
  if (!r) return false;
  if (r->pid == server.pid && r->startTime == server.startTime) countOutLocked(r);
  bool abandoned = false;
  if (VEKcrtb* b = crtbAt(crtb); b && loadState(*b) == kStateIssued) {
    VEKcrtb finished;
    std::memcpy(&finished, b, VEKcrtbTravelSize);
    finished.ComErr = kComErrNoServer;
    finished.ModErr = 0;
    finished.AnswLen = 0;
    complete(crtb, finished, kCodeRequestBlock);
    abandoned = true;
  }
  unlockServerRecord(r);
  return abandoned;
}

void submit(uint32_t offset, VEKcrtb& block, int32_t code) {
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
  item.handle = VEKlibIsSharedAddress(&block, sizeof(VEKcrtb)) ? block.Port : 0;
  uint16_t failure = kComErrNoServer;
  if (VEKcomStartIfNotStarted() == 1) {
    try {
      VEKcom32_GLibComReqAddTail(requestQueueOffset(), &item);
      clientObjects().itemInQueue.set();
      return;
    } catch (const rt::SharedHeapExhausted&) {
      failure = kComErrOutOfResources;
    }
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
  // Everything but the state, which the caller reads meanwhile and which changes only at the end.
  constexpr size_t kStateAt = offsetof(VEKcrtb, State);
  constexpr size_t kAfterState = kStateAt + sizeof(int16_t);
  static_assert(kAfterState <= VEKcrtbTravelSize);
  std::memcpy(static_cast<void*>(b), &finished, kStateAt);
  std::memcpy(reinterpret_cast<char*>(b) + kAfterState, reinterpret_cast<const char*>(&finished) + kAfterState,
              VEKcrtbTravelSize - kAfterState);
  b->Port = port;
  if (b->Kind == kKindClock) {
    // A clock that could not be set is a failure like any other: its error is reported.
    b->ResultFlag = countsAsSuccess(*b) ? 0xFF : 0;
    if (b->ComErr && !(b->Flags & kFlagNoMessage)) reportRequestError(*b);
    storeState(*b, kStateDone);
    postCompletion(*b);
    VEKcomDeallocCrtb(offset, 0);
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
  storeState(*b, kStateDone);
  // A thread that waits in its message loop wakes up; one without a loop sees the state.
  (void)platform::postThreadWindowMessage(thread, 0, 0, 0);
}

int32_t startIfNotStarted() {
  int32_t* count = existenceCount();
  if (!count) return 0;
  recoverFromDeadServer();
  const int32_t before = VEKInterlockedIncrement(count) - 1;
  const bool started = before != -1 || startServer();
  const int32_t after = VEKInterlockedDecrement(count);
  return started && after >= 0 ? 1 : 0;
}

intptr_t requestEventHandle() { return intptr_t(clientObjects().itemInQueue.pollHandle()); }

bool queueIsEmpty(uint32_t queue) { return atomic::load(&queueAt(queue).count) == 0; }

void removeQueueHead(uint32_t queue, GLibComReq* item) {
  GLibComReq taken;
  if (!takeHead(queue, taken)) {
    VEKmsgAssert("VEKcom32_GLibComReqRemoveHead: the request queue is empty", 0);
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
  ServerRecord* r = lockServerRecord();
  if (r) {
    r->pid = platform::currentProcessId();
    r->startTime = platform::processStartTime(r->pid);
  }
  const int32_t now = VEKInterlockedIncrement(count);
  if (r) unlockServerRecord(r);
  return now;
}

int32_t releaseExistence() {
  int32_t* count = existenceCount();
  if (!count) return -1;
  ServerRecord* r = lockServerRecord();
  if (r && r->pid == platform::currentProcessId()) std::memset(r, 0, sizeof *r);
  const int32_t now = VEKInterlockedDecrement(count);
  if (r) unlockServerRecord(r);
  return now;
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
      void* record = VEKSharedNew(kTraceRecordSize);
      std::memset(record, 0, kTraceRecordSize);
      slot = sharedOffset(record);
    } catch (const rt::SharedHeapExhausted&) {
      slot = 0;  // this slot traces nothing
    }
  }
}

}  // namespace vek::com
