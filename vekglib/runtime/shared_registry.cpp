// The shared-block registry.
#include "runtime/shared_registry.h"

#include "runtime/locks.h"

namespace vek::rt {

void prepareFreshHeap() { resetLockObjects(); }

}  // namespace vek::rt
