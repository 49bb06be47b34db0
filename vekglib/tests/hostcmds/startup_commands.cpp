// Test-host commands about the library's start-up.
#include "testkit/host_commands.h"
#include "vekglib/system.h"

VEK_HOST_COMMAND("prefix") { return vek::kernelObjectPrefix(); }
