// Plain locks a user would pick instead of the library's cross-process locks, for benchmarks: a
// raw futex word and a process-shared pthread mutex, and a hand-off of the mutex between two
// processes.
#pragma once

#include <cstdint>

namespace vek::testkit {

/// A lock on one futex word: 0 free, 1 held, 2 held with waiters.
class PlainFutexLock {
 public:
  void lock();
  void unlock();

 private:
  uint32_t word_ = 0;
};

/// A process-shared pthread mutex in an anonymous shared mapping.
class PlainSharedMutex {
 public:
  PlainSharedMutex();
  ~PlainSharedMutex();
  PlainSharedMutex(const PlainSharedMutex&) = delete;
  PlainSharedMutex& operator=(const PlainSharedMutex&) = delete;

  void lock();
  void unlock();

 private:
  void* shared_;
};

/// A process-shared pthread mutex taken in turns by this process and a forked partner: each
/// turn() adds 1 to an even shared word under the mutex, the partner adds 1 to an odd one. The
/// partner ends when the object is destroyed.
class PlainSharedHandOff {
 public:
  PlainSharedHandOff();
  ~PlainSharedHandOff();
  PlainSharedHandOff(const PlainSharedHandOff&) = delete;
  PlainSharedHandOff& operator=(const PlainSharedHandOff&) = delete;

  bool started() const { return partner_ > 0; }
  void turn();

 private:
  void* shared_;
  int partner_ = -1;
};

}  // namespace vek::testkit
