// Named mutexes: process-shared robust recursive pthread mutexes in named files.
#include "platform/named_mutex.h"

#include <cerrno>
#include <ctime>
#include <pthread.h>
#include <string>

#include "platform/names.h"

namespace vek::platform {
namespace {

constexpr size_t kMutexFileSize = 4096;

// Passed to NamedFile::openOrCreate as the initialiser. Its mapping ends on return, but the mutex
// state stays in the file for later mappings.
std::error_code initialiseMutex(NativeHandle fd) {
  if (auto ec = truncateFile(fd, kMutexFileSize)) return ec;
  MemoryMap map;
  if (auto ec = MemoryMap::map(fd, kMutexFileSize, map)) return ec;
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  int rc = pthread_mutex_init(static_cast<pthread_mutex_t*>(map.data()), &attr);
  pthread_mutexattr_destroy(&attr);
  // pthread calls return the error number itself and do not report through errno.
  return rc ? std::error_code(rc, std::generic_category()) : std::error_code();
}

}  // namespace

NamedMutex::~NamedMutex() { close(); }

std::error_code NamedMutex::openOrCreate(std::string_view kernelName, NamedMutex& out) {
  std::string path;
  if (auto ec = objectPath(kernelName, path)) return ec;
  NamedFile file;
  bool created = false;
  if (auto ec = NamedFile::openOrCreate(path, NamedFile::Kind::Regular, initialiseMutex, file, created)) return ec;
  MemoryMap map;
  if (auto ec = MemoryMap::map(file.handle(), kMutexFileSize, map)) return ec;
  // `out` is replaced only after both the file and the mapping succeeded, so a failed open leaves
  // its old mutex usable.
  out.close();
  out.file_ = std::move(file);
  out.map_ = std::move(map);
  return {};
}

NamedMutex::LockResult NamedMutex::lock(int timeoutMs) {
  auto* m = static_cast<pthread_mutex_t*>(map_.data());
  if (!m) return LockResult::Failed;
  int rc;
  // A negative timeout waits without limit; zero gives a deadline of now, so a held mutex times
  // out at once.
  if (timeoutMs < 0) {
    rc = pthread_mutex_lock(m);
  } else {
    struct timespec deadline {};
    // pthread_mutex_timedlock takes an absolute CLOCK_REALTIME time, not a duration.
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += long(timeoutMs % 1000) * 1000000L;
    // tv_nsec must stay below one second: 1500 ms added to 10.7 s gives 11 s and 1200000000 ns,
    // carried to 12 s and 200000000 ns.
    if (deadline.tv_nsec >= 1000000000L) {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1000000000L;
    }
    rc = pthread_mutex_timedlock(m, &deadline);
  }
  if (rc == 0) return LockResult::Acquired;
  if (rc == EOWNERDEAD) {
    // The caller now owns the mutex although its last owner died. Unlocking without this call
    // would make it permanently unusable; with it, Abandoned needs an unlock() just as Acquired
    // does.
    pthread_mutex_consistent(m);
    return LockResult::Abandoned;
  }
  if (rc == ETIMEDOUT) return LockResult::TimedOut;
  return LockResult::Failed;
}

void NamedMutex::unlock() {
  if (auto* m = static_cast<pthread_mutex_t*>(map_.data())) pthread_mutex_unlock(m);
}

void NamedMutex::close() {
  map_.unmap();
  file_.close();
}

}  // namespace vek::platform
