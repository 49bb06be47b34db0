// The data folders of the machine, the user and all local users, as texts other deliverables
// read. Each variable holds the address of a folder text that is fixed while the library loads.
#pragma once

#include "vekglib/export.h"

VEK_API const char* const VEKlibMachineDataPath;
VEK_API const char16_t* const VEKlibMachineDataPathW;
VEK_API const char* const VEKlibUserAppDataPath;
VEK_API const char16_t* const VEKlibUserAppDataPathW;
VEK_API const char* const VEKlibALUDataPath;
VEK_API const char16_t* const VEKlibALUDataPathW;
