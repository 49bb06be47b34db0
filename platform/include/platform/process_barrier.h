// A memory barrier that one thread forces on the running threads of every taking-part process,
// so that the other side of a two-sided handshake can use plain stores and loads.
#pragma once

#include "platform/export.h"

VEK_PLATFORM_API_BEGIN
namespace vek::platform {

/// Makes this process take part in processBarrier(). False where the system cannot; a child
/// made by fork does not take part until it joins itself, and `leftByFork` (when given) runs in
/// it at once.
bool joinProcessBarrier(void (*leftByFork)());

/// Whether processBarrier() can work on this system.
bool processBarrierAvailable();

/// Returns once every thread of every process that joined has passed a full memory barrier
/// after the call began: what this thread stored before the call is seen by their loads after
/// the barrier, and what they stored before it is seen by this thread's loads after the call.
/// False when it cannot (then nothing is ordered).
bool processBarrier();

}  // namespace vek::platform
VEK_PLATFORM_API_END
