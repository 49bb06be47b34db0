// File watches across processes: two processes watching one controller's load list, changed by a
// plain shell write, unload it once for the machine and each client hears of it; a controller
// taken out of the register takes its watches along without a word.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "plant_project.h"
#include "platform/process.h"
#include "testkit/host_process.h"
#include "testkit/isolation.h"

using vek::testkit::HostProcess;
using vek::testkit::IsolatedMachine;

namespace {

struct Pumped {
  std::string kinds;
  int reloads = 0;
};

Pumped pump(HostProcess& host, int count) {
  Pumped p;
  std::istringstream(host.command("nampump " + std::to_string(count) + " 3000")) >> p.kinds >> p.reloads;
  return p;
}

// Rewrites the file through a shell, as a user's script would.
void shellWrite(const std::string& path, const std::string& text) {
  vek::platform::ChildProcess shell;
  ASSERT_FALSE(vek::platform::ChildProcess::start({"/bin/sh", "-c", "printf '%s' \"$1\" > \"$2\"", "sh", text, path},
                                                  {}, shell));
  int code = -1;
  ASSERT_TRUE(shell.wait(10000, code));
  ASSERT_EQ(code, 0);
}

void finish(HostProcess& host) {
  EXPECT_EQ(host.command("namunreg"), "1");  // the handle is cleared
  host.command("exit");
  EXPECT_EQ(host.waitExit(), 0);
}

}  // namespace

TEST(WatchProcesses, AnEditedLoadListUnloadsOnceAndEveryClientHears) {
  IsolatedMachine machine;
  const std::string folder = vek::nam::fixture::writePlantProject(machine.root() + "/Plant");
  HostProcess a(machine), b(machine);
  for (HostProcess* h : {&a, &b}) {
    ASSERT_EQ(h->command("namreg " + folder), "-1");
    ASSERT_EQ(h->command("namresolve Boiler1.Main.Level"), "-1 2 3");
  }
  shellWrite(folder + "/Boiler1/Load.Mdl", "{ Task\r\n  Main /LN=6\r\n}\r\n");
  const Pumped pa = pump(a, 1), pb = pump(b, 1);
  EXPECT_EQ(pa.kinds, "4");
  EXPECT_EQ(pb.kinds, "4");
  EXPECT_EQ(pa.reloads + pb.reloads, 1);  // applied once, by the first process that handled it
  // Both see the new list.
  EXPECT_EQ(a.command("namresolve Boiler1.Main.Level"), "-1 6 3");
  EXPECT_EQ(b.command("namresolve Boiler1.Setp.Five"), "0 -1 -1");
  finish(a);
  finish(b);
}

TEST(WatchProcesses, AControllerTakenOutOfTheRegisterGoesWithoutNotifying) {
  IsolatedMachine machine;
  const std::string folder = vek::nam::fixture::writePlantProject(machine.root() + "/Plant");
  HostProcess a(machine), b(machine);
  for (HostProcess* h : {&a, &b}) {
    ASSERT_EQ(h->command("namreg " + folder), "-1");
    ASSERT_EQ(h->command("namresolve Boiler1.Setp.Five"), "-1 12 5");
  }
  vek::nam::fixture::writeFile(folder + "/Modules.Vek", vek::nam::fixture::registerEntry("Plain", 8, 2));
  shellWrite(folder + "/Modules.Dir", vek::nam::fixture::emptyBinaryRegister().substr(0, 10));
  vek::nam::fixture::writeFile(folder + "/Modules.Dir", vek::nam::fixture::emptyBinaryRegister());
  pump(a, 1);
  pump(b, 1);
  // Some time more for any word of the dropped controller's watches.
  const Pumped pa = pump(a, 2), pb = pump(b, 2);
  EXPECT_EQ(pa.kinds.substr(0, 1), "1");
  EXPECT_EQ(pa.kinds.find_first_of("24"), std::string::npos) << pa.kinds;
  EXPECT_EQ(pb.kinds.find_first_of("24"), std::string::npos) << pb.kinds;
  EXPECT_EQ(a.command("namresolve Boiler1.Setp.Five"), "0 -1 -1");
  finish(a);
  finish(b);
}
