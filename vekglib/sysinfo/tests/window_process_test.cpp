// Windows of another process found by title: the request reaches the owner's thread, and the
// window of a process that has ended is no longer found.
#include <gtest/gtest.h>

#include <sstream>

#include "testkit/host_process.h"
#include "testkit/isolation.h"

using vek::testkit::HostProcess;
using vek::testkit::IsolatedMachine;

TEST(WindowDirectoryProcesses, RequestReachesTheOwnerAndEndsWithIt) {
  IsolatedMachine machine;
  HostProcess owner(machine), caller(machine);
  std::istringstream made(owner.command("newmsgwindow"));
  std::string window, message, thread;
  made >> window >> message >> thread;
  ASSERT_NE(owner.command("windowenter " + window + " " + message + " 77 0 Plant view 3"), "0");
  EXPECT_EQ(caller.command("apprestore 0 Plant view 3"), "-1 2");
  EXPECT_EQ(owner.command("pumpseen 5000"), message + " 77 2 " + thread);
  EXPECT_EQ(caller.command("appactivate 1 CHostFrame"), "-1 0");
  EXPECT_EQ(owner.command("pumpseen 5000"), message + " 77 1 " + thread);
  EXPECT_EQ(caller.command("appactivate 0x80000000 Plant view"), "0 1");
  owner.kill(9);
  owner.waitExit();
  EXPECT_EQ(caller.command("appactivate 0x80000000 Plant view 3"), "0 1");
}
