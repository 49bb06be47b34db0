// The component's process-wide start of the socket layer and the echo request, on a fake socket.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

#include "search_support.h"
#include "testkit/private_network.h"
#include "testkit/scripted_message_box.h"
#include "tn471xnet/net_utils.h"
#include "vekglib/intp_api.h"
#include "vekglib/known_folders.h"

using namespace vek::tn471x;
using namespace vek::tn471x::test;

TEST(ComponentApp, AFailedSocketStartShowsItsBoxOncePerProcess) {
  vek::testkit::ScriptedMessageBox boxes;
  setSocketStarter([] { return false; });
  {
    Finder first;
    Finder second;
  }
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].caption, "Sockets error");
  EXPECT_EQ(boxes.shown()[0].text.rfind("This function requires WinSock 2.", 0), 0u);
  EXPECT_FALSE(NetworkAvailable());
  setSocketStarter(nullptr);
  Finder third;
  EXPECT_TRUE(NetworkAvailable());
  EXPECT_EQ(boxes.shown().size(), 1u);
}

TEST(ComponentApp, AFactoryConfigurationStartsWithTheSerialProgrammersAddress) {
  uint32_t address = 0;
  uint8_t model[20];
  std::memset(model, 0x55, sizeof model);
  ASSERT_EQ(FactoryConfigDefaults(address, model), VEK_S_OK);
  EXPECT_EQ(toHostOrder(address), 0xC0A8FAFAu);  // the built-in 192.168.250.250
  for (const uint8_t b : model) EXPECT_EQ(b, 0);
  const std::string file = std::string(VEKlibUserAppDataPath) + "\\Morvane.ini";
  ASSERT_EQ(VEKintpSetProfileString(file.c_str(), "SerialProgrammer", "IP4710", "10.1.2.3", VEKINTP_SET_NO_TEST),
            VEK_TRUE);
  ASSERT_EQ(FactoryConfigDefaults(address, model), VEK_S_OK);
  EXPECT_EQ(toHostOrder(address), 0x0A010203u);
  // Without the network the configuration cannot be made.
  vek::testkit::ScriptedMessageBox boxes;
  setSocketStarter([] { return false; });
  EXPECT_EQ(FactoryConfigDefaults(address, model), kEUnexpected);
  EXPECT_EQ(address, 0xFFFFFFFFu);
  setSocketStarter(nullptr);
}

namespace {

/// The echo reply to `request` as the network gives it: a 20-byte IP header first.
std::vector<uint8_t> replyTo(const std::vector<uint8_t>& request) {
  std::vector<uint8_t> r(20, 0);
  r[0] = 0x45;
  r.insert(r.end(), request.begin(), request.end());
  r[20] = 0;  // echo reply
  return r;
}

/// An echo socket of the test's making, on a clock that moves only when Ping pauses: the first
/// attempt's reply comes late, inside the second attempt, before the second's own reply.
class FakeEcho : public EchoSocket {
 public:
  std::vector<std::vector<uint8_t>>* sent;
  struct Reply {
    uint32_t at;
    std::vector<uint8_t> bytes;
  };
  std::vector<Reply> replies;
  uint32_t now = 5000;

  explicit FakeEcho(std::vector<std::vector<uint8_t>>* record) : sent(record) {}
  bool withIpHeader() const override { return true; }
  bool send(uint32_t, const uint8_t* data, size_t length) override {
    sent->emplace_back(data, data + length);
    uint16_t sequence = 0;
    std::memcpy(&sequence, data + 6, 2);
    if (sent->size() % 2 == 1) replies.push_back({now + (sequence == 0 ? 1100u : 250u), replyTo(sent->back())});
    return true;
  }
  bool receive(uint8_t* data, size_t capacity, size_t& got, uint32_t& from) override {
    for (size_t i = 0; i < replies.size(); ++i) {
      if (replies[i].at > now) continue;
      got = std::min(capacity, replies[i].bytes.size());
      std::memcpy(data, replies[i].bytes.data(), got);
      from = 0x7F000001;
      replies.erase(replies.begin() + long(i));
      return true;
    }
    return false;
  }
  void pause(int ms) override { now += uint32_t(ms); }
  uint32_t ticks() override { return now; }
  uint16_t identifier() override { return 0x1234; }
};

std::vector<std::vector<uint8_t>> g_sent;

}  // namespace

TEST(ComponentApp, PingSendsItsRequestsTwiceAndTakesOnlyTheReplyOfItsAttempt) {
  setEchoSocketOpener([]() -> EchoSocket* { return new FakeEcho(&g_sent); });
  g_sent.clear();
  // The second attempt's reply 250 ms after its send; the first attempt's reply was ignored.
  EXPECT_EQ(Ping(0x7F000001, 20), 250);
  ASSERT_EQ(g_sent.size(), 4u);
  for (size_t n = 0; n < g_sent.size(); ++n) {
    const std::vector<uint8_t>& request = g_sent[n];
    ASSERT_EQ(request.size(), 32u);
    EXPECT_EQ(request[0], 8);
    EXPECT_EQ(InternetChecksum(request.data(), request.size()), 0);
    uint16_t id = 0, sequence = 9;
    std::memcpy(&id, request.data() + 4, 2);
    std::memcpy(&sequence, request.data() + 6, 2);
    EXPECT_EQ(id, 0x1234);
    EXPECT_EQ(sequence, n / 2);
    for (size_t i = 12; i < 32; ++i) EXPECT_EQ(request[i], 0x45);
  }
  // Without a socket there is no echo time.
  setEchoSocketOpener([]() -> EchoSocket* { return nullptr; });
  EXPECT_EQ(Ping(0x7F000001, 20), -1);
  setEchoSocketOpener(nullptr);
}

TEST(ComponentApp, PingReachesLoopbackInAPrivateNetwork) {
  if (!vek::testkit::inPrivateNetwork()) {
    if (!vek::testkit::privateNetworkAvailable())
      GTEST_SKIP() << "user namespaces are not allowed here: tested on the fake socket only";
    EXPECT_EQ(vek::testkit::runTestInPrivateNetwork("ComponentApp.PingReachesLoopbackInAPrivateNetwork", 60000), 0);
    return;
  }
  ASSERT_TRUE(vek::testkit::preparePrivateNetwork());
  EXPECT_GE(Ping(0x7F000001, 20), 0);
  // Nothing routes there: the send fails at once.
  EXPECT_EQ(Ping(0x0A090909, 20), -1);
}
