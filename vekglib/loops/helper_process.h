// What the network-call front needs of the helper process.
#pragma once

#include <cstdint>

namespace vek::loops {

/// Loads `library` in this process and calls `procedure`(module, argument); 0 when either is
/// missing (the library is then not kept).
int32_t callInThisProcess(const char* library, const char* procedure, int32_t argument);
/// Serves the helper's request list (in the helper's main thread).
void processRequests();
/// Starts the helper program; false with the message reported when it cannot be started.
bool startHelper();

}  // namespace vek::loops
