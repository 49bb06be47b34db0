// The network services between two isolated machines on loopback: an invalidation asked on the
// second machine reaches the clients of the first; packets of one byte or with another first
// word change nothing; an unreachable computer is answered -1 all the same.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "name_net.h"
#include "plant_project.h"
#include "platform/socket.h"
#include "testkit/host_process.h"
#include "testkit/isolation.h"

using vek::testkit::HostProcess;
using vek::testkit::IsolatedMachine;

namespace {

const std::string kNamLibrary = "Prod:\\System\\VEKnam.dll";
const std::string kTestLibrary = "Prod:\\System\\LoopsTestLibrary.dll";
const std::string kServiceKey = "MACHA{64B78D30-E429-4E75-B1EA-5B465112C337}";

bool waitFor(const std::function<bool()>& done, int ms = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::string publishedPort(const IsolatedMachine& machine) {
  std::string port;
  waitFor([&] {
    port = vek::testkit::readFile(machine.userRuntimeDirectory() + "/VEKnet.port");
    return !port.empty();
  });
  while (!port.empty() && (port.back() == '\n' || port.back() == '\r')) port.pop_back();
  return port;
}

// A loopback port nobody listens on.
std::string closedPort() {
  vek::platform::startSockets();
  vek::platform::TcpSocket probe;
  vek::platform::Ipv4Endpoint at;
  if (vek::platform::TcpSocket::create(probe) || probe.bind({vek::platform::kLoopback, 0}) || probe.localEndpoint(at))
    at.port = 9;
  probe.close();
  vek::platform::endSockets();
  return std::to_string(at.port);
}

// Posts raw bytes (hexadecimal) to machine A's name service from `tool` on machine B.
void postRaw(HostProcess& tool, const IsolatedMachine& b, const std::string& hex) {
  b.writeFile("net-post.txt", kServiceKey + "\n\n" + hex + "\n");
  ASSERT_EQ(tool.command("netcall " + kTestLibrary + " LoopsTestNetPost 0 1"), "0");
  ASSERT_TRUE(waitFor(
      [&] { return vek::testkit::readFile(b.root() + "/loops-library.log").find("posted 0") != std::string::npos; }));
  std::remove((b.root() + "/loops-library.log").c_str());
}

std::string kinds(HostProcess& host, int count, int ms) {
  std::string k;
  int reloads = 0;
  std::istringstream(host.command("nampump " + std::to_string(count) + " " + std::to_string(ms))) >> k >> reloads;
  return k;
}

}  // namespace

TEST(NetServices, OnlyAPacketOfMoreThanOneByteWithFirstWordZeroInvalidates) {
  const struct {
    std::string bytes;
    bool invalidates;
  } cases[] = {{"", false},
               {std::string(1, '\0'), false},
               {std::string(2, '\0'), true},
               {std::string("\0\0\x05", 3), true},
               {std::string("\x01\0", 2), false},
               {std::string("\0\x01", 2), false}};
  for (const auto& c : cases)
    EXPECT_EQ(vek::nam::InvalidatingPacket(reinterpret_cast<const uint8_t*>(c.bytes.data()), uint32_t(c.bytes.size())),
              c.invalidates)
        << c.bytes.size();
  EXPECT_FALSE(vek::nam::InvalidatingPacket(nullptr, 2));
}

TEST(NetServices, AnInvalidationFromAnotherMachineReachesTheClients) {
  IsolatedMachine a, b;
  const std::string folder = vek::nam::fixture::writePlantProject(a.root() + "/Plant");
  HostProcess services(a, {{"VEK_NET_PORT", "0"}}), user(a, {{"VEK_NET_PORT", "0"}});
  ASSERT_EQ(services.command("netstart"), "0");
  ASSERT_EQ(services.command("netcall " + kNamLibrary + " VEKnameStageTwoStartNetServices 0 3"), "0");
  const std::string port = publishedPort(a);
  ASSERT_NE(port, "");
  ASSERT_EQ(user.command("namreg " + folder), "-1");
  ASSERT_EQ(user.command("namresolve Boiler1.Setp.Five"), "-1 12 5");

  HostProcess tool(
      b, {{"VEK_NET_PORT", "0"}, {"VEK_NET_HOSTS", "MACHA=127.0.0.1:" + port + ";NOWHERE=127.0.0.1:" + closedPort()}});
  ASSERT_EQ(tool.command("netstart"), "0");
  // Packets the server leaves alone.
  postRaw(tool, b, "01");
  postRaw(tool, b, "0100");
  EXPECT_EQ(kinds(user, 1, 500), "-");
  // Nobody there: -1 all the same, and nothing happens here.
  EXPECT_EQ(tool.command("naminvalidateat NOWHERE"), "-1");
  EXPECT_EQ(kinds(user, 1, 300), "-");
  // The first machine's name service drops its projects; its client hears of it.
  EXPECT_EQ(tool.command("naminvalidateat MACHA"), "-1");
  EXPECT_EQ(kinds(user, 1, 5000), "1");
  EXPECT_EQ(user.command("namresolve Boiler1.Setp.Five"), "-1 12 5");  // read again

  EXPECT_EQ(tool.command("netstop"), "0");
  EXPECT_EQ(user.command("namunreg"), "1");
  EXPECT_EQ(services.command("netstop"), "0");
  for (HostProcess* h : {&tool, &user, &services}) {
    h->command("exit");
    EXPECT_EQ(h->waitExit(), 0);
  }
}
