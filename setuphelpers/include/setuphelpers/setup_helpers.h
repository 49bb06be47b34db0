// The installation helpers (libVEKsetupHelpers.so): where the product and the data folders go,
// what the platform and the processor offer, the machine data folder in the registry, the first
// stored seed of the random generator, and a data folder opened to the product group.
#pragma once

#include <cstdint>

#if defined(VEK_SETUP_HELPERS_BUILD)
#define VEK_SETUP_API extern "C" __attribute__((visibility("default")))
#else
#define VEK_SETUP_API extern "C"
#endif

/// Texts are buffers of at least 260 characters (the ANSI code page); the numbers are 16-bit
/// values passed by reference. `lowestVersion` (in) is the lowest system version for the new
/// layout, as major * 256 + minor; every other argument is written.
VEK_SETUP_API void GetDirsAndCaps(char* productFolder, char* machineDataFolder, char* userDataFolder,
                                  char* settingsFolder, int16_t* oldInst, int16_t* multiUserTerminalServer,
                                  int16_t* consoleSession, int16_t* administrator, int16_t* wow64, int16_t* nativeX64,
                                  int16_t* nativeIa64, int16_t* processorCaps, int16_t* lowestVersion,
                                  int16_t* userDirLayoutSuggested);
/// Records the machine data folder (MachineFolder) and the product folder (ProductDir of its
/// Morvane.ini), moving an older installation's settings first; non-zero on success.
VEK_SETUP_API int32_t SetMachineDirInRegistry(const char* productFolder, const char* machineDataFolder);
/// Writes the first StoredRandom when it is missing or empty.
VEK_SETUP_API void CheckAndSetStoredRandomRights(void);
/// Opens a data folder to the product group; 0, or the system error code (2 missing, 5 access
/// denied or a folder of the product, 1332 no product group).
VEK_SETUP_API uint32_t OpenUpFolderToPowUsAndNetServ(const char* folder);
