// The prime functions against fixed cases and against coreutils' factor.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "runtime/prime_table.h"
#include "testkit/child_lines.h"
#include "vekglib/primes.h"

namespace {

TEST(Primes, TableHoldsEveryPrimeUpToItsLast) {
  const uint16_t* table = vek::rt::primeTable();
  EXPECT_EQ(table[0], 2);
  // The square of 55103 is 3036340609, above the largest int32_t, so trial division by the table's
  // primes can settle any 32-bit signed number.
  EXPECT_EQ(table[vek::rt::kPrimeCount - 1], 55103);
  for (int i = 1; i < vek::rt::kPrimeCount; ++i) ASSERT_LT(table[i - 1], table[i]);
}

TEST(Primes, KnownCases) {
  struct Case {
    int32_t n;
    int32_t isPrime;
    // A prime answers itself, so 7 gives 7 and 8 gives 11; everything below 2, negatives included,
    // gives 2.
    int32_t firstNotBelow;
  };
  const Case cases[] = {
      {1, 0, 2},
      {0, 0, 2},
      {-7, 0, 2},
      {-5, 0, 2},
      {INT32_MIN, 0, 2},
      {2, -1, 2},
      {3, -1, 3},
      {4, 0, 5},
      {7, -1, 7},
      {8, 0, 11},
      {55103, -1, 55103},
      {55104, 0, 55109},
      {55105, 0, 55109},
      {55109, -1, 55109},
      {100000, 0, 100003},
      {3045001, 0, 3045017},
      {2147483647, -1, 2147483647},
      {2147483646, 0, 2147483647},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VEKlibIsPrime(c.n), c.isPrime) << c.n;
    EXPECT_EQ(VEKlibFindFirstLargerPrime(c.n), c.firstNotBelow) << c.n;
  }
}

// Squares of primes and products of two primes just above the table are the cases where trial
// division must not stop too early.
TEST(Primes, AgreesWithFactor) {
  std::vector<int64_t> numbers;
  for (int64_t n = 2; n < 400; ++n) numbers.push_back(n);
  for (int64_t n = 55000; n < 55300; ++n) numbers.push_back(n);
  // The 64-bit counter lets the loop pass 2147483647 and end; an int32_t could never exceed that
  // bound.
  for (int64_t n = 2147483000; n <= 2147483647; ++n) numbers.push_back(n);
  // Of these only 46337 has a square that fits, 2147117569; the others go in as themselves.
  for (int64_t p : {55103LL, 46337LL, 46349LL, 65521LL}) numbers.push_back(p * p <= INT32_MAX ? p * p : p);
  numbers.push_back(46337LL * 46327LL);
  vek::platform::ChildProcess::Options options;
  options.pipeStdout = true;
  std::vector<std::string> argv = {"factor"};
  for (int64_t n : numbers) argv.push_back(std::to_string(n));
  vek::platform::ChildProcess factor;
  if (vek::platform::ChildProcess::start(argv, options, factor)) GTEST_SKIP() << "factor is not installed";
  std::string pending, line;
  size_t seen = 0;
  while (vek::testkit::readChildLine(factor, pending, 10000, line)) {
    std::istringstream in(line);
    std::string head;
    int64_t n = 0, f = 0, factors = 0;
    in >> head;
    // A line such as "12: 2 2 3" gives the head "12:", where stoll stops at the colon, and three
    // factors. A prime has just one, itself.
    n = std::stoll(head);
    while (in >> f) ++factors;
    ASSERT_LT(seen, numbers.size());
    // The answers come in argument order, so each line is matched with the number at the same
    // position.
    ASSERT_EQ(n, numbers[seen]) << line;
    EXPECT_EQ(VEKlibIsPrime(int32_t(n)), factors == 1 ? -1 : 0) << line;
    ++seen;
  }
  EXPECT_EQ(seen, numbers.size());
  // The first prime not below n is n itself when prime, and no number between is prime.
  for (int64_t n : numbers) {
    const int32_t p = VEKlibFindFirstLargerPrime(int32_t(n));
    ASSERT_GE(p, n);
    EXPECT_EQ(VEKlibIsPrime(p), -1) << n;
    // With n = 8 the answer is 11, so 8, 9 and 10 must all be reported as not prime.
    for (int64_t m = n; m < p; ++m) EXPECT_EQ(VEKlibIsPrime(int32_t(m)), 0) << m;
  }
  int code = 0;
  factor.wait(5000, code);
}

}  // namespace
