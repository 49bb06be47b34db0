// The four exports of libTN471xNet.so ("Prod:\System\TN471xNet.dll").
#include "port/pelmar.h"

VEK_COMPONENT_ENTRY_POINTS(vek::tn471x::tn471xModule())
