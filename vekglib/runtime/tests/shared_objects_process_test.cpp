// The shared-block registry and the library's block between real processes.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>

#include "testkit/host_process.h"
#include "testkit/isolation.h"

using namespace vek::testkit;

// Both processes get the same command with one system_clock instant 300 ms ahead, so their
// registrations of number 777 can overlap. Each answers with a created flag, the block's offset
// and a check word.
TEST(SharedBlockRegistryProcesses, TwoProcessesRegisteringOneNumberAtOnceGetOneBuiltBlock) {
  for (int round = 0; round < 3; ++round) {
    // A new machine each round: were 777 still registered, neither process would create the block
    // and the flags would add up to 0 instead of 1.
    IsolatedMachine machine;
    HostProcess a(machine), b(machine);
    const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(
                        (std::chrono::system_clock::now() + std::chrono::milliseconds(300)).time_since_epoch())
                        .count();
    const std::string command = "register 777 4000 400 " + std::to_string(at);
    a.send(command);
    b.send(command);
    const std::string ra = a.readLine(20000), rb = b.readLine(20000);  // both answer: nobody deadlocks
    ASSERT_EQ(ra.substr(0, 3), "ok ") << ra;
    ASSERT_EQ(rb.substr(0, 3), "ok ") << rb;
    int createdA = -1, createdB = -1;
    std::string offsetA, offsetB, wholeA, wholeB;
    std::istringstream(ra.substr(3)) >> createdA >> offsetA >> wholeA;
    std::istringstream(rb.substr(3)) >> createdB >> offsetB >> wholeB;
    EXPECT_EQ(createdA + createdB, 1);
    EXPECT_EQ(offsetA, offsetB);
    EXPECT_EQ(wholeA, "ok");
    EXPECT_EQ(wholeB, "ok");
  }
}

TEST(SharedBlockRegistryProcesses, LibraryBlockCountsTheProcessesThatUseIt) {
  IsolatedMachine machine;
  auto a = std::make_unique<HostProcess>(machine);
  // The first user's answer is the block's offset followed by a count of 1, which is why " 1" is
  // appended to the offset from b below.
  const std::string first = a->command("libblock");
  {
    HostProcess b(machine);
    std::string offset;
    int count = 0;
    std::istringstream(b.command("libblock")) >> offset >> count;
    EXPECT_EQ(offset + " 1", first);
    EXPECT_EQ(count, 2);
    // b must be gone before a asks again, or the count would still be 2.
    b.command("exit");
    b.waitExit();
  }
  EXPECT_EQ(a->command("libblock"), first);
}
