// The server program and its settings files: the channel file, which holds line passwords, is
// made readable by its owner only when the server starts and whenever it reads it again.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/accounts.h"
#include "platform/process.h"
#include "testkit/child_lines.h"
#include "testkit/isolation.h"

using vek::testkit::IsolatedMachine;

namespace {

constexpr int kStopSignal = 15;
constexpr char kProtected[] = "VEKcom.ini made readable by its owner only (mode 0600)";

/// VEKcom32 --verbose on a machine of its own, with its output read line by line.
class VerboseServer {
 public:
  explicit VerboseServer(const IsolatedMachine& machine) {
    vek::platform::ChildProcess::Options options;
    options.setEnvironment = machine.environment();
    options.setEnvironment.emplace_back("VEK_COMSERVER_IDLE", "60");  // ends by itself whatever happens
    options.pipeStdout = true;
    const std::string program = std::string(std::getenv("VEK_PRODUCT_DIR")) + "/System/VEKcom32";
    started_ = !vek::platform::ChildProcess::start({program, "--verbose"}, options, child_);
  }
  ~VerboseServer() {
    if (!started_) return;
    child_.kill(kStopSignal);
    int code = 0;
    if (!child_.wait(15000, code)) child_.kill(9);
  }
  bool started() const { return started_; }

  /// Reads lines until one holds `text`; false when none came within the time limit.
  bool waitFor(const std::string& text) {
    std::string line;
    while (vek::testkit::readChildLine(child_, pending_, 20000, line)) {
      seen_.push_back(line);
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  int count(const std::string& text) const {
    int n = 0;
    for (const std::string& line : seen_) n += line.find(text) != std::string::npos;
    return n;
  }
  std::string seen() const {
    std::string all;
    for (const std::string& line : seen_) all += line + "\n";
    return all;
  }

 private:
  vek::platform::ChildProcess child_;
  bool started_ = false;
  std::string pending_;
  std::vector<std::string> seen_;
};

/// Puts a settings file in place as an editor does (a new file renamed over the old one), with
/// the mode an editor gives it.
void writeSettings(const IsolatedMachine& machine, const std::string& name, const std::string& text, unsigned mode) {
  const std::string path = machine.machineFolder() + "/" + name;
  const std::string temp = path + ".new";
  std::ofstream(temp, std::ios::binary) << text;
  ASSERT_FALSE(vek::platform::setAccess(temp, mode, -1));
  ASSERT_EQ(std::rename(temp.c_str(), path.c_str()), 0);
}

const char kChannels[] = "[VEKcom]\nPassword=line-secret\n[Device]\nName=Net\nType=*TCP/IP\nPassword=other-secret\n";

}  // namespace

TEST(ServerSettingsFiles, TheChannelFileIsTheOwnersAloneAfterStartAndAfterEveryReload) {
  IsolatedMachine machine;
  writeSettings(machine, "VEKcom.ini", kChannels, 0644);
  writeSettings(machine, "VEKcomRouting.ini", "[Routing Entry]\nDevice=Net\nMinPLA=1\nAddress=127.0.0.1:1\n", 0644);
  const std::string channels = machine.machineFolder() + "/VEKcom.ini";

  VerboseServer server(machine);
  ASSERT_TRUE(server.started());
  ASSERT_TRUE(server.waitFor("ready")) << server.seen();
  EXPECT_EQ(vek::testkit::permissionBits(channels) & 0777, 0600);
  EXPECT_EQ(server.count(kProtected), 1) << server.seen();
  EXPECT_EQ(server.count("secret"), 0) << server.seen();

  // An editor puts the file back readable by everyone: the reload makes it the owner's again.
  writeSettings(machine, "VEKcom.ini", std::string(kChannels) + "ComRetries=4\n", 0644);
  ASSERT_TRUE(server.waitFor(kProtected)) << server.seen();
  ASSERT_TRUE(server.waitFor("Settings read")) << server.seen();
  EXPECT_EQ(vek::testkit::permissionBits(channels) & 0777, 0600);

  // A reload of a file that is the owner's already says nothing of its mode.
  writeSettings(machine, "VEKcom.ini", std::string(kChannels) + "ComRetries=3\n", 0600);
  ASSERT_TRUE(server.waitFor("Settings changed")) << server.seen();
  ASSERT_TRUE(server.waitFor("Settings read")) << server.seen();
  EXPECT_EQ(server.count(kProtected), 2) << server.seen();
  EXPECT_EQ(vek::testkit::permissionBits(channels) & 0777, 0600);
  EXPECT_EQ(server.count("secret"), 0) << server.seen();
}

TEST(ServerSettingsFiles, ATimeOutBeyondItsRangeIsNamedInTheServersLogWithTheValueTaken) {
  IsolatedMachine machine;
  writeSettings(machine, "VEKcom.ini",
                "[Device]\nName=Lines\nPort=COM1\nMessageTimeOut=99999999999\n[VEKcom]\nComRetries=-3\n", 0600);
  const std::string channels = machine.machineFolder() + "/VEKcom.ini";
  VerboseServer server(machine);
  ASSERT_TRUE(server.started());
  ASSERT_TRUE(server.waitFor(channels + ": MessageTimeOut=99999999999 is out of range (0..45000); using 45000"))
      << server.seen();
  EXPECT_TRUE(server.waitFor("ready")) << server.seen();
  EXPECT_EQ(server.count(channels + ": ComRetries=-3 is out of range (0..100); using 0"), 1) << server.seen();
}
