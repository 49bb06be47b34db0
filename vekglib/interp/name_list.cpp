// Name indexes of handles: positions by name, without regard to case.
#include <algorithm>
#include <new>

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
  CNameInstanceList instances;
};

CNameList::CNameList(unsigned keyAttribute) : keyAttribute_(keyAttribute & kIntpKeyAttributeMask), buckets_(kBuckets) {}

CNameList::~CNameList() {
  for (auto& bucket : buckets_)
    for (Entry* e : bucket) delete e;
}

uint32_t CNameList::bucketOf(const char* name) const { return locale::hash(name) % kBuckets; }

CNameInstanceList* CNameList::Find(const char* name) const {
  if (!name) return nullptr;
  for (Entry* e : buckets_[bucketOf(name)])
    if (locale::equal(e->name.c_str(), name)) return &e->instances;
  return nullptr;
}

IntpPosition CNameList::LookupNext(const char* name) {
  CNameInstanceList* instances = Find(name);
  return instances ? instances->Next() : nullptr;
}

bool CNameList::Add(const char* name, IntpPosition position) {
  if (!name) name = "";
  if (CNameInstanceList* instances = Find(name)) return instances->Add(position);
  Entry* e = nullptr;
  try {
    e = new Entry{name, {}};
    buckets_[bucketOf(name)].push_back(e);
  } catch (const std::bad_alloc&) {
    delete e;
    VEKmsgPut("Internal error in CNameInstanceList::Add. Out of memory!", 32);
    return false;
  }
  ++count_;
  return e->instances.Add(position);
}

bool CNameList::RemoveKey(const char* name, IntpPosition position) {
  if (!name) return false;
  auto& bucket = buckets_[bucketOf(name)];
  for (auto it = bucket.begin(); it != bucket.end(); ++it) {
    Entry* e = *it;
    if (!locale::equal(e->name.c_str(), name)) continue;
    // The position is checked even when it is the name's only one, so that another element's
    // entry is never dropped in its place.
    if (!e->instances.Remove(position)) {
      rt::internalAssert("Internal error in CNameList::RemoveKey. The instance to be removed could not be find!");
      return false;
    }
    if (e->instances.GetCount() == 0) {
      bucket.erase(it);
      delete e;
      --count_;
    }
    return true;
  }
  return false;
}

void CNameList::ResetAll() {
  for (auto& bucket : buckets_)
    for (Entry* e : bucket) e->instances.Reset();
}

}  // namespace vek
