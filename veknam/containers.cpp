// The name database's containers: what the maps and lists of the library do beyond the shared
// maps and lists of VEKGLib, the offset vectors and the use-order ring.
#include "veknam/containers.h"

#include <algorithm>
#include <cstring>

#include "routines.h"
#include "vekglib/shared_heap.h"

namespace vek::nam {
namespace {

template <class Map>
void setBuckets(Map& map, uint32_t count, bool create) {
  SharedObjGuard g(map.header);
  // A count of zero becomes one, so that a map is not left with zero buckets.
  if (count == 0) count = 1;
  if (create || map.count > 0) {
    map.setBucketCount(count);
    return;
  }
  // An empty map asked not to create has no entries to carry over: its old bucket array is freed
  // and only the wanted count is noted.
  if (map.buckets) VEKSharedDelete(sharedAddress(map.buckets));
  map.buckets = 0;
  map.bucketCount = count;
}

int32_t destroyVector(void* object) {
  // The slots are a separate heap block and must go before the object that holds their offset.
  static_cast<SharedOffsetVector*>(object)->Free();
  VEKSharedDelete(object);
  return 0;
}

// The links belong to their members, so only the ring object itself is released.
int32_t destroyLru(void* object) {
  VEKSharedDelete(object);
  return 0;
}

// Members of a ring always link members or the anchor: never offset 0.
LruLink& link(uint32_t offset) { return *reinterpret_cast<LruLink*>(VEKlibSharedBase + offset); }

}  // namespace

void constructNamHeader(SharedObjectHeader& header, NamRoutine destroy) {
  header.construct();
  header.anchor = libraryAnchor(kLibraryVEKnam);
  // The header keeps the value of namRoutine, not a function pointer. registerContainerRoutines
  // ties the same value to a function.
  header.destroy.routine = namRoutine(destroy);
}

// A walk begins with kIterateStart and passes the position back on each call. Position 0 is the
// end: the call then returns false and leaves key and value alone. The lock covers one call, not
// the whole walk.
bool Iterate(const SharedNameMap& map, uint32_t& position, const SharedString*& key, uint32_t& value) {
  SharedObjGuard g(map.header);
  if (position == kIterateStart && map.count == 0) position = 0;
  if (position == 0) return false;
  map.nextAssoc(position, key, value);
  return true;
}

bool Iterate(const SharedAddressMap& map, uint32_t& position, uint32_t& key, uint32_t& value) {
  SharedObjGuard g(map.header);
  if (position == kIterateStart && map.count == 0) position = 0;
  if (position == 0) return false;
  map.nextAssoc(position, key, value);
  return true;
}

void SetBucketCount(SharedNameMap& map, uint32_t count, bool create) { setBuckets(map, count, create); }
void SetBucketCount(SharedAddressMap& map, uint32_t count, bool create) { setBuckets(map, count, create); }

void PushFront(SharedOffsetList& list, uint32_t value) {
  SharedObjGuard g(list.header);
  SharedListNode* node = list.newNode(nullptr);
  node->value = value;
  node->next = list.head;
  if (list.head) {
    sharedAddress<SharedListNode>(list.head)->prev = sharedOffset(node);
  } else {
    // In an empty list the new node is the tail as well as the head.
    list.tail = sharedOffset(node);
  }
  list.head = sharedOffset(node);
}

uint32_t PopFront(SharedOffsetList& list) {
  SharedObjGuard g(list.header);
  // An empty list gives 0, which a caller cannot tell from a stored 0.
  return list.head ? list.removeHead() : 0;
}

// ---- offset vectors ----

void SharedOffsetVector::construct(int32_t step) {
  constructNamHeader(header, kOffsetVectorDestroy);
  data = 0;
  size = 0;
  capacity = 0;
  growStep = step;
}

// Sets the number of used slots, with new ones reading as 0. A step of -1 keeps the present growth
// step, and a size of 0 gives the storage back.
void SharedOffsetVector::SetSize(int32_t n, int32_t step) {
  SharedObjGuard g(header);
  if (step != -1) growStep = step;
  if (n < 0) n = 0;
  if (n == 0) {
    if (data) VEKSharedDelete(sharedAddress(data));
    data = 0;
    capacity = 0;
  } else if (!data) {
    void* slots = VEKSharedNew(uint32_t(n) * 4);
    std::memset(slots, 0, size_t(n) * 4);
    data = sharedOffset(slots);
    capacity = n;
  } else if (capacity < n) {
    // Without a fixed step the growth is an eighth of the size, held between 4 and 1024. Size and
    // capacity 100 grow by 12, so asking for 101 gives capacity 112.
    const int32_t growth = growStep ? growStep : std::clamp(size / 8, 4, 1024);
    const int32_t newCapacity = std::max(capacity + growth, n);
    auto* slots = static_cast<uint32_t*>(VEKSharedNew(uint32_t(newCapacity) * 4));
    std::memcpy(slots, sharedAddress(data), size_t(size) * 4);
    std::memset(slots + size, 0, size_t(newCapacity - size) * 4);
    VEKSharedDelete(sharedAddress(data));
    data = sharedOffset(slots);
    capacity = newCapacity;
  } else if (n > size) {
    // Shrinking leaves old values in the slots, so they are cleared when they come into use again.
    std::memset(sharedAddress<uint32_t>(data) + size, 0, size_t(n - size) * 4);
  }
  size = n;
}

void SharedOffsetVector::SetAt(int32_t i, uint32_t value) {
  if (i < 0) return;
  SharedObjGuard g(header);
  // SetSize takes the same guard again while it is held here, so the lock must admit its holder a
  // second time.
  if (i >= size) SetSize(i + 1);
  sharedAddress<uint32_t>(data)[i] = value;
}

uint32_t SharedOffsetVector::GetAt(int32_t i) const {
  SharedObjGuard g(header);
  // Out of range reads as 0, the same as a slot that was not set.
  return i >= 0 && i < size ? sharedAddress<uint32_t>(data)[i] : 0;
}

int32_t SharedOffsetVector::Size() const {
  SharedObjGuard g(header);
  return size;
}

void SharedOffsetVector::Compact() {
  SharedObjGuard g(header);
  if (size == capacity) return;
  if (size == 0) {
    Free();
    return;
  }
  // The new block is filled before the old one is deleted; afterwards capacity equals size, and
  // the next growth must allocate again.
  void* slots = VEKSharedNew(uint32_t(size) * 4);
  std::memcpy(slots, sharedAddress(data), size_t(size) * 4);
  VEKSharedDelete(sharedAddress(data));
  data = sharedOffset(slots);
  capacity = size;
}

void SharedOffsetVector::Free() {
  SharedObjGuard g(header);
  if (data) VEKSharedDelete(sharedAddress(data));
  data = 0;
  size = 0;
  capacity = 0;
}

SharedOffsetVector* SharedOffsetVector::create(int32_t step) {
  auto* v = static_cast<SharedOffsetVector*>(VEKSharedNew(sizeof(SharedOffsetVector)));
  // The heap hands out raw memory, so construct has to set the fields.
  v->construct(step);
  return v;
}

// ---- the use-order ring ----

void LruLink::reset() { next = prev = sharedOffset(this); }
bool LruLink::linked() const { return next != sharedOffset(this); }

void SharedIntrusiveLru::construct() {
  constructNamHeader(header, kLruDestroy);
  // The anchor stores its own offset, so a ring must be constructed in its final place and not
  // copied elsewhere.
  anchor.reset();
  count = 0;
  unused = 0;
}

void SharedIntrusiveLru::Append(LruLink* member) {
  SharedObjGuard g(header);
  // The count drops before it rises again, so a member appended twice counts once. It must belong
  // to this ring, whose count is the one changed.
  if (member->linked()) Unlink(member);
  const uint32_t self = sharedOffset(member), a = sharedOffset(&anchor);
  member->prev = anchor.prev;
  member->next = a;
  // The old newest member is reached through anchor.prev, so this must precede the assignment
  // below. With A and B in the ring, adding C makes B.next and anchor.prev both C.
  link(anchor.prev).next = self;
  anchor.prev = self;
  ++count;
}

void SharedIntrusiveLru::Unlink(LruLink* member) {
  SharedObjGuard g(header);
  if (!member->linked()) return;
  link(member->prev).next = member->next;
  link(member->next).prev = member->prev;
  // After the reset linked() is false, so a second Unlink does nothing and the count stays right.
  member->reset();
  --count;
}

void SharedIntrusiveLru::Touch(LruLink* member) {
  SharedObjGuard g(header);
  // The newest member is already in place, so repeated use costs no relinking.
  if (anchor.prev == sharedOffset(member)) return;
  Unlink(member);
  Append(member);
}

LruLink* SharedIntrusiveLru::Oldest() const {
  SharedObjGuard g(header);
  return anchor.next == sharedOffset(&anchor) ? nullptr : &link(anchor.next);
}

LruLink* SharedIntrusiveLru::Newer(const LruLink* member) const {
  SharedObjGuard g(header);
  // The member must be linked: one that points to itself would be returned as its own successor.
  return member->next == sharedOffset(&anchor) ? nullptr : &link(member->next);
}

SharedIntrusiveLru* SharedIntrusiveLru::create() {
  auto* r = static_cast<SharedIntrusiveLru*>(VEKSharedNew(sizeof(SharedIntrusiveLru)));
  r->construct();
  return r;
}

void registerContainerRoutines() {
  registerSharedRoutine(namRoutine(kOffsetVectorDestroy), destroyVector);
  registerSharedRoutine(namRoutine(kLruDestroy), destroyLru);
}

}  // namespace vek::nam
