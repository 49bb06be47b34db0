// Settings files shared by real processes.
#include <gtest/gtest.h>

#include <memory>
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
