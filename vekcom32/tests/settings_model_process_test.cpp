// The settings model and the server program: the channel file and the routing file that the model
// writes are what VEKcom32 reads, and when the model changes them the server reads them again and
// routes the next request as they now say.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "comsettings/settings_files.h"
#include "platform/process.h"
#include "server_test_support.h"
#include "testkit/host_process.h"
#include "testkit/isolation.h"
#include "testkit/line_simulator.h"

using namespace vek::comsettings;
using vek::testkit::HostProcess;
using vek::testkit::IsolatedMachine;
using vek::testkit::LineSimulator;

using namespace vek::server::test_support;

namespace {

/// Ends the server the tool started (it ends on the signal) and the tool.
void stopServer(std::unique_ptr<HostProcess>& tool) {
  std::istringstream server(tool->command("comserver"));
  unsigned pid = 0;
  server >> pid;
  tool->command("exit");
  tool.reset();
  if (pid) (void)vek::platform::signalProcess(pid, 15);
  EXPECT_TRUE(waitUntil([&] { return !pid || !vek::platform::isProcessAlive(pid, 0); }, 15000));
}

const char kIdentA[] = "SIMA 43-2  ";
const char kIdentB[] = "SIMB 43-2  ";
const char kOwnComment[] = "; Channels of the plant room, kept by hand";
const char kRequest[] = "comsynch 010219 0x80000000";

}  // namespace

TEST(SettingsModelAndServer, TheServerRoutesAsTheModelWritesAndReadsItsChangesAgain) {
  if (!LineSimulator::available()) GTEST_SKIP() << "no simulator";
  LineSimulator lines({"serial", "--address", "1:2", "--ident", kIdentA, "--time-limit", "60"});
  LineSimulator plant({"slave", "--address", "1:2", "--ident", kIdentB, "--time-limit", "60"});
  IsolatedMachine machine;
  const std::string channelPath = machine.machineFolder() + "/VEKcom.ini";
  const std::string routingPath = machine.machineFolder() + "/VEKcomRouting.ini";

  // A channel file with a line of its own owner's, to which the model adds the server's keys and
  // a serial channel on the first simulator's line; a routing file of one entry over it.
  { std::ofstream(channelPath, std::ios::binary) << kOwnComment << "\r\n[Site]\r\nBuilding=North\r\n\r\n"; }
  ChannelFile channels;
  ASSERT_FALSE(ChannelFile::read(channelPath, channels));
  ASSERT_FALSE(channels.setServer("ComRetries", "2"));
  ASSERT_FALSE(channels.setServer("Default", "Lines"));
  size_t serial = 0;
  ASSERT_FALSE(channels.addChannel("Lines", kSerialType, serial));
  ASSERT_FALSE(channels.setChannel(serial, "Port", lines.ptyPath()));
  ASSERT_FALSE(channels.write(channelPath));
  RoutingFile routes;
  ASSERT_FALSE(RoutingFile::read(routingPath, routes));
  ASSERT_FALSE(routes.insertEntry(0, RouteText{"1", "9", "", "", "Lines", "", "plant room"}));
  ASSERT_FALSE(routes.write(routingPath));

  auto tool = std::make_unique<HostProcess>(machine, HostProcess::Environment{{"VEK_COMSERVER_IDLE", "40"}});
  EXPECT_EQ(tool->command(kRequest), identified(kIdentA));

  // The model adds a TCP/IP channel to the second simulator and turns the route to it: the server
  // reads both files again and the request reaches the second.
  ASSERT_FALSE(ChannelFile::read(channelPath, channels));
  size_t network = 0;
  ASSERT_FALSE(channels.addChannel("Plant", kTcpType, network));
  ASSERT_FALSE(channels.setChannel(network, "Host", "127.0.0.1:" + std::to_string(plant.port())));
  ASSERT_FALSE(channels.write(channelPath));
  ASSERT_FALSE(RoutingFile::read(routingPath, routes));
  ASSERT_EQ(routes.entryCount(), 1u);
  RouteText entry = routes.entry(0);
  entry.device = "Plant";
  ASSERT_FALSE(routes.setEntry(0, entry));
  ASSERT_FALSE(routes.write(routingPath));
  EXPECT_TRUE(waitUntil([&] { return tool->command(kRequest) == identified(kIdentB); }, 20000));

  // The owner's lines stand where they stood, and the file that holds passwords is the owner's.
  const std::string written = fileText(channelPath);
  EXPECT_EQ(written.rfind(std::string(kOwnComment) + "\r\n[VEKcom]\r\n", 0), 0u) << written;
  EXPECT_NE(written.find("\r\n[Site]\r\nBuilding=North\r\n\r\n[Device]\r\n"), std::string::npos) << written;
  EXPECT_EQ(vek::testkit::permissionBits(channelPath) & 0777, 0600);
  stopServer(tool);
}
