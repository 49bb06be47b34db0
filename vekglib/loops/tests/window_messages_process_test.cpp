// Window messages between real processes: a post reaches the registering thread's callback with
// its values, a send gets its answer, and the window of a killed process refuses at once and
// leaves the endpoint table at the next sweep.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "testkit/host_process.h"
#include "testkit/isolation.h"

using namespace vek::testkit;

TEST(WindowMessagesProcesses, PostFromAnotherProcessRunsTheCallbackInTheRegisteringThread) {
  IsolatedMachine machine;
  HostProcess owner(machine), poster(machine);
  std::istringstream made(owner.command("newmsgwindow"));
  std::string window, message, thread;
  made >> window >> message >> thread;
  EXPECT_EQ(message, "5121");
  EXPECT_EQ(poster.command("postmsg " + window + " " + message + " 77 -5"), "-1");
  EXPECT_EQ(owner.command("pumpseen 5000"), message + " 77 -5 " + thread);

  poster.send("sendmsg " + window + " " + message + " 21 5000");
  EXPECT_EQ(owner.command("pumpseen 5000"), message + " 21 0 " + thread);
  EXPECT_EQ(poster.readLine(10000), "ok -1 42");
}

TEST(WindowMessagesProcesses, WindowOfAKilledProcessRefusesAtOnceAndIsSwept) {
  IsolatedMachine machine;
  HostProcess victim(machine), poster(machine);
  std::istringstream made(victim.command("newmsgwindow"));
  std::string window, message;
  made >> window >> message;
  const std::string pid = std::to_string(victim.pid());
  EXPECT_EQ(poster.command("endpointsof " + pid), "1");
  victim.kill(9);
  victim.waitExit();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(poster.command("postmsg " + window + " " + message + " 1 1"), "0");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(poster.command("endpointsof " + pid), "0");
  EXPECT_EQ(poster.command("sendmsg " + window + " " + message + " 1 1000"), "0 0");
}
