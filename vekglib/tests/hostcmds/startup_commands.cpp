// Test-host commands about the library's start-up.
#include "runtime/system_caps.h"
#include "testkit/host_commands.h"

VEK_HOST_COMMAND("prefix") { return vek::kernelObjectPrefix(); }
