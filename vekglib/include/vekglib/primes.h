// Prime numbers for sizing hash tables.
#pragma once

#include <cstdint>

#include "vekglib/export.h"

/// -1 when `number` is prime, else 0 (every number below 2 is not).
VEK_API int32_t VEKlibIsPrime(int32_t number);
/// The smallest prime not below `number`; 2 for any number below 2.
VEK_API int32_t VEKlibFindFirstLargerPrime(int32_t number);

namespace vek::rt {

/// The primes from 2 to 55 103 (5 600 of them), ascending.
const uint16_t* primeTable();
constexpr int kPrimeCount = 5600;
constexpr int32_t kLargestTablePrime = 55103;

bool isPrime(int32_t number);
int32_t firstPrimeNotBelow(int32_t number);

}  // namespace vek::rt
