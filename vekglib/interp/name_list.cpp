// Name indexes of handles: positions by name, without regard to case.
#include <algorithm>
#include <new>

#include "interp/intp_arena.h"
#include "runtime/assert.h"
#include "vekglib/intp_model.h"
#include "vekglib/locale.h"
#include "vekglib/messages.h"

namespace vek {

bool CNameInstanceList::Add(IntpPosition position) {
  try {
    positions_.push_back(position);
  } catch (const std::bad_alloc&) {
    VEKmsgPut("Internal error in CNameInstanceList::Add. Out of memory!", 32);
    return false;
  }
  restart_ = true;
  return true;
}

bool CNameInstanceList::Remove(IntpPosition position) {
  auto it = std::find(positions_.begin(), positions_.end(), position);
  if (it == positions_.end()) return false;
  positions_.erase(it);
  restart_ = true;
  return true;
}

IntpPosition CNameInstanceList::Next() {
  if (restart_) {
    restart_ = false;
    cursor_ = 0;
  }
  if (cursor_ >= positions_.size()) {
    restart_ = true;
    return nullptr;
  }
  return positions_[cursor_++];
}

void CNameInstanceList::Reset() {
  cursor_ = 0;
  restart_ = false;
}

struct CNameList::Entry {
  std::string name;
  uint32_t hash;
  Entry* next;  // the next name of the same bucket
  CNameInstanceList instances;
};

namespace {

// Bucket counts as the index grows, each a prime about twice the one before.
constexpr uint32_t kBucketSizes[] = {CNameList::kBuckets,
                                     97,
                                     193,
                                     389,
                                     769,
                                     1543,
                                     3079,
                                     6151,
                                     12289,
                                     24593,
                                     49157,
                                     98317,
                                     196613,
                                     393241,
                                     786433,
                                     1572869};

}  // namespace

CNameList::CNameList(unsigned keyAttribute) : keyAttribute_(keyAttribute & kIntpKeyAttributeMask), buckets_(kBuckets) {}

CNameList::~CNameList() {
  for (Entry* e : buckets_)
    while (e) {
      Entry* next = e->next;
      e->~Entry();
      e = next;
    }
  delete arena_;  // every entry's memory at once
}

CNameList::Entry** CNameList::Link(const char* name, uint32_t hash) {
  Entry** link = &buckets_[hash % buckets_.size()];
  while (*link && ((*link)->hash != hash || !locale::equal((*link)->name.c_str(), name))) link = &(*link)->next;
  return link;
}

// Keeps the chains short: with more names than twice the buckets, the names are spread over a
// larger table, so that a lookup costs the same however many names the index holds.
void CNameList::Grow() {
  if (count_ <= 2 * buckets_.size()) return;
  size_t size = buckets_.size();
  for (uint32_t s : kBucketSizes)
    if (s > size) {
      size = s;
      break;
    }
  if (size == buckets_.size()) return;
  std::vector<Entry*> larger(size, nullptr);
  for (Entry* e : buckets_)
    while (e) {
      Entry* next = e->next;
      Entry*& head = larger[e->hash % size];
      e->next = head;
      head = e;
      e = next;
    }
  buckets_.swap(larger);
}

CNameInstanceList* CNameList::Find(const char* name) const {
  if (!name) return nullptr;
  Entry* e = *const_cast<CNameList*>(this)->Link(name, locale::indexHash(name));
  return e ? &e->instances : nullptr;
}

IntpPosition CNameList::LookupNext(const char* name) {
  CNameInstanceList* instances = Find(name);
  return instances ? instances->Next() : nullptr;
}

bool CNameList::Add(const char* name, IntpPosition position) {
  if (!name) name = "";
  const uint32_t hash = locale::indexHash(name);
  Entry** link = Link(name, hash);
  if (*link) return (*link)->instances.Add(position);
  Entry* e = nullptr;
  static_assert(sizeof(Entry) <= IntpArena::kLargest);
  if (!arena_) arena_ = new (std::nothrow) IntpArena();
  void* room = arena_ ? arena_->take(sizeof(Entry)) : nullptr;
  try {
    if (!room) throw std::bad_alloc();
    e = new (room) Entry{name, hash, nullptr, {}};
  } catch (const std::bad_alloc&) {
    if (room) arena_->give(room, sizeof(Entry));
    VEKmsgPut("Internal error in CNameInstanceList::Add. Out of memory!", 32);
    return false;
  }
  *link = e;
  ++count_;
  try {
    Grow();
  } catch (const std::bad_alloc&) {
    // The table stays as it was: longer chains still find every name.
  }
  return e->instances.Add(position);
}

bool CNameList::RemoveKey(const char* name, IntpPosition position) {
  if (!name) return false;
  Entry** link = Link(name, locale::indexHash(name));
  Entry* e = *link;
  if (!e) return false;
  // The position is checked even when it is the name's only one, so that another element's
  // entry is never dropped in its place.
  if (!e->instances.Remove(position)) {
    rt::internalAssert("Internal error in CNameList::RemoveKey. The instance to be removed could not be find!");
    return false;
  }
  if (e->instances.GetCount() == 0) {
    *link = e->next;
    e->~Entry();
    arena_->give(e, sizeof(Entry));
    --count_;
  }
  return true;
}

void CNameList::ResetAll() {
  for (Entry* e : buckets_)
    for (; e; e = e->next) e->instances.Reset();
}

}  // namespace vek
