// The shared-block registry and the library's own registered block.
#pragma once

namespace vek::rt {

/// Run by the first process of the machine, with the set-up mutex held, right after it has made
/// the heap: clears the lock objects and creates the shared-block registry.
void prepareFreshHeap();

}  // namespace vek::rt
