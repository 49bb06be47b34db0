// Start-up steps of the runtime that this folder owns.
#include "platform/named_event.h"
#include "platform/named_mutex.h"
#include "runtime/shared_heap.h"
#include "runtime/shared_registry.h"
#include "runtime/startup_objects.h"
#include "runtime/startup_steps.h"
#include "runtime/system_caps.h"
#include "runtime/tls_manager.h"
#include "vekglib/shared_heap.h"

namespace vek::startup {
namespace {

// Named objects of the network layer and the helper process, held for the process's life.
struct NamedStartupObjects {
  platform::NamedEvent vekNetEvent;
  platform::NamedMutex vekNetMutex;
  platform::NamedMutex helperStrategyMutex;
  platform::NamedEvent helperStrategyEvent;
};

// Created on the first call and never deleted, so references from the accessors at the end of this
// file stay valid while exit handlers run.
NamedStartupObjects& named() {
  static NamedStartupObjects* objects = new NamedStartupObjects();
  return *objects;
}

}  // namespace

void capabilities() { rt::detectSystemCapabilities(); }

void sharedHeap() {
  // The hook must be in place before the next call: the first process on the machine makes the
  // heap there and runs the hook straight afterwards to clear the lock objects and create the
  // registry.
  rt::setFreshHeapHook(&rt::prepareFreshHeap);
  rt::useSharedMemory();
}
// Gives up only this step's use of the heap. The libSharedBlock step takes a use of its own and,
// as unload runs in reverse, has already given it up.
void sharedHeapRelease() { rt::unUseSharedMemory(); }

void resultSlots() { rt::allocateResultSlots(); }
void resultSlotsRelease() { rt::freeResultSlots(); }

void vekNet() {
  // The name carries the process's prefix, so a service process and an ordinary one open different
  // events.
  platform::NamedEvent::openOrCreate(kernelObjectName("VEKnetIPCevent"), named().vekNetEvent);
  platform::NamedMutex::openOrCreate(kernelObjectName("VEKnetCreateMutex"), named().vekNetMutex);
}
void vekNetRelease() {
  named().vekNetEvent.close();
  named().vekNetMutex.close();
}

void threadLocalStorage() { rt::tls(); }
void threadLocalStorageRelease() { rt::tlsShutdown(); }

void helperProcess() {
  platform::NamedMutex::openOrCreate(kernelObjectName("mxVEKhap32StrategyMutex"), named().helperStrategyMutex);
  platform::NamedEvent::openOrCreate(kernelObjectName("evVEKhap32StrategyEvent"), named().helperStrategyEvent);
}
void helperProcessRelease() {
  named().helperStrategyMutex.close();
  named().helperStrategyEvent.close();
}

}  // namespace vek::startup

namespace vek::rt {

// The wrapper exists from the first call, but is opened only by the vekNet step, and the helper's
// pair only by helperProcess.
platform::NamedEvent& vekNetEvent() { return startup::named().vekNetEvent; }
platform::NamedMutex& vekNetMutex() { return startup::named().vekNetMutex; }
platform::NamedEvent& helperStrategyEvent() { return startup::named().helperStrategyEvent; }
platform::NamedMutex& helperStrategyMutex() { return startup::named().helperStrategyMutex; }

}  // namespace vek::rt
