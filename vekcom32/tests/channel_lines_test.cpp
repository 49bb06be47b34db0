// Lines made for routed addresses: serial lines on the simulator's pty, refusing lines for
// devices that are missing, kept until the next settings load.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "routing/channel_lines.h"
#include "server_test_support.h"
#include "testkit/line_simulator.h"

using namespace vek::server;
using vek::testkit::LineSimulator;

namespace {

using test_support::section;

// Gathers what the lines complete so that the test thread can wait for it. Items are only
// appended, so an index names the same completion for the whole test: next(0) is the first request
// finished, next(1) the second. A test can therefore post one request, wait for it, and post the
// next.
struct Done {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<GLibComReq> items;
  LineCompletion sink() {
    return [this](GLibComReq& item) {
      // Items with another code are left out, because they would shift the indexes that next() is
      // called with.
      if (item.code != kItemRequest) return;
      std::lock_guard lock(mutex);
      items.push_back(item);
      changed.notify_all();
    };
  }
  VEKcrtb next(size_t index) {
    std::unique_lock lock(mutex);
    // The predicate is checked before waiting, so a completion that came before this call is not
    // missed. After 20 seconds without item `index`, the caller gets a zeroed block instead of a
    // read past the end.
    changed.wait_for(lock, std::chrono::seconds(20), [&] { return items.size() > index; });
    return items.size() > index ? loadBlock(items[index]) : VEKcrtb{};
  }
};

// Builds a three-byte request with a single try: the PLA, the ELA and command 152. The block is
// stored into the item last, since storeBlock works on the finished block.
GLibComReq poll(uint8_t pla, uint8_t ela) {
  VEKcrtb block{};
  block.Kind = 4;
  block.Tries = 1;
  block.ReqLen = 3;
  block.Data[0] = pla;
  block.Data[1] = ela;
  block.Data[2] = 152;
  GLibComReq item{};
  item.code = kItemRequest;
  storeBlock(item, block);
  return item;
}

TEST(ChannelLines, RoutesToSerialLinesAndKeepsMissingDevicesRefusedUntilReload) {
  if (!LineSimulator::available()) GTEST_SKIP() << "no simulator";
  LineSimulator sim({"serial", "--address", "1:2", "--address", "4:2", "--time-limit", "40"});
  const std::vector<SettingsSection> channelFile = {section("Device", {{"Name", "Lines"}, {"Port", "COM1"}})};
  // The route covers PLA 3 and 4 and puts the PLA into the port name, so 3 leads to COM3 and 4 to
  // COM4. PLA 1 lies outside the range and falls to the default channel with its COM1.
  const std::vector<SettingsSection> routingFile = {
      section("Routing Entry", {{"Device", "Lines"}, {"MinPLA", "3"}, {"MaxPLA", "4"}, {"Address", "COM%PLA%"}})};
  ChannelTable channels;
  auto report = [](const std::string&, int) {};
  channels.loadChannels(&channelFile, "", report);
  channels.loadRoutes(&routingFile, report);

  // COM4 is the simulator; COM1 (the default) and COM3 are missing.
  std::vector<std::string> asked;
  const std::string pty = sim.ptyPath();
  DeviceLookup devices = [&](const std::string& text) {
    asked.push_back(text);
    return text == "\\\\.\\COM4" ? pty : "/dev/vek-missing-" + text.substr(4);
  };
  // Declared before the table and the lines, so it is destroyed after them: the sink holds a
  // pointer to this object.
  Done done;
  LineTable table;
  ChannelLines lines(table, done.sink(), devices);

  const uint32_t simLine = lines.route(channels, 4, 2);
  const uint32_t missing = lines.route(channels, 3, 0);
  const uint32_t byDefault = lines.route(channels, 1, 2);
  ASSERT_NE(simLine, 0u);
  ASSERT_NE(missing, 0u);
  EXPECT_NE(missing, simLine);
  EXPECT_EQ(lines.route(channels, 4, 7), simLine);  // one line per device
  EXPECT_EQ(lines.route(channels, 3, 0), missing);
  // Five routes led to three lookups, in the order of first use. The repeated calls for PLA 4 and
  // PLA 3 found their lines without asking again.
  EXPECT_EQ(asked, (std::vector<std::string>{"\\\\.\\COM4", "\\\\.\\COM3", "\\\\.\\COM1"}));

  table.post(simLine, poll(4, 2), done.sink());
  EXPECT_EQ(done.next(0).ComErr, 0);
  table.post(missing, poll(3, 0), done.sink());
  EXPECT_EQ(done.next(1).ComErr, kComErrMissingPort);
  ASSERT_NE(table.find(missing), nullptr);
  EXPECT_EQ(table.find(missing)->description(), std::string("ErrMsg: ") + VEKcomGetComErrText(kComErrMissingPort));
  EXPECT_EQ(table.find(byDefault)->description(), table.find(missing)->description());

  // A new settings load forgets the lines: their ids are refused, the device is asked again.
  lines.reset();
  table.post(missing, poll(3, 0), done.sink());
  EXPECT_EQ(done.next(2).ComErr, kComErrNoLine);
  EXPECT_NE(lines.route(channels, 3, 0), 0u);
  // The three lookups from before the reset and one more for COM3.
  EXPECT_EQ(asked.size(), 4u);
}

TEST(ChannelLines, NullAndUnknownChannelsRefuse) {
  const std::vector<SettingsSection> channelFile = {section("Device", {{"Name", "Group"}, {"Type", "*DialUpGroup"}})};
  const std::vector<SettingsSection> routingFile = {section("Routing Entry", {{"Device", "Gone"}, {"MinPLA", "9"}})};
  ChannelTable channels;
  auto report = [](const std::string&, int) {};
  channels.loadChannels(&channelFile, "Elsewhere", report);
  channels.loadRoutes(&routingFile, report);
  Done done;
  LineTable table;
  ChannelLines lines(table, done.sink(), [](const std::string&) { return std::string(); });
  // The default channel is named "Elsewhere", which the channel settings do not hold, and PLA 1
  // has no route either.
  EXPECT_EQ(lines.route(channels, 1, 1), 0u);  // no default channel: no line
  // PLA 9 does have a route, but its device "Gone" is not among the channels. That gives a line
  // with a real id which refuses its requests, unlike the id 0 above.
  const uint32_t refusing = lines.route(channels, 9, 0);
  ASSERT_NE(refusing, 0u);
  table.post(refusing, poll(9, 0), done.sink());
  EXPECT_EQ(done.next(0).ComErr, kComErrNullChannel);
}

}  // namespace
