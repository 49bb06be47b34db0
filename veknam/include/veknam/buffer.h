// The growable byte buffer of the network calls: packets are built in it, answers copied into it,
// and bytes consumed from its front. Its storage is private to the process.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vek::nam {

class CVEKBuffer {
 public:
  using CopyRoutine = void* (*)(void* to, const void* from, size_t n);
  using OffsetCopyRoutine = void (*)(uint8_t* toBase, int32_t toOffset, const uint8_t* fromBase, int32_t fromOffset,
                                     int32_t n);

  /// Consumed front space is moved away once the read position is this far into the storage.
  static constexpr int32_t kCompactAfter = 30000;

  CVEKBuffer() { Init(0); }
  explicit CVEKBuffer(int32_t reserve) { Init(reserve); }
  virtual ~CVEKBuffer();
  CVEKBuffer(const CVEKBuffer&) = delete;
  CVEKBuffer& operator=(const CVEKBuffer&) = delete;

  /// New storage of n bytes.
  virtual uint8_t* Allocate(int32_t n);
  /// Frees the storage (start and read position null, capacity 0); gives the old storage, which
  /// the caller no longer owns.
  virtual uint8_t* FreeStorage();
  /// Makes room for n more bytes behind the content: compacts when consumed front space is
  /// enough, else reallocates with the reserve (doubling once the content exceeds three reserves).
  virtual void Grow(int32_t n);
  virtual void SetByte(int32_t offset, uint8_t value);
  virtual uint8_t GetByte(int32_t offset) const;
  /// 16- and 32-bit values at read position + offset, little-endian and unaligned.
  virtual void SetShort(int32_t offset, uint16_t value);
  virtual uint16_t GetShort(int32_t offset) const;
  virtual void SetLong(int32_t offset, uint32_t value);
  virtual uint32_t GetLong(int32_t offset) const;
  /// Drops n bytes at the front (at most the length).
  virtual void ConsumeFront(int32_t n);
  /// Drops n bytes at the back (at most the length); gives n.
  virtual int32_t DropBack(int32_t n);

  /// Empties the buffer and sets the reserve, rounded up to a multiple of 4.
  void Init(int32_t reserve);
  /// Grows when the content and n more bytes would not fit behind the read position.
  void MakeRoom(int32_t n);
  /// Becomes a copy of the other's content.
  void Assign(const CVEKBuffer& other);
  void AppendByte(uint8_t value);
  void AppendShort(uint16_t value);
  void AppendLong(uint32_t value);
  void AppendBytes(const void* data, int32_t n);

  const uint8_t* Data() const { return read_; }
  uint8_t* Data() { return read_; }
  int32_t Length() const { return length_; }
  int32_t Capacity() const { return capacity_; }
  int32_t Reserve() const { return reserve_; }
  /// Bytes consumed at the front that the storage still holds.
  int32_t FrontGap() const { return int32_t(read_ - start_); }
  bool HasStorage() const { return start_ != nullptr; }

 private:
  /// Moves the content to the storage start.
  void MoveToStart();
  /// True when `n` bytes at read position + offset lie inside the content's storage.
  bool Inside(int32_t offset, int32_t n) const;

  uint8_t* read_ = nullptr;
  uint8_t* start_ = nullptr;
  int32_t length_ = 0;
  int32_t capacity_ = 0;
  int32_t reserve_ = 0;
  CopyRoutine copy_ = nullptr;
  OffsetCopyRoutine offsetCopy_ = nullptr;
};

}  // namespace vek::nam
