// Blocks of wrapper objects handed out as one handle: the element count stands in front of the
// first element.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "components/variant_wrapper.h"
#include "runtime/assert.h"

namespace vek::component {

struct BlockHeader {
  uint32_t count;
  uint32_t elementSize;
};
static_assert(sizeof(BlockHeader) == 8);

inline BlockHeader* blockHeader(void* block) { return static_cast<BlockHeader*>(block) - 1; }

/// `count` default-made objects; null when memory runs out.
template <class T>
void* newBlock(uint16_t count) {
  static_assert(alignof(T) <= sizeof(BlockHeader));
  auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size_t(count) * sizeof(T)));
  if (!header) return nullptr;
  header->count = 0;
  header->elementSize = sizeof(T);
  T* elements = reinterpret_cast<T*>(header + 1);
  try {
    for (; header->count < count; ++header->count) new (elements + header->count) T();
  } catch (const std::bad_alloc&) {
    for (uint32_t i = 0; i < header->count; ++i) elements[i].~T();
    std::free(header);
    return nullptr;
  }
  return elements;
}

/// The element at `index`; null after an assertion naming `function` when it lies beyond.
template <class T>
T* blockElement(void* block, uint16_t index, const char* function) {
  if (!block || index >= blockHeader(block)->count) {
    rt::internalAssert(rt::inputErrorText(function, "Index is out of range!"));
    return nullptr;
  }
  return static_cast<T*>(block) + index;
}

/// Destroys each element through its virtual destructor and frees the block; null is ignored.
inline void deleteBlock(void* block) {
  if (!block) return;
  BlockHeader* header = blockHeader(block);
  for (uint32_t i = 0; i < header->count; ++i)
    reinterpret_cast<CObjectVC6*>(static_cast<char*>(block) + size_t(i) * header->elementSize)->~CObjectVC6();
  std::free(header);
}

}  // namespace vek::component
