// The message-service bridge for the library's own C++ code. The C exports over it are in
// vekglib/named_pipes.h.
#pragma once

#include <cstdint>

namespace vek::loops {

/// Starts the pipe "VEKmsgServiceBridge" in the calling thread's loop. 1, or 0 when it cannot
/// listen.
int32_t startMessageBridge();
/// Stops the bridge and closes its clients; 1 when it ran, else 0.
int32_t stopMessageBridge();

}  // namespace vek::loops
