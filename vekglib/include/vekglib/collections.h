// Small maps of the library.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

namespace vek {

/// A hash map from 16-bit keys to 16-bit values: bucket = (key / 2) mod table size, entries
/// allocated in blocks of the size given to the constructor.
class CMapWordToWord {
 public:
  explicit CMapWordToWord(int blockSize = 10, uint32_t tableSize = 37);
  bool Lookup(uint16_t key, uint16_t& value) const;
  /// The value slot of `key`, made with value 0 when missing.
  uint16_t& SetAt(uint16_t key);
  void RemoveAll();
  int GetCount() const { return count_; }
  static const char* RunTimeClassName() { return "CMapWordToWord"; }

 private:
  struct Entry {
    int32_t next;
    uint32_t bucket;
    uint16_t key;
    uint16_t value;
  };
  [[maybe_unused]] int blockSize_;  ///< the growth step callers give; entries grow one at a time here
  uint32_t tableSize_;
  std::vector<int32_t> table_;  // index of the first entry, -1 for none; made at first insert
  std::deque<Entry> entries_;   // stable, so that SetAt's slot stays valid
  int count_ = 0;
};

}  // namespace vek
