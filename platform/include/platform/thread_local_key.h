// One operating-system thread-local key per use, with a routine run when a thread ends.
#pragma once

#include "platform/export.h"

#include <system_error>

VEK_PLATFORM_API_BEGIN
namespace vek::platform {

class ThreadLocalKey {
 public:
  /// Called in an ending thread with the value it held, when that value is not null.
  using ThreadEndRoutine = void (*)(void* value);

  std::error_code create(ThreadEndRoutine atThreadEnd);
  void destroy();
  bool isCreated() const { return created_; }

  void* get() const;
  void set(void* value) const;
  /// The key's number, the "system TLS index" handed to callers.
  unsigned index() const { return key_; }

 private:
  unsigned key_ = 0;
  bool created_ = false;
};

/// The calling thread's value of the key numbered `index` (a key another library made and gave
/// out by its number); null when it has none.
void* threadLocalValue(unsigned index);

/// The calling thread's id; unique on the machine while the thread lives.
unsigned currentThreadId();

}  // namespace vek::platform
VEK_PLATFORM_API_END
