// The prime numbers for the library's own C++ code: the table of the small primes and trial
// division above it. The C exports over them are in vekglib/primes.h.
#pragma once

#include <cstdint>

#include "vekglib/primes.h"

namespace vek::rt {

/// The primes from 2 to 55 103 (5 600 of them), ascending.
const uint16_t* primeTable();
constexpr int kPrimeCount = 5600;
constexpr int32_t kLargestTablePrime = 55103;

bool isPrime(int32_t number);
int32_t firstPrimeNotBelow(int32_t number);

}  // namespace vek::rt
