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
