// The process barrier on Linux: membarrier's expedited global command.
#include "platform/process_barrier.h"

#include <linux/membarrier.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace vek::platform {
namespace {

// Issues memory barriers across processes through the membarrier system call. A process registers
// with joinProcessBarrier to be reached by processBarrier, and both first consult the cached
// answer of supported(). A callback kept in g_leftByFork runs in forked children.
long membarrier(int command) { return ::syscall(SYS_membarrier, command, 0u, 0); }

bool supported() {
  static const bool yes = [] {
    const long commands = membarrier(MEMBARRIER_CMD_QUERY);
    // A failed query gives -1, whose set bits would otherwise pass both tests.
    return commands > 0 && (commands & MEMBARRIER_CMD_GLOBAL_EXPEDITED) &&
           (commands & MEMBARRIER_CMD_REGISTER_GLOBAL_EXPEDITED);
  }();
  return yes;
}

std::atomic<void (*)()> g_leftByFork{nullptr};

void forgetInChild() {
  if (auto* f = g_leftByFork.load()) f();
}

}  // namespace

bool processBarrierAvailable() { return supported(); }

bool joinProcessBarrier(void (*leftByFork)()) {
  if (!supported() || membarrier(MEMBARRIER_CMD_REGISTER_GLOBAL_EXPEDITED) != 0) return false;
  // A later join replaces the callback, while the fork handler is installed once.
  g_leftByFork.store(leftByFork);
  static std::once_flag once;
  std::call_once(once, [] { ::pthread_atfork(nullptr, nullptr, forgetInChild); });
  return true;
}

bool processBarrier() { return supported() && membarrier(MEMBARRIER_CMD_GLOBAL_EXPEDITED) == 0; }

}  // namespace vek::platform
