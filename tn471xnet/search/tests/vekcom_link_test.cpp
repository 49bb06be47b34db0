// The component's link to the communication server, against VEKcom32 with a TCP/IP channel and
// the controller simulator as the port's controllers: the temporary session with its routes and
// the addresses of the server's connected lines.
#include <gtest/gtest.h>

#include <string>

#include "platform/system_info.h"
#include "search/vekcom_connection.h"
#include "search_support.h"
#include "tn471xnet/net_utils.h"
#include "vekcom_support.h"

using namespace vek::tn471x;
using namespace vek::tn471x::test;

namespace {

/// The link of a port object: its count is the owner's reference.
struct Link {
  CVEKcomConnection* c = new CVEKcomConnection(nullptr);
  ~Link() { c->Release(); }
  CVEKcomConnection* operator->() const { return c; }
};

const uint32_t kLoopback = toNetworkOrder(0x7F000001);

}  // namespace

TEST(VEKcomLink, ATemporarySessionRoutesTheControllersOfItsRange) {
  NEED_LINE_SIMULATOR();
  LineSimulator slave({"slave", "--address", "5:3", "--address", "5:4", "--address", "5:5", "--address", "5:6",
                       "--ident", kIdent, "--time-limit", "90"});
  writeSettings("[Device]\nName=Net\nType=*TCP/IP\nPort=" + std::to_string(slave.port()) + "\n", "");
  StopsServer stops;
  Link link;
  const uint32_t port = link->OpenTempSession(kLoopback, 5, 3, 5, u"");
  ASSERT_NE(port, 0u);
  EXPECT_EQ(link->tempPort(), port);
  EXPECT_TRUE(identifies(5, 3));
  EXPECT_TRUE(identifies(5, 4));
  EXPECT_TRUE(identifies(5, 5));
  EXPECT_FALSE(identifies(5, 6));  // the simulator would answer it: the server has no route
  link->CloseTempSession();
  EXPECT_EQ(link->tempPort(), 0u);
  EXPECT_FALSE(identifies(5, 3));
}

/// A session to a slave with 5:3, 5:5 and 0:3 whose range routes none of them.
void expectNoRoutes(uint8_t pla, uint8_t lowest, uint8_t highest) {
  LineSimulator slave(
      {"slave", "--address", "5:3", "--address", "5:5", "--address", "0:3", "--ident", kIdent, "--time-limit", "90"});
  writeSettings("[Device]\nName=Net\nType=*TCP/IP\nPort=" + std::to_string(slave.port()) + "\n", "");
  StopsServer stops;
  Link link;
  EXPECT_NE(link->OpenTempSession(kLoopback, pla, lowest, highest, u""), 0u);
  EXPECT_FALSE(identifies(5, 3));
  EXPECT_FALSE(identifies(5, 5));
  EXPECT_FALSE(identifies(0, 3));
  // The session's line never connected: a peer of ours comes and goes, so the slave ends.
  vek::platform::startSockets();
  vek::platform::TcpSocket peer;
  ASSERT_FALSE(vek::platform::TcpSocket::create(peer));
  EXPECT_FALSE(peer.connect({0x7F000001, uint16_t(slave.port())}, 5000));
  peer.close();
}

TEST(VEKcomLink, ARangeTheWrongWayRoundOpensTheSessionWithoutRoutes) {
  NEED_LINE_SIMULATOR();
  expectNoRoutes(5, 5, 3);
}

TEST(VEKcomLink, Pla0OpensTheSessionWithoutRoutes) {
  NEED_LINE_SIMULATOR();
  expectNoRoutes(0, 3, 5);
}

TEST(VEKcomLink, NoAddressNoLink) {
  Link link;
  EXPECT_EQ(link->OpenTempSession(0, 5, 3, 5, u""), 0u);
  EXPECT_EQ(link->OpenTempSession(0xFFFFFFFF, 5, 3, 5, u""), 0u);
  EXPECT_FALSE(link->linked());
}

TEST(VEKcomLink, TheAddressOfTheServersConnectedLineBecomesATarget) {
  NEED_LINE_SIMULATOR();
  LineSimulator slave({"slave", "--address", "1:2", "--ident", kIdent, "--time-limit", "90"});
  writeSettings(
      "[Device]\nName=Net\nType=*TCP/IP\n",
      "[Routing Entry]\nDevice=Net\nMinPLA=1\nMinELA=2\nAddress=127.0.0.1:" + std::to_string(slave.port()) + "\n");
  StopsServer stops;
  ASSERT_TRUE(identifies(1, 2));
  FakeHost host;
  Finder finder;
  ASSERT_EQ(finder.call(&CFindPelmar::AlsoSearchIP, u"10.1.2.3"), VEK_S_OK);
  EXPECT_EQ(finder->AlsoSearchVEKcomConnected(), VEK_S_OK);
  EXPECT_EQ(finder->targets(), (std::set<uint32_t>{0x0A010203, 0x7F000001}));
}

TEST(VEKcomLink, AServerWithoutNetworkLinesLeavesTheTargetsAsTheyWere) {
  writeSettings("[Device]\nName=Lines\nPort=COM9\n", "");
  StopsServer stops;
  FakeHost host;
  Finder finder;
  ASSERT_EQ(finder.call(&CFindPelmar::AlsoSearchIP, u"10.1.2.3"), VEK_S_OK);
  EXPECT_EQ(finder->AlsoSearchVEKcomConnected(), VEK_S_OK);
  EXPECT_EQ(finder->targets(), (std::set<uint32_t>{0x0A010203}));
}
