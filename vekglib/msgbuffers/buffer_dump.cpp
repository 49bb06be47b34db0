// The crash report's read-only view of the message buffers: the buffer table, the rings and the
// message records read by copies checked against the shared heap's size, merged in time order,
// with no lock taken and nothing allocated.
#include "msgbuffers/buffer_table.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "msgsystem/msg_record.h"
#include "platform/crash.h"
#include "runtime/shared_heap.h"
#include "runtime/shared_registry.h"
#include "vekglib/shared_heap.h"

namespace vek::msgbuffers {
namespace {

// The fields of the buffer record that the dump reads, at their places in the shared record.
constexpr uint32_t kBufferRecordSize = 792;
constexpr uint32_t kNumberAt = 132;    // 16-bit buffer number
constexpr uint32_t kCapacityAt = 200;  // 4 x signed 32-bit
constexpr uint32_t kRingsAt = 216;     // 4 shared arrays of 68 bytes
constexpr uint32_t kRingSize = 68;
constexpr uint32_t kRingElementsAt = 48;    // offset of the element block
constexpr uint32_t kRingAllocatedAt = 56;   // elements allocated
constexpr uint32_t kWritePositionAt = 488;  // 4 x 32-bit
constexpr uint32_t kAddedAt = 516;          // 4 x 32-bit
/// No ring is believed longer than this: a larger number is a torn or foreign record.
constexpr uint32_t kMaxCapacity = 1u << 20;
constexpr int kCursors = (kLastBuffer - kFirstBuffer + 1) * 4;

/// The heap as this process sees it: base and size, both 0 without a heap.
struct Heap {
  const char* base = nullptr;
  uint64_t size = 0;

  /// Copies `size` bytes at heap offset `offset`; false when they lie outside the heap or
  /// cannot be read.
  bool read(uint32_t offset, void* out, size_t length) const {
    if (!base || !offset || uint64_t(offset) + length > size) return false;
    return platform::crash::readMemory(uint64_t(reinterpret_cast<uintptr_t>(base + offset)), out, length) == length;
  }
};

template <class T>
void fieldOf(const unsigned char* record, uint32_t at, T& out) {
  std::memcpy(&out, record + at, sizeof out);
}

/// A time stamp as the merge orders it: a torn or impossible one counts as 0.
double plainTime(double time) { return std::isfinite(time) && std::fabs(time) < 1e7 ? time : 0; }

/// One ring being walked: where its slots lie, which slot comes next, how many are left, and the
/// record waiting at the head with its time.
struct Cursor {
  int buffer = 0;
  uint32_t slots = 0;
  uint32_t capacity = 0;
  uint32_t next = 0;
  uint32_t left = 0;
  uint32_t record = 0;
  double time = 0;
};

double timeOf(const Heap& heap, uint32_t record) {
  double time = 0;
  if (!heap.read(record + uint32_t(offsetof(MsgRecord, time)), &time, sizeof time)) return 0;
  return plainTime(time);
}

// Moves the cursor to its next stored record, past empty slots; false at the end of the ring.
bool advance(const Heap& heap, Cursor& c) {
  while (c.left > 0) {
    uint32_t record = 0;
    const bool got = heap.read(c.slots + c.next * 4u, &record, sizeof record);
    c.next = (c.next + 1) % c.capacity;
    --c.left;
    if (got && record) {
      c.record = record;
      c.time = timeOf(heap, record);
      return true;
    }
  }
  c.record = 0;
  return false;
}

// The text of a shared string at `at` inside a copied record, read from the heap and cut to fit.
void stringOf(const Heap& heap, const unsigned char* record, size_t at, char* out, size_t size) {
  out[0] = 0;
  uint32_t chars = 0, length = 0;
  std::memcpy(&chars, record + at + offsetof(SharedString, chars), sizeof chars);
  std::memcpy(&length, record + at + offsetof(SharedString, length), sizeof length);
  if (!chars || !length) return;
  const size_t take = length < size ? length : size - 1;
  if (!heap.read(chars, out, take)) {
    out[0] = 0;
    return;
  }
  out[take] = 0;
  out[strnlen(out, take)] = 0;
}

bool readMessage(const Heap& heap, int buffer, uint32_t offset, DumpedMessage& m) {
  alignas(8) unsigned char record[sizeof(msgsystem::MsgRecord)];
  if (!heap.read(offset, record, sizeof record)) return false;
  m.buffer = buffer;
  std::memcpy(&m.time, record + offsetof(MsgRecord, time), sizeof m.time);
  m.time = plainTime(m.time);
  std::memcpy(&m.attributes, record + offsetof(MsgRecord, attributes), sizeof m.attributes);
  std::memcpy(&m.code, record + offsetof(MsgRecord, code), sizeof m.code);
  stringOf(heap, record, offsetof(MsgRecord, text), m.text, sizeof m.text);
  stringOf(heap, record, offsetof(MsgRecord, threadName), m.threadName, sizeof m.threadName);
  stringOf(heap, record, offsetof(MsgRecord, clientTitle), m.clientTitle, sizeof m.clientTitle);
  stringOf(heap, record, offsetof(MsgRecord, fromTitle), m.fromTitle, sizeof m.fromTitle);
  return true;
}

// The rings of one buffer record as cursors at their oldest stored message.
int openRings(const Heap& heap, int number, uint32_t offset, Cursor* cursors, int count) {
  unsigned char record[kBufferRecordSize];
  if (!heap.read(offset, record, sizeof record)) return count;
  uint16_t stored = 0;
  fieldOf(record, kNumberAt, stored);
  if (stored != number) return count;  // not a buffer record (any more)
  for (uint32_t c = 0; c < 4 && count < kCursors; ++c) {
    int32_t capacity = 0, allocated = 0;
    uint32_t slots = 0, write = 0, added = 0;
    fieldOf(record, kCapacityAt + 4 * c, capacity);
    fieldOf(record, kRingsAt + kRingSize * c + kRingElementsAt, slots);
    fieldOf(record, kRingsAt + kRingSize * c + kRingAllocatedAt, allocated);
    fieldOf(record, kWritePositionAt + 4 * c, write);
    fieldOf(record, kAddedAt + 4 * c, added);
    if (capacity < 1 || uint32_t(capacity) > kMaxCapacity || allocated < capacity || !slots) continue;
    Cursor& cursor = cursors[count];
    cursor.buffer = number;
    cursor.slots = slots;
    cursor.capacity = uint32_t(capacity);
    cursor.left = added < cursor.capacity ? added : cursor.capacity;
    cursor.next = (write % cursor.capacity + cursor.capacity - cursor.left) % cursor.capacity;
    if (advance(heap, cursor)) ++count;
  }
  return count;
}

char* put(char* at, char* end, const char* text, bool flatten) {
  for (; text && *text && at < end; ++text) *at++ = flatten && (*text == '\r' || *text == '\n') ? ' ' : *text;
  return at;
}

char* putNumber(char* at, char* end, int value, int width, char fill) {
  char digits[12];
  int n = 0;
  do digits[n++] = char('0' + value % 10), value /= 10;
  while (value > 0 && n < 11);
  for (int i = n; i < width && at < end; ++i) *at++ = fill;
  while (n > 0 && at < end) *at++ = digits[--n];
  return at;
}

}  // namespace

size_t dumpBuffers(DumpSink sink, void* context) {
  Heap heap;
  heap.base = VEKlibSharedBase;
  rt::LibSharedBlock* block = rt::libSharedBlock();
  if (!heap.base || !block || !sink) return 0;
  heap.size = vek::rt::maximumSharedHeapSize();
  uint32_t table[16] = {};
  if (!platform::crash::readMemory(uint64_t(reinterpret_cast<uintptr_t>(block->messageBuffers)), table, sizeof table))
    return 0;
  Cursor cursors[kCursors];
  int count = 0;
  for (int n = kFirstBuffer; n <= kLastBuffer; ++n)
    if (table[n]) count = openRings(heap, n, table[n], cursors, count);
  size_t delivered = 0;
  DumpedMessage message;
  for (;;) {
    int earliest = -1;
    for (int i = 0; i < count; ++i)
      if (cursors[i].record && (earliest < 0 || cursors[i].time < cursors[earliest].time)) earliest = i;
    if (earliest < 0) break;
    Cursor& c = cursors[earliest];
    message = DumpedMessage{};
    if (readMessage(heap, c.buffer, c.record, message)) {
      sink(message, context);
      ++delivered;
    }
    advance(heap, c);
  }
  return delivered;
}

size_t dumpedMessageLine(const DumpedMessage& m, char* out, size_t size) {
  if (!size) return 0;
  char* at = out;
  char* const end = out + size - 1;
  at = put(at, end, msgsystem::categoryLetter(m.attributes & MsgAttrCategory), false);
  const char* fields[3] = {m.text, m.clientTitle, m.threadName};
  for (const char* f : fields) {
    at = put(at, end, "\t", false);
    at = put(at, end, f, true);
  }
  // The time of day, rounded to the millisecond.
  double day = m.time - double(int64_t(m.time));
  if (day < 0) day = -day;
  int64_t ms = int64_t(day * 86400000.0 + 0.5);
  if (ms >= 86400000) ms = 86399999;
  at = put(at, end, "\t", false);
  at = putNumber(at, end, int(ms / 3600000), 2, ' ');
  at = put(at, end, ":", false);
  at = putNumber(at, end, int(ms / 60000 % 60), 2, '0');
  at = put(at, end, ":", false);
  at = putNumber(at, end, int(ms / 1000 % 60), 2, '0');
  at = put(at, end, ".", false);
  at = putNumber(at, end, int(ms % 1000), 3, '0');
  at = put(at, end, "\t", false);
  at = put(at, end, m.fromTitle, true);
  *at = 0;
  return size_t(at - out);
}

}  // namespace vek::msgbuffers
