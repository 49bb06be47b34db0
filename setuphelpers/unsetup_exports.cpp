// The exports of libUnsetup.so.
#include "platform/setup_access.h"
#include "setup_core.h"
#include "setuphelpers/unsetup.h"

// Hands the process's own command line to the removal code; the closing export does no work.
VEK_UNSETUP_API int32_t UnsetupInitialize(void) {
  return vek::setup::unsetupInitialize(vek::platform::processCommandLine());
}

VEK_UNSETUP_API int32_t UnsetupUnInitialize(void) { return 0; }
