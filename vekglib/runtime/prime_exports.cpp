// The exports of the prime numbers.
#include "runtime/prime_table.h"
#include "vekglib/primes.h"

VEK_API int32_t VEKlibIsPrime(int32_t number) { return vek::rt::isPrime(number) ? -1 : 0; }

VEK_API int32_t VEKlibFindFirstLargerPrime(int32_t number) { return vek::rt::firstPrimeNotBelow(number); }
