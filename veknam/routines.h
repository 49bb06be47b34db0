// The routines of the name service's shared objects, named by id in the records so that every
// process that loads the library can destroy them.
#pragma once

#include <cstdint>

#include "vekglib/shared_routines.h"

namespace vek::nam {

/// Indexes in the library's routine table. They are part of the shared layout: an index is never
/// reused or renumbered, and a new routine takes the next free index.
enum NamRoutine : uint16_t {
  kOffsetVectorDestroy = 1,
  kLruDestroy = 2,
  kProjectDestroy = 3,
  kControllerDestroy = 4,
  kTaskDestroy = 5,
  kDPacDestroy = 6,
  kTextDestroy = 7,
  kVariableDestroy = 8,
  kVarTableDestroy = 9,
  kNetInvalidationCall = 10,  ///< names the call a network call packet asks for
};

constexpr uint32_t namRoutine(NamRoutine index) { return routineId(kLibraryVEKnam, index); }

/// Makes `header` a VEKnam object whose destroy entry is `destroy`.
void constructNamHeader(SharedObjectHeader& header, NamRoutine destroy);

}  // namespace vek::nam
