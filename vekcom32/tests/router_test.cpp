// The router in the test's own process, which counts itself in as the running server: tool
// requests through the client library's queue, lines on the simulator's ptys, the public-calls
// policy, dynamic routes, port requests, session links handed to their connector and the
// orderly end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "routing/router.h"
#include "routing/settings_model.h"
#include "server_test_support.h"
#include "testkit/line_simulator.h"
#include "vekglib/comsynch.h"
#include "vekglib/ports.h"
#include "vekglib/shared_heap.h"

using namespace vek::server;
using vek::testkit::LineSimulator;

namespace {

using test_support::section;

// Settings are built in memory as sections and applied to a router, and then requests are issued
// through the client library as a tool would issue them. They reach the router through the shared
// queue, get a line by dynamic route or routing entry, and are answered by a simulator on a pty. A
// test either waits in synch or issues a block, polls it with waitDone and reads it with blockAt.
// Settings must be applied before the first request, and the fixture must have counted the process
// in as a server. The policy tests at the top need no router and call the setting and message
// checks directly.
std::vector<SettingsSection> channelFile(std::map<std::string, std::string> vekcom = {}) {
  std::vector<SettingsSection> file = {section("Device", {{"Name", "Lines"}, {"Port", "COM1"}})};
  if (!vekcom.empty()) file.push_back(section("VEKcom", vekcom));
  return file;
}

// "1-5" becomes MinPLA 1 and MaxPLA 5, and "9-9" covers a single address. Without a dash, find
// gives npos and npos + 1 wraps to 0, so both bounds would be the whole text.
std::vector<SettingsSection> routingFile(const std::vector<std::pair<std::string, std::string>>& entries) {
  // entries: "minPla-maxPla" and the address text
  std::vector<SettingsSection> file;
  for (const auto& [range, address] : entries) {
    const size_t dash = range.find('-');
    file.push_back(section("Routing Entry", {{"Device", "Lines"},
                                             {"MinPLA", range.substr(0, dash)},
                                             {"MaxPLA", range.substr(dash + 1)},
                                             {"Address", address}}));
  }
  return file;
}

// A request that went well has com and mod both 0; a refused or unroutable one carries its error
// there while data may be empty.
struct Answer {
  int32_t result = 0;
  uint16_t com = 0;
  uint16_t mod = 0;
  std::string data;
};

// Issues the request and blocks until it has ended. length goes in as the room in answer and comes
// back as the size of the reply; it is used only when the call reports a result, otherwise data
// stays empty.
Answer synch(std::vector<uint8_t> request, uint32_t flags = 0x80000000u) {
  Answer a;
  uint8_t answer[128] = {};
  uint16_t length = sizeof answer;
  int32_t combined = 0;
  a.result =
      VEKcomSynch(request.data(), int32_t(request.size()), 1, answer, &length, &a.com, &a.mod, flags, &combined, "");
  a.data.assign(reinterpret_cast<char*>(answer), a.result ? length : 0);
  return a;
}

/// A request block issued for polling, to look at what the server wrote into it.
uint32_t issue(std::vector<uint8_t> request, uint32_t flags = 0x80000000u) {
  // The caller owns this block and must give it back with VEKcomDeallocCrtb and the same size,
  // 168, after it has finished with it.
  const uint32_t crtb = VEKcomAllocateCrtb(168);
  EXPECT_EQ(VEKcomSetData(crtb, request.data(), int32_t(request.size()), 1, flags, ""), -1);
  EXPECT_EQ(VEKcomInitRequest(crtb), crtb);
  return crtb;
}

// Polls every 2 ms until the request is done or the time is up. The steady clock keeps the limit
// right even if the system time is changed.
bool waitDone(uint32_t crtb, int ms = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (VEKcomPollRequest(crtb)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// Returns a copy, so the values stay usable after the block is freed. An offset that has no
// address gives a zeroed block, whose ComErr of 0 looks like success.
VEKcrtb blockAt(uint32_t crtb) {
  const VEKcrtb* b = vek::sharedAddress<VEKcrtb>(crtb);
  return b ? *b : VEKcrtb{};
}

/// The test's process is the running server for the tools' requests it issues itself.
class RouterTest : public ::testing::Test {
 protected:
  void SetUp() override { VEKcom32_AddRefExistence(); }
  // The router stops while the process still counts as a server. Tests that already stopped it
  // come through here too, so stop must accept a second call.
  void TearDown() override {
    router.stop();
    VEKcom32_ReleaseExistence();
  }
  CRouter router;
};

// The command byte, third in a request after the two address bytes; the simulator answers it with
// its --ident text, which shows who replied.
constexpr uint8_t kIdentify = 25;

}  // namespace

// ---- the public-calls policy

TEST(PublicCalls, ModeOfTheSetting) {
  // Unknown words and an empty value fall back to 0, the mode that still lets reads and clock
  // writes through. "ReadOnlyAndSetClock" gets the same 0.
  const struct {
    const char* value;
    int32_t mode;
  } cases[] = {{"No", 2},       {"false", 2},    {"Yes", 3},   {"on", 3},
               {"ReadOnly", 1}, {"readonly", 1}, {"Maybe", 0}, {"ReadOnlyAndSetClock", 0},
               {"", 0}};
  for (const auto& c : cases) EXPECT_EQ(publicCallsMode(c.value), c.mode) << c.value;
}

TEST(PublicCalls, SettingsWithoutAChannelFileOrKeyAllowOnlyReadsAndTheClock) {
  EXPECT_EQ(serverSettings(nullptr, nullptr).publicCalls, kPublicReadOnlyAndSetClock);
  const auto withoutSection = channelFile();
  EXPECT_EQ(serverSettings(&withoutSection, nullptr).publicCalls, kPublicReadOnlyAndSetClock);
  const auto withKey = channelFile({{"PublicCalls", "Yes"}, {"ComRetries", "7"}, {"Default", "Lines"}});
  const ServerSettings s = serverSettings(&withKey, nullptr);
  EXPECT_EQ(s.publicCalls, kPublicAllowAll);
  EXPECT_EQ(s.comRetries, 7);
  EXPECT_EQ(s.defaultChannel, "Lines");
  // No routing file was passed, and the settings must say so even though a channel file was there.
  EXPECT_FALSE(s.haveRoutingFile);
}

TEST(PublicCalls, WhatEachModeLetsThrough) {
  // A first byte of 255 marks a public call and the third byte is the command. Command 72 carries
  // several sub-commands, each preceded by its length: 3, 2, 241, 5, 4, 48, 1, 0, 9 is {2, 241, 5}
  // and then {48, 1, 0, 9}. In mode 0 such a bundle passes as clock writes alone; a read or
  // another write next to a clock write makes the whole bundle fail.
  const struct {
    int32_t mode;
    std::vector<uint8_t> message;
    bool allowed;
    int16_t kind;
  } cases[] = {
      {0, {255, 30, 2, 1, 20, 0, 0}, false, 4},  // write of an ordinary cell
      {0, {255, 30, 2, 241, 4, 0, 0}, true, 4},  // clock cells 4..11 of segment 241
      {0, {255, 31, 2, 241, 11, 0, 0}, true, 4},
      {0, {255, 30, 2, 241, 12, 0, 0}, false, 4},
      {0, {255, 30, 0x82, 1, 5, 0, 0}, true, 4},                  // the top bit of the command is cleared
      {0, {255, 30, 72, 3, 2, 241, 5, 4, 48, 1, 0, 9}, true, 4},  // clock writes only
      {0, {255, 30, 72, 3, 2, 241, 5, 3, 2, 1, 20}, false, 4},    // one other write: read-only rule
      {0, {255, 30, 72, 3, 2, 241, 5, 1, 25}, false, 4},          // a read beside a clock write
      {1, {255, 30, 72, 1, 25, 1, 0x98}, true, 4},                // reads only
      {0, {255, 30, 25}, true, 4},
      {0, {255, 30, 2, 1, 20, 0, 0}, true, 6},  // clock-setting blocks
      {1, {255, 30, 2, 241, 4, 0, 0}, false, 4},
      {1, {255, 30, 66}, true, 4},
      {1, {255, 30, 68}, false, 4},
      {2, {255, 30, 25}, false, 4},
      {3, {255, 30, 2, 1, 20, 0, 0}, true, 4},
      {2, {1, 2, 2, 1, 20, 0, 0}, true, 4},  // not a public call
      {0, {255, 30, 72, 9, 2}, false, 4},    // a sub-command past the message
  };
  for (const auto& c : cases) {
    VEKcrtb b{};
    b.Kind = c.kind;
    // The length bounds the walk through sub-commands: in {255, 30, 72, 9, 2} the sub-command
    // claims nine bytes where only one is left, so the call is refused.
    b.ReqLen = int16_t(c.message.size());
    std::memcpy(b.Data, c.message.data(), c.message.size());
    EXPECT_EQ(publicCallAllowed(c.mode, b), c.allowed)
        << "mode " << c.mode << " command " << int(c.message[2]) << " length " << c.message.size();
  }
}

// ---- requests through the router

TEST_F(RouterTest, AddressesOfOneEntryShareOneLineAndGetTheControllersAnswers) {
  // Skipping returns from the test body at once, before any settings are applied; TearDown still
  // runs.
  if (!LineSimulator::available()) GTEST_SKIP() << "no simulator";
  LineSimulator sim({"serial", "--address", "1:2", "--address", "3:2", "--ident", "SIMA 1     ", "--time-limit", "40"});
  const auto channels = channelFile();
  // One entry covers both 1 and 3, so the second request must reuse the line the first one opened.
  const auto routes = routingFile({{"1-5", sim.ptyPath()}});
  router.applySettings(serverSettings(&channels, &routes));

  const Answer first = synch({1, 2, kIdentify});
  EXPECT_EQ(first.com, 0);
  EXPECT_EQ(first.data, "SIMA 1     ");
  const Answer second = synch({3, 2, kIdentify});
  EXPECT_EQ(second.data, "SIMA 1     ");
  EXPECT_EQ(router.routedLineCount(), 1u);
  EXPECT_EQ(router.lines().ids().size(), 1u);
  // The simulator is a local object and is destroyed before TearDown runs, so the router is
  // stopped here, while the other end of its line still exists.
  router.stop();
}

TEST_F(RouterTest, WithoutARouteARequestEndsWithError3AfterAWhile) {
  const auto channels = channelFile();
  std::vector<SettingsSection> routes = routingFile({{"1-5", "/dev/null"}});
  routes[0] = section("Routing Entry", {{"Device", "Nowhere"}, {"MinPLA", "1"}, {"MaxPLA", "5"}});
  // "Nowhere" is not a channel, and without a default channel address 7:1 has none either.
  std::vector<SettingsSection> noDefault = {section("VEKcom", {{"Default", "Missing"}})};
  router.applySettings(serverSettings(&noDefault, &routes));
  const auto start = std::chrono::steady_clock::now();
  const Answer a = synch({7, 1, kIdentify});
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(a.com, kComErrNoLine);
  EXPECT_EQ(a.mod, 0);
  // Only a lower bound is checked: the error must not come at once, and how much later it comes
  // depends on the load of the machine.
  EXPECT_GE(took, std::chrono::milliseconds(15));
}

TEST_F(RouterTest, ADynamicRouteWinsUntilItsLastRemoval) {
  if (!LineSimulator::available()) GTEST_SKIP() << "no simulator";
  // Both simulators answer for 5:2 but with different identities, so the text of a reply tells
  // which line carried the request.
  LineSimulator a({"serial", "--address", "1:2", "--address", "5:2", "--ident", "SIMA       ", "--time-limit", "40"});
  LineSimulator b({"serial", "--address", "9:2", "--address", "5:2", "--ident", "SIMB       ", "--time-limit", "40"});
  const auto channels = channelFile();
  const auto routes = routingFile({{"1-5", a.ptyPath()}, {"9-9", b.ptyPath()}});
  router.applySettings(serverSettings(&channels, &routes));
  EXPECT_EQ(synch({5, 2, kIdentify}).data, "SIMA       ");
  ASSERT_EQ(synch({9, 2, kIdentify}).data, "SIMB       ");
  // The request to 9:2 above has made the router open b's line; its id is found by the pty it
  // uses, and 0 means it was not found.
  uint32_t lineOfB = 0;
  for (uint32_t id : router.lines().ids()) {
    if (router.lines().find(id)->portText() == b.ptyPath()) lineOfB = id;
  }
  ASSERT_NE(lineOfB, 0u);

  EXPECT_TRUE(router.addDynamicRoute(lineOfB, 5, 2));
  // The same route added twice is counted twice: the first removal leaves one and b still answers,
  // the second leaves none and the routing entry for 1-5 applies again.
  EXPECT_TRUE(router.addDynamicRoute(lineOfB, 5, 2));
  EXPECT_EQ(synch({5, 2, kIdentify}).data, "SIMB       ");
  router.removeDynamicRoute(5, 2);
  EXPECT_EQ(synch({5, 2, kIdentify}).data, "SIMB       ");
  router.removeDynamicRoute(5, 2);
  EXPECT_EQ(synch({5, 2, kIdentify}).data, "SIMA       ");
  EXPECT_FALSE(router.addDynamicRoute(0x7777, 5, 2)) << "not a port";
  router.stop();
}

TEST_F(RouterTest, PortRequestsCountReferencesAndAReleaseNeverEndsARoutedLine) {
  if (!LineSimulator::available()) GTEST_SKIP() << "no simulator";
  LineSimulator sim({"serial", "--address", "1:2", "--time-limit", "40"});
  const auto channels = channelFile();
  const auto routes = routingFile({{"1-5", sim.ptyPath()}});
  router.applySettings(serverSettings(&channels, &routes));

  const uint32_t port = VEKcomGetPort(1, 2, 0, nullptr, 0);
  ASSERT_NE(port, 0u);
  // One reference belongs to the routing and one to this caller. The next calls bring it to 3 and
  // 4, and three releases bring it down to 1, the routing's own, which a further release does not
  // take.
  EXPECT_EQ(router.lines().find(port)->references().load(), 2);
  EXPECT_EQ(VEKcomGetPort(3, 2, 0, nullptr, 0), port) << "one line for the entry";
  EXPECT_EQ(VEKcomAddRefPort(port), 4);
  EXPECT_EQ(VEKcomReleasePort(port), 3);
  EXPECT_EQ(VEKcomReleasePort(port), 2);
  EXPECT_EQ(VEKcomReleasePort(port), 1);
  EXPECT_EQ(VEKcomReleasePort(port), 1);  // one too many: the routed line stays
  ASSERT_NE(router.lines().find(port), nullptr);
  EXPECT_EQ(synch({1, 2, kIdentify}).com, 0);
  EXPECT_EQ(VEKcomAddRefPort(0x4242), 0) << "not a port";
  router.stop();
}

TEST_F(RouterTest, APortOfItsOwnEndsAtItsLastReleaseAndTakesItsCalledAddressAlong) {
  if (!LineSimulator::available()) GTEST_SKIP() << "no simulator";
  LineSimulator sim({"serial", "--address", "1:2", "--time-limit", "40"});
  const auto channels = channelFile();
  // With no routing entries, 1:2 can reach the simulator only over the port created below.
  const auto routes = routingFile({});
  router.applySettings(serverSettings(&channels, &routes));
  ChannelConfig lines;
  lines.kind = ChannelKind::Serial;
  lines.name = "Lines";
  EXPECT_EQ(router.createPort(lines, "", 1, 2, ""), 0u) << "a route to no device";

  const uint32_t port = router.createPort(lines, sim.ptyPath(), 1, 2, "");
  ASSERT_NE(port, 0u);
  // Unlike a routed line, this port has no reference held by the routing, so its count can fall to
  // 0 and end it.
  EXPECT_EQ(router.lines().find(port)->references().load(), 1) << "its creator's reference alone";
  ASSERT_TRUE(router.addDynamicRoute(port, 1, 2));
  EXPECT_EQ(synch({1, 2, kIdentify}).com, 0) << "the called address goes over the port";
  const auto connected = router.connectedPorts();
  ASSERT_EQ(connected.size(), 1u);
  EXPECT_EQ(connected[0].line, port);
  EXPECT_EQ(connected[0].channel, "Lines");
  EXPECT_EQ(VEKcomAddRefPort(port), 2);
  EXPECT_EQ(VEKcomReleasePort(port), 1);
  // The count goes from 1 to 0 here, which removes the line together with its dynamic route. After
  // that the id is unknown: releasing it gives -1 and adding a reference gives 0.
  EXPECT_EQ(router.releasePort(port), 0);
  EXPECT_EQ(router.lines().find(port), nullptr);
  EXPECT_TRUE(router.connectedPorts().empty()) << "its called address went with it";
  EXPECT_EQ(router.releasePort(port), -1);
  EXPECT_EQ(router.addRefPort(port), 0);
}

TEST_F(RouterTest, PublicCallsTheSettingRefusesEndWithModuleError28) {
  if (!LineSimulator::available()) GTEST_SKIP() << "no simulator";
  LineSimulator sim({"serial", "--address", "1:2", "--time-limit", "40"});
  const auto channels = channelFile({{"PublicCalls", "Maybe"}});
  // Public calls have 255 as their address, so they need an entry of their own to reach a line.
  const auto routes = routingFile({{"255-255", sim.ptyPath()}});
  router.applySettings(serverSettings(&channels, &routes));
  EXPECT_EQ(router.publicCallsMode(), 0);

  // Issued as a block rather than through synch, so that the refusal can be seen in the block
  // itself: the module error is written to ModErr and also to the first data byte.
  const uint32_t refused = issue({255, 30, 2, 1, 20, 1, 0});
  ASSERT_TRUE(waitDone(refused));
  EXPECT_EQ(blockAt(refused).ModErr, 28);
  EXPECT_EQ(blockAt(refused).ComErr, 32);
  EXPECT_EQ(blockAt(refused).Data[0], 28);
  VEKcomDeallocCrtb(refused, 168);

  const Answer clock = synch({255, 30, 2, 241, 4, 30, 0});
  EXPECT_NE(clock.mod, 28) << "a clock-cell write reaches the controller";
  // The bundle holds a clock write {2, 241, 5, 0} and an ordinary write {2, 1, 20, 0, 0}; the
  // second one gets the whole request refused.
  const Answer mixed = synch({255, 30, 72, 4, 2, 241, 5, 0, 5, 2, 1, 20, 0, 0});
  EXPECT_EQ(mixed.com, 32);
  EXPECT_EQ(mixed.mod, 28);
  router.stop();
}

TEST_F(RouterTest, ItemsOfToolsCannotStopTheRouterOrNameForeignMemory) {
  if (!LineSimulator::available()) GTEST_SKIP() << "no simulator";
  LineSimulator sim({"serial", "--address", "1:2", "--time-limit", "40"});
  const auto channels = channelFile();
  const auto routes = routingFile({{"1-5", sim.ptyPath()}});
  router.applySettings(serverSettings(&channels, &routes));

  const uint32_t queue = VEKcom32_GetRequestList();
  GLibComReq quit{};
  // The code for ending the router must have no effect when it arrives through the queue, since
  // any tool can append items there.
  quit.code = kRouterQuit;
  quit.notify = kNotifySetEvent;
  VEKcom32_GLibComReqAddTail(queue, &quit);
  GLibComReq settings{};
  settings.code = kRouterSettings;
  const uint32_t bogus = 0x7FFFFFF0u;
  // The first four bytes of the block are set to an offset that names no settings; if the router
  // followed it, it would read foreign memory.
  std::memcpy(settings.block, &bogus, 4);
  VEKcom32_GLibComReqAddTail(queue, &settings);
  // A request whose block lies outside the heap: served, but nobody is written to.
  GLibComReq stray{};
  stray.code = kRouterRequest;
  VEKcrtb b{};
  b.ReqLen = 3;
  b.Data[0] = 1;
  b.Data[1] = 2;
  b.Data[2] = kIdentify;
  std::memcpy(stray.block, &b, 168);
  stray.notify = kNotifyStrategy;
  // Here lParam names the block to be answered. The request itself is complete and valid, so the
  // router gets as far as the reply before the bad offset matters.
  stray.lParam = 0xFFFFFF00u;
  VEKcom32_GLibComReqAddTail(queue, &stray);

  // A normal answer after the three items shows that the router is still running and still has its
  // settings.
  EXPECT_EQ(synch({1, 2, kIdentify}).com, 0);
  EXPECT_EQ(router.routedLineCount(), 1u) << "the bogus settings were not applied";

  // A port that is no line's id.
  const uint32_t crtb = VEKcomAllocateCrtb(168);
  const uint8_t request[] = {1, 2, kIdentify};
  VEKcomSetData(crtb, request, 3, 1, 0x80000000u, "");
  // The port must be set after the data and before VEKcomInitRequest, which issues the request.
  // 1:2 has a route, yet a port that is named but unknown must give the no-line error instead of
  // falling back to it.
  vek::sharedAddress<VEKcrtb>(crtb)->Port = 0x12345;
  VEKcomInitRequest(crtb);
  ASSERT_TRUE(waitDone(crtb));
  EXPECT_EQ(blockAt(crtb).ComErr, kComErrNoLine);
  VEKcomDeallocCrtb(crtb, 168);
  router.stop();
}

// Tools that queue one item after the other, as fast as they are answered, are all answered: also
// those whose item comes while the router looks at the emptied queue again, and those the router
// takes without a wake-up, leaving the queue's signal behind. Once they stop, the router sleeps.
TEST_F(RouterTest, ItemsQueuedOneAfterTheOtherAreAllAnsweredAndAQuietRouterSleeps) {
  router.applySettings(serverSettings(nullptr, nullptr));
  constexpr int kTools = 4;
  constexpr int kRequests = 300;
  std::atomic<int> answered{0};
  std::vector<std::thread> tools;
  for (int t = 0; t < kTools; ++t)
    tools.emplace_back([&answered] {
      for (int i = 0; i < kRequests; ++i)
        if (VEKcomAddRefPort(0x4242) == 0) ++answered;  // not a port: answered at once with 0
    });
  for (std::thread& t : tools) t.join();
  EXPECT_EQ(answered.load(), kTools * kRequests);
  EXPECT_GE(router.itemsTaken(), uint64_t(kTools * kRequests));

  // A router that kept looking would spend the whole second on the processor.
  const std::clock_t before = std::clock();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const double busySeconds = double(std::clock() - before) / CLOCKS_PER_SEC;
  EXPECT_LT(busySeconds, 0.25);
  EXPECT_EQ(VEKcomAddRefPort(0x4242), 0) << "a sleeping router wakes for the next item";
}

TEST_F(RouterTest, StoppingEndsQueuedRequestsWithError2) {
  if (!LineSimulator::available()) GTEST_SKIP() << "no simulator";
  // The simulator delays its answers to command 25, so requests pile up behind the first one and
  // are still waiting when the router stops.
  LineSimulator sim({"serial", "--address", "1:2", "--fault", "25:late:100", "--time-limit", "40"});
  const auto channels = channelFile();
  const auto routes = routingFile({{"1-5", sim.ptyPath()}});
  router.applySettings(serverSettings(&channels, &routes));
  std::vector<uint32_t> blocks;
  for (int i = 0; i < 6; ++i) blocks.push_back(issue({1, 2, kIdentify}));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  router.stop();
  int gone = 0;
  for (uint32_t crtb : blocks) {
    // Stopping must finish each block, whether with an answer or an error; one left open would
    // keep its tool waiting.
    ASSERT_TRUE(waitDone(crtb));
    if (blockAt(crtb).ComErr == kComErrServerGone) ++gone;
    VEKcomDeallocCrtb(crtb, 168);
  }
  // Up to two of the six may have ended some other way, because how far the router got before the
  // stop depends on timing.
  EXPECT_GE(gone, 4);
  EXPECT_EQ(router.lines().ids().size(), 0u);
}

// The server clears the session connector and then frees what it calls: a tool's session link
// that the router is handing over meanwhile must have ended before the clearing returns.
TEST_F(RouterTest, ClearingTheSessionConnectorWaitsForTheLinkItIsHandingOver) {
  router.applySettings(serverSettings(nullptr, nullptr));
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false, clearing = false, cleared = false, clearedDuringTheCall = false;
  auto service = std::make_unique<int>(8);  // what the connector works with
  int seen = 0;
  router.setSessionConnector([&](GLibComReq&) {
    std::unique_lock lock(mutex);
    entered = true;
    changed.notify_all();
    // Holds the router inside the connector until the test is about to clear it. Waiting releases
    // the mutex, so the test can set the flag.
    changed.wait(lock, [&] { return clearing; });
    // The clearing must wait for this call, so it cannot end meanwhile: the bound only keeps a
    // faulty router from holding the test.
    clearedDuringTheCall = changed.wait_for(lock, std::chrono::milliseconds(300), [&] { return cleared; });
    // Reads the object that the test frees right after the clearing, so this must happen before
    // setSessionConnector returns there.
    seen = *service;
  });
  GLibComReq link{};
  link.code = kRouterConnectSession;
  VEKcom32_GLibComReqAddTail(VEKcom32_GetRequestList(), &link);
  router.clearRouteCache();  // wakes the router, which takes the link after its own item
  {
    std::unique_lock lock(mutex);
    // Without this wait the clearing could come before the router has called the connector, and
    // nothing would be tested.
    changed.wait(lock, [&] { return entered; });
    clearing = true;
  }
  changed.notify_all();
  // Called with the mutex free, because the connector needs it to finish; holding it here would
  // leave both sides waiting for each other.
  router.setSessionConnector({});
  {
    std::lock_guard lock(mutex);
    // Set only after the clearing has returned. If that happened while the connector was still in
    // its 300 ms wait, it would see the flag and clearedDuringTheCall would become true.
    cleared = true;
  }
  changed.notify_all();
  service.reset();
  std::lock_guard lock(mutex);
  EXPECT_FALSE(clearedDuringTheCall);
  EXPECT_EQ(seen, 8);
}
