// What needs a network of its own: a real broadcast of a board datagram and changes of the
// host's address and neighbour tables, inside a private user and network namespace.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/net_info.h"
#include "platform/socket.h"
#include "testkit/private_network.h"
#include "tn471xnet/net_utils.h"
#include "tn471xnet/port_frame.h"

using namespace vek::tn471x;
namespace platform = vek::platform;
namespace testkit = vek::testkit;

// Runs the test's body in a private network: outside, the test starts itself there.
#define IN_PRIVATE_NETWORK(name)                                                            \
  if (!testkit::inPrivateNetwork()) {                                                       \
    if (!testkit::privateNetworkAvailable())                                                \
      GTEST_SKIP() << "user namespaces are not allowed here: tested on the fake host only"; \
    EXPECT_EQ(testkit::runTestInPrivateNetwork(name, 60000), 0);                            \
    return;                                                                                 \
  }                                                                                         \
  ASSERT_TRUE(testkit::preparePrivateNetwork())

TEST(PrivateNetwork, ABoardDatagramBroadcastArrives) {
  // The text must match the suite and test names, since it selects the test that is started inside
  // the private network. The process outside returns here, so the body runs only inside.
  IN_PRIVATE_NETWORK("PrivateNetwork.ABoardDatagramBroadcastArrives");
  ASSERT_TRUE(platform::startSockets());
  platform::UdpSocket board, finder;
  ASSERT_FALSE(platform::UdpSocket::create(board));
  ASSERT_FALSE(board.setReuseAddress(true));
  // Address 0 listens on every interface, which lets the socket receive a datagram sent to the
  // broadcast address.
  ASSERT_FALSE(board.bind({0, kDefaultBoardPort}));
  ASSERT_FALSE(platform::UdpSocket::create(finder));
  // Without this option the system refuses a send to 255.255.255.255.
  ASSERT_FALSE(finder.setBroadcast(true));
  uint8_t header[12];
  uint8_t payload[2] = {0, 0};
  PortFrame frame;
  frame.header = header;
  frame.payload = payload;
  frame.payloadLength = 2;
  // Enciphers the payload in place and sets headerLength, so the pieces for sending can be put
  // together only afterwards.
  EncodePortFrame(frame, BoardKeyText());
  const std::string_view pieces[] = {{reinterpret_cast<const char*>(header), frame.headerLength},
                                     {reinterpret_cast<const char*>(payload), 2}};
  size_t sent = 0;
  ASSERT_FALSE(finder.sendTo({0xFFFFFFFFu, kDefaultBoardPort}, pieces, sent));
  uint8_t got[64];
  size_t n = 0;
  ASSERT_FALSE(board.receiveFrom(got, sizeof got, n, nullptr, 10000));
  // Goes in as the 10 bytes received (an 8-byte header and the 2-byte payload) and comes back as
  // 2.
  uint32_t length = uint32_t(n);
  const uint8_t* p = DecodePortFrame(got, length, BoardKeyText());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(length, 2u);
  platform::endSockets();
}

TEST(PrivateNetwork, TemporaryAddressesOnTheSystem) {
  IN_PRIVATE_NETWORK("PrivateNetwork.TemporaryAddressesOnTheSystem");
  platform::NetInfo& info = platform::systemNetInfo();
  std::vector<platform::NetworkAdapter> adapters;
  ASSERT_FALSE(info.adapters(adapters));
  // The private network has the loopback interface alone; the size is asserted because the next
  // lines index the first entry.
  ASSERT_EQ(adapters.size(), 1u);
  ASSERT_TRUE(adapters[0].loopback && adapters[0].up);
  uint32_t context = 0;
  // The context handed back identifies the added address and is what removal takes later, so it
  // must be kept until then.
  ASSERT_FALSE(info.addTemporaryAddress(adapters[0].interfaceIndex, 0x0A4D0001u, 0xFFFFFF00u, context));
  EXPECT_NE(context, 0u);
  std::vector<platform::Ipv4AddressRow> rows;
  ASSERT_FALSE(info.addressTable(rows));
  EXPECT_TRUE(std::any_of(rows.begin(), rows.end(),
                          [](const auto& r) { return r.address == 0x0A4D0001u && r.mask == 0xFFFFFF00u; }));
  EXPECT_TRUE(IsAddressOnLocalSubnet(toNetworkOrder(0x0A4D0063u)));
  EXPECT_FALSE(IsAddressOnLocalSubnet(toNetworkOrder(0x0A4E0063u)));
  ASSERT_FALSE(info.removeTemporaryAddress(context));
  ASSERT_FALSE(info.addressTable(rows));
  EXPECT_FALSE(std::any_of(rows.begin(), rows.end(), [](const auto& r) { return r.address == 0x0A4D0001u; }));
  // The same address counted as local a moment ago, so the answer follows the current table and
  // not an earlier reading of it.
  EXPECT_FALSE(IsAddressOnLocalSubnet(toNetworkOrder(0x0A4D0063u)));
}

TEST(PrivateNetwork, DeletingANeighbourThatIsNotThereFails) {
  IN_PRIVATE_NETWORK("PrivateNetwork.DeletingANeighbourThatIsNotThereFails");
  platform::NetInfo& info = platform::systemNetInfo();
  std::vector<platform::NeighbourRow> rows;
  ASSERT_FALSE(info.neighbours(rows));
  EXPECT_TRUE(rows.empty());
  // An error tests true, so this expects the deletion of a missing entry to fail.
  EXPECT_TRUE(info.deleteNeighbour({1, 0x0A4D0002u, {}}));
  // The utility itself stays silent.
  DeleteArpEntries(toNetworkOrder(0x0A4D0002u));
}

// Runs in two stages: the first process starts this suite again without network rights and checks
// its exit result, and the second one passes the condition and makes the call.
TEST(WithoutNetworkRights, ARefusedPrivilegedCallFailsWithAccessDenied) {
  if (!testkit::withoutNetworkRights()) {
    if (!testkit::privateNetworkAvailable()) GTEST_SKIP() << "user namespaces are not allowed here";
    EXPECT_EQ(testkit::runTestWithoutNetworkRights("WithoutNetworkRights.*", 60000), 0);
    return;
  }
  // An entry that is not there: even a call that went through would change nothing.
  platform::NetInfo& info = platform::systemNetInfo();
  std::vector<platform::NetworkAdapter> adapters;
  ASSERT_FALSE(info.adapters(adapters));
  uint32_t lo = 0;
  for (const auto& a : adapters)
    if (a.loopback) lo = a.interfaceIndex;
  // Interface numbers start at 1, so 0 means that no loopback adapter was found.
  ASSERT_NE(lo, 0u);
  // The refusal must be AccessDenied even though the entry doesn't exist, so a lack of rights can
  // be told from a missing row.
  EXPECT_EQ(info.deleteNeighbour({lo, 0x0A4D0002u, {}}).value(), platform::socket_error::AccessDenied);
}
