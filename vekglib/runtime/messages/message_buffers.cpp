// The message buffers: each buffer counts what arrives and keeps a copy of
// its newest message; there are no views, settings or log files yet.
#include <cstring>

#include "platform/atomic_word.h"
#include "runtime/dispatch.h"
#include "runtime/messages/message_buffers.h"
#include "runtime/shared_registry.h"
#include "vekglib/shared_heap.h"

namespace vek::rt::msgbuf {
namespace {

namespace atomic = platform::atomic;

// Lives in the shared heap, so the newest message is held as an offset from the shared base, not
// as a pointer of one process.
struct FirstBuffer {
  SharedObjectHeader header;  ///< its lock guards the fields below
  int32_t number;
  int32_t forceInteractivity;
  uint32_t added;
  uint32_t newest;  ///< a copy of the newest message, 0 before the first
};

// Gives up the buffer's reference on its newest message before the record itself is freed;
// afterwards the offset would be lost.
int32_t destroyBuffer(void* object) {
  auto* b = static_cast<FirstBuffer*>(object);
  if (b->newest) release(msgRecord(b->newest));
  VEKSharedDelete(b);
  return 0;
}

volatile uint32_t* tableWord(int number) {
  LibSharedBlock* block = libSharedBlock();
  if (!block || number < kFirstBuffer || number > kLastBuffer) return nullptr;
  return &block->messageBuffers[number];
}

// Takes no reference: the buffer found lives by the one the table holds.
FirstBuffer* find(int number) {
  volatile uint32_t* w = tableWord(number);
  return w ? sharedAddress<FirstBuffer>(atomic::load(w)) : nullptr;
}

}  // namespace

bool exists(int number) { return find(number) != nullptr; }

bool forceInteractivity(int number) {
  FirstBuffer* b = find(number);
  return b && b->forceInteractivity != 0;
}

// True when the buffer exists afterwards, whoever made it; false when there is no table word for
// the number. The buffer is filled in completely before the compare-exchange publishes it. Of two
// callers that both saw 0, one gets its offset in and the other releases its own buffer.
bool create(int number) {
  volatile uint32_t* w = tableWord(number);
  if (!w) return false;
  if (atomic::load(w)) return true;
  auto* b = static_cast<FirstBuffer*>(VEKSharedNew(sizeof(FirstBuffer)));
  std::memset(static_cast<void*>(b), 0, sizeof *b);
  b->header.construct();
  b->header.destroy.routine = vekglibRoutine(kMsgBufferDestroy);
  b->number = number;
  if (atomic::compareExchange(w, sharedOffset(b), 0u) != 0u) SharedObjRelease(&b->header);  // another was faster
  return true;
}

void save(int, const MsgRecord&) {}

// A message for a buffer that was never created is dropped. The copy is made before the lock is
// taken and the old one released after it is left, so the lock covers just the count and the swap.
void add(int number, const MsgRecord& message) {
  FirstBuffer* b = find(number);
  if (!b) return;
  MsgRecord* copy = MsgRecord::copyOf(message);
  uint32_t old = 0;
  {
    SharedObjGuard g(b->header);
    ++b->added;
    old = b->newest;
    b->newest = sharedOffset(copy);
  }
  if (old) release(msgRecord(old));
}

// Forgets the offsets without releasing the buffers, unlike releaseAll.
void clearTable() {
  for (int n = 0; n <= kLastBuffer; ++n)
    if (LibSharedBlock* block = libSharedBlock()) atomic::store(&block->messageBuffers[n], 0u);
}

// The exchange empties the word before the release, so callers running together cannot give up the
// same table reference twice.
void releaseAll() {
  for (int n = kFirstBuffer; n <= kLastBuffer; ++n)
    if (volatile uint32_t* w = tableWord(n))
      if (uint32_t b = atomic::exchange(w, 0u)) SharedObjRelease(sharedAddress<SharedObjectHeader>(b));
}

void registerRoutines() { registerSharedRoutine(vekglibRoutine(kMsgBufferDestroy), destroyBuffer); }

uint32_t addedCount(int number) {
  FirstBuffer* b = find(number);
  if (!b) return 0;
  SharedObjGuard g(b->header);
  return b->added;
}

// The text is read under the lock, because add may release that record once it has swapped in a
// newer one.
std::string newestText(int number) {
  FirstBuffer* b = find(number);
  if (!b) return "";
  SharedObjGuard g(b->header);
  return b->newest ? textOf(msgRecord(b->newest)->text) : std::string();
}

void setForceInteractivity(int number, bool on) {
  if (!create(number)) return;
  if (FirstBuffer* b = find(number)) b->forceInteractivity = on ? 1 : 0;
}

}  // namespace vek::rt::msgbuf
