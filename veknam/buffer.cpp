// The network calls' byte buffer: growth with a reserve, reuse of consumed front space, the
// value accessors at offsets from the read position.
#include "veknam/buffer.h"

#include <cstring>
#include <new>
#include <stdexcept>

namespace vek::nam {
namespace {

// Source and target may lie in the same storage and overlap, hence memmove. Zero or negative
// lengths do nothing.
void moveBytes(uint8_t* toBase, int32_t toOffset, const uint8_t* fromBase, int32_t fromOffset, int32_t n) {
  if (n > 0) std::memmove(toBase + toOffset, fromBase + fromOffset, size_t(n));
}

// Rounds up to a multiple of four: 5 gives 8, and 8 stays 8.
int32_t roundUp4(int32_t n) { return (n + 3) & ~3; }

}  // namespace

CVEKBuffer::~CVEKBuffer() { delete[] FreeStorage(); }

// At least one byte is asked for, so an empty request still gets storage of its own.
uint8_t* CVEKBuffer::Allocate(int32_t n) { return new uint8_t[size_t(n > 0 ? n : 1)]; }

// Hands the old storage to the caller to delete. Length and reserve stay as they were, which Grow
// relies on.
uint8_t* CVEKBuffer::FreeStorage() {
  uint8_t* old = start_;
  start_ = read_ = nullptr;
  capacity_ = 0;
  return old;
}

void CVEKBuffer::Init(int32_t reserve) {
  delete[] FreeStorage();
  reserve_ = roundUp4(reserve < 0 ? 0 : reserve);
  length_ = 0;
  copy_ = std::memcpy;
  offsetCopy_ = moveBytes;
}

void CVEKBuffer::MoveToStart() {
  if (read_ == start_) return;
  offsetCopy_(start_, 0, read_, 0, length_);
  read_ = start_;
}

void CVEKBuffer::Grow(int32_t n) {
  // Consumed front space is reused only when reserve, content and the new bytes fit with room to
  // spare.
  if (read_ != start_ && reserve_ + length_ + n < capacity_) {
    MoveToStart();
    return;
  }
  // Content longer than three reserves doubles, otherwise only n is added. With reserve 16 and n
  // 10, length 100 gives capacity 232 and length 40 gives 72.
  const int32_t more = 3 * reserve_ < length_ ? n + length_ : n;
  const int32_t newCapacity = (reserve_ + length_ + more + 7) & ~7;
  uint8_t* storage = Allocate(newCapacity);
  if (length_ > 0) copy_(storage, read_, size_t(length_));
  delete[] FreeStorage();
  start_ = read_ = storage;
  capacity_ = newCapacity;
}

void CVEKBuffer::MakeRoom(int32_t n) {
  // An exact fit also grows, because of the >= comparison.
  if (length_ + FrontGap() + n >= capacity_) Grow(n);
}

bool CVEKBuffer::Inside(int32_t offset, int32_t n) const {
  // The bound is the capacity, not the length, since the appends write at length_ before they
  // raise it.
  return start_ && offset >= 0 && FrontGap() + offset + n <= capacity_;
}

// Outside the storage an access is the caller's fault: it is refused instead of writing or
// reading memory the buffer does not own.
void CVEKBuffer::SetByte(int32_t offset, uint8_t value) {
  if (!Inside(offset, 1)) throw std::out_of_range("CVEKBuffer::SetByte");
  read_[offset] = value;
}

uint8_t CVEKBuffer::GetByte(int32_t offset) const {
  if (!Inside(offset, 1)) throw std::out_of_range("CVEKBuffer::GetByte");
  return read_[offset];
}

void CVEKBuffer::SetShort(int32_t offset, uint16_t value) {
  if (!Inside(offset, 2)) throw std::out_of_range("CVEKBuffer::SetShort");
  // Low byte first, whatever the machine's order: 0x1234 is stored as 34 12.
  read_[offset] = uint8_t(value);
  read_[offset + 1] = uint8_t(value >> 8);
}

uint16_t CVEKBuffer::GetShort(int32_t offset) const {
  if (!Inside(offset, 2)) throw std::out_of_range("CVEKBuffer::GetShort");
  return uint16_t(read_[offset] | read_[offset + 1] << 8);
}

void CVEKBuffer::SetLong(int32_t offset, uint32_t value) {
  if (!Inside(offset, 4)) throw std::out_of_range("CVEKBuffer::SetLong");
  for (int i = 0; i < 4; ++i) read_[offset + i] = uint8_t(value >> (8 * i));
}

uint32_t CVEKBuffer::GetLong(int32_t offset) const {
  if (!Inside(offset, 4)) throw std::out_of_range("CVEKBuffer::GetLong");
  uint32_t v = 0;
  // Starts from the highest byte, so each shift makes room for the next lower one.
  for (int i = 3; i >= 0; --i) v = v << 8 | read_[offset + i];
  return v;
}

void CVEKBuffer::ConsumeFront(int32_t n) {
  if (n < 0) n = 0;
  if (n > length_) n = length_;
  length_ -= n;
  if (read_) read_ += n;
  // Small gaps are left alone, which spares a move at each consumption.
  if (FrontGap() > kCompactAfter) MoveToStart();
}

int32_t CVEKBuffer::DropBack(int32_t n) {
  if (n < 0) n = 0;
  if (n > length_) n = length_;
  length_ -= n;
  return n;
}

void CVEKBuffer::Assign(const CVEKBuffer& other) {
  if (&other == this) return;
  if (other.length_ == 0) {
    if (8 * reserve_ < capacity_) delete[] FreeStorage();
    read_ = start_;
    length_ = 0;
    return;
  }
  // Storage is dropped when too small, or when it exceeds the content by more than eight reserves:
  // for 100 bytes and reserve 16, capacities 100 to 228 are kept.
  if (capacity_ < other.length_ || other.length_ + 8 * reserve_ < capacity_) delete[] FreeStorage();
  // FreeStorage leaves start_ null, so this branch serves both a dropped and a missing storage.
  if (!start_) {
    capacity_ = roundUp4(other.length_);
    start_ = Allocate(capacity_);
  }
  length_ = other.length_;
  read_ = start_;
  copy_(read_, other.read_, size_t(length_));
}

void CVEKBuffer::AppendByte(uint8_t value) {
  MakeRoom(1);
  SetByte(length_, value);
  length_ += 1;
}

void CVEKBuffer::AppendShort(uint16_t value) {
  MakeRoom(2);
  SetShort(length_, value);
  length_ += 2;
}

void CVEKBuffer::AppendLong(uint32_t value) {
  MakeRoom(4);
  SetLong(length_, value);
  length_ += 4;
}

void CVEKBuffer::AppendBytes(const void* data, int32_t n) {
  if (n <= 0) return;
  // Must come before the address read_ + length_ is formed, because growing may replace the
  // storage or move the content.
  MakeRoom(n);
  copy_(read_ + length_, data, size_t(n));
  length_ += n;
}

}  // namespace vek::nam
