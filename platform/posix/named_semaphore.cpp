// Binary semaphores on futex words in a shared mapping of a named file.
#include "platform/named_semaphore.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <linux/futex.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/atomic_word.h"
#include "platform/names.h"

namespace vek::platform {
namespace {

constexpr uint32_t kMagic = 0x564B5342;  // block layout of this build

struct BlockHeader {
  uint32_t magic;
  uint32_t count;
  uint64_t extraBytes;
};
static_assert(sizeof(BlockHeader) == 16);

size_t wordsBytes(uint32_t count) { return (size_t(count) * 4 + 7) / 8 * 8; }
size_t blockSize(uint32_t count, size_t extra) { return sizeof(BlockHeader) + wordsBytes(count) + extra; }

long futex(uint32_t* word, int op, uint32_t value, const struct timespec* timeout) {
  return ::syscall(SYS_futex, word, op, value, timeout, nullptr, 0);
}

}  // namespace

NamedSemaphoreBlock::~NamedSemaphoreBlock() { close(); }

std::error_code NamedSemaphoreBlock::openOrCreate(std::string_view kernelName, uint32_t count, size_t extraBytes,
                                                  NamedSemaphoreBlock& out) {
  std::string path;
  if (auto ec = objectPath(kernelName, path)) return ec;
  const size_t size = blockSize(count, extraBytes);
  auto init = [&](NativeHandle fd) -> std::error_code {
    if (auto ec = truncateFile(fd, size)) return ec;
    MemoryMap map;
    if (auto ec = MemoryMap::map(fd, size, map)) return ec;
    auto* h = static_cast<BlockHeader*>(map.data());
    h->magic = kMagic;
    h->count = count;
    h->extraBytes = extraBytes;
    return {};
  };
  NamedFile file;
  bool created = false;
  if (auto ec = NamedFile::openOrCreate(path, NamedFile::Kind::Regular, init, file, created)) return ec;
  uint64_t actual = 0;
  if (auto ec = fileSize(file.handle(), actual)) return ec;
  if (actual != size) return std::make_error_code(std::errc::invalid_argument);
  MemoryMap map;
  if (auto ec = MemoryMap::map(file.handle(), size, map)) return ec;
  const auto* h = static_cast<const BlockHeader*>(map.data());
  if (h->magic != kMagic || h->count != count || h->extraBytes != extraBytes)
    return std::make_error_code(std::errc::invalid_argument);
  out.close();
  out.file_ = std::move(file);
  out.map_ = std::move(map);
  out.count_ = count;
  out.extraBytes_ = extraBytes;
  return {};
}

uint32_t* NamedSemaphoreBlock::word(uint32_t index) const {
  return reinterpret_cast<uint32_t*>(static_cast<char*>(map_.data()) + sizeof(BlockHeader)) + index;
}

void* NamedSemaphoreBlock::extra() const {
  return map_.data() ? static_cast<char*>(map_.data()) + sizeof(BlockHeader) + wordsBytes(count_) : nullptr;
}

// A word is 1 while the semaphore is up, 0 while it is down and nobody sleeps on it, and 2 while
// it is down and a waiter may sleep on it: a release wakes only when it finds 2. A waiter that
// has slept takes the semaphore by setting 2 again, because others may still sleep behind it.
// Every change is a sequentially consistent exchange or compare-exchange, so that a waiter's
// mark (0 -> 2) and a release's exchange are seen in one order by both: a release either finds
// the mark and wakes, or comes first and the waiter's futex wait finds the word changed.
bool NamedSemaphoreBlock::release(uint32_t index) {
  if (!map_.data() || index >= count_) return false;
  uint32_t* w = word(index);
  const uint32_t old = atomic::exchange(w, 1u);
  if (old == 2u) futex(w, FUTEX_WAKE, 1, nullptr);
  return old != 1u;
}

NamedSemaphoreBlock::WaitResult NamedSemaphoreBlock::wait(uint32_t index, int timeoutMs, std::error_code* error) {
  if (!map_.data() || index >= count_) {
    if (error) *error = std::make_error_code(std::errc::invalid_argument);
    return WaitResult::Failed;
  }
  uint32_t* w = word(index);
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  bool slept = false;
  for (;;) {
    const uint32_t seen = atomic::compareExchange(w, slept ? 2u : 0u, 1u);
    if (seen == 1u) return WaitResult::Acquired;
    struct timespec slice {};
    const struct timespec* limit = nullptr;
    if (timeoutMs >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now()).count();
      if (left <= 0) return WaitResult::TimedOut;
      slice.tv_sec = time_t(left / 1000000000);
      slice.tv_nsec = long(left % 1000000000);
      limit = &slice;
    }
    if (seen == 0u && atomic::compareExchange(w, 2u, 0u) != 0u) continue;  // raised meanwhile
    if (futex(w, FUTEX_WAIT, 2, limit) != 0 && errno != EAGAIN && errno != EINTR && errno != ETIMEDOUT) {
      if (error) *error = std::error_code(errno, std::generic_category());
      return WaitResult::Failed;
    }
    slept = true;
  }
}

void NamedSemaphoreBlock::reset() {
  if (!map_.data()) return;
  for (uint32_t i = 0; i < count_; ++i) atomic::store(word(i), 0u);
  std::memset(extra(), 0, extraBytes_);
}

void NamedSemaphoreBlock::close() {
  map_.unmap();
  file_.close();
  count_ = 0;
  extraBytes_ = 0;
}

}  // namespace vek::platform
