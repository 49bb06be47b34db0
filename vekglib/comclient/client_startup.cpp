// Start-up objects of the communication client.
#include "comclient/client_startup.h"

#include <chrono>

#include "comclient/request_queue.h"
#include "platform/atomic_word.h"
#include "runtime/startup_steps.h"
#include "runtime/system_caps.h"
#include "runtime/tls_manager.h"

namespace vek::com {
namespace {

// Creates and releases the client's shared objects, which the rest of the client reaches through
// clientObjects(). Creation must come first, as neither clientObjects() nor takeCounterValue()
// checks for null.
ClientStartupObjects* g_objects = nullptr;

struct CodeRange {
  uint16_t first, last, group;
};

// Which message text group each communication error code of the server belongs to.
constexpr CodeRange kErrorGroups[] = {
    {300, 300, 450}, {301, 304, 451}, {305, 305, 452}, {306, 309, 451}, {310, 310, 452}, {311, 313, 453},
    {314, 316, 454}, {317, 320, 453}, {321, 321, 454}, {322, 323, 453}, {324, 329, 450}, {330, 331, 452},
    {332, 335, 456}, {336, 336, 454}, {337, 338, 450}, {339, 346, 455}, {347, 354, 457}, {355, 355, 453},
    {356, 363, 458}, {364, 367, 456}, {368, 369, 450}, {370, 370, 456},
};

// The low half of the system time in 100 ns units since 1601-01-01.
uint32_t systemTimeLowHalf() {
  using namespace std::chrono;
  const uint64_t since1970 = uint64_t(duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100);
  // Adds the 100 ns units between 1601 and 1970, then keeps the low 32 bits.
  return uint32_t(since1970 + 116444736000000000ull);
}

}  // namespace

ClientStartupObjects& clientObjects() { return *g_objects; }

uint32_t takeCounterValue() {
  // fetchAdd returns the value before the change, so the step is subtracted once more to give the
  // new one. Arithmetic wraps at 32 bits: 100 becomes 4000000103.
  return platform::atomic::fetchAdd(&g_objects->counter, uint32_t(-294967293)) - 294967293u;
}

void createClientStartupObjects() {
  g_objects = new ClientStartupObjects();
  g_objects->threadSlot = rt::tls().allocate(4, nullptr, rt::copySlot4, rt::noSlotCleanup);
  g_objects->counter = systemTimeLowHalf();
  const char escapes[] = {'<', '>', '=', 0x1B, 0};
  g_objects->lineEscapes.FromChars(escapes);
  platform::NamedEvent::openOrCreate(kernelObjectName("VEKcom32ItemInQueue"), g_objects->itemInQueue);
  // Both ends of a range are included, and the ranges cover 300 to 370 without a gap.
  for (const CodeRange& r : kErrorGroups)
    for (unsigned code = r.first; code <= r.last; ++code) g_objects->errorCodeGroups.SetAt(uint16_t(code)) = r.group;
}

void destroyClientStartupObjects() {
  // A release without a creation, or a second one, does nothing.
  if (!g_objects) return;
  // The watch is stopped while the objects still exist.
  stopServerWatch();
  g_objects->itemInQueue.close();
  // -1 means that no slot is held.
  if (g_objects->threadSlot >= 0) vek::rt::freeTls(g_objects->threadSlot);
  delete g_objects;
  g_objects = nullptr;
}

}  // namespace vek::com

namespace vek::startup {

void communicationClient() { com::createClientStartupObjects(); }
void communicationClientRelease() { com::destroyClientStartupObjects(); }

}  // namespace vek::startup
