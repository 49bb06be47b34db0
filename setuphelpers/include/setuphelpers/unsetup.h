// The removal helper (libUnsetup.so): takes the communication server's lines out of the system's
// start-up batch file when the removal log says the installation put one there.
#pragma once

#include <cstdint>

#if defined(VEK_SETUP_HELPERS_BUILD)
#define VEK_UNSETUP_API extern "C" __attribute__((visibility("default")))
#else
#define VEK_UNSETUP_API extern "C"
#endif

/// Reads the removal log named by the process's command line ("-f LOG -c"), edits the batch file
/// when its BATCH_FILE VEKCOM value is true, deletes the log's ".vul" file; always 1.
VEK_UNSETUP_API int32_t UnsetupInitialize(void);
/// Does nothing; 0.
VEK_UNSETUP_API int32_t UnsetupUnInitialize(void);
