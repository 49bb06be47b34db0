// The rings of the session link and the connection objects that tie them to a thread's main loop.
//
// Memory orders. Writers claim space with a compare-exchange on the reserve index, fill it with
// plain stores and publish it with a release compare-exchange on the commit index, in claim
// order. A reader loads the commit index with acquire (the payload bytes are then visible), copies
// the record and gives the space back with a release compare-exchange on the read index; writers
// load the read index with acquire before they fill, so no writer overwrites bytes a reader still
// copies. The two flags form a pair with the indices: the reader clears the signalled flag and
// then loads the commit index, the writer stores its commit and then loads the signalled flag,
// all sequentially consistent, so that of the two at least one sees the other (no lost wake-up).
#include "comclient/session_rings.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "loops/mainloop/main_loop.h"
#include "msgsystem/msg_assert.h"
#include "msgsystem/msg_put.h"
#include "msgsystem/msg_system.h"
#include "platform/named_event.h"
#include "platform/process.h"
#include "platform/process_handle.h"
#include "runtime/dispatch.h"
#include "runtime/shared_heap.h"
#include "vekglib/messages.h"
#include "vekglib/session_link.h"
#include "vekglib/shared_heap.h"

namespace vek::link {
namespace {

uint32_t loadAcquire(const uint32_t* w) { return __atomic_load_n(w, __ATOMIC_ACQUIRE); }
uint32_t loadSeq(const uint32_t* w) { return __atomic_load_n(w, __ATOMIC_SEQ_CST); }
bool casAcqRel(uint32_t* w, uint32_t expected, uint32_t desired) {
  return __atomic_compare_exchange_n(w, &expected, desired, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}
bool casSeq(uint32_t* w, uint32_t expected, uint32_t desired) {
  return __atomic_compare_exchange_n(w, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}
uint8_t flag(const uint8_t* f) { return __atomic_load_n(f, __ATOMIC_SEQ_CST); }
void setFlag(uint8_t* f, uint8_t v) { __atomic_store_n(f, v, __ATOMIC_SEQ_CST); }

uint8_t* ringOf(const CPipeBuffer& b) { return sharedAddress<uint8_t>(__atomic_load_n(&b.ring, __ATOMIC_RELAXED)); }

void copyIn(uint8_t* ring, uint32_t at, const void* data, uint32_t n) {
  if (n == 0) return;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  at &= kRingMask;
  const uint32_t first = n < kRingSize - at ? n : kRingSize - at;
  std::memcpy(ring + at, p, first);
  std::memcpy(ring, p + first, n - first);
}

void copyOut(const uint8_t* ring, uint32_t at, void* out, uint32_t n) {
  if (n == 0) return;
  uint8_t* p = static_cast<uint8_t*>(out);
  at &= kRingMask;
  const uint32_t first = n < kRingSize - at ? n : kRingSize - at;
  std::memcpy(p, ring + at, first);
  std::memcpy(p + first, ring, n - first);
}

// The length word at `at`: its low byte at `at`, its high byte at the next position (the ring's
// first byte when `at` is its last).
uint32_t lengthAt(const uint8_t* ring, uint32_t at) {
  return uint32_t(ring[at & kRingMask]) | uint32_t(ring[(at + 1) & kRingMask]) << 8;
}

bool runs(uint32_t pid, uint64_t start) { return pid != 0 && platform::isProcessAlive(pid, start); }

void freeLink(PipeLinkBlock* link) {
  __atomic_store_n(&link->type, 0u, __ATOMIC_SEQ_CST);
  for (CPipeBuffer* b : {&link->toTool, &link->toServer})
    if (uint8_t* ring = ringOf(*b)) vek::rt::sharedDelete(ring);
  vek::rt::sharedDelete(link);
}

}  // namespace

void pumpWhileWaiting(uint32_t round) {
  // A reader that drains at once is met by yielding; one that takes longer by 1 ms naps.
  if (round < 2000) {
    vek::loops::doMsgQueue();
    std::this_thread::yield();
  } else {
    vek::loops::idleMsgQueue();
  }
}

// ---- the ring ----

uint32_t ringFree(const CPipeBuffer& b) {
  return (loadAcquire(&b.read) - __atomic_load_n(&b.reserve, __ATOMIC_ACQUIRE) - 1) & kRingMask;
}

int32_t ringClaim(CPipeBuffer& b, uint32_t length) {
  const uint32_t need = length + 2;
  for (;;) {
    const uint32_t r = __atomic_load_n(&b.reserve, __ATOMIC_ACQUIRE) & kRingMask;
    const uint32_t a = loadAcquire(&b.read);
    if (((a - r - 1) & kRingMask) < need) return -1;
    if (casAcqRel(&b.reserve, r, (r + need) & kRingMask)) return int32_t(r);
  }
}

void ringFill(CPipeBuffer& b, uint32_t position, const void* data, uint32_t length) {
  uint8_t* ring = ringOf(b);
  const uint8_t word[2] = {uint8_t(length), uint8_t(length >> 8)};
  copyIn(ring, position, word, 2);
  copyIn(ring, position + 2, data, length);
}

void ringCommit(CPipeBuffer& b, uint32_t position, uint32_t length) {
  const uint32_t next = (position + length + 2) & kRingMask;
  // An earlier claim that is not yet committed goes first.
  while (!casSeq(&b.commit, position, next)) std::this_thread::yield();
}

bool ringPut(CPipeBuffer& b, const void* data, uint32_t length) {
  const int32_t at = ringClaim(b, length);
  if (at < 0) return false;
  ringFill(b, uint32_t(at), data, length);
  ringCommit(b, uint32_t(at), length);
  return true;
}

bool ringGet(CPipeBuffer& b, void* out, uint32_t capacity, uint32_t& length) {
  const uint8_t* ring = ringOf(b);
  for (;;) {
    const uint32_t a = loadAcquire(&b.read) & kRingMask;
    const uint32_t c = loadSeq(&b.commit) & kRingMask;
    if (a == c) return false;
    const uint32_t l = lengthAt(ring, a);
    if (l > capacity) {
      vek::msgsystem::putText("Internal error: Outparameter-buffer too small in CPipeBuffer::Get()", 3);
      return false;
    }
    // A length that runs past the committed records is a damaged ring: nothing is taken.
    if (l + 2 > ((c - a) & kRingMask)) {
      vek::msgsystem::putText("Internal error: damaged record in CPipeBuffer::Get()", 3);
      return false;
    }
    copyOut(ring, a + 2, out, l);
    if (casAcqRel(&b.read, a, (a + 2 + l) & kRingMask)) {
      length = l;
      return true;
    }
  }
}

uint32_t ringPeek(const CPipeBuffer& b, uint8_t code, void* out, uint32_t capacity) {
  const uint8_t* ring = ringOf(b);
  uint32_t a = loadAcquire(&b.read) & kRingMask;
  const uint32_t c = loadSeq(&b.commit) & kRingMask;
  while (a != c) {
    const uint32_t l = lengthAt(ring, a);
    if (l + 2 > ((c - a) & kRingMask)) return 0;
    if (l >= 2 && ring[(a + 2) & kRingMask] == code && ring[(a + 3) & kRingMask] == 0) {
      if (l > capacity) return 0;
      copyOut(ring, a + 2, out, l);
      return l;
    }
    a = (a + 2 + l) & kRingMask;
  }
  return 0;
}

// ---- the link record ----

PipeLinkBlock* newPipeLink() {
  PipeLinkBlock* link = nullptr;
  void* rings[2] = {};
  try {
    link = static_cast<PipeLinkBlock*>(vek::rt::sharedNew(sizeof(PipeLinkBlock)));
    rings[0] = vek::rt::sharedNew(kRingSize);
    rings[1] = vek::rt::sharedNew(kRingSize);
  } catch (const rt::SharedHeapExhausted&) {
    if (rings[0]) vek::rt::sharedDelete(rings[0]);
    if (link) vek::rt::sharedDelete(link);
    return nullptr;
  }
  std::memset(static_cast<void*>(link), 0, sizeof *link);
  link->toTool.ring = sharedOffset(rings[0]);
  link->toServer.ring = sharedOffset(rings[1]);
  link->toolPid = platform::currentProcessId();
  link->toolStart = platform::processStartTime(link->toolPid);
  link->ends = kToolEnd;
  __atomic_store_n(&link->type, kPipeLinkType, __ATOMIC_RELEASE);
  return link;
}

PipeLinkBlock* linkOfBuffer(const CPipeBuffer* buffer) {
  const char* p = reinterpret_cast<const char*>(buffer);
  for (const size_t at : {offsetof(PipeLinkBlock, toTool), offsetof(PipeLinkBlock, toServer)}) {
    const PipeLinkBlock* link = reinterpret_cast<const PipeLinkBlock*>(p - at);
    if (reinterpret_cast<uintptr_t>(link) % alignof(PipeLinkBlock) != 0) continue;
    if (vek::rt::isSharedAddress(link, sizeof *link) && __atomic_load_n(&link->type, __ATOMIC_ACQUIRE) == kPipeLinkType)
      return const_cast<PipeLinkBlock*>(link);
  }
  return nullptr;
}

PipeLinkBlock* claimPipeLink(uint32_t toolIncoming, uint32_t toolOutgoing, uint32_t pid) {
  if (!toolIncoming || !toolOutgoing) return nullptr;
  if (toolIncoming % alignof(CPipeBuffer) != 0) return nullptr;
  const CPipeBuffer* in = sharedAddress<CPipeBuffer>(toolIncoming);
  if (!vek::rt::isSharedAddress(in, sizeof *in)) return nullptr;
  PipeLinkBlock* link = linkOfBuffer(in);
  if (!link || &link->toTool != in || sharedOffset(&link->toServer) != toolOutgoing) return nullptr;
  for (const CPipeBuffer* b : {&link->toTool, &link->toServer})
    if (!b->ring || !vek::rt::isSharedAddress(sharedAddress(b->ring), kRingSize)) return nullptr;
  if (pid == 0 || link->toolPid != pid || !runs(pid, link->toolStart)) return nullptr;
  const uint32_t me = platform::currentProcessId();
  if (!casSeq(&link->serverPid, 0, me)) return nullptr;
  link->serverStart = platform::processStartTime(me);
  // The tool may have let go meanwhile: then the link is nobody's to take.
  uint32_t ends = __atomic_load_n(&link->ends, __ATOMIC_SEQ_CST);
  do {
    if (!(ends & kToolEnd)) return nullptr;
  } while (
      !__atomic_compare_exchange_n(&link->ends, &ends, ends | kServerEnd, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST));
  return link;
}

void releasePipeLink(PipeLinkBlock* link, uint32_t end, bool peerGone) {
  if (!link) return;
  const uint32_t other = end == kToolEnd ? kServerEnd : kToolEnd;
  // Read while this end still holds the link, so that the record cannot go meanwhile: whether
  // the other end's process has ended (then it never lets go, and this end frees the link).
  const uint32_t peerPid = end == kToolEnd ? __atomic_load_n(&link->serverPid, __ATOMIC_SEQ_CST) : link->toolPid;
  const uint64_t peerStart = end == kToolEnd ? link->serverStart : link->toolStart;
  const bool peerEnded = peerGone || (peerPid != 0 && !runs(peerPid, peerStart));
  const uint32_t mask = peerEnded ? (end | other) : end;
  const uint32_t before = __atomic_fetch_and(&link->ends, ~mask, __ATOMIC_SEQ_CST);
  if (!(before & end) && !(peerGone && (before & other))) return;  // let go of already
  if (before & ~mask) return;  // the other end still holds it and frees it when it lets go
  freeLink(link);
}

bool peerHolds(const PipeLinkBlock& link, uint32_t end) {
  const uint32_t ends = __atomic_load_n(&link.ends, __ATOMIC_SEQ_CST);
  if (end == kToolEnd) {
    if (!(ends & kServerEnd)) return false;
    return runs(__atomic_load_n(&link.serverPid, __ATOMIC_SEQ_CST), link.serverStart);
  }
  if (!(ends & kToolEnd)) return false;
  return runs(link.toolPid, link.toolStart);
}

bool isMessageThread(uint32_t thread) {
  if (thread % alignof(msgsystem::CVEKmsgThread) != 0) return false;
  const msgsystem::CVEKmsgThread* t = sharedAddress<msgsystem::CVEKmsgThread>(thread);
  if (!t || !vek::rt::isSharedAddress(t, sizeof *t)) return false;
  return __atomic_load_n(&t->header.destroy.routine, __ATOMIC_ACQUIRE) == rt::vekglibRoutine(rt::kMsgThreadDestroy) &&
         __atomic_load_n(&t->header.refCount, __ATOMIC_ACQUIRE) > 0;
}

std::string pipeEventName(const CPipeBuffer* buffer) {
  return "VEKlibPipeBufferEvent_" + std::to_string(sharedOffset(buffer));
}

// ---- the connection objects ----

CPipeConnection::CPipeConnection(PipeLinkBlock* link, CPipeBuffer* incoming, CPipeBuffer* outgoing, uint32_t end)
    : link_(link),
      in_(incoming),
      out_(outgoing),
      end_(end),
      inEvent_(std::make_unique<platform::NamedEvent>()),
      outEvent_(std::make_unique<platform::NamedEvent>()) {
  if (!link_) return;
  if (platform::NamedEvent::openOrCreate(pipeEventName(in_), *inEvent_)) return;
  if (platform::NamedEvent::openOrCreate(pipeEventName(out_), *outEvent_)) return;
  loop_ = vek::loops::getMainLoopInterface();
  if (loop_) index_ = loop_->AddWaitSlot(VEKWaitHandle{inEvent_->pollHandle(), platform::SignalKind::Byte}, this, 0);
}

CPipeConnection::~CPipeConnection() {
  unregister();
  inEvent_->close();
  outEvent_->close();
}

void CPipeConnection::unregister() {
  if (loop_ && index_ >= 0) loop_->RemoveWaitSlot(index_);
  index_ = -1;
}

void CPipeConnection::releaseLink(bool peerGone) { releasePipeLink(std::exchange(link_, nullptr), end_, peerGone); }

void CPipeConnection::OnSignalled() {
  AddRef();
  Drain();
  Release();
}

void CPipeConnection::OnAbandoned() { OnSignalled(); }

void CPipeConnection::NewIndex(int32_t oldIndex, int32_t newIndex) {
  if (newIndex == -1)
    loop_ = nullptr;  // the loop goes
  else if (oldIndex != index_)
    vek::msgsystem::assertMessage("Internal error in CClientConnection::NewIndex", 0);
  index_ = newIndex;
}

uint32_t CPipeConnection::AddRef() { return uint32_t(refs_.fetch_add(1, std::memory_order_relaxed) + 1); }

uint32_t CPipeConnection::Release() {
  const int32_t now = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (now == 0) delete this;
  return uint32_t(now < 0 ? 0 : now);
}

void CPipeConnection::wake(CPipeBuffer& b, platform::NamedEvent& event) {
  setFlag(&b.signalled, 1);
  setFlag(&b.pending, 0);
  event.set();
}

bool CPipeConnection::Send(const void* data, uint32_t length, bool wait, bool defer) {
  if (!link_) return false;
  if (length > 0 && !ringPut(*out_, data, length)) {
    if (!wait) return false;
    for (uint32_t round = 0;; ++round) {
      pumpWhileWaiting(round);
      if (flag(&out_->pending)) wake(*out_, *outEvent_);
      if (ringPut(*out_, data, length)) break;
      // Nobody will ever drain a ring whose reader has gone.
      if (!link_ || ((round & 63) == 63 && !peerHolds(*link_, end_))) return false;
    }
  }
  if (!flag(&out_->signalled)) {
    if (defer && length > 0)
      setFlag(&out_->pending, 1);
    else
      wake(*out_, *outEvent_);
  }
  return true;
}

void CPipeConnection::Drain() {
  if (!link_) return;
  // Cleared before reading: a record written during the drain sets the event again.
  setFlag(&in_->signalled, 0);
  uint8_t record[kRecordCapacity];
  uint32_t length = 0;
  while (link_ && ringGet(*in_, record, sizeof record, length)) OnRecord(record, length);
}

uint32_t CPipeConnection::Peek(uint8_t code, void* out, uint32_t capacity) const {
  return link_ ? ringPeek(*in_, code, out, capacity) : 0;
}

CServerPipeConnection::CServerPipeConnection(PipeLinkBlock* link)
    : CPipeConnection(link, link ? &link->toTool : nullptr, link ? &link->toServer : nullptr, kToolEnd) {}

CServerPipeConnection::~CServerPipeConnection() { releaseLink(false); }

CClientPipeConnection::CClientPipeConnection(PipeLinkBlock* link, uint32_t clientPid)
    : CPipeConnection(link, link ? &link->toServer : nullptr, link ? &link->toTool : nullptr, kServerEnd) {
  if (!link || !usable()) return;
  supervise_.owner = this;
  if (platform::openProcessHandle(clientPid, link->toolStart, supervise_.process)) return;
  supervise_.loop = vek::loops::getMainLoopInterface();
  if (supervise_.loop)
    supervise_.index = supervise_.loop->AddWaitSlot(
        VEKWaitHandle{supervise_.process.get(), platform::SignalKind::Level}, &supervise_, 0);
}

CClientPipeConnection::~CClientPipeConnection() {
  supervise_.stop();
  releaseLink(clientGone_);
}

void CClientPipeConnection::CProcessSupervise::stop() {
  if (loop && index >= 0) loop->RemoveWaitSlot(index);
  index = -1;
  process.reset();
}

void CClientPipeConnection::CProcessSupervise::OnSignalled() {
  if (index < 0) return;
  stop();
  CClientPipeConnection* o = owner;
  // The tool's process is gone: nobody else lets go of its end. The rings stay until this end
  // goes too, since other server threads may still be sending.
  o->clientGone_ = true;
  o->AddRef();
  o->ClientDied();
  o->Release();
}

void CClientPipeConnection::CProcessSupervise::NewIndex(int32_t oldIndex, int32_t newIndex) {
  if (newIndex == -1)
    loop = nullptr;
  else if (oldIndex != index)
    vek::msgsystem::assertMessage("Internal error in CProcessSupervise::NewIndex", 0);
  index = newIndex;
}

}  // namespace vek::link
