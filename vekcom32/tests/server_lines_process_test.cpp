// What VEKcom32 --verbose tells its user: the settings it applied, the line it opened (or the
// device it could not open) for each address, the requests it served, where its debug page
// listens; and that a server stopped in order leaves nothing in the scope's runtime folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/socket.h"
#include "server_test_support.h"
#include "testkit/host_process.h"
#include "testkit/isolation.h"
#include "testkit/line_simulator.h"

using vek::server::test_support::VerboseServer;
using vek::testkit::HostProcess;
using vek::testkit::IsolatedMachine;
using vek::testkit::LineSimulator;

namespace {

void write(const IsolatedMachine& machine, const std::string& name, const std::string& text) {
  const std::string path = machine.machineFolder() + "/" + name;
  std::ofstream(path + ".new", std::ios::binary) << text;
  std::rename((path + ".new").c_str(), path.c_str());
}

/// A port of 127.0.0.1 that nobody listens on just now.
uint16_t freePort() {
  vek::platform::TcpSocket s;
  vek::platform::Ipv4Endpoint local;
  uint16_t port = 0;
  if (!vek::platform::TcpSocket::create(s) && !s.bind({vek::platform::kLoopback, 0}) && !s.localEndpoint(local))
    port = local.port;
  s.close();
  return port;
}

/// The sockets of the test's own listeners.
struct Sockets {
  Sockets() { vek::platform::startSockets(); }
  ~Sockets() { vek::platform::endSockets(); }
};

bool startsWith(const std::string& text, const std::string& front) { return text.rfind(front, 0) == 0; }

constexpr char kIdentSerial[] = "SIMS 43-2  ";
constexpr char kIdentTcp[] = "SIMT 43-2  ";

}  // namespace

TEST(ServerLines, LinesNameTheirDeviceOrAddressAndNothingStaysAfterTheEnd) {
  if (!LineSimulator::available()) GTEST_SKIP() << "no simulator";
  LineSimulator serial({"serial", "--address", "1:2", "--ident", kIdentSerial, "--time-limit", "60"});
  LineSimulator slave({"slave", "--address", "3:2", "--ident", kIdentTcp, "--linger", "5", "--time-limit", "60"});
  IsolatedMachine machine;
  const std::string missing = machine.root() + "/no-such-device";
  write(machine, "VEKcom.ini",
        "[VEKcom]\nPublicCalls=ReadOnly\n\n[Device]\nName=Lines\nPort=COM8\n\n[Device]\nName=Missing\nPort=COM9\n\n"
        "[Device]\nName=Net\nType=*TCP/IP\n");
  write(machine, "VEKcomRouting.ini",
        "[Routing Entry]\nDevice=Lines\nMinPLA=1\nMaxPLA=1\nAddress=" + serial.ptyPath() +
            "\n\n[Routing Entry]\nDevice=Missing\nMinPLA=2\nMaxPLA=2\nAddress=COM9\n\n"
            "[Routing Entry]\nDevice=Net\nMinPLA=3\nMaxPLA=3\nAddress=127.0.0.1:" +
            std::to_string(slave.port()) + "\n");
  Sockets sockets;
  const uint16_t page = freePort();
  ASSERT_NE(page, 0);
  const std::vector<std::pair<std::string, std::string>> environment{{"VEK_SERIAL_MAP", "COM9=" + missing},
                                                                     {"VEK_DEBUG_PAGE_PORT", std::to_string(page)}};
  VerboseServer server;
  ASSERT_TRUE(server.start(machine, environment));
  // "None" and the network channel of every load are not counted; the mode is the file's word.
  EXPECT_TRUE(server.saidLine("VEKcom32: Settings applied: 3 channels, 3 routes, public calls ReadOnly"));
  EXPECT_TRUE(server.saidLine("VEKcom32: debug page on port " + std::to_string(page)));
  {
    HostProcess tool(machine, environment);
    EXPECT_EQ(tool.command("comsynch 010219 0x80000000").substr(0, 9), "-1 0 0 0 ");
    EXPECT_TRUE(startsWith(server.waitFor("VEKcom32: Line opened for 1:2: "),
                           "VEKcom32: Line opened for 1:2: " + serial.ptyPath() + " - 9600 bps, "));
    // The client shows the command in hex ("Command 19"): the server's line shows that first.
    EXPECT_TRUE(startsWith(server.waitFor("VEKcom32: Served 1:2 "), "VEKcom32: Served 1:2 command 0x19 (25): "));

    EXPECT_NE(tool.command("comsynch 020219 0x80000000").substr(0, 2), "-1");
    EXPECT_TRUE(startsWith(server.waitFor("VEKcom32: Line for 2:2 "),
                           "VEKcom32: Line for 2:2 not opened: COM9 (" + missing + ") - ErrMsg: "));

    EXPECT_EQ(tool.command("comsynch 030219 0x80000000").substr(0, 9), "-1 0 0 0 ");
    EXPECT_EQ(server.waitFor("VEKcom32: Line opened for 3:2: "),
              "VEKcom32: Line opened for 3:2: TCP/IP 127.0.0.1:" + std::to_string(slave.port()));
    EXPECT_TRUE(startsWith(server.waitFor("VEKcom32: Served 3:2 "), "VEKcom32: Served 3:2 command 0x19 (25): "));
    tool.command("exit");
    EXPECT_EQ(tool.waitExit(), 0);
  }
  EXPECT_EQ(server.stop(), 0);
  EXPECT_TRUE(server.saidLine("VEKcom32: stopped"));
  // The last process of the scope removes the shared heap, its live file and the set-up tokens.
  EXPECT_EQ(machine.runtimeFiles(), std::vector<std::string>{});
}

TEST(ServerLines, SettingsLineCountsTheConfiguredChannelsAndNamesThePublicCallsMode) {
  IsolatedMachine machine;
  Sockets sockets;
  VerboseServer server;
  ASSERT_TRUE(server.start(machine, {{"VEK_DEBUG_PAGE_PORT", std::to_string(freePort())}}));
  EXPECT_TRUE(server.saidLine("VEKcom32: Settings applied: 0 channels, 0 routes, public calls ReadOnlyAndSetClock"));
  // Each edit of the channel file is read again and applied.
  const struct {
    const char* file;
    const char* applied;
  } cases[] = {
      {"[Device]\nName=A\nPort=COM3\n[VEKcom]\nPublicCalls=No\n",
       "1 channels, 0 routes, public calls No (all refused)"},
      {"[Device]\nName=A\nPort=COM3\n[Device]\nName=N\nType=*TCP/IP\n[VEKcom]\nPublicCalls=yes\n",
       "2 channels, 0 routes, public calls Yes (all allowed)"},
      {"[Device]\nName=G\nType=*DialUpGroup\n[VEKcom]\nPublicCalls=readonly\n",
       "1 channels, 0 routes, public calls ReadOnly"},
      {"[VEKcom]\nPublicCalls=ReadOnlyAndSetClock\n", "0 channels, 0 routes, public calls ReadOnlyAndSetClock"},
  };
  for (const auto& c : cases) {
    write(machine, "VEKcom.ini", c.file);
    EXPECT_EQ(server.waitFor("VEKcom32: Settings applied: "), std::string("VEKcom32: Settings applied: ") + c.applied)
        << c.file;
  }
  EXPECT_EQ(server.stop(), 0);
  EXPECT_EQ(machine.runtimeFiles(), std::vector<std::string>{});
}

TEST(ServerLines, ADebugPagePortAlreadyTakenIsReported) {
  IsolatedMachine machine;
  Sockets sockets;
  vek::platform::TcpSocket taken;
  vek::platform::Ipv4Endpoint local;
  ASSERT_FALSE(vek::platform::TcpSocket::create(taken));
  ASSERT_FALSE(taken.bind({vek::platform::kLoopback, 0}));
  ASSERT_FALSE(taken.listen(4));
  ASSERT_FALSE(taken.localEndpoint(local));
  VerboseServer server;
  ASSERT_TRUE(server.start(machine, {{"VEK_DEBUG_PAGE_PORT", std::to_string(local.port)}}));
  EXPECT_TRUE(server.saidLine("VEKcom32: debug page: cannot listen on port " + std::to_string(local.port)));
  EXPECT_FALSE(server.said("VEKcom32: debug page on port"));
  EXPECT_EQ(server.stop(), 0);
  taken.close();
}
