// The registry store shared by real processes.
#include <gtest/gtest.h>

#include <algorithm>

#include "testkit/host_process.h"
#include "testkit/isolation.h"

using namespace vek::testkit;

// Both processes stay alive through the whole test, so the reader has to notice each later write:
// a copy kept from its earlier read would still answer "null" or "first". A reply is "null" when
// nothing is found, else the success value -1, a blank and the text.
TEST(RegistryProcesses, AValueWrittenByOneProcessIsReadByAnother) {
  IsolatedMachine machine;
  HostProcess writer(machine);
  HostProcess reader(machine);
  EXPECT_EQ(reader.command("regget HKEY_LOCAL_MACHINE\\SOFTWARE\\Norrvik\\Shared"), "null");
  writer.command("regset HKEY_LOCAL_MACHINE\\SOFTWARE\\Norrvik\\Shared first");
  EXPECT_EQ(reader.command("regget HKEY_LOCAL_MACHINE\\SOFTWARE\\Norrvik\\Shared"), "-1 first");
  writer.command("regset HKEY_LOCAL_MACHINE\\SOFTWARE\\Norrvik\\Shared second");
  EXPECT_EQ(reader.command("regget HKEY_LOCAL_MACHINE\\SOFTWARE\\Norrvik\\Shared"), "-1 second");
  writer.command("regset HKEY_CURRENT_USER\\Software\\Norrvik\\Mine mine");
  EXPECT_EQ(reader.command("regget HKEY_CURRENT_USER\\Software\\Norrvik\\Mine"), "-1 mine");
}

TEST(RegistryProcesses, TwoProcessesWritingAtOnceLoseNoValue) {
  IsolatedMachine machine;
  HostProcess a(machine);
  HostProcess b(machine);
  // send does not wait for a reply, so both processes get their work before either is asked for a
  // result and their writes can overlap. With command the runs would follow one another.
  a.send("regmany HKEY_LOCAL_MACHINE\\SOFTWARE\\Norrvik\\Race a 150");
  b.send("regmany HKEY_LOCAL_MACHINE\\SOFTWARE\\Norrvik\\Race b 150");
  a.send("regappend HKEY_CURRENT_USER\\Software\\Norrvik\\Log a 60");
  b.send("regappend HKEY_CURRENT_USER\\Software\\Norrvik\\Log b 60");
  for (HostProcess* host : {&a, &b}) {
    // Replies come back in the order the commands were sent: "ok 150" for regmany, then "ok" for
    // regappend.
    EXPECT_EQ(host->readLine(60000), "ok 150");
    EXPECT_EQ(host->readLine(60000), "ok");
  }
  // A third process reads the result, so the values must be in the shared store and not just in a
  // writer's memory.
  HostProcess check(machine);
  for (const char* stem : {"a", "b"})
    for (int i = 0; i < 150; ++i)
      EXPECT_EQ(
          check.command(std::string("regget HKEY_LOCAL_MACHINE\\SOFTWARE\\Norrvik\\Race\\") + stem + std::to_string(i)),
          "-1 " + std::to_string(i));
  const std::string log = check.command("regget HKEY_CURRENT_USER\\Software\\Norrvik\\Log");
  // The reply is "-1 " with 3 characters plus 60 + 60 appended letters, 123 in all. An append that
  // started from text read before the other process's write would drop letters.
  ASSERT_EQ(log.size(), 3u + 120u) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), 'a'), 60);
  EXPECT_EQ(std::count(log.begin(), log.end(), 'b'), 60);
}

TEST(RegistryProcesses, AWriterKilledWhileHoldingTheLockBlocksNoOne) {
  IsolatedMachine machine;
  {
    HostProcess victim(machine);
    // The first value is written before the long run, so that it stands however slowly the
    // victim gets going on a busy machine; the kill then falls somewhere in the run.
    victim.command("regset HKEY_LOCAL_MACHINE\\SOFTWARE\\Norrvik\\Crash\\v0 0");
    victim.send("regmany HKEY_LOCAL_MACHINE\\SOFTWARE\\Norrvik\\Crash v 100000");
    // The reply is ignored: the kill follows whether or not the run has ended by then.
    victim.readLine(200);
    // Signal 9 cannot be caught, so the victim runs no cleanup and cannot release a lock itself.
    victim.kill(9);
    victim.waitExit();
  }
  HostProcess next(machine);
  next.command("regset HKEY_LOCAL_MACHINE\\SOFTWARE\\Norrvik\\After yes");
  EXPECT_EQ(next.command("regget HKEY_LOCAL_MACHINE\\SOFTWARE\\Norrvik\\After"), "-1 yes");
  // The run writes 0 to v0 as well, so the expected value does not depend on how far it got.
  EXPECT_EQ(next.command("regget HKEY_LOCAL_MACHINE\\SOFTWARE\\Norrvik\\Crash\\v0"), "-1 0");
}

TEST(RegistryProcesses, UserHiveFollowsTheConfigurationFolders) {
  IsolatedMachine machine;
  {
    // An empty VEK_USER_FOLDER counts as not set, which lets XDG_CONFIG_HOME decide the folder.
    HostProcess host(machine, {{"VEK_USER_FOLDER", ""}, {"XDG_CONFIG_HOME", machine.root() + "/config"}});
    EXPECT_EQ(host.command("hivefile user"), machine.root() + "/config/vek/registry/user.hive");
  }
  {
    // With XDG_CONFIG_HOME empty too, the choice falls to .config below HOME.
    HostProcess host(machine, {{"VEK_USER_FOLDER", ""}, {"XDG_CONFIG_HOME", ""}, {"HOME", machine.root() + "/home"}});
    EXPECT_EQ(host.command("hivefile user"), machine.root() + "/home/.config/vek/registry/user.hive");
    host.command("regset HKEY_CURRENT_USER\\Software\\X\\Y z");
    EXPECT_EQ(host.command("regget HKEY_CURRENT_USER\\Software\\X\\Y"), "-1 z");
  }
  HostProcess host(machine, {{"VEK_MACHINE_FOLDER", ""}});
  // Only the file names are asked for here; no value is written to the system folder.
  EXPECT_EQ(host.command("hivefile machine"), "/var/lib/vek/registry/machine.hive");
  EXPECT_EQ(host.command("hivefile classes"), "/var/lib/vek/registry/classes.hive");
}
