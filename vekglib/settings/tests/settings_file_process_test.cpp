// Settings files shared by real processes.
#include <gtest/gtest.h>

#include <filesystem>

#include <memory>
#include <string>
#include <vector>

#include "settings/settings_file.h"
#include "testkit/host_process.h"
#include "testkit/isolation.h"

using namespace vek::testkit;

TEST(ProfileProcesses, ValueWrittenByOneProcessIsReadByAnother) {
  IsolatedMachine machine;
  HostProcess writer(machine), reader(machine);
  const std::string path = machine.root() + "/shared.ini";
  EXPECT_EQ(reader.command("profileread " + path + " Tool Port none"), "none");
  writer.command("profilewrite " + path + " Tool Port COM3");
  EXPECT_EQ(reader.command("profileread " + path + " tool PORT none"), "COM3");
  writer.command("profilewrite " + path + " Tool Port COM4");
  EXPECT_EQ(reader.command("profileread " + path + " Tool Port none"), "COM4");
}

TEST(ProfileProcesses, ProcessesWritingDifferentKeysAtOnceLoseNone) {
  IsolatedMachine machine;
  const std::string path = machine.root() + "/busy.ini";
  std::vector<std::unique_ptr<HostProcess>> hosts;
  for (int i = 0; i < 3; ++i) hosts.push_back(std::make_unique<HostProcess>(machine));
  for (int i = 0; i < 3; ++i) hosts[size_t(i)]->send("profilefill " + path + " S p" + std::to_string(i) + "_ 40");
  for (auto& h : hosts) EXPECT_EQ(h->readLine(60000), "ok");
  EXPECT_EQ(vek::files::ProfileFile(path, vek::files::NameMatch::Ascii).keyNames("S").size(), 120u);
  EXPECT_EQ(hosts[0]->command("profileread " + path + " S p2_39 none"), "39");
}

TEST(ProfileProcesses, TwoProcessesSettingDifferentKeysThroughTheProfileApiKeepBoth) {
  IsolatedMachine machine;
  const std::string path = machine.root() + "/tool.ini";
  HostProcess a(machine), b(machine);
  a.send("intpsetfill " + path + " Tool a 60");
  b.send("intpsetfill " + path + " Tool b 60");
  EXPECT_EQ(a.readLine(60000), "ok");
  EXPECT_EQ(b.readLine(60000), "ok");
  const vek::files::ProfileFile file(path, vek::files::NameMatch::Ascii);
  EXPECT_EQ(file.keyNames("Tool").size(), 120u);
  EXPECT_EQ(a.command("intpget " + path + " Tool b59 none"), "59");
  EXPECT_EQ(b.command("intpget " + path + " Tool a0 none"), "0");
}

// Writers killed between writing their new file and renaming it leave it behind; the next writer
// of the file, or of the registry hive, removes those whose process has ended.
TEST(ProfileProcesses, NewFilesOfKilledWritersGoWithTheNextWrite) {
  IsolatedMachine machine;
  const std::string path = machine.root() + "/tool.ini";
  machine.writeFile("tool.ini", "[Tool]\r\nPort=COM1\r\n");
  HostProcess survivor(machine);
  const std::string hive = survivor.command("hivefile user");
  survivor.command("regset HKEY_CURRENT_USER\\Software\\Norrvik\\Test\\Port COM1");
  std::vector<std::string> left;
  for (int i = 0; i < 3; ++i) {
    HostProcess writer(machine);
    left.push_back(writer.command("leavereplacement " + path));
    left.push_back(writer.command("leavereplacement " + hive));
    writer.kill(9);
    EXPECT_EQ(writer.waitExit(), 128 + 9);
  }
  const std::string living = survivor.command("leavereplacement " + path);  // its writer still runs
  for (const std::string& f : left) ASSERT_TRUE(std::filesystem::exists(f)) << f;
  survivor.command("profilewrite " + path + " Tool Port COM2");
  survivor.command("regset HKEY_CURRENT_USER\\Software\\Norrvik\\Test\\Port COM2");
  for (const std::string& f : left) EXPECT_FALSE(std::filesystem::exists(f)) << f;
  EXPECT_TRUE(std::filesystem::exists(living));
  EXPECT_EQ(survivor.command("profileread " + path + " Tool Port none"), "COM2");
  EXPECT_EQ(survivor.command("regget HKEY_CURRENT_USER\\Software\\Norrvik\\Test\\Port"), "-1 COM2");
}
