// The one exception policy under the library's C interface. Inside the library a failure that
// cannot be answered where it happens is thrown as a standard exception: SharedHeapExhausted (a
// std::bad_alloc) when the shared heap cannot grow any more, std::bad_alloc for the process's own
// memory, std::system_error when the operating system refuses a lock or a wait. No export lets one
// through to its caller, except VEKSharedNew and VEKlibSharedBankAlloc, whose callers are told so
// (vekglib/shared_heap.h), and the lock exports where a full lock table ends the call: each runs
// its work through `guarded` and gives its failure result instead.
#pragma once

namespace vek::rt {

/// Runs `work` and gives its result; when the heap or a lock fails inside, the result is
/// `failed`: the exports never let such a failure through to their callers.
template <class T, class F>
T guarded(T failed, F&& work) {
  try {
    return work();
  } catch (...) {
    return failed;
  }
}

}  // namespace vek::rt
