// The four exports of libVEKrealUpgrade.so ("Prod:\System\VEKrealUpgrade.dll").
#include "upgrade_object.h"

VEK_COMPONENT_ENTRY_POINTS(vek::vekrealupgrade::module())
