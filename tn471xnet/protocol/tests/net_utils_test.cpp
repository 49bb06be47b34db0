// The network and text utilities, on a fake host and on loopback.
#include "tn471xnet/net_utils.h"

#include <gtest/gtest.h>

#include "platform/net_info.h"
#include "platform/socket.h"

using namespace vek::tn471x;
namespace platform = vek::platform;

namespace {

// Puts a fake in place of the host's network tables and name look-ups for one test. SetUp keeps
// the provider that setNetInfo hands back and TearDown reinstalls it, so tests that follow don't
// see the fake. Each test gets a new fixture, so its rows, errors and recorded calls start from
// the defaults.
struct FakeHost : ::testing::Test {
  platform::FakeNetInfo fake;
  platform::NetInfo* previous = nullptr;
  void SetUp() override { previous = platform::setNetInfo(&fake); }
  void TearDown() override { platform::setNetInfo(previous); }
};

// Gives the address in host order, which is why callers wrap it in toNetworkOrder before passing
// it to the utilities. EXPECT is used because ASSERT can't return from a function with a result;
// bad text is reported and the test goes on.
uint32_t ip(const char* text) {
  uint32_t a = 0;
  EXPECT_TRUE(platform::parseIpv4(text, a)) << text;
  return a;
}

}  // namespace

// The limit counts the closing zero: 256 leaves room for 255 one-byte letters, or for 127 two-byte
// ones (254 bytes). A limit of 5 gives an empty text although four letters would fit, while 6
// gives five.
TEST(ToUtf8Limited, CutsWholeCharactersToFitWithTheClosingZero) {
  const struct {
    std::u16string text;
    size_t limit;
    size_t characters;
  } cases[] = {
      {std::u16string(300, u'a'), 256, 255},
      {std::u16string(200, u'\u00E9'), 256, 127},
      {std::u16string(300, u'a'), 5, 0},
      {std::u16string(300, u'a'), 6, 5},
      {u"", 256, 0},
      {u"short", 256, 5},
      // A surrogate pair (4 bytes) is kept or dropped whole.
      {u"ab\U0001F600", 7, 3},
      {u"ab\U0001F600", 6, 2},
  };
  for (const auto& c : cases) {
    const std::string out = ToUtf8Limited(c.text, c.limit);
    // For limit 5 the bound is 1, so only an empty result passes. Otherwise the size must stay
    // below the limit, which leaves the byte for the closing zero.
    EXPECT_LT(out.size(), c.limit > 5 ? c.limit : 1) << c.limit;
    const std::u16string back = FromUtf8(out);
    // The result must be a prefix of the input; a character cut in the middle would not convert
    // back to the same units.
    EXPECT_EQ(back, c.text.substr(0, back.size()));
    size_t characters = 0;
    // Counts characters, not UTF-16 units, by skipping low surrogates (0xDC00 to 0xDFFF). The pair
    // case has four units but three characters, and takes 2 + 4 = 6 bytes, so it needs a limit of
    // 7.
    for (char16_t u : back) characters += (u & 0xFC00) != 0xDC00;
    EXPECT_EQ(characters, c.characters) << c.limit;
  }
}

TEST(ToUtf8, RoundTripsAndEmptyStaysEmpty) {
  EXPECT_EQ(ToUtf8(u""), "");
  EXPECT_EQ(FromUtf8(""), u"");
  EXPECT_EQ(ToUtf8(u"K\u00F6ln"), "K\xC3\xB6ln");
  EXPECT_EQ(FromUtf8("K\xC3\xB6ln"), u"K\u00F6ln");
}

TEST_F(FakeHost, ResolveHostTakesADottedAddressWithoutALookUp) {
  EXPECT_EQ(ResolveHost("10.0.0.1"), toNetworkOrder(ip("10.0.0.1")));
  const uint32_t n = ResolveHost("10.0.0.1");
  // Looks at the bytes in memory: network order puts the 10 first whatever the machine's own byte
  // order is.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(&n)[0], 10);
  EXPECT_TRUE(fake.lookUps.empty());
}

TEST_F(FakeHost, ResolveHostOfAnUnknownNameIsAllOnes) {
  // All ones reads the same in either byte order, so no conversion is needed here.
  EXPECT_EQ(ResolveHost("nobody.invalid"), 0xFFFFFFFFu);
  EXPECT_EQ(fake.lookUps, std::vector<std::string>{"nobody.invalid"});
}

TEST_F(FakeHost, ResolveHostSpreadsOverTheAddressesOfAName) {
  fake.hosts = {{"board", {ip("10.1.1.1"), ip("10.1.1.2")}}};
  bool seen[2] = {};
  // If both addresses were equally likely on each call, 64 calls would miss one of them about once
  // in 2^63 runs.
  for (int i = 0; i < 64; ++i) {
    const uint32_t a = toHostOrder(ResolveHost("board"));
    ASSERT_TRUE(a == ip("10.1.1.1") || a == ip("10.1.1.2"));
    seen[a == ip("10.1.1.2")] = true;
  }
  EXPECT_TRUE(seen[0] && seen[1]);
}

// Runs without the fixture, so the fake's host list plays no part.
TEST(ResolveHost, LooksUpLocalhostOnTheSystem) { EXPECT_EQ(toHostOrder(ResolveHost("localhost")), 0x7F000001u); }

TEST_F(FakeHost, IsAddressOnLocalSubnet) {
  fake.addressRows = {{ip("192.168.5.10"), ip("255.255.255.0"), 2, "eth0"},
                      {0, 0, 3, "down"},
                      {ip("127.0.0.1"), ip("255.0.0.0"), 1, "lo"}};
  const struct {
    const char* address;
    bool expected;
  } cases[] = {{"192.168.5.200", true}, {"192.168.6.1", false},     {"127.9.9.9", true},
               {"0.0.0.0", false},      {"255.255.255.255", false}, {"10.0.0.1", false}};
  for (const auto& c : cases) EXPECT_EQ(IsAddressOnLocalSubnet(toNetworkOrder(ip(c.address))), c.expected) << c.address;
}

TEST_F(FakeHost, IsAddressOnLocalSubnetWithAFailingTable) {
  fake.addressTableError = platform::socketError(platform::socket_error::AccessDenied);
  EXPECT_FALSE(IsAddressOnLocalSubnet(0));
  EXPECT_TRUE(IsAddressOnLocalSubnet(toNetworkOrder(ip("10.9.8.7"))));
}

TEST_F(FakeHost, DeleteArpEntriesDeletesEveryRowOfTheAddress) {
  // The same address appears on interfaces 2 and 3, so stopping at the first match would leave a
  // row behind.
  fake.neighbourRows = {{2, ip("10.0.0.5"), {1, 2, 3, 4, 5, 6}},
                        {2, ip("10.0.0.6"), {1, 2, 3, 4, 5, 7}},
                        {3, ip("10.0.0.5"), {1, 2, 3, 4, 5, 8}}};
  DeleteArpEntries(toNetworkOrder(ip("10.0.0.5")));
  ASSERT_EQ(fake.deleted.size(), 2u);
  EXPECT_EQ(fake.neighbourRows.size(), 1u);
  EXPECT_EQ(fake.neighbourRows[0].address, ip("10.0.0.6"));
}

TEST_F(FakeHost, DeleteArpEntriesWithAFailingTableDoesNothing) {
  // The row matches the address asked for, so an empty list of deletions is due to the table's
  // error and not to a lack of matches.
  fake.neighbourRows = {{2, ip("10.0.0.5"), {}}};
  fake.neighboursError = platform::socketError(platform::socket_error::AccessDenied);
  DeleteArpEntries(toNetworkOrder(ip("10.0.0.5")));
  EXPECT_TRUE(fake.deleted.empty());
}

TEST(FlushDnsCache, WithoutTheProgramReturnsSilently) {
  FlushDnsCacheWith("/nonexistent/resolvectl", "/");
  FlushDnsCacheWith("/nonexistent/resolvectl", "/nonexistent");
}

TEST(FlushDnsCache, RunsTheProgramWhereTheResolverRuns) {
  // /bin/true stands in for the resolver's program; the call returns once it has ended.
  FlushDnsCacheWith("/bin/true", "/");
}

TEST(SystemNetInfo, AddressTableHoldsLoopback) {
  std::vector<platform::Ipv4AddressRow> rows;
  // These calls return an error that tests true on failure, so ASSERT_FALSE means the call
  // succeeded.
  ASSERT_FALSE(platform::systemNetInfo().addressTable(rows));
  bool loopback = false;
  for (const auto& r : rows) loopback = loopback || (r.address == 0x7F000001u && r.mask == 0xFF000000u);
  EXPECT_TRUE(loopback);
}

TEST(UdpSocket, OneDatagramFromTwoPiecesOnLoopback) {
  ASSERT_TRUE(platform::startSockets());
  platform::UdpSocket receiver, sender;
  ASSERT_FALSE(platform::UdpSocket::create(receiver));
  ASSERT_FALSE(receiver.setReuseAddress(true));
  // Port 0 lets the system pick a free port, so the endpoint has to be read back before anything
  // can be sent to it.
  ASSERT_FALSE(receiver.bind({platform::kLoopback, 0}));
  platform::Ipv4Endpoint at;
  ASSERT_FALSE(receiver.localEndpoint(at));
  ASSERT_FALSE(platform::UdpSocket::create(sender));
  ASSERT_FALSE(sender.setBroadcast(true));
  ASSERT_FALSE(sender.setDontRoute(false));
  const std::string_view pieces[] = {"head", "payload"};
  size_t sent = 0;
  // Both pieces go out as one datagram of 4 + 7 = 11 bytes, and the receiver gets them joined in a
  // single read.
  ASSERT_FALSE(sender.sendTo(at, pieces, sent));
  EXPECT_EQ(sent, 11u);
  char buffer[64];
  size_t got = 0;
  platform::Ipv4Endpoint from;
  ASSERT_FALSE(receiver.receiveFrom(buffer, sizeof buffer, got, &from, 5000));
  EXPECT_EQ(std::string(buffer, got), "headpayload");
  EXPECT_EQ(from.address, platform::kLoopback);
  ASSERT_FALSE(receiver.setBlocking(false));
  // The only datagram has been read, so the queue is empty. Without a timeout the non-blocking
  // socket reports WouldBlock; with an explicit timeout of 0 the same state is reported as
  // TimedOut.
  EXPECT_EQ(receiver.receiveFrom(buffer, sizeof buffer, got, &from).value(), platform::socket_error::WouldBlock);
  EXPECT_EQ(receiver.receiveFrom(buffer, sizeof buffer, got, &from, 0).value(), platform::socket_error::TimedOut);
  platform::endSockets();
}
