// Routines that shared records name, for the libraries beside VEKGLib: a record in the shared heap
// never holds a process address, only a routine id that is the same in every process. An id is
// the library id << 16 | the routine's index in that library's table; index 0 means no routine.
#pragma once

#include <cstdint>

#include "vekglib/export.h"

namespace vek {

/// A routine named by a shared record; it gets the record's address in the calling process.
using SharedRoutine = int32_t (*)(void* object);

/// Library ids. They are part of the shared layout: an id is never reused.
enum : uint16_t {
  kLibraryVEKGLib = 1,
  kLibraryVEKnam = 2,
};
constexpr uint16_t kMaxLibraries = 16;
constexpr uint16_t kMaxRoutines = 256;

constexpr uint32_t routineId(uint16_t library, uint16_t index) { return uint32_t(library) << 16 | index; }

/// The tag of a library, written into the anchor of the shared objects it makes.
constexpr uint32_t libraryAnchor(uint16_t library) { return 0x564B0000u | library; }

/// Enters a routine in this process's table of its library; each library enters all of its
/// routines while it loads, before it makes or touches a shared object of its own.
VEK_CXX_API void registerSharedRoutine(uint32_t id, SharedRoutine routine);

}  // namespace vek
