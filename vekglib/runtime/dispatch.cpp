// The per-library tables of shared routines in this process.
#include "runtime/dispatch.h"

#include <atomic>
#include <cstdio>

#include "runtime/assert.h"

namespace vek {
namespace {

// Static storage starts out null, and null marks a routine that is not registered.
std::atomic<SharedRoutine> g_routines[kMaxLibraries][kMaxRoutines];

}  // namespace

void registerSharedRoutine(uint32_t id, SharedRoutine routine) {
  // The id 0x00020005 means library 2, index 5.
  const uint32_t library = id >> 16, index = id & 0xFFFF;
  if (library >= kMaxLibraries || index >= kMaxRoutines || index == 0) {
    rt::internalAssert(
        rt::internalErrorText("registerSharedRoutine", "Routine id " + std::to_string(id) + " is out of range."));
    return;
  }
  // This store pairs with the acquire load in findSharedRoutine, so a thread that sees the routine
  // also sees what was written before its registration.
  g_routines[library][index].store(routine, std::memory_order_release);
}

namespace rt {

SharedRoutine findSharedRoutine(uint32_t id) {
  const uint32_t library = id >> 16, index = id & 0xFFFF;
  // Index 0 passes this check but still gives null, because registration refuses to fill that
  // slot.
  if (library >= kMaxLibraries || index >= kMaxRoutines) return nullptr;
  return g_routines[library][index].load(std::memory_order_acquire);
}

int32_t callSharedRoutine(uint32_t id, void* object) {
  if (SharedRoutine routine = findSharedRoutine(id)) return routine(object);
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", id);
  internalAssert(
      internalErrorText("SharedObjectHeader", std::string("The routine ") + hex + " is not known in this process."));
  return 0;
}

}  // namespace rt
}  // namespace vek
