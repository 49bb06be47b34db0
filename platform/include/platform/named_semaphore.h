// Binary semaphores shared by the processes of one scope: futex words in one named block.
#pragma once

#include "platform/export.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <system_error>

#include "platform/memory_map.h"
#include "platform/named_file.h"

VEK_PLATFORM_API_BEGIN
namespace vek::platform {

/// `count` semaphores whose count is 0 or 1, kept as futex words in one block named like a kernel
/// object, with `extraBytes` of room after them (zero when the block is made) for records that
/// the caller keeps beside the semaphores. Any thread of any process that has the block open may
/// release a semaphore; each release lets exactly one waiter pass. Releasing a semaphore that is
/// already at 1 leaves it at 1.
class NamedSemaphoreBlock {
 public:
  enum class WaitResult { Acquired, TimedOut, Failed };

  NamedSemaphoreBlock() = default;
  NamedSemaphoreBlock(NamedSemaphoreBlock&&) noexcept = default;
  NamedSemaphoreBlock& operator=(NamedSemaphoreBlock&&) noexcept = default;
  ~NamedSemaphoreBlock();

  /// Opens the block of `kernelName`, making it when no process holds it. A block that exists
  /// with another count or size is refused.
  static std::error_code openOrCreate(std::string_view kernelName, uint32_t count, size_t extraBytes,
                                      NamedSemaphoreBlock& out);

  /// Raises semaphore `index` to 1 and wakes one waiter; false when it was at 1 already.
  bool release(uint32_t index);
  /// Takes semaphore `index`, waiting at most `timeoutMs` for it (0: only when it is at 1 now;
  /// negative: without limit). On Failed, `error` (when given) receives the reason.
  WaitResult wait(uint32_t index, int timeoutMs, std::error_code* error = nullptr);
  /// Every semaphore back to 0 and the extra room to zero; only while no other thread uses it.
  void reset();

  void* extra() const;
  size_t extraSize() const { return extraBytes_; }
  uint32_t count() const { return count_; }
  bool isOpen() const { return file_.isOpen(); }
  void close();

 private:
  uint32_t* word(uint32_t index) const;

  NamedFile file_;
  MemoryMap map_;
  uint32_t count_ = 0;
  size_t extraBytes_ = 0;
};

}  // namespace vek::platform
VEK_PLATFORM_API_END
