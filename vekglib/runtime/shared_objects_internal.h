// The shared objects for the library's own C++ code: their locks taken and given up by hand, text
// copies, the routines' registration and the element chunks of containers. The C exports and the
// shared C++ classes are in vekglib/shared_objects.h.
#pragma once

#include <string>

#include "vekglib/shared_objects.h"

namespace vek {

/// Takes and gives up the object's lock (waiting as long as it takes); SharedObjGuard holds it
/// for a scope.
void SharedObjLock(SharedObjectHeader* object);
void SharedObjUnlock(SharedObjectHeader* object);

}  // namespace vek

namespace vek::rt {

/// A copy of a shared string's text, made without its lock unless a change of the string is
/// under way all the while.
std::string copySharedText(const SharedString& text);

/// Enters the routines of VEKGLib's shared objects in this process's table.
void registerSharedObjectRoutines();

/// The element chunks of the shared containers, for containers whose elements are larger than
/// those of SharedList and SharedMap but are kept the same way: an element from the free list
/// (a new chunk of `perChunk` elements of `size` bytes when it is empty), and one given back.
/// Call both under the container's lock.
uint32_t takeSharedElement(uint32_t& freeList, uint32_t& chunks, int32_t perChunk, uint32_t size);
void giveSharedElement(uint32_t& freeList, uint32_t element);

}  // namespace vek::rt
