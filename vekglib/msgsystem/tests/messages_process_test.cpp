// The message system between real processes: the machine-wide client list, processes that end
// without unloading, and the end of an unattended process at an assertion.
#include <gtest/gtest.h>

#include <csignal>
#include <sstream>

#include "testkit/host_process.h"
#include "testkit/isolation.h"

using namespace vek::testkit;

TEST(MsgClientProcesses, EveryProcessCountsTheClientsOfAll) {
  IsolatedMachine machine;
  HostProcess a(machine), b(machine);
  EXPECT_EQ(a.command("clients"), "2");  // the default client of each
  int32_t result = 0;
  uint32_t offset = 0;
  std::istringstream(a.command("regclient Channel Tool")) >> result >> offset;
  EXPECT_EQ(result, -1);
  EXPECT_NE(offset, 0u);
  a.command("subclient Pump");
  EXPECT_EQ(b.command("clients"), "4");
  EXPECT_EQ(a.command("clients"), "4");
  EXPECT_EQ(a.command("unregclient"), "-1");
  EXPECT_EQ(b.command("clients"), "3");
  a.command("exit");
  EXPECT_EQ(a.waitExit(), 0);
  EXPECT_EQ(b.command("clients"), "1");  // an ended process takes its clients along
}

TEST(MsgClientProcesses, ClientsOfAProcessThatDiedAreSwept) {
  IsolatedMachine machine;
  HostProcess a(machine), b(machine);
  int32_t result = 0;
  std::string client;
  std::istringstream(a.command("regclient Killed Tool")) >> result >> client;
  a.command("subclient Pump");
  EXPECT_EQ(b.command("clients"), "4");
  // The client list, the default thread's client and its current client, and this one.
  EXPECT_EQ(b.command("addref " + client), "4");
  a.kill(SIGKILL);
  a.waitExit();
  EXPECT_EQ(b.command("clients"), "1");
  EXPECT_EQ(b.command("refcount " + client), "1");  // what the ended process held is let go
  EXPECT_EQ(b.command("release " + client), "0");
  HostProcess c(machine);  // a newcomer sees the same
  EXPECT_EQ(c.command("clients"), "2");
}

TEST(MsgAssertProcesses, UnattendedAssertionEndsTheProcessWithItsExitCode) {
  IsolatedMachine machine;
  HostProcess a(machine);
  a.send("assertnoui Internal error in 'Job::Run'. Lost.");
  // 989 as the system reports it; the shell sees its low 8 bits.
  EXPECT_EQ(a.waitExit(), 989 & 255);
  EXPECT_EQ(a.waitExit(), 221);
}
