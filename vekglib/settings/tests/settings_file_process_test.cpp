// Settings files shared by real processes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <algorithm>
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
  EXPECT_EQ(vek::settings::ProfileFile(path, vek::settings::NameMatch::Ascii).keyNames("S").size(), 120u);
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
  const vek::settings::ProfileFile file(path, vek::settings::NameMatch::Ascii);
  EXPECT_EQ(file.keyNames("Tool").size(), 120u);
  EXPECT_EQ(a.command("intpget " + path + " Tool b59 none"), "59");
  EXPECT_EQ(b.command("intpget " + path + " Tool a0 none"), "0");
}

namespace {

// The writers' new files that stand beside a file of `folder`.
std::vector<std::string> replacementsBeside(const std::string& folder, const std::string& name) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename().string().rfind("." + name + ".", 0) == 0)
      found.push_back(entry.path().filename().string());
  return found;
}

// A folder of the test's own in memory where the machine has one (/dev/shm), else below the
// machine's root: a write flushes the file and its folder, which a disk makes slow.
class QuickFolder {
 public:
  explicit QuickFolder(const IsolatedMachine& machine) {
    const std::filesystem::path memory = "/dev/shm";
    std::error_code ec;
    path_ = std::filesystem::is_directory(memory, ec) ? (memory / machine.ns()).string() : machine.root() + "/quick";
    std::filesystem::create_directories(path_, ec);
  }
  ~QuickFolder() { removeTree(path_); }
  QuickFolder(const QuickFolder&) = delete;
  QuickFolder& operator=(const QuickFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

// Writers in four to eight processes change keys of one settings file 500 times each in tight
// loops while another process reads the whole file again and again: every change is made (no
// writer is starved out of its turn), and every read opens the file and finds either the old or
// the new file, whole.
TEST(ProfileProcesses, WritersInTightLoopsAndAReaderAllSucceed) {
  for (int writers : {4, 8}) {
    IsolatedMachine machine;
    const QuickFolder folder(machine);
    const std::string path = folder.path() + "/counters.ini";
    std::string text = "[Counters]\r\n";
    for (int k = 0; k < writers; ++k) text += "K" + std::to_string(k) + "=\"0\"\r\n";
    std::ofstream(path, std::ios::binary) << text;
    HostProcess reader(machine);
    std::vector<std::unique_ptr<HostProcess>> hosts;
    for (int k = 0; k < writers; ++k) hosts.push_back(std::make_unique<HostProcess>(machine));
    reader.send("intpreadloop " + path + " Counters " + std::to_string(writers) + " 2000");
    for (int k = 0; k < writers; ++k)
      hosts[size_t(k)]->send("intpcount " + path + " Counters K" + std::to_string(k) + " 500");
    for (auto& h : hosts) EXPECT_EQ(h->readLine(60000), "ok") << writers << " writers";
    const std::string reads = reader.readLine(60000);
    ASSERT_EQ(reads.substr(0, 3), "ok ") << reads;
    EXPECT_GT(std::stoul(reads.substr(3)), 10u);
    const vek::settings::ProfileFile file(path, vek::settings::NameMatch::Ascii);
    for (int k = 0; k < writers; ++k) EXPECT_EQ(file.value("Counters", "K" + std::to_string(k)), "500") << k;
    EXPECT_TRUE(replacementsBeside(folder.path(), "counters.ini").empty());
  }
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
