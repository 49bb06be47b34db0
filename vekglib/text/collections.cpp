// Small maps of the library.
#include "vekglib/collections.h"

#include <cstddef>

namespace vek {
using std::size_t;

// Maps 16-bit keys to 16-bit values by chained hashing. table_ holds the index of the newest entry
// in each bucket, and each entry's next leads to an older one or to -1. The first SetAt allocates
// the table, so Lookup on an empty map returns before it touches a bucket.
CMapWordToWord::CMapWordToWord(int blockSize, uint32_t tableSize)
    : blockSize_(blockSize > 0 ? blockSize : 10), tableSize_(tableSize ? tableSize : 37) {}

bool CMapWordToWord::Lookup(uint16_t key, uint16_t& value) const {
  if (table_.empty()) return false;
  for (int32_t i = table_[(key / 2u) % tableSize_]; i >= 0; i = entries_[size_t(i)].next) {
    if (entries_[size_t(i)].key == key) {
      value = entries_[size_t(i)].value;
      return true;
    }
  }
  return false;
}

uint16_t& CMapWordToWord::SetAt(uint16_t key) {
  if (table_.empty()) table_.assign(tableSize_, -1);
  // Keys 2 and 3 share a bucket; with 37 buckets, key 76 goes to 38 % 37 = 1.
  const uint32_t bucket = (key / 2u) % tableSize_;
  for (int32_t i = table_[bucket]; i >= 0; i = entries_[size_t(i)].next)
    if (entries_[size_t(i)].key == key) return entries_[size_t(i)].value;
  entries_.push_back(Entry{table_[bucket], bucket, key, 0});
  table_[bucket] = int32_t(entries_.size() - 1);
  ++count_;
  return entries_.back().value;
}

void CMapWordToWord::RemoveAll() {
  table_.clear();
  entries_.clear();
  count_ = 0;
}

}  // namespace vek
