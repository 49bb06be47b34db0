// The exports of the shared objects: the clean-up that does nothing and the shared-block registry.
#include "runtime/export_guard.h"
#include "runtime/shared_registry.h"
#include "vekglib/shared_objects.h"

VEK_API void BroadcastKickEvent(uint32_t, uint32_t) {}

VEK_API int32_t VEKlibRegisterSharedBlock(int32_t number, uint32_t size, void** block, int32_t* created) {
  // An exhausted heap leaves the number unregistered and the out pointer null.
  return vek::rt::guarded(int32_t(-1), [&] { return vek::rt::registerSharedBlock(number, size, block, created); });
}

VEK_API int32_t VEKlibUnRegisterSharedBlock(int32_t number) { return vek::rt::unregisterSharedBlock(number); }
