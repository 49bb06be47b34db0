// The memory of a handle's or name index's own small records (list nodes, name entries): taken
// from chunks that go whole with their owner, so that a profile of many thousands of parameters
// is neither built nor freed one allocation at a time. Chunks given up wait in a pool of the
// process (32 MB at most) for the next arena, so that reading one profile after another
// does not hand the same memory to the system and fault it in again each time.
#pragma once

#include <atomic>
#include <cstddef>
#include <new>

namespace vek {

class IntpArena {
 public:
  IntpArena() = default;
  IntpArena(const IntpArena&) = delete;
  IntpArena& operator=(const IntpArena&) = delete;
  ~IntpArena() {
    for (Chunk* chunk = last_; chunk;) {
      Chunk* before = chunk->before;
      giveChunk(chunk, chunk->kind);
      chunk = before;
    }
  }

  /// Room for `size` bytes (at most kLargest), aligned for any record; null when memory is short.
  void* take(size_t size) noexcept {
    const size_t k = kindOf(size);
    if (Free* f = free_[k]) {
      free_[k] = f->next;
      return f;
    }
    const size_t bytes = (k + 1) * kGrain;
    if (size_t(end_ - next_) < bytes) {
      // Chunks grow from 1 KB to 32 KB, so that a small handle keeps little.
      const unsigned kind = chunkCount_ < kChunkKinds ? chunkCount_ : kChunkKinds - 1;
      void* memory = takeChunk(kind);
      if (!memory) return nullptr;
      last_ = new (memory) Chunk{last_, kind};
      ++chunkCount_;
      next_ = static_cast<char*>(memory) + sizeof(Chunk);
      end_ = static_cast<char*>(memory) + chunkBytes(kind);
    }
    void* p = next_;
    next_ += bytes;
    return p;
  }

  /// Gives back what take(size) handed out; it serves the next take of the same size.
  void give(void* p, size_t size) noexcept {
    if (!p) return;
    const size_t k = kindOf(size);
    auto* f = static_cast<Free*>(p);
    f->next = free_[k];
    free_[k] = f;
  }

  static constexpr size_t kLargest = 256;
  static constexpr unsigned kChunkKinds = 6;
  static constexpr size_t chunkBytes(unsigned kind) { return size_t(1024) << kind; }

 private:
  struct Free {
    Free* next;
  };
  static constexpr size_t kGrain = 16;
  // The head of each chunk: the chunk taken before it.
  struct alignas(kGrain) Chunk {
    Chunk* before;
    unsigned kind;
  };
  // A chunk of chunkBytes(kind) from the pool or the system (null when memory is short), and back.
  static void* takeChunk(unsigned kind) noexcept;
  static void giveChunk(void* chunk, unsigned kind) noexcept;
  static size_t kindOf(size_t size) { return (size + kGrain - 1) / kGrain - 1; }

  Chunk* last_ = nullptr;
  unsigned chunkCount_ = 0;
  char* next_ = nullptr;
  char* end_ = nullptr;
  Free* free_[kLargest / kGrain] = {};
};

/// The memory of the objects one reader makes: each object holds the arena, which goes whole
/// when the reader and the last of its objects are gone. Only the reader takes from it; objects
/// give nothing back one by one.
class IntpObjectArena {
 public:
  /// A new arena held once by its maker; null when memory is short.
  static IntpObjectArena* make() noexcept { return new (std::nothrow) IntpObjectArena(); }

  /// Room for `size` bytes (at most IntpArena::kLargest) that holds the arena once more; null
  /// when memory is short.
  void* take(size_t size) noexcept {
    void* p = arena_.take(size);
    if (p) refs_.fetch_add(1, std::memory_order_relaxed);
    return p;
  }
  /// Drops one hold; the last one frees the arena.
  void release() noexcept {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

 private:
  IntpObjectArena() = default;
  std::atomic<size_t> refs_{1};
  IntpArena arena_;
};

}  // namespace vek
