// The server program end to end: tool processes whose requests start VEKcom32 from the build's
// product folder, lines on the simulator's ptys, a second instance, a routing file edited while
// the server runs, the orderly end on SIGTERM and a server killed with requests in hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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
#include "testkit/plain_io.h"

using vek::testkit::HostProcess;
using vek::testkit::IsolatedMachine;
using vek::testkit::LineSimulator;

using namespace vek::server::test_support;

namespace {

constexpr int kStopSignal = 15;
constexpr int kKillSignal = 9;

/// A machine with settings files for the server and tools on it.
class ServerMachine {
 public:
  ServerMachine() = default;
  ~ServerMachine() { stopServer(); }

  void writeChannels(const std::string& vekcom = "") {
    write("VEKcom.ini", "[Device]\nName=Lines\nPort=COM1\n\n" + (vekcom.empty() ? "" : "[VEKcom]\n" + vekcom));
  }
  /// One routing entry per (range "a-b", address).
  void writeRoutes(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string text;
    for (const auto& [range, address] : entries) {
      const size_t dash = range.find('-');
      text += "[Routing Entry]\nDevice=Lines\nMinPLA=" + range.substr(0, dash) + "\nMaxPLA=" + range.substr(dash + 1) +
              "\nAddress=" + address + "\n\n";
    }
    write("VEKcomRouting.ini", text);
  }

  std::unique_ptr<HostProcess> tool() {
    return std::make_unique<HostProcess>(machine, HostProcess::Environment{{"VEK_COMSERVER_IDLE", "40"}});
  }

  /// The server the machine records (pid 0: none) and the existence count.
  std::pair<unsigned, int> server(HostProcess& tool) {
    std::istringstream in(tool.command("comserver"));
    unsigned pid = 0;
    int count = 0;
    in >> pid >> count;
    return {pid, count};
  }

  void stopServer() {
    if (!pid_) return;
    (void)vek::platform::signalProcess(pid_, kStopSignal);
    waitUntil([&] { return !vek::platform::isProcessAlive(pid_, 0); }, 15000);
    pid_ = 0;
  }
  void remember(unsigned pid) { pid_ = pid; }

  IsolatedMachine machine;

 private:
  void write(const std::string& name, const std::string& text) {
    const std::string path = machine.machineFolder() + "/" + name;
    const std::string temp = path + ".new";
    std::ofstream(temp, std::ios::binary) << text;
    std::rename(temp.c_str(), path.c_str());
  }
  unsigned pid_ = 0;
};

const char kIdentA[] = "SIMA 43-2  ";
const char kIdentB[] = "SIMB 43-2  ";

}  // namespace

TEST(ServerProgram, ToolsStartTheServerAndBothGetTheControllersAnswers) {
  if (!LineSimulator::available()) GTEST_SKIP() << "no simulator";
  LineSimulator sim({"serial", "--address", "1:2", "--address", "4:2", "--ident", kIdentA, "--time-limit", "60"});
  ServerMachine m;
  m.writeChannels();
  m.writeRoutes({{"1-9", sim.ptyPath()}});
  auto first = m.tool();
  auto second = m.tool();
  EXPECT_EQ(m.server(*first).first, 0u);
  EXPECT_EQ(first->command("comsynch 010219 0x80000000"), identified(kIdentA));
  const auto [pid, count] = m.server(*first);
  m.remember(pid);
  EXPECT_NE(pid, 0u);
  EXPECT_NE(pid, first->pid());
  EXPECT_EQ(count, 0);
  // Both at once, for the two addresses of the one routing entry.
  for (int round = 0; round < 5; ++round) {
    first->send("comsynch 010219 0x80000000");
    second->send("comsynch 040219 0x80000000");
    EXPECT_EQ(first->readLine(20000), "ok " + identified(kIdentA));
    EXPECT_EQ(second->readLine(20000), "ok " + identified(kIdentA));
  }
  // A public call the default policy refuses, and an address without a line.
  EXPECT_EQ(first->command("comsynch ff1e020114010000 0x80000000"), "0 7200 32 28 128");
  m.stopServer();
  EXPECT_TRUE(waitUntil([&] { return m.server(*first) == std::make_pair(0u, -1); }, 10000));
  first->command("exit");
  second->command("exit");
}

TEST(ServerProgram, ASecondInstanceEndsAtOnceAndTheFirstKeepsServing) {
  if (!LineSimulator::available()) GTEST_SKIP() << "no simulator";
  LineSimulator sim({"serial", "--address", "1:2", "--ident", kIdentA, "--time-limit", "60"});
  ServerMachine m;
  m.writeChannels();
  m.writeRoutes({{"1-9", sim.ptyPath()}});
  auto tool = m.tool();
  EXPECT_EQ(tool->command("comsynch 010219 0x80000000"), identified(kIdentA));
  m.remember(m.server(*tool).first);

  vek::platform::ChildProcess::Options options;
  options.setEnvironment = m.machine.environment();
  options.pipeStdout = true;
  vek::platform::ChildProcess second;
  const std::string program = std::string(std::getenv("VEK_PRODUCT_DIR")) + "/System/VEKcom32";
  ASSERT_FALSE(vek::platform::ChildProcess::start({program}, options, second));
  const std::string expected = "Another instance of the program is already running.\n";
  std::string said(expected.size(), '\0');
  EXPECT_TRUE(vek::testkit::plainReadExactly(second.stdoutFd(), said.data(), said.size()));
  EXPECT_EQ(said, expected);
  int code = -1;
  EXPECT_TRUE(second.wait(10000, code));
  EXPECT_EQ(code, 1);
  EXPECT_EQ(tool->command("comsynch 010219 0x80000000"), identified(kIdentA));
  tool->command("exit");
}

TEST(ServerProgram, EditingTheRoutingFileReloadsTheRoutes) {
  if (!LineSimulator::available()) GTEST_SKIP() << "no simulator";
  LineSimulator a({"serial", "--address", "1:2", "--ident", kIdentA, "--time-limit", "60"});
  LineSimulator b({"serial", "--address", "1:2", "--ident", kIdentB, "--time-limit", "60"});
  ServerMachine m;
  m.writeChannels();
  m.writeRoutes({{"1-9", a.ptyPath()}});
  auto tool = m.tool();
  EXPECT_EQ(tool->command("comsynch 010219 0x80000000"), identified(kIdentA));
  m.remember(m.server(*tool).first);
  m.writeRoutes({{"1-9", b.ptyPath()}});
  EXPECT_TRUE(waitUntil([&] { return tool->command("comsynch 010219 0x80000000") == identified(kIdentB); }, 15000));
  tool->command("exit");
}

TEST(ServerProgram, SigtermEndsTheServerInOrder) {
  if (!LineSimulator::available()) GTEST_SKIP() << "no simulator";
  LineSimulator sim({"serial", "--address", "1:2", "--ident", kIdentA, "--fault", "25:late:400", "--time-limit", "60"});
  ServerMachine m;
  m.writeChannels();
  m.writeRoutes({{"1-9", sim.ptyPath()}});
  auto starter = m.tool();
  EXPECT_EQ(starter->command("comsynch 010298 0x80000000"), "-1 0 0 0 0");  // a poll starts the server
  const unsigned pid = m.server(*starter).first;
  ASSERT_NE(pid, 0u);
  const std::vector<std::string> running = m.machine.runtimeFiles();
  // Four tools' requests, all in the server's hand (none left in the machine's queue) when
  // the stop comes.
  std::vector<std::unique_ptr<HostProcess>> tools;
  std::vector<std::string> blocks;
  for (int i = 0; i < 4; ++i) {
    tools.push_back(m.tool());
    blocks.push_back(tools.back()->command("comissue 010219 poll"));
  }
  ASSERT_TRUE(waitUntil([&] { return starter->command("comqueued") == "0"; }, 10000));
  ASSERT_FALSE(vek::platform::signalProcess(pid, kStopSignal));
  int ended = 0;
  for (size_t i = 0; i < tools.size(); ++i) {
    const std::string reply = tools[i]->command("comwait " + blocks[i] + " answer");
    if (reply.rfind("2 ", 0) == 0)
      ++ended;
    else
      EXPECT_EQ(reply, "0 0 0 " + std::to_string(sizeof kIdentA - 1) + " " + hex(kIdentA));
  }
  EXPECT_GE(ended, 2) << "requests still queued end with error 2";
  EXPECT_TRUE(waitUntil([&] { return !vek::platform::isProcessAlive(pid, 0); }, 10000));
  EXPECT_EQ(m.server(*starter), std::make_pair(0u, -1));
  for (auto& t : tools) t->command("exit");
  starter->command("exit");
  tools.clear();
  starter.reset();
  // The server's own named objects (its single-instance lock) are gone with it, and with the
  // last process of the machine the shared heap's files too.
  EXPECT_TRUE(std::find(running.begin(), running.end(), "Local.VEKcom 32-bit deamon") != running.end());
  EXPECT_EQ(m.machine.runtimeFiles(), std::vector<std::string>{});
}

TEST(ServerProgram, AKilledServerFailsTheWaitingRequestsAndTheNextRequestStartsAnother) {
  if (!LineSimulator::available()) GTEST_SKIP() << "no simulator";
  LineSimulator sim({"serial", "--address", "1:2", "--ident", kIdentA, "--fault", "25:late:800@3", "--linger", "5",
                     "--time-limit", "60"});
  ServerMachine m;
  m.writeChannels();
  m.writeRoutes({{"1-9", sim.ptyPath()}});
  auto starter = m.tool();
  EXPECT_EQ(starter->command("comsynch 010298 0x80000000"), "-1 0 0 0 0");
  const unsigned pid = m.server(*starter).first;
  ASSERT_NE(pid, 0u);
  // Three tools' requests in the server's hand when it is killed: the first on the line
  // (answered late), the others queued behind it.
  std::vector<std::unique_ptr<HostProcess>> tools;
  std::vector<std::string> blocks;
  for (int i = 0; i < 3; ++i) {
    tools.push_back(m.tool());
    blocks.push_back(tools.back()->command("comissue 010219 poll"));
  }
  ASSERT_TRUE(waitUntil([&] { return starter->command("comqueued") == "0"; }, 10000));
  ASSERT_FALSE(vek::platform::signalProcess(pid, kKillSignal));
  for (size_t i = 0; i < tools.size(); ++i) EXPECT_EQ(tools[i]->command("comwait " + blocks[i]).substr(0, 2), "2 ");
  // The next request starts a new server. The simulator may still be answering the killed
  // server's late requests (each holds its loop 800 ms), so that the first tries of the new
  // server find no answer: the identification comes within a few requests.
  EXPECT_TRUE(waitUntil([&] { return starter->command("comsynch 010219 0x80000000") == identified(kIdentA); }, 20000));
  const unsigned next = m.server(*starter).first;
  EXPECT_NE(next, pid);
  EXPECT_NE(next, 0u);
  m.remember(next);
  for (auto& t : tools) t->command("exit");
  starter->command("exit");
}
