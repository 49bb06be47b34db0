// The four exports of libVEKload.so ("Prod:\System\VEKload.dll").
#include "vekload_module.h"

VEK_COMPONENT_ENTRY_POINTS(vek::load::module())
