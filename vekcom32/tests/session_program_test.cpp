// Session links against the server program itself: tools start VEKcom32 from the build's product
// folder, list its channels (modem groups with their modems) and ask for static routes over links,
// the debug page shows the modem groups, a tool that dies while a settings change waits lets the
// server read the settings again, and a tool calls a station through a modem group of the server
// and reaches its controllers over the call.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "server_test_support.h"
#include "testkit/host_process.h"
#include "testkit/isolation.h"
#include "testkit/line_simulator.h"

using vek::testkit::HostProcess;
using vek::testkit::IsolatedMachine;
using namespace vek::server::test_support;

namespace {

class ProgramMachine {
 public:
  /// `environment`: more settings of the tools, and so of the server they start; `extraChannels`
  /// more sections of the channel file.
  explicit ProgramMachine(HostProcess::Environment environment = {}, const std::string& extraChannels = std::string())
      : environment_(std::move(environment)) {
    environment_.emplace_back("VEK_COMSERVER_IDLE", "40");
    write("VEKcom.ini",
          "[VEKcom]\nDefault=Lines\nComRetries=5\n[Device]\nName=Lines\nPort=COM1\n"
          "[Device]\nName=Net\nType=*tcp/ip\n" +
              extraChannels);
    routeSevenTo("None");
  }
  ~ProgramMachine() {
    if (!tool_) return;
    std::istringstream in(tool_->command("comserver"));
    unsigned pid = 0;
    in >> pid;
    if (pid) (void)vek::platform::signalProcess(pid, 15);
    // The server ends on the signal, even while a tool still holds a link to it.
    EXPECT_TRUE(waitUntil([&] { return !pid || !vek::platform::isProcessAlive(pid, 0); }, 15000));
    tool_->command("exit");
  }
  void routeSevenTo(const std::string& channel) {
    write("VEKcomRouting.ini", "[Routing Entry]\nDevice=" + channel + "\nMinPLA=7\nMinELA=1\n");
  }
  std::unique_ptr<HostProcess> tool() { return std::make_unique<HostProcess>(machine, environment_); }
  const HostProcess::Environment& environment() const { return environment_; }
  /// The tool that stops the server at the end.
  HostProcess& keeper() {
    if (!tool_) tool_ = tool();
    return *tool_;
  }

  IsolatedMachine machine;

  void write(const std::string& name, const std::string& text) {
    const std::string path = machine.machineFolder() + "/" + name;
    std::ofstream(path + ".new", std::ios::binary) << text;
    std::rename((path + ".new").c_str(), path.c_str());
  }

 private:
  HostProcess::Environment environment_;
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
  // The test starts the server itself, to read what it says; the tools find it running.
  VerboseServer server;
  ASSERT_TRUE(server.start(m.machine, m.environment()));
  HostProcess& asker = m.keeper();
  EXPECT_EQ(asker.command("linkstatic 7 1"), "0 4 None");
  auto holder = m.tool();
  EXPECT_EQ(holder->command("linkopen"), "1");
  m.routeSevenTo("Lines");
  // The server holds the reload back while the link is open.
  EXPECT_EQ(server.waitFor("VEKcom32: Settings changed"),
            "VEKcom32: Settings changed: read again when the last session link closes");
  EXPECT_EQ(asker.command("linkstatic 7 1"), "0 4 None");
  holder->kill(9);
  holder->waitExit(10000);
  // The dead tool's link goes, and with it the reload that waited.
  EXPECT_TRUE(waitUntil([&] { return asker.command("linkstatic 7 1").rfind("-1 1 ", 0) == 0; }, 15000));
}

TEST(SessionLinkProgram, ModemGroupsComeWithTheirModemsOnLinksAndOnTheDebugPage) {
  if (!vek::testkit::LineSimulator::available()) GTEST_SKIP() << "no simulator";
  if (!haveTool("curl")) GTEST_SKIP() << "no curl";
  vek::testkit::IsolatedMachine scratch;
  const std::string socket = scratch.root() + "/modem.sock";
  vek::testkit::LineSimulator modem(
      {"modem", "--socket", socket, "--address", "3:1", "--time-scale", "0.01", "--sessions", "1"});
  const uint16_t page = freePort();
  ASSERT_NE(page, 0);
  ProgramMachine m({{"VEK_SERIAL_MAP", "COM9=" + socket},
                    {"VEK_MODEM_TIME_SCALE", "0.01"},
                    {"VEK_DEBUG_PAGE_PORT", std::to_string(page)}},
                   "[Device]\nName=mGroup1\nType=*DialUpGroup\nMaxNoOfOut=1\n"
                   "[Device]\nName=m<1>\nType=*DialUpModem\nPort=COM9\nDialUpGroup=mGroup1\n");
  HostProcess& tool = m.keeper();
  // The group carries its limits; its modem follows it, named by its line's description.
  const std::string channels = tool.command("linkchannels");
  EXPECT_NE(channels.find(";2 mGroup1 [/ComRetries=5 /Default /DialUpRetries=3 /MaxNoOfIn=1 /MaxNoOfOut=1 "
                          "/MaxNoOfSync=1 /BreakDelay=6];3 9600 bps, Odd parity, "),
            std::string::npos)
      << channels;
  EXPECT_NE(channels.find("Character t/o "), std::string::npos) << channels;
  EXPECT_NE(channels.find(" []"), std::string::npos) << channels;

  const std::string body = scratch.root() + "/page.html";
  const std::string command =
      "curl --silent --show-error --max-time 10 --output '" + body + "' http://127.0.0.1:" + std::to_string(page) + "/";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string html = fileText(body);
  EXPECT_NE(html.find("<h3>Channels (only modem-groups for now)</h3><br>mGroup1<br>Max/Current In: 1/0"
                      "<br>Max/Current Out: 1/0<br><br><table border=1>"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("<TR><TH>m&lt;1&gt;<TD>\\\\.\\COM9<TD>Open<TD>-<TD>idle<TD><TD>0<TD>0<TD>0<TD>"),
            std::string::npos)
      << html;
  if (haveTool("xmllint")) {
    const std::string errors = scratch.root() + "/xmllint.txt";
    EXPECT_EQ(std::system(("xmllint --html --noout --nonet '" + body + "' 2>'" + errors + "'").c_str()), 0);
    EXPECT_EQ(fileText(errors), "");
  }
}

namespace {

/// The simulator's EVENT lines until one equals `line` (at most 20 s).
bool simSays(vek::testkit::LineSimulator& sim, const std::string& line) {
  for (int i = 0; i < 200; ++i) {
    if (sim.readLine(100) == line) return true;
  }
  return false;
}

}  // namespace

TEST(SessionLinkProgram, AToolCallsAStationThroughAModemGroupAndTheLastBreakHangsUp) {
  if (!vek::testkit::LineSimulator::available()) GTEST_SKIP() << "no simulator";
  IsolatedMachine scratch;
  const std::string socket = scratch.root() + "/modem.sock";
  vek::testkit::LineSimulator sim({"modem", "--socket", socket, "--address", "3:1", "--time-scale", "0.05",
                                   "--sessions", "1", "--time-limit", "60"});
  ProgramMachine m({{"VEK_SERIAL_MAP", "COM9=" + socket}, {"VEK_MODEM_TIME_SCALE", "0.05"}});
  m.write("VEKcom.ini",
          "[VEKcom]\nDefault=Lines\nComRetries=1\n[Device]\nName=Lines\nPort=COM1\n"
          "[Device]\nName=mGroup1\nType=*DialUpGroup\n"
          "[Device]\nName=m1\nType=*DialUpModem\nPort=COM9\nDialUpGroup=mGroup1\n");
  HostProcess& caller = m.keeper();
  // Before the call the station is out of reach.
  EXPECT_EQ(caller.command("comsynch 030198 0").rfind("0 ", 0), 0u);
  // The call dials, connects, logs on and routes the address over the modem.
  const std::string call = caller.command("linkcall mGroup1 3 1 0123 20000", 30000);
  EXPECT_EQ(call.rfind("ack 2 port [Dialling the station.]", 0), 0u) << call;
  EXPECT_NE(call.find(";status 1 [Connected to the station.]"), std::string::npos) << call;
  EXPECT_TRUE(simSays(sim, "EVENT DIAL 0123"));
  EXPECT_EQ(caller.command("comsynch 030198 0"), "-1 0 0 0 0");

  // A second tool's call of the address shares the connection: it does not dial.
  auto other = m.tool();
  EXPECT_EQ(other->command("linkcall mGroup1 3 1 0123 300").rfind("ack 1 port [Connected to the station.]", 0), 0u);
  EXPECT_EQ(caller.command("linkbreak 3 1"), "1");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(caller.command("comsynch 030198 0"), "-1 0 0 0 0");
  // Only the second break hangs up.
  EXPECT_EQ(other->command("linkbreak 3 1"), "1");
  EXPECT_TRUE(simSays(sim, "EVENT ESCAPE"));
  EXPECT_TRUE(simSays(sim, "EVENT COMMAND ATH0Z"));
  EXPECT_TRUE(simSays(sim, "EVENT DTR off"));
}

TEST(SessionLinkProgram, WithoutAnActiveScannerTheServerHangsUpAnIncomingCallAtOnce) {
  if (!vek::testkit::LineSimulator::available()) GTEST_SKIP() << "no simulator";
  IsolatedMachine scratch;
  const std::string socket = scratch.root() + "/modem.sock";
  vek::testkit::LineSimulator sim({"modem", "--socket", socket, "--address", "3:1", "--time-scale", "0.05",
                                   "--sessions", "1", "--time-limit", "60", "--ring-after", "30"});
  ProgramMachine m({{"VEK_SERIAL_MAP", "COM9=" + socket}, {"VEK_MODEM_TIME_SCALE", "0.05"}});
  m.write("VEKcom.ini",
          "[VEKcom]\nDefault=Lines\n[Device]\nName=Lines\nPort=COM1\n"
          "[Device]\nName=mGroup1\nType=*DialUpGroup\n"
          "[Device]\nName=m1\nType=*DialUpModem\nPort=COM9\nDialUpGroup=mGroup1\n");
  // The first request starts the server, which opens the modem's port.
  EXPECT_EQ(m.keeper().command("comsynch 030198 0").rfind("0 ", 0), 0u);
  std::vector<std::string> seen;
  bool rang = false, hungUp = false;
  for (int i = 0; i < 300 && !hungUp; ++i) {
    const std::string line = sim.readLine(100);
    if (!line.empty()) seen.push_back(line);
    rang = rang || line == "EVENT RING 1";
    hungUp = rang && line == "EVENT COMMAND ATH0Z";
  }
  EXPECT_TRUE(hungUp);
  for (const std::string& line : seen) {
    EXPECT_NE(line, "EVENT COMMAND ATA");
    EXPECT_NE(line, "EVENT CONNECT");
  }
}
