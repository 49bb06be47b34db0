// Prime numbers: a table of the small primes, trial division above it.
#include "runtime/prime_table.h"

#include <algorithm>
#include <array>
#include <vector>

namespace vek::rt {
namespace {

std::array<uint16_t, kPrimeCount> sievePrimes() {
  std::vector<bool> composite(kLargestTablePrime + 1, false);
  std::array<uint16_t, kPrimeCount> out{};
  int count = 0;
  for (int32_t n = 2; n <= kLargestTablePrime && count < kPrimeCount; ++n) {
    if (composite[size_t(n)]) continue;
    out[size_t(count++)] = uint16_t(n);
    for (int64_t m = int64_t(n) * n; m <= kLargestTablePrime; m += n) composite[size_t(m)] = true;
  }
  return out;
}

/// The first table entry not below `n` (n at most the largest table prime).
int32_t tableEntryNotBelow(int32_t n) {
  const uint16_t* table = primeTable();
  return *std::lower_bound(table, table + kPrimeCount, uint32_t(n), [](uint16_t p, uint32_t v) { return p < v; });
}

/// Trial division by the table primes from `first` on: whether `n` (above the table) is prime.
bool dividesByNone(int32_t n, int first) {
  const uint16_t* table = primeTable();
  for (int i = first; i < kPrimeCount; ++i) {
    const int32_t p = table[i];
    if (n % p == 0) return false;
    if (n / p < p) return true;
  }
  return true;  // the table reaches beyond the square root of every 32-bit number
}

}  // namespace

const uint16_t* primeTable() {
  static const std::array<uint16_t, kPrimeCount> table = sievePrimes();
  return table.data();
}

bool isPrime(int32_t number) {
  if (number < 2) return false;
  if (number <= kLargestTablePrime) return tableEntryNotBelow(number) == number;
  return dividesByNone(number, 0);
}

int32_t firstPrimeNotBelow(int32_t number) {
  if (number < 2) return 2;
  if (number <= kLargestTablePrime) return tableEntryNotBelow(number);
  for (int64_t candidate = number | 1; candidate <= INT32_MAX; candidate += 2)
    if (dividesByNone(int32_t(candidate), 1)) return int32_t(candidate);
  return INT32_MAX;  // not reached: 2 147 483 647 is prime
}

}  // namespace vek::rt
