// Routines that shared records name. A record in the shared heap never holds a process address:
// it names a routine by an id that is the same in every process, and each process calls the
// routine through the table of the library that owns it. A routine id is the library id << 16
// | the routine's index in that library's table; index 0 means no routine.
#pragma once

#include <cstdint>

#include "vekglib/shared_routines.h"

namespace vek::rt {

/// Indexes of VEKGLib's routines. They are part of the shared layout: an index is never reused
/// or renumbered, and a new routine takes the next free index.
enum VekglibRoutine : uint16_t {
  kSharedObjDestroy = 1,
  kSharedObjAddRef = 2,
  kSharedObjRelease = 3,
  kSharedStringDestroy = 4,
  kSharedListDestroy = 5,
  kSharedIntMapDestroy = 6,
  kSharedStringMapDestroy = 7,
  kMsgRecordDestroy = 8,
  kMsgClientDestroy = 9,
  kMsgThreadDestroy = 10,
  kMsgBufferDestroy = 11,
  kVekNetCallPacket = 12,
  kVekNetStopPacket = 13,
};

constexpr uint32_t vekglibRoutine(VekglibRoutine index) { return routineId(kLibraryVEKGLib, index); }

/// The routine of `id` in this process, null when no library here has entered it.
SharedRoutine findSharedRoutine(uint32_t id);
/// Calls the routine of `id` on `object`; an id this process does not know is reported, and
/// the call gives 0.
int32_t callSharedRoutine(uint32_t id, void* object);

}  // namespace vek::rt
