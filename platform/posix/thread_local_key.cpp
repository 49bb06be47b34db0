// Thread-local keys on pthread keys.
#include "platform/thread_local_key.h"

#include <pthread.h>
#include <unistd.h>

namespace vek::platform {

// Keeps a pthread key as a plain unsigned, which the assertion proves wide enough, so that code
// knowing only the number can read the slot. `created_` guards the members: without a key, get
// gives null and set does nothing.
static_assert(sizeof(pthread_key_t) <= sizeof(unsigned));

std::error_code ThreadLocalKey::create(ThreadEndRoutine atThreadEnd) {
  pthread_key_t key;
  // pthread functions return the error number instead of setting errno.
  if (int rc = pthread_key_create(&key, atThreadEnd)) return {rc, std::generic_category()};
  key_ = unsigned(key);
  created_ = true;
  return {};
}

void ThreadLocalKey::destroy() {
  if (created_) pthread_key_delete(pthread_key_t(key_));
  created_ = false;
}

void* ThreadLocalKey::get() const { return created_ ? pthread_getspecific(pthread_key_t(key_)) : nullptr; }

void ThreadLocalKey::set(void* value) const {
  if (created_) pthread_setspecific(pthread_key_t(key_), value);
}

// Has no `created_` to ask, so the index must belong to a live key.
void* threadLocalValue(unsigned index) { return pthread_getspecific(pthread_key_t(index)); }

unsigned currentThreadId() {
  static thread_local unsigned id = unsigned(::gettid());
  return id;
}

}  // namespace vek::platform
