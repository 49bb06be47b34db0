// Name indexes of handles: positions by name, without regard to case.
#include <algorithm>
#include <cstring>
#include <new>

#include "interp/model/intp_arena.h"
#include "msgsystem/msg_put.h"
#include "runtime/assert.h"
#include "vekglib/intp_model.h"
#include "vekglib/locale.h"
#include "vekglib/messages.h"

namespace vek {

CNameInstanceList::~CNameInstanceList() {
  if (capacity_ > 1) delete[] many_;
}

bool CNameInstanceList::Add(IntpPosition position) {
  if (count_ == capacity_) {
    const uint32_t capacity = capacity_ * 2;
    auto* larger = new (std::nothrow) IntpPosition[capacity];
    if (!larger) {
      vek::msgsystem::putText("Internal error in CNameInstanceList::Add. Out of memory!", 32);
      return false;
    }
    std::copy_n(data(), count_, larger);
    if (capacity_ > 1) delete[] many_;
    many_ = larger;
    capacity_ = capacity;
  }
  data()[count_++] = position;
  restart_ = true;
  return true;
}

bool CNameInstanceList::Remove(IntpPosition position) {
  IntpPosition* first = data();
  IntpPosition* last = first + count_;
  IntpPosition* it = std::find(first, last, position);
  if (it == last) return false;
  std::copy(it + 1, last, it);
  --count_;
  restart_ = true;
  return true;
}

IntpPosition CNameInstanceList::Next() {
  if (restart_) {
    restart_ = false;
    cursor_ = 0;
  }
  if (cursor_ >= count_) {
    restart_ = true;
    return nullptr;
  }
  return data()[cursor_++];
}

void CNameInstanceList::Reset() {
  cursor_ = 0;
  restart_ = false;
}

// An entry and its name are one record of the arena; a name too long for that has a block of its own.
struct CNameList::Entry {
  uint32_t hash;
  uint32_t length : 31;
  uint32_t holdsHeap : 1;  // a name or positions in blocks of their own
  Entry* next;             // the next name of the same bucket
  const char* name;
  CNameInstanceList instances;

  static constexpr size_t kInlineName = IntpArena::kLargest - 64;
  bool NameInline() const { return length < kInlineName; }
  size_t Bytes() const { return NameInline() ? sizeof(Entry) + length + 1 : sizeof(Entry); }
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
  // Entries whose memory is all in the arena go with it, without being visited.
  if (heapEntries_ > 0)
    for (Entry* e : buckets_)
      while (e) {
        Entry* next = e->next;
        destroy(e);
        e = next;
      }
  delete arena_;  // every entry's memory at once
}

CNameList::Entry** CNameList::Link(const char* name, uint32_t hash) {
  Entry** link = &buckets_[hash % buckets_.size()];
  while (*link && ((*link)->hash != hash || !locale::equal((*link)->name, name))) link = &(*link)->next;
  return link;
}

void CNameList::destroy(Entry* e) {
  const size_t bytes = e->Bytes();
  if (e->holdsHeap) --heapEntries_;
  if (!e->NameInline()) delete[] e->name;
  e->~Entry();
  arena_->give(e, bytes);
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
  if (Entry* e = *link) {
    if (!e->instances.Add(position)) return false;
    // The second position moves the positions into a block of their own.
    if (!e->holdsHeap && e->instances.GetCount() > 1) {
      e->holdsHeap = 1;
      ++heapEntries_;
    }
    return true;
  }
  static_assert(sizeof(Entry) <= 64 && sizeof(Entry) + Entry::kInlineName <= IntpArena::kLargest);
  const size_t length = std::strlen(name);
  const bool inlineName = length < Entry::kInlineName;
  const size_t bytes = inlineName ? sizeof(Entry) + length + 1 : sizeof(Entry);
  if (!arena_) arena_ = new (std::nothrow) IntpArena();
  void* room = arena_ ? arena_->take(bytes) : nullptr;
  char* text = !room        ? nullptr
               : inlineName ? static_cast<char*>(room) + sizeof(Entry)
                            : new (std::nothrow) char[length + 1];
  if (!text) {
    if (room) arena_->give(room, bytes);
    vek::msgsystem::putText("Internal error in CNameInstanceList::Add. Out of memory!", 32);
    return false;
  }
  std::memcpy(text, name, length + 1);
  Entry* e = new (room) Entry{hash, uint32_t(length), inlineName ? 0u : 1u, nullptr, text, {}};
  if (e->holdsHeap) ++heapEntries_;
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
    destroy(e);
    --count_;
  }
  return true;
}

void CNameList::ResetAll() {
  for (Entry* e : buckets_)
    for (; e; e = e->next) e->instances.Reset();
}

}  // namespace vek
