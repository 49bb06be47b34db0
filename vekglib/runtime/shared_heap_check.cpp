// A consistency check of the shared heap for diagnostics.
#include <set>
#include <string>

#include "runtime/shared_heap.h"
#include "vekglib/shared_heap.h"

namespace vek::rt {

namespace {

// Looks for the first broken rule in the heap and returns it as text. A unit is free when its
// bitmap bit is set, with one 32-bit word per page, so unit 70 is bit 6 of word 2. The committed
// size is checked first because the later loops take their bounds from it; then come the header's
// units, the page classes, the small blocks' free lists and the large blocks' lists. No lock is
// taken, so a heap in use can look broken while a change is under way.
bool unitFree(const HeapHeader* h, uint32_t unit) { return (h->unitBitmap[unit / 32] >> (unit % 32)) & 1u; }

// Every block on the large blocks' lists lies in the committed range in a page of no class, has
// the list's length and the listed marks, is in use to the bitmap and is listed once; each list
// holds as many blocks as its head counts.
std::string checkLargeLists(HeapHeader* h, uint32_t committed) {
  LargeFreeLists* lists = largeFreeLists(h);
  if (!lists) return "the heap has no free lists for large blocks";
  std::set<uint32_t> seen;
  for (uint32_t s = 0; s < kLargeShards; ++s) {
    uint64_t units = 0;
    for (uint32_t n = 1; n < kListedUnits; ++n) {
      const uint64_t head = __atomic_load_n(&lists->shards[s].heads[n - 1], __ATOMIC_SEQ_CST);
      const std::string where = "the list of " + std::to_string(n) + " units in shard " + std::to_string(s);
      uint32_t count = 0;
      // The low word packs offset and count: 0x00090003 is a first block at 0x90000 and three
      // blocks on the list.
      for (uint32_t b = uint32_t(head) & ~(kUnitSize - 1); b != 0;) {
        // The head's offset is already masked to whole units, so the remainder test matters for
        // the links read from the blocks.
        if (b % kUnitSize || b + n * kUnitSize > committed) return where + " holds a block outside the heap";
        if (h->pageClass[b / kPageSize] != 0) return where + " holds a block in a page of small blocks";
        const auto* block = sharedAddress<LargeBlockHeader>(b);
        if (block->front != kListedFront || block->back != kListedBack || block->length != n * kUnitSize)
          return where + " holds block " + std::to_string(b) + " without the listed marks or of another length";
        // A free unit here could be handed out a second time by a search of the bitmap.
        for (uint32_t u = b / kUnitSize; u < b / kUnitSize + n; ++u)
          if (unitFree(h, u)) return where + " holds block " + std::to_string(b) + " whose units are free";
        if (!seen.insert(b).second) return "block " + std::to_string(b) + " is twice on the large blocks' lists";
        if (++count > kListedCountLimit) return where + " does not end";
        b = *sharedAddress<uint32_t>(b + sizeof(LargeBlockHeader));
      }
      if (count != (uint32_t(head) & (kUnitSize - 1)))
        return where + " counts " + std::to_string(uint32_t(head) & (kUnitSize - 1)) + " blocks and holds " +
               std::to_string(count);
      units += uint64_t(count) * n;
    }
    // A process killed amid a change may leave the shard's count low, never high.
    const int32_t held = __atomic_load_n(&lists->shards[s].heldUnits, __ATOMIC_SEQ_CST);
    // A negative count is let through before the cast, which would turn it into a huge number.
    if (held > 0 && uint64_t(held) > units)
      return "shard " + std::to_string(s) + " counts " + std::to_string(held) + " listed units and holds " +
             std::to_string(units);
  }
  return "";
}

}  // namespace

std::string checkHeapConsistency() {
  HeapHeader* h = heapHeader();
  if (!h) return "the heap is not in use";
  const uint32_t committed = uint32_t(__atomic_load_n(&h->committedSize, __ATOMIC_SEQ_CST));
  const uint32_t words = committed / kPageSize;
  if (committed % kPageSize || words < 64) return "committed size " + std::to_string(committed) + " is not whole pages";
  if (h->unitBitmap[words - 1] & 0x80000000u) return "the last unit of the committed range is free";
  // The header fills 63 whole pages and the first unit of page 63, so those words are zero and so
  // is bit 0 of word 63.
  for (uint32_t w = 0; w < 63; ++w)
    if (h->unitBitmap[w]) return "header page " + std::to_string(w) + " is marked free";
  if (h->unitBitmap[63] & 1u) return "the header's last unit is marked free";
  for (uint32_t w = 0; w < words; ++w)
    if (h->pageClass[w] != 0 && h->unitBitmap[w] != 0)
      return "page " + std::to_string(w) + " of class " + std::to_string(h->pageClass[w]) + " has free units";

  std::set<uint32_t> seen;
  for (uint32_t c = 1; c < kClassCount; ++c) {
    const uint32_t size = uint32_t(kClassSizes[c]);
    // The first word of a free block links the next. The body tests an offset before the loop step
    // reads through it, and a negative offset becomes a large unsigned one that fails the range
    // test.
    for (int32_t o = h->freeLists[c].offset; o != 0; o = *existing(sharedAddress<int32_t>(uint32_t(o)))) {
      const uint32_t off = uint32_t(o);
      if (off >= committed) return "free block outside the committed range in class " + std::to_string(c);
      const uint32_t page = off / kPageSize;
      if (h->pageClass[page] != c)
        return "free block " + std::to_string(off) + " of class " + std::to_string(c) + " lies in a page of class " +
               std::to_string(h->pageClass[page]);
      if ((off % kPageSize) % size) return "free block " + std::to_string(off) + " is not on a block boundary";
      // Besides a block on two lists, this catches a list that loops back on itself, which would
      // otherwise be walked for ever.
      if (!seen.insert(off).second) return "block " + std::to_string(off) + " is twice on the free lists";
    }
  }
  return checkLargeLists(h, committed);
}

}  // namespace vek::rt
