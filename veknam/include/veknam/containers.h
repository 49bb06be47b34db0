// The name database's containers in the shared heap: name and address maps with their nodes in
// chunks, growable offset vectors, offset stacks and the ring of variable tables in order of use.
// Every container is a shared object locked on its own lock word and holds offsets, never pointers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vekglib/shared_objects.h"

namespace vek::nam {

/// Map from names (case-insensitive in the user locale) to offsets. Its nodes come in chunks of
/// the count given at construction (2 inside projects and controllers, 10 at the root); the
/// bucket array is made on the first insertion; removing the last entry frees buckets and chunks.
using SharedNameMap = SharedStringMap;
/// Map from 32-bit keys to offsets; bucket ((k AND 0xFFF) XOR (k >> 4)) mod the bucket count.
using SharedAddressMap = SharedIntMap;
/// Doubly linked list of offsets used as a stack, nodes in chunks of 10.
using SharedOffsetList = SharedList;

/// Iteration position of the maps: start here; 0 after the last entry.
constexpr uint32_t kIterateStart = kSharedMapStart;

/// The next entry of a name map from `position` (kIterateStart to begin). False, with position 0,
/// when there is none (an empty map ends at once).
bool Iterate(const SharedNameMap& map, uint32_t& position, const SharedString*& key, uint32_t& value);
bool Iterate(const SharedAddressMap& map, uint32_t& position, uint32_t& key, uint32_t& value);

/// Sets the bucket count. With `create` the bucket array is made now, else on the first
/// insertion. Entries already in the map move to their new buckets.
void SetBucketCount(SharedNameMap& map, uint32_t count, bool create);
void SetBucketCount(SharedAddressMap& map, uint32_t count, bool create);

/// The stack operations of an offset list.
void PushFront(SharedOffsetList& list, uint32_t value);
/// The head's value, 0 when the list is empty; the head goes.
uint32_t PopFront(SharedOffsetList& list);

/// A growable array of offsets. Without a growth step it grows by an eighth of its size, at least
/// 4 and at most 1024 slots.
struct SharedOffsetVector {
  SharedObjectHeader header;
  uint32_t data;  ///< offset of the slot array, 0 when none
  int32_t size;
  int32_t capacity;
  int32_t growStep;  ///< 0: automatic

  void construct(int32_t growStep = 0);
  /// Slots beyond the old size are 0. A `step` other than -1 replaces the growth step.
  void SetSize(int32_t n, int32_t step = -1);
  /// Grows the size to i + 1 first when i is not below it.
  void SetAt(int32_t i, uint32_t value);
  /// The slot's value, 0 outside the array.
  uint32_t GetAt(int32_t i) const;
  int32_t Size() const;
  /// Reallocates the slot array to exactly the size.
  void Compact();
  /// Releases the slot array: size and capacity 0.
  void Free();
  static SharedOffsetVector* create(int32_t growStep = 0);
};
static_assert(sizeof(SharedOffsetVector) == 64);
static_assert(offsetof(SharedOffsetVector, data) == 48);

/// The links every member of a use-order ring carries; a member outside the ring links itself.
struct LruLink {
  uint32_t next;
  uint32_t prev;

  /// Outside every ring.
  void reset();
  bool linked() const;
};
static_assert(sizeof(LruLink) == 8);

/// A ring of members in order of use, the least recently used first.
struct SharedIntrusiveLru {
  SharedObjectHeader header;
  LruLink anchor;  ///< next: the oldest member, prev: the most recent
  int32_t count;
  uint32_t unused;

  void construct();
  /// Links the member in as the most recent.
  void Append(LruLink* member);
  /// Takes the member out; it links itself afterwards.
  void Unlink(LruLink* member);
  /// Makes the member the most recent.
  void Touch(LruLink* member);
  /// The least recently used member, null when the ring is empty.
  LruLink* Oldest() const;
  /// The member used after `member`, null after the most recent.
  LruLink* Newer(const LruLink* member) const;
  static SharedIntrusiveLru* create();
};
static_assert(sizeof(SharedIntrusiveLru) == 64);

/// Enters the containers' routines in this process (done when the library loads).
void registerContainerRoutines();

}  // namespace vek::nam
