// The server program with a TCP/IP channel: a tool's request through VEKcom32 to the simulator's
// slave on 127.0.0.1, a master on the network that reaches the same controller through the
// server's incoming port, the ports a tool makes over a session link, the connected ports and
// static routes it is told of, and the minute tick that closes an idle connection.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/socket.h"
#include "server_test_support.h"
#include "testkit/host_process.h"
#include "testkit/isolation.h"
#include "testkit/line_simulator.h"

using vek::testkit::HostProcess;
using vek::testkit::IsolatedMachine;
using vek::testkit::LineSimulator;

using namespace vek::server::test_support;

namespace {

void write(const IsolatedMachine& machine, const std::string& name, const std::string& text) {
  const std::string path = machine.machineFolder() + "/" + name;
  std::ofstream(path + ".new", std::ios::binary) << text;
  std::rename((path + ".new").c_str(), path.c_str());
}

constexpr char kIdent[] = "SIMP 43-2  ";
constexpr char kPassword[] = "c0rrect-h0rse";

/// Stops the server the tool started (it ends on the signal) and the tool.
void stopServer(std::unique_ptr<HostProcess>& tool) {
  std::istringstream server(tool->command("comserver"));
  unsigned pid = 0;
  server >> pid;
  tool->command("exit");
  tool.reset();
  if (pid) (void)vek::platform::signalProcess(pid, 15);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (pid && vek::platform::isProcessAlive(pid, 0) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_FALSE(pid && vek::platform::isProcessAlive(pid, 0));
}

/// The simulator's answer to the identification (25) of `ident`, as the test host prints it.
std::string identAnswer(const std::string& ident) { return std::to_string(ident.size()) + " " + hex(ident); }

}  // namespace

TEST(TcpServerProgram, ToolsAndMastersReachATcpSlaveThroughTheServer) {
  if (!LineSimulator::available()) GTEST_SKIP() << "no simulator";
  LineSimulator slave({"slave", "--address", "1:2", "--ident", kIdent, "--password-env", "VEKP_PW",
                       "--require-password", "--linger", "5", "--time-limit", "60"},
                      {{"VEKP_PW", kPassword}});
  IsolatedMachine machine;
  const uint16_t incoming = freePort();
  ASSERT_NE(incoming, 0);
  write(machine, "VEKcom.ini",
        std::string("[Device]\nName=Net\nType=*TCP/IP\nRequirePassword=Yes\n\n[VEKcom]\nIncomingTCPIP=Yes\n") +
            "IncomingTcpIpPort=" + std::to_string(incoming) + "\nPassword=" + kPassword + "\n");
  write(machine, "VEKcomRouting.ini",
        "[Routing Entry]\nDevice=Net\nMinPLA=1\nMaxPLA=9\nAddress=127.0.0.1:" + std::to_string(slave.port()) + "\n");
  auto tool = std::make_unique<HostProcess>(machine, HostProcess::Environment{{"VEK_COMSERVER_IDLE", "8"}});
  // The channel takes the server's password, logs on to the slave and enciphers.
  EXPECT_EQ(tool->command("comsynch 010219 0x80000000"),
            "-1 0 0 0 " + std::to_string(sizeof kIdent - 1) + " " + hex(kIdent));
  {
    LineSimulator master({"master", "--port", std::to_string(incoming), "--password-env", "VEKP_PW", "--request",
                          "010219", "--time-limit", "20"},
                         {{"VEKP_PW", kPassword}});
    EXPECT_EQ(master.readLine(10000), "CAPS 0x023f");
    EXPECT_EQ(master.readLine(10000), "LOGON ok");
    unsigned check = 0;
    for (unsigned char c : std::string(kIdent)) check ^= c;
    EXPECT_EQ(master.readLine(20000), "ANSWER " + hex(kIdent) + hex(std::string(1, char(check))));
    EXPECT_EQ(master.waitExit(10000), 0);
  }
  // The server ends on the signal; the slave then sees its connection close.
  stopServer(tool);
}

TEST(TcpServerProgram, APortOfASessionLinkCarriesRequestsUntilItsLastRelease) {
  if (!LineSimulator::available()) GTEST_SKIP() << "no simulator";
  // The slave ends once its one connection has ended.
  LineSimulator slave({"slave", "--address", "1:2", "--ident", kIdent, "--sessions", "1", "--time-limit", "60"});
  IsolatedMachine machine;
  write(machine, "VEKcom.ini",
        "[VEKcom]\nDefault=Net\n[Device]\nName=Net\nType=*TCP/IP\n[Device]\nName=Lines\nPort=COM7\n");
  write(machine, "VEKcomRouting.ini", "");
  auto tool = std::make_unique<HostProcess>(
      machine, HostProcess::Environment{{"VEK_COMSERVER_IDLE", "60"},
                                        {"VEK_SERIAL_MAP", "COM7=" + machine.root() + "/no-such-device"}});
  const std::string address = "127.0.0.1:" + std::to_string(slave.port());
  // The answer comes back on the link; the port is a line of its own, started.
  const std::string ack = tool->command("linkport Net 1 2 " + address + " 2000");
  ASSERT_EQ(ack.rfind("ack 1 ", 0), 0u) << ack;
  EXPECT_EQ(ack.substr(ack.size() - 3), " []") << ack;
  const std::string port = ack.substr(6, ack.size() - 9);
  ASSERT_NE(port, "0");
  EXPECT_EQ(tool->command("comport " + port + " 010219"), "-1 0 0 " + identAnswer(kIdent));
  // A second reference keeps it; the last release closes its connection, which ends the slave.
  EXPECT_EQ(tool->command("linkportref " + port), "1");
  EXPECT_EQ(tool->command("linkportrelease " + port), "1");
  EXPECT_EQ(tool->command("comport " + port + " 010219"), "-1 0 0 " + identAnswer(kIdent));
  EXPECT_EQ(tool->command("linkportrelease " + port), "1");
  EXPECT_EQ(slave.waitExit(10000), 0);
  // The port is gone: no line serves it.
  EXPECT_EQ(tool->command("comport " + port + " 010219").rfind("0 3 0 ", 0), 0u);

  EXPECT_EQ(tool->command("linkport #99 1 2 " + address + " 2000"), "ack 0 0 [Channel-handle does not exist.]");
  EXPECT_EQ(tool->command("linkport Lines 3 1 COM7 2000"),
            "ack 0 0 [Route to address COM7 could not be created for channel Lines]");
  stopServer(tool);
}

TEST(TcpServerProgram, ConnectedPortsAndStaticRoutesNameTheirLines) {
  if (!LineSimulator::available()) GTEST_SKIP() << "no simulator";
  LineSimulator first({"slave", "--address", "1:2", "--ident", kIdent, "--time-limit", "60"});
  LineSimulator second({"slave", "--address", "1:3", "--ident", kIdent, "--time-limit", "60"});
  IsolatedMachine machine;
  // Channels by handle: 1 None, 2 Net, 3 Near (whose port the second slave listens on).
  write(machine, "VEKcom.ini",
        "[Device]\nName=Net\nType=*TCP/IP\n[Device]\nName=Near\nType=*TCP/IP\nPort=" + std::to_string(second.port()) +
            "\n");
  const std::string address = "127.0.0.1:" + std::to_string(first.port());
  write(machine, "VEKcomRouting.ini",
        "[Routing Entry]\nDevice=Net\nMinPLA=1\nMinELA=2\nAddress=" + address +
            "\n[Routing Entry]\nDevice=Near\nMinPLA=1\nMinELA=3\nAddress=127.0.0.1\n"
            "[Routing Entry]\nDevice=None\nMinPLA=7\nMinELA=1\n");
  auto tool = std::make_unique<HostProcess>(machine, HostProcess::Environment{{"VEK_COMSERVER_IDLE", "60"}});
  EXPECT_EQ(tool->command("comsynch 010219 0x80000000"), "-1 0 0 0 " + identAnswer(kIdent));
  EXPECT_EQ(tool->command("comsynch 010319 0x80000000"), "-1 0 0 0 " + identAnswer(kIdent));
  EXPECT_EQ(tool->command("comsynch 070119 0x80000000").rfind("0 ", 0), 0u);

  const std::string ports = tool->command("linkports 0");
  const auto lineOf = [&ports](const std::string& at) {
    const size_t from = ports.find("port ");
    const size_t hit = ports.find(" " + at + " ", from);
    if (hit == std::string::npos) return std::string();
    const size_t begin = ports.rfind("port ", hit) + 5;
    return ports.substr(begin, ports.find(' ', begin) - begin);
  };
  const std::string net = lineOf("1:2"), near = lineOf("1:3");
  ASSERT_FALSE(net.empty()) << ports;
  ASSERT_FALSE(near.empty()) << ports;
  EXPECT_NE(net, near);
  // Ordered by address; the null channel's route has no port text and is left out.
  EXPECT_EQ(ports, "port " + net + " 2 1:2 127.0.0.1;port " + near + " 3 1:3 127.0.0.1");
  EXPECT_EQ(tool->command("linkports 4"), ports);
  EXPECT_EQ(tool->command("linkports 1"), "");
  EXPECT_EQ(tool->command("linkports 2"), "");

  EXPECT_EQ(tool->command("linkstaticport 1 2"), "0 2 " + address + "|" + net + "|127.0.0.1 ( " + address + " ) |");
  EXPECT_EQ(tool->command("linkstaticport 1 3"), "0 3 127.0.0.1|" + near + "|127.0.0.1|");
  stopServer(tool);
}

TEST(TcpServerProgram, TheMinuteTickClosesAnIdleConnectionWithoutARequest) {
  if (!LineSimulator::available()) GTEST_SKIP() << "no simulator";
  LineSimulator slave({"slave", "--address", "1:2", "--ident", kIdent, "--sessions", "1", "--time-limit", "60"});
  IsolatedMachine machine;
  write(machine, "VEKcom.ini", "[Device]\nName=Net\nType=*TCP/IP\n");
  write(machine, "VEKcomRouting.ini",
        "[Routing Entry]\nDevice=Net\nMinPLA=1\nAddress=127.0.0.1:" + std::to_string(slave.port()) + "\n");
  // The tick every 200 ms, a connection idle after 300 ms; the server itself stays for a minute.
  auto tool = std::make_unique<HostProcess>(
      machine, HostProcess::Environment{
                   {"VEK_COMSERVER_IDLE", "60"}, {"VEK_COMSERVER_TICK_MS", "200"}, {"VEK_TCP_IDLE_MS", "300"}});
  EXPECT_EQ(tool->command("comsynch 010219 0x80000000"), "-1 0 0 0 " + identAnswer(kIdent));
  // No request follows: the tick closes the connection, and the slave ends with it.
  EXPECT_EQ(slave.waitExit(15000), 0);
  stopServer(tool);
}

namespace {

/// Connections the test holds open, each having sent `bytes`; how many could be made.
size_t holdConnections(std::vector<vek::platform::TcpSocket>& held, size_t count, uint16_t port,
                       const std::string& bytes) {
  for (size_t i = 0; i < count; ++i) {
    vek::platform::TcpSocket s;
    if (vek::platform::TcpSocket::create(s) || s.connect({vek::platform::kLoopback, port}, 5000)) break;
    size_t sent = 0;
    (void)s.send(bytes, sent);
    held.push_back(std::move(s));
  }
  return held.size();
}

/// A whole HTTP request to the page's port and what came back until the server closed.
std::string fetchPage(uint16_t port) {
  vek::platform::TcpSocket s;
  if (vek::platform::TcpSocket::create(s) || s.connect({vek::platform::kLoopback, port}, 5000)) return "no connection";
  size_t sent = 0;
  (void)s.send("GET / HTTP/1.0\r\n\r\n", sent);
  std::string got;
  for (int i = 0; i < 10000; ++i) {
    char buffer[4096];
    size_t n = 0;
    if (s.receive(buffer, sizeof buffer, n, 10000) || n == 0) break;
    got.append(buffer, n);
  }
  return got;
}

}  // namespace

TEST(TcpServerProgram, HeldConnectionsLockNobodyOut) {
  if (!LineSimulator::available()) GTEST_SKIP() << "no simulator";
  // The test's own ends of the connections need descriptors too.
  uint64_t openFiles = 0;
  (void)vek::platform::raiseOpenFileLimit(openFiles);
  if (openFiles < 2048) GTEST_SKIP() << "only " << openFiles << " descriptors";
  LineSimulator slave({"slave", "--address", "1:2", "--ident", kIdent, "--linger", "5", "--time-limit", "90"});
  IsolatedMachine machine;
  const uint16_t incoming = freePort();
  const uint16_t page = freePort();
  ASSERT_NE(incoming, 0);
  ASSERT_NE(page, 0);
  write(machine, "VEKcom.ini",
        "[Device]\nName=Net\nType=*TCP/IP\n\n[VEKcom]\nIncomingTCPIP=Yes\nIncomingTcpIpPort=" +
            std::to_string(incoming) + "\n");
  write(machine, "VEKcomRouting.ini",
        "[Routing Entry]\nDevice=Net\nMinPLA=1\nMaxPLA=9\nAddress=127.0.0.1:" + std::to_string(slave.port()) + "\n");
  auto tool = std::make_unique<HostProcess>(
      machine, HostProcess::Environment{{"VEK_COMSERVER_IDLE", "60"}, {"VEK_DEBUG_PAGE_PORT", std::to_string(page)}});
  const std::string answered = "-1 0 0 0 " + std::to_string(sizeof kIdent - 1) + " " + hex(kIdent);
  ASSERT_EQ(tool->command("comsynch 010219 0x80000000"), answered);

  vek::platform::startSockets();
  {
    // 600 sessions with half a frame each, and 300 page connections with half a request.
    std::vector<vek::platform::TcpSocket> sessions, pages;
    EXPECT_EQ(holdConnections(sessions, 600, incoming, std::string("<\0\0", 3)), 600u);
    EXPECT_EQ(holdConnections(pages, 300, page, "GET / HTTP/1.0\r\n"), 300u);
    // While they are held: the page, a tool and a master are answered.
    const std::string html = fetchPage(page);
    EXPECT_EQ(html.rfind("HTTP/1.0 200 OK", 0), 0u) << html.substr(0, 200);
    EXPECT_NE(html.find("<title>VEKcom Debug Information</title>"), std::string::npos);
    EXPECT_EQ(tool->command("comsynch 010219 0x80000000"), answered);
    LineSimulator master({"master", "--port", std::to_string(incoming), "--request", "010219", "--time-limit", "20"});
    EXPECT_EQ(master.readLine(10000), "CAPS 0x002f");
    unsigned check = 0;
    for (unsigned char c : std::string(kIdent)) check ^= c;
    EXPECT_EQ(master.readLine(10000), "ANSWER " + hex(kIdent) + hex(std::string(1, char(check))));
    EXPECT_EQ(master.waitExit(10000), 0);
  }
  vek::platform::endSockets();
  std::istringstream server(tool->command("comserver"));
  unsigned pid = 0;
  server >> pid;
  tool->command("exit");
  tool.reset();
  if (pid) (void)vek::platform::signalProcess(pid, 15);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (pid && vek::platform::isProcessAlive(pid, 0) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_FALSE(pid && vek::platform::isProcessAlive(pid, 0));
}
