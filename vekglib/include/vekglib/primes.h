// Prime numbers for sizing hash tables.
#pragma once

#include <cstdint>

#include "vekglib/export.h"

/// -1 when `number` is prime, else 0 (every number below 2 is not).
VEK_API int32_t VEKlibIsPrime(int32_t number);
/// The smallest prime not below `number`; 2 for any number below 2.
VEK_API int32_t VEKlibFindFirstLargerPrime(int32_t number);
