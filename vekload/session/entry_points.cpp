// The four exports of libVEKload.so ("Prod:\System\VEKload.dll").
#include "vekglib/version.h"
#include "vekload_module.h"

VEK_FILE_VERSION(3, 0, 1, 1);

VEK_COMPONENT_ENTRY_POINTS(vek::load::module())
