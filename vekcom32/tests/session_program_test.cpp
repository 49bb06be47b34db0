// Session links against the server program itself: tools start VEKcom32 from the build's product
// folder, list its channels and ask for static routes over links, and a tool that dies while a
// settings change waits lets the server read the settings again.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "platform/process.h"
#include "testkit/host_process.h"
#include "testkit/isolation.h"

using vek::testkit::HostProcess;
using vek::testkit::IsolatedMachine;

namespace {

template <class Pred>
bool waitUntil(Pred pred, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return pred();
}

class ProgramMachine {
 public:
  ProgramMachine() {
    write("VEKcom.ini",
          "[VEKcom]\nDefault=Lines\nComRetries=5\n[Device]\nName=Lines\nPort=COM1\n"
          "[Device]\nName=Net\nType=*tcp/ip\n");
    routeSevenTo("None");
  }
  ~ProgramMachine() {
    if (!tool_) return;
    std::istringstream in(tool_->command("comserver"));
    unsigned pid = 0;
    in >> pid;
    if (pid) (void)vek::platform::signalProcess(pid, 15);
    waitUntil([&] { return !pid || !vek::platform::isProcessAlive(pid, 0); }, 15000);
    tool_->command("exit");
  }
  void routeSevenTo(const std::string& channel) {
    write("VEKcomRouting.ini", "[Routing Entry]\nDevice=" + channel + "\nMinPLA=7\nMinELA=1\n");
  }
  std::unique_ptr<HostProcess> tool() {
    return std::make_unique<HostProcess>(machine, HostProcess::Environment{{"VEK_COMSERVER_IDLE", "40"}});
  }
  /// The tool that stops the server at the end.
  HostProcess& keeper() {
    if (!tool_) tool_ = tool();
    return *tool_;
  }

  IsolatedMachine machine;

 private:
  void write(const std::string& name, const std::string& text) {
    const std::string path = machine.machineFolder() + "/" + name;
    std::ofstream(path + ".new", std::ios::binary) << text;
    std::rename((path + ".new").c_str(), path.c_str());
  }
  std::unique_ptr<HostProcess> tool_;
};

}  // namespace

TEST(SessionLinkProgram, TheServerListsItsChannelsAndTheNullChannelsRouteIsNone) {
  ProgramMachine m;
  HostProcess& tool = m.keeper();
  // " /Default" stands on every channel but the default one.
  EXPECT_EQ(tool.command("linkchannels"),
            "4 None [/ComRetries=5 /Default];1 Lines [/ComRetries=5];0 Net [/ComRetries=5 /Default]");
  EXPECT_EQ(tool.command("linkstatic 7 1"), "0 4 None");
  EXPECT_EQ(tool.command("linkstatic 3 1"), "-1 1 \\\\.\\COM1");
}

TEST(SessionLinkProgram, ASettingsChangeWaitsForADeadToolsLinkToGo) {
  ProgramMachine m;
  HostProcess& asker = m.keeper();
  EXPECT_EQ(asker.command("linkstatic 7 1"), "0 4 None");
  auto holder = m.tool();
  EXPECT_EQ(holder->command("linkopen"), "1");
  m.routeSevenTo("Lines");
  // The server holds the reload back while the link is open.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(asker.command("linkstatic 7 1"), "0 4 None");
  holder->kill(9);
  holder->waitExit(10000);
  // The dead tool's link goes, and with it the reload that waited.
  EXPECT_TRUE(waitUntil([&] { return asker.command("linkstatic 7 1").rfind("-1 1 ", 0) == 0; }, 15000));
}
