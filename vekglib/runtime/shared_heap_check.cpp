// A consistency check of the shared heap for diagnostics.
#include <set>
#include <string>

#include "runtime/shared_heap.h"
#include "vekglib/shared_heap.h"

namespace vek::rt {

std::string checkHeapConsistency() {
  HeapHeader* h = heapHeader();
  if (!h) return "the heap is not in use";
  const uint32_t committed = uint32_t(__atomic_load_n(&h->committedSize, __ATOMIC_SEQ_CST));
  const uint32_t words = committed / kPageSize;
  if (committed % kPageSize || words < 64) return "committed size " + std::to_string(committed) + " is not whole pages";
  if (h->unitBitmap[words - 1] & 0x80000000u) return "the last unit of the committed range is free";
  for (uint32_t w = 0; w < 63; ++w)
    if (h->unitBitmap[w]) return "header page " + std::to_string(w) + " is marked free";
  if (h->unitBitmap[63] & 1u) return "the header's last unit is marked free";
  for (uint32_t w = 0; w < words; ++w)
    if (h->pageClass[w] != 0 && h->unitBitmap[w] != 0)
      return "page " + std::to_string(w) + " of class " + std::to_string(h->pageClass[w]) + " has free units";

  std::set<uint32_t> seen;
  for (uint32_t c = 1; c < kClassCount; ++c) {
    const uint32_t size = uint32_t(kClassSizes[c]);
    for (int32_t o = h->freeLists[c].offset; o != 0; o = *existing(sharedAddress<int32_t>(uint32_t(o)))) {
      const uint32_t off = uint32_t(o);
      if (off >= committed) return "free block outside the committed range in class " + std::to_string(c);
      const uint32_t page = off / kPageSize;
      if (h->pageClass[page] != c)
        return "free block " + std::to_string(off) + " of class " + std::to_string(c) + " lies in a page of class " +
               std::to_string(h->pageClass[page]);
      if ((off % kPageSize) % size) return "free block " + std::to_string(off) + " is not on a block boundary";
      if (!seen.insert(off).second) return "block " + std::to_string(off) + " is twice on the free lists";
    }
  }
  return "";
}

}  // namespace vek::rt
