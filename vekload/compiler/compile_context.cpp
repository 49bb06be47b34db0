// The thread's compile context and the converter's compile arena.
#include "vekl/compile_context.h"

#include <cstdlib>
#include <new>

#include "vekglib/messages.h"

namespace vek::vekl {

// Hands out compile memory from large blocks that are freed together, and keeps a per-thread
// pointer to the context whose arena ArenaAllocate uses. A CCompileContextScope must be alive on
// the thread before anything is allocated, and message texts are filled in here too.
CFastArena::~CFastArena() { ReleaseAll(); }

void* CFastArena::Allocate(size_t size) {
  // Sizes are rounded up to multiples of 8: 13 becomes 16, and 0 becomes 8 so that it still gets
  // an address of its own.
  size = size == 0 ? 8 : (size + 7) & ~size_t(7);
  if (size > kBlockSize) {
    // A single large request gets a block of its own, placed before the current one so that
    // the current block keeps serving.
    char* block = static_cast<char*>(std::malloc(size));
    if (!block) throw std::bad_alloc();
    blocks_.insert(blocks_.end() - (blocks_.empty() ? 0 : 1), block);
    return block;
  }
  if (kBlockSize - used_ < size) {
    char* block = static_cast<char*>(std::malloc(kBlockSize));
    if (!block) throw std::bad_alloc();
    blocks_.push_back(block);
    current_ = block;
    used_ = 0;
  }
  void* memory = current_ + used_;
  used_ += size;
  return memory;
}

void CFastArena::ReleaseAll() {
  for (char* block : blocks_) std::free(block);
  blocks_.clear();
  current_ = nullptr;
  // Marks the missing block as full, so the next small request fetches a new one instead of using
  // the null pointer.
  used_ = kBlockSize;
}

std::string ReplacePlaceholder(std::string text, std::string_view placeholder, const std::string& value) {
  const char* baked = VEKmsgBakeString(text.c_str(), std::string(placeholder).c_str(), value.c_str());
  return baked ? std::string(baked) : text;
}

std::string FormatCatalogueMessage(ITaskConv& converter, int32_t number, std::initializer_list<CatalogueArg> args) {
  std::string text = converter.GetCatalogueMessage(number);
  // Works on the result of the previous replacement, so the order of the arguments can matter.
  for (const CatalogueArg& a : args) text = ReplacePlaceholder(std::move(text), a.placeholder, a.value);
  return text;
}

CCompileContext** GetThreadContextSlot() {
  thread_local CCompileContext* context = nullptr;
  return &context;
}

// Keeps the outer context, so scopes may nest but must end in reverse order.
CCompileContextScope::CCompileContextScope(CCompileContext& context) : previous_(*GetThreadContextSlot()) {
  *GetThreadContextSlot() = &context;
}

CCompileContextScope::~CCompileContextScope() { *GetThreadContextSlot() = previous_; }

void* ArenaAllocate(size_t size) {
  CCompileContext* context = *GetThreadContextSlot();
  if (!context || !context->arena) throw std::bad_alloc();
  return context->arena->Allocate(size);
}

void ArenaFree(void* memory) {
  CCompileContext* context = *GetThreadContextSlot();
  if (context && context->arena) context->arena->Free(memory);
}

}  // namespace vek::vekl
