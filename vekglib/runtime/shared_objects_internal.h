// What the library's start-up needs of the shared objects.
#pragma once

#include <string>

#include "vekglib/shared_objects.h"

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
