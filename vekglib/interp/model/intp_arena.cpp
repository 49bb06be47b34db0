// The pool of chunks that the arenas of handles and name indexes share.
#include "interp/model/intp_arena.h"

#include <cstdlib>
#include <mutex>
#include <vector>

namespace vek {
namespace {

constexpr size_t kPooledBytes = size_t(32) << 20;

struct ChunkPool {
  std::mutex lock;
  std::vector<void*> chunks[IntpArena::kChunkKinds];
  size_t bytes = 0;
};

ChunkPool& pool() {
  static ChunkPool* p = new ChunkPool();  // lives to the end of the process
  return *p;
}

}  // namespace

void* IntpArena::takeChunk(unsigned kind) noexcept {
  {
    ChunkPool& p = pool();
    std::lock_guard<std::mutex> guard(p.lock);
    std::vector<void*>& free = p.chunks[kind];
    if (!free.empty()) {
      void* chunk = free.back();
      free.pop_back();
      p.bytes -= chunkBytes(kind);
      return chunk;
    }
  }
  return std::malloc(chunkBytes(kind));
}

void IntpArena::giveChunk(void* chunk, unsigned kind) noexcept {
  ChunkPool& p = pool();
  {
    std::lock_guard<std::mutex> guard(p.lock);
    if (p.bytes + chunkBytes(kind) <= kPooledBytes) {
      try {
        p.chunks[kind].push_back(chunk);
        p.bytes += chunkBytes(kind);
        return;
      } catch (const std::bad_alloc&) {
      }
    }
  }
  std::free(chunk);
}

}  // namespace vek
