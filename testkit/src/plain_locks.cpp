// Plain futex and process-shared pthread locks beside which the benchmarks measure the library's.
#include "testkit/plain_locks.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <new>

namespace vek::testkit {
namespace {

long futex(uint32_t* word, int op, uint32_t value) {
  return ::syscall(SYS_futex, word, op, value, nullptr, nullptr, 0);
}

struct SharedBlock {
  pthread_mutex_t mutex;
  volatile uint32_t word;
};

constexpr uint32_t kStop = 0xFFFFFFFFu;

SharedBlock* makeBlock() {
  void* p = ::mmap(nullptr, sizeof(SharedBlock), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  auto* b = new (p) SharedBlock{};
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutex_init(&b->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  return b;
}

void dropBlock(void* p) {
  auto* b = static_cast<SharedBlock*>(p);
  pthread_mutex_destroy(&b->mutex);
  ::munmap(p, sizeof(SharedBlock));
}

}  // namespace

// Acquire on the taking compare-exchange and exchange, release on the giving exchange: what the
// lock guards is seen whole by the next holder.
void PlainFutexLock::lock() {
  uint32_t expected = 0;
  if (__atomic_compare_exchange_n(&word_, &expected, 1u, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) return;
  while (__atomic_exchange_n(&word_, 2u, __ATOMIC_ACQUIRE) != 0) futex(&word_, FUTEX_WAIT_PRIVATE, 2);
}

void PlainFutexLock::unlock() {
  if (__atomic_exchange_n(&word_, 0u, __ATOMIC_RELEASE) == 2) futex(&word_, FUTEX_WAKE_PRIVATE, 1);
}

PlainSharedMutex::PlainSharedMutex() : shared_(makeBlock()) {}
PlainSharedMutex::~PlainSharedMutex() { dropBlock(shared_); }
void PlainSharedMutex::lock() { pthread_mutex_lock(&static_cast<SharedBlock*>(shared_)->mutex); }
void PlainSharedMutex::unlock() { pthread_mutex_unlock(&static_cast<SharedBlock*>(shared_)->mutex); }

PlainSharedHandOff::PlainSharedHandOff() : shared_(makeBlock()) {
  partner_ = int(::fork());
  if (partner_ != 0) return;
  // The partner: takes its odd turns until it finds the stop mark, then ends; also when the
  // benchmark itself has gone.
  auto* b = static_cast<SharedBlock*>(shared_);
  const pid_t parent = ::getppid();
  for (uint32_t round = 0;; ++round) {
    if (round % 4096 == 0 && ::getppid() != parent) ::_exit(1);
    pthread_mutex_lock(&b->mutex);
    const uint32_t v = b->word;
    if (v != kStop && (v & 1)) b->word = v + 1;
    pthread_mutex_unlock(&b->mutex);
    if (v == kStop) ::_exit(0);
  }
}

void PlainSharedHandOff::turn() {
  auto* b = static_cast<SharedBlock*>(shared_);
  for (bool done = false; !done;) {
    pthread_mutex_lock(&b->mutex);
    const uint32_t v = b->word;
    if (!(v & 1)) {
      b->word = v + 1;
      done = true;
    }
    pthread_mutex_unlock(&b->mutex);
  }
}

PlainSharedHandOff::~PlainSharedHandOff() {
  auto* b = static_cast<SharedBlock*>(shared_);
  if (partner_ > 0) {
    for (bool stopped = false; !stopped;) {  // let the partner finish its turn, then stop it
      pthread_mutex_lock(&b->mutex);
      if (!(b->word & 1)) {
        b->word = kStop;
        stopped = true;
      }
      pthread_mutex_unlock(&b->mutex);
    }
    int status = 0;
    ::waitpid(partner_, &status, 0);
  }
  dropBlock(shared_);
}

}  // namespace vek::testkit
