// The server program with a TCP/IP channel: a tool's request through VEKcom32 to the simulator's
// slave on 127.0.0.1, and a master on the network that reaches the same controller through the
// server's incoming port.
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
#include "testkit/host_process.h"
#include "testkit/isolation.h"
#include "testkit/line_simulator.h"

using vek::testkit::HostProcess;
using vek::testkit::IsolatedMachine;
using vek::testkit::LineSimulator;

namespace {

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) out += {digits[b >> 4], digits[b & 15]};
  return out;
}

void write(const IsolatedMachine& machine, const std::string& name, const std::string& text) {
  const std::string path = machine.machineFolder() + "/" + name;
  std::ofstream(path + ".new", std::ios::binary) << text;
  std::rename((path + ".new").c_str(), path.c_str());
}

/// A port of 127.0.0.1 that nobody listens on just now.
uint16_t freePort() {
  vek::platform::startSockets();
  vek::platform::TcpSocket s;
  vek::platform::Ipv4Endpoint local;
  uint16_t port = 0;
  if (!vek::platform::TcpSocket::create(s) && !s.bind({vek::platform::kLoopback, 0}) && !s.localEndpoint(local)) {
    port = local.port;
  }
  s.close();
  vek::platform::endSockets();
  return port;
}

constexpr char kIdent[] = "SIMP 43-2  ";
constexpr char kPassword[] = "c0rrect-h0rse";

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
  std::istringstream server(tool->command("comserver"));
  unsigned pid = 0;
  server >> pid;
  tool->command("exit");
  tool.reset();
  // The server ends by itself once idle; the slave then sees its connection close.
  if (pid) (void)vek::platform::signalProcess(pid, 15);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (pid && vek::platform::isProcessAlive(pid, 0) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_FALSE(pid && vek::platform::isProcessAlive(pid, 0));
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
