// Whether the KEPServerEx OPC server is installed beside the tool set.
#pragma once

#include <cstdint>

#include "vekglib/export.h"

/// -1 when the installation folder of version 4 (5) is found, else 0.
VEK_API int32_t VEKlibIsKEPServerEx4Installed(void);
VEK_API int32_t VEKlibIsKEPServerEx5Installed(void);
