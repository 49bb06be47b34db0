// The station process table between real processes: counting, a second registration, ending the
// other library processes, and a pid that passed to an unrelated process.
#include <gtest/gtest.h>

#include "platform/process.h"
#include "testkit/host_process.h"
#include "testkit/isolation.h"

using namespace vek;
using namespace vek::testkit;

TEST(StationProcesses, SecondRegistrationOfAProcessChangesNothing) {
  IsolatedMachine machine;
  HostProcess a(machine), b(machine);
  EXPECT_EQ(a.command("stationcount"), "2");
  EXPECT_EQ(a.command("stationregister"), "2");
  EXPECT_EQ(b.command("stationcount"), "2");
  b.command("exit");
  b.waitExit();
  EXPECT_EQ(a.command("stationcount"), "1");
}

TEST(StationProcesses, TerminateEndsTheOtherLibraryProcessesButNoReusedPid) {
  IsolatedMachine machine;
  HostProcess keeper(machine), first(machine), second(machine);
  // An unrelated process whose pid the table holds with another start time, as after reuse.
  platform::ChildProcess unrelated;
  ASSERT_FALSE(platform::ChildProcess::start({"sleep", "30"}, {}, unrelated));
  const uint64_t realStart = platform::processStartTime(unrelated.pid());
  ASSERT_NE(realStart, 0u);
  keeper.command("stationentry 199 " + std::to_string(unrelated.pid()) + " " + std::to_string(realStart + 1));
  EXPECT_EQ(keeper.command("stationcount"), "4");

  EXPECT_EQ(keeper.command("terminatestation"), "done");
  EXPECT_EQ(first.waitExit(10000), 128 + 9);
  EXPECT_EQ(second.waitExit(10000), 128 + 9);
  EXPECT_EQ(keeper.command("pid"), std::to_string(keeper.pid()));
  int code = 0;
  EXPECT_FALSE(unrelated.wait(200, code));  // still running
  unrelated.kill(9);
  EXPECT_TRUE(unrelated.wait(5000, code));
}
