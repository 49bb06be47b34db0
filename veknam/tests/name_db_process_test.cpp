// The project database across processes: one project object for every spelling of a folder,
// released when the last process that attached it ends, also when it was killed.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "testkit/host_process.h"
#include "testkit/isolation.h"

using vek::testkit::HostProcess;
using vek::testkit::IsolatedMachine;

namespace {

const std::string kProject = std::string(VEKNAM_TEST_DATA) + "/project";
// The same folder in other letter case and with a trailing separator.
const std::string kOtherSpelling = std::string(VEKNAM_TEST_DATA) + "/PROJECT/";

struct Attached {
  int result = 0;
  unsigned long offset = 0;
  int uses = 0;
};

Attached attach(HostProcess& host, const std::string& folder) {
  Attached a;
  std::istringstream(host.command("namattach " + folder)) >> a.result >> a.offset >> a.uses;
  return a;
}

}  // namespace

TEST(NameDbProcesses, TwoProcessesShareOneProjectObject) {
  IsolatedMachine machine;
  HostProcess a(machine), b(machine);
  const Attached first = attach(a, kProject);
  ASSERT_EQ(first.result, -1);
  EXPECT_EQ(first.uses, 1);
  const Attached second = attach(b, kOtherSpelling);
  ASSERT_EQ(second.result, -1);
  EXPECT_EQ(second.offset, first.offset);
  EXPECT_EQ(second.uses, 2);
  EXPECT_EQ(a.command("namcount"), "1 0");
  // Both see the one register read.
  EXPECT_EQ(b.command("namcontroller Ahu1"), "10 1 16");
  EXPECT_EQ(a.command("namcontroller ahu1"), "10 1 16");

  EXPECT_EQ(b.command("namrelease"), "0 0");
  EXPECT_EQ(a.command("namcount"), "1 1");  // a's project holds the library DPac b's look-up made
  EXPECT_EQ(a.command("namrelease"), "0 0");
  EXPECT_EQ(a.command("namcount"), "0 0");
  a.command("exit");
  b.command("exit");
  EXPECT_EQ(a.waitExit(), 0);
  EXPECT_EQ(b.waitExit(), 0);
}

TEST(NameDbProcesses, AKilledProcessesProjectIsReleased) {
  IsolatedMachine machine;
  HostProcess keeper(machine);  // keeps the heap alive, attached to nothing
  EXPECT_EQ(keeper.command("namcount"), "0 0");
  {
    HostProcess a(machine), b(machine);
    ASSERT_EQ(attach(a, kProject).result, -1);
    ASSERT_EQ(attach(b, kOtherSpelling).uses, 2);
    a.kill(9);
    a.waitExit();
    EXPECT_EQ(keeper.command("namcount"), "1 0");  // b still holds it
    b.kill(9);
    b.waitExit();
  }
  EXPECT_EQ(keeper.command("namcount"), "0 0");
  // A new attachment builds the project afresh.
  HostProcess c(machine);
  EXPECT_EQ(attach(c, kProject).uses, 1);
  c.command("exit");
  keeper.command("exit");
  EXPECT_EQ(c.waitExit(), 0);
  EXPECT_EQ(keeper.waitExit(), 0);
}
