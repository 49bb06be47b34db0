// Assertions for the library's own C++ code: a box that offers to abort, debug or ignore, or, in
// unattended processes, a crash report. The C exports over them are in vekglib/messages.h.
#pragma once

#include <cstdint>

namespace vek::msgsystem {

/// Reports `text` (null: none) as VEKmsgAssert describes; returns when the user ignores it.
void assertMessage(const char* text, uint32_t attributes);
/// When set, every later assertion ends the process with a crash report instead of asking.
void setAssertionsEndProcess(bool end);

}  // namespace vek::msgsystem
