// The channels and routes the server builds from its channel and routing files.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "comsettings/channel_config.h"
#include "comsettings/server_settings.h"
#include "platform/accounts.h"
#include "settings_test_support.h"
#include "testkit/isolation.h"
#include "testkit/scripted_message_box.h"
#include "vekglib/message_box.h"

using namespace vek::comsettings;

namespace {

using settings_tests::section;

// Collects what the code under test reports, in order and with the category, so that a test can
// check both the wording and the number of reports.
struct Reports {
  std::vector<std::pair<std::string, int>> seen;
  // The returned function holds a pointer to this object, so the Reports must stay in place for as
  // long as the sink may be called.
  ConfigReport sink() {
    return [this](const std::string& text, int category) { seen.emplace_back(text, category); };
  }
  // Counts exact matches of the whole text; a report that merely contains it does not count.
  int count(const std::string& text) const {
    int n = 0;
    for (const auto& r : seen) n += r.first == text;
    return n;
  }
};

// Checks the times worked out from the keys and the bit rate. At 9600 the message time-out is 100
// + 2t + 5 + the character time-out of 36, which is 145.5 and is cut to 145. With handshake 4 the
// base is 600 instead of 100, giving 645.
TEST(SerialChannelSettings, TimeOutsFollowTheBitRate) {
  struct Case {
    std::map<std::string, std::string> keys;
    // The expected results. Handshake is 3 when the key is absent and 4 for both "cts" and
    // "Hardware".
    int32_t bitRate, handshake, message, character, cts;
  };
  // t = 1000 / rate * 12 + 1: 2.25 ms at 9600, about 1.104 ms at 115200.
  const Case cases[] = {
      {{}, 9600, 3, 145, 36, 5002},
      {{{"HandShake", "cts"}}, 9600, 4, 645, 36, 5002},
      {{{"HandShake", "Hardware"}, {"BitRate", "19200"}}, 19200, 4, 634, 26, 5001},
      {{{"Subtype", "EFXT"}}, 115200, 3, 124, 17, 5001},
      {{{"CharTimeOut", "10"}, {"MessageTimeOut", "x"}, {"CTSTimeOut", "200"}}, 9600, 3, 155, 46, 202},
      {{{"BitRate", "0"}}, 9600, 3, 145, 36, 5002},
  };
  for (const Case& c : cases) {
    Reports reports;
    // Text without a number counts as an absent key: MessageTimeOut "x" keeps the base of 100, so
    // with a character time-out of 10 + 36 = 46 the message time-out is 155.
    const SerialChannelSettings s = serialChannelSettings(section("Device", c.keys).keys, reports.sink());
    EXPECT_EQ(s.bitRate, c.bitRate);
    EXPECT_EQ(s.handshake, c.handshake);
    EXPECT_EQ(s.messageTimeout, c.message) << c.bitRate;
    EXPECT_EQ(s.characterTimeout, c.character) << c.bitRate;
    EXPECT_EQ(s.ctsTimeout, c.cts);
  }
  // The loop above checks values but not reports. This second run shows that a bit rate of 0 is
  // also reported, once, besides falling back to 9600.
  Reports reports;
  serialChannelSettings(section("Device", {{"BitRate", "0"}}).keys, reports.sink());
  EXPECT_EQ(reports.count(kIllegalBitRateText), 1);
}

TEST(SerialChannelSettings, NumbersBeyondThirtyTwoBitsNeitherOverflowNorWrap) {
  // A bit rate that wraps to a small number as 32 bits is out of range; times beyond the range of
  // a 32-bit number never come out negative.
  Reports reports;
  // 4294967297 is 2 to the power 32 plus 1, so cut to 32 bits it would be 1.
  const SerialChannelSettings s = serialChannelSettings(section("Device", {{"BitRate", "4294967297"},
                                                                           {"MessageTimeOut", "99999999999"},
                                                                           {"CharTimeOut", "99999999999"},
                                                                           {"CTSTimeOut", "99999999999"}})
                                                            .keys,
                                                        reports.sink());
  // A bit rate out of range falls back to the default of 9600, not to the nearer end of 4000000.
  EXPECT_EQ(s.bitRate, 9600);
  // The section is built in memory and has no path, so the report carries the bare file name. The
  // tests that read real files expect the full path there.
  EXPECT_EQ(reports.count("VEKcom.ini: BitRate=4294967297 is out of range (50..4000000); using 9600"), 1);
  // A wrapped sum would show as a negative time, so the sign is what matters here. The exact
  // limits are checked in the next test.
  EXPECT_GT(s.messageTimeout, 0);
  EXPECT_GT(s.characterTimeout, 0);
  EXPECT_GT(s.ctsTimeout, 0);
}

// Takes bad numbers the whole way from text on disk through readSettingsFile into the server
// settings, the channels and the routes, with one list of reports for all three.
TEST(SettingsFiles, TimesAndCountsBeyondTheirRangesAreHeldToThemAndNamed) {
  vek::testkit::IsolatedMachine machine;
  const std::string channels = machine.root() + "/VEKcom.ini";
  const std::string routing = machine.root() + "/VEKcomRouting.ini";
  // The unnamed stream closes at the end of the statement, so the text is on disk before
  // readSettingsFile opens it.
  std::ofstream(channels) << "[VEKcom]\nComRetries=99999999999\nIncomingTcpIpPort=70000\n"
                             "[Device]\nName=Lines\nPort=COM2\nMessageTimeOut=99999999999\nCTSTimeOut=2147483000\n"
                             "CharTimeOut=45000\n"
                             "[Device]\nName=Fast\nPort=COM3\nBitRate=99999999999\nMessageTimeOut=45000\n"
                             "[Device]\nName=Net\nType=*TCP/IP\nPort=70000\nNoAnswPenalty=-5\n";
  std::ofstream(routing) << "[Routing Entry]\nDevice=Lines\nMinPLA=300\nMaxPLA=-1\n";
  std::vector<SettingsSection> channelFile, routingFile;
  ASSERT_TRUE(readSettingsFile(channels, channelFile));
  ASSERT_TRUE(readSettingsFile(routing, routingFile));

  Reports reports;
  // The server section's numbers are reported by this call, those of the devices by loadChannels
  // and those of the routes by loadRoutes, all into the same list.
  const ServerSettings settings = serverSettings(&channelFile, &routingFile, reports.sink());
  // The two server numbers treat an outside value differently: ComRetries goes to the nearer end,
  // 100, while the port goes back to its default, 26486.
  EXPECT_EQ(settings.comRetries, kMostComRetries);
  EXPECT_EQ(settings.incomingTcpIpPort, 26486);
  ChannelTable table;
  table.loadChannels(&channelFile, "", reports.sink());
  table.loadRoutes(&routingFile, reports.sink());

  // Each value beyond its range is named with its file, and the value taken instead.
  const std::string messages[] = {
      channels + ": ComRetries=99999999999 is out of range (0..100); using 100",
      channels + ": IncomingTcpIpPort=70000 is out of range (0..65535); using 26486",
      channels + ": CharTimeOut=45000 is out of range (0..5000); using 5000",
      channels + ": MessageTimeOut=99999999999 is out of range (0..45000); using 45000",
      channels + ": CTSTimeOut=2147483000 is out of range (0..45000); using 45000",
      channels + ": BitRate=99999999999 is out of range (50..4000000); using 9600",
      channels + ": Port=70000 is out of range (1..65535); using 26486",
      channels + ": NoAnswPenalty=-5 is out of range (0..45000); using 0",
      routing + ": MinPLA=300 is out of range (0..255); using 255",
      routing + ": MaxPLA=-1 is out of range (0..255); using 0",
  };
  for (const std::string& m : messages) EXPECT_EQ(reports.count(m), 1) << m;
  // Together with the loop above, the equal size proves that nothing else was reported, so Fast's
  // MessageTimeOut=45000, which sits right on the limit, passes without a report.
  EXPECT_EQ(reports.seen.size(), std::size(messages));
  for (const auto& r : reports.seen) EXPECT_EQ(r.second, 1) << r.first;

  // t is 2.25 ms at 9600 bps: the character time-out 5000 + 16t, the message time-out 45000 + 2t
  // + 5 + the character time-out, the CTS time-out 45000 + t.
  const ChannelConfig* lines = table.channel("Lines");
  // Stops the test here if the channel is missing, since the lines below read through the pointer.
  ASSERT_NE(lines, nullptr);
  // 5000 + 16 * 2.25 = 5036. This sum then goes into the message time-out: 45000 + 4.5 + 5 + 5036
  // = 50045.5, cut to 50045.
  EXPECT_EQ(lines->serial.characterTimeout, 5036);
  EXPECT_EQ(lines->serial.messageTimeout, 50045);
  EXPECT_EQ(lines->serial.ctsTimeout, 45002);
  // In its range a value stays as it is.
  const ChannelConfig* fast = table.channel("Fast");
  ASSERT_NE(fast, nullptr);
  EXPECT_EQ(fast->serial.bitRate, 9600);
  // Fast sets no CharTimeOut, so its character time-out is 36 and the sum is 45000 + 4.5 + 5 + 36
  // = 45045.5, cut to 45045.
  EXPECT_EQ(fast->serial.messageTimeout, 45045);
  const ChannelConfig* net = table.channel("Net");
  ASSERT_NE(net, nullptr);
  EXPECT_EQ(net->tcp.port, 26486);
  EXPECT_EQ(net->tcp.noAnswPenalty, 0);
  ASSERT_EQ(table.routes().size(), 1u);
  // Both bounds are held to the range one by one, which leaves a minimum of 255 above a maximum of
  // 0. The entry still stays in the table as it is.
  EXPECT_EQ(table.routes()[0].minPla, 255);
  EXPECT_EQ(table.routes()[0].maxPla, 0);
}

// Subtype names match whatever their case, and an unknown name gives the VEKline subtype.
TEST(SerialChannelSettings, SubtypesByName) {
  const std::pair<const char*, int32_t> cases[] = {
      {"VEKline", kSubtypeVEKline}, {"efxt", kSubtypeEFXT}, {"ELNG", kSubtypeELNG}, {"other", kSubtypeVEKline}};
  for (const auto& [text, subtype] : cases) {
    Reports reports;
    EXPECT_EQ(serialChannelSettings(section("Device", {{"Subtype", text}}).keys, reports.sink()).subtype, subtype);
  }
}

TEST(SerialPortPath, PortSettingsAndRouteAddresses) {
  const std::pair<const char*, const char*> ports[] = {
      {"com2:", "\\\\.\\com2"}, {"COM12", "\\\\.\\COM12"}, {"COM", "COM"}, {"/dev/ttyUSB0", "/dev/ttyUSB0"}};
  // A COM name with a number loses its trailing colon and gets the device prefix, with its case
  // kept. "COM" without a number and a /dev path come back unchanged.
  for (const auto& [in, out] : ports) EXPECT_EQ(serialPortPath(in), out) << in;

  struct Case {
    const char* text;
    uint8_t pla, ela;
    const char* out;
  };
  const Case addresses[] = {
      {"COM%PLA%", 3, 0, "\\\\.\\COM3"},
      {"com%ELA%", 1, 17, "\\\\.\\COM17"},
      {"/dev/sim%PLA%-%ELA%-%PLA%", 4, 9, "/dev/sim4-9-4"},
      {"\\\\.\\COM2", 1, 1, "\\\\.\\COM2"},
  };
  // The placeholders are filled in first and the result is then treated like a port: "com%ELA%"
  // with ELA 17 becomes COM17 behind the prefix. A placeholder may appear more than once, and an
  // address that already has the prefix does not get a second one.
  for (const Case& c : addresses) EXPECT_EQ(serialLineAddress(c.text, c.pla, c.ela), c.out) << c.text;
}

// Covers names that differ only in case, a section without a Type, an unknown type, and the
// channels that exist without any section of their own.
TEST(ChannelTable, ChannelsFromDeviceSections) {
  const std::vector<SettingsSection> file = {
      section("VEKcom", {{"Default", "Second"}}),
      section("Device", {{"Name", "First"}, {"Type", "*WinPort"}, {"Port", "com2:"}}),
      section("device", {{"Name", "second"}, {"Port", "COM5"}}),
      section("Device", {{"Name", "FIRST"}, {"Type", "*WinPort"}, {"Port", "COM7"}}),
      section("Device", {{"Name", "Odd"}, {"Type", "*Teletype"}}),
      section("Device", {{"Name", "Group"}, {"Type", "*DialUpGroup"}}),
  };
  Reports reports;
  ChannelTable table;
  table.loadChannels(&file, "Second", reports.sink());
  // "First" and "FIRST" are the same name, so the later section is reported and dropped.
  EXPECT_EQ(reports.count(kDuplicateDeviceText), 1);
  EXPECT_EQ(reports.count(kNoDefaultText), 0);
  ASSERT_NE(table.channel("first"), nullptr);
  EXPECT_EQ(table.channel("first")->portText, "\\\\.\\com2");  // the first of two wins
  // An unknown type makes no channel at all, unlike the dial-up group below, which becomes a null
  // channel.
  EXPECT_EQ(table.channel("Odd"), nullptr);
  ASSERT_NE(table.defaultChannel(), nullptr);
  EXPECT_EQ(table.defaultChannel()->portText, "\\\\.\\COM5");
  // The name is given as the device section spells it, not as the caller asked for it.
  EXPECT_EQ(table.defaultName(), "second");
  // No section of the file defines the null channel or the network channel; the table adds both
  // itself.
  ASSERT_NE(table.channel(kNullChannel), nullptr);
  EXPECT_EQ(table.channel(kNullChannel)->kind, ChannelKind::Null);
  ASSERT_NE(table.channel(kNetworkChannel), nullptr);
  EXPECT_EQ(table.channel(kNetworkChannel)->kind, ChannelKind::Tcp);
  ASSERT_NE(table.channel("Group"), nullptr);  // a group without modems refuses as a null channel
  EXPECT_EQ(table.channel("Group")->kind, ChannelKind::Null);
}

TEST(ChannelTable, DefaultsWithoutOrWithAMissingDefault) {
  Reports reports;
  ChannelTable table;
  // Without a file there is no section to serve as the default, so that is reported, but the
  // network channel is still made.
  table.loadChannels(nullptr, "", reports.sink());
  EXPECT_EQ(table.defaultChannel(), nullptr);
  EXPECT_EQ(reports.count(kNoDefaultText), 1);
  EXPECT_NE(table.channel(kNetworkChannel), nullptr);

  const std::vector<SettingsSection> file = {section("Device", {{"Name", "Only"}}),
                                             section("Device", {{"Name", "Net"}, {"Type", "*tcp/ip"}})};
  // Loading again replaces what the table held. With an empty default name and device sections
  // present, the first of them becomes the default, without a report.
  table.loadChannels(&file, "", reports.sink());
  ASSERT_NE(table.defaultChannel(), nullptr);
  EXPECT_EQ(table.defaultChannel()->name, "Only");
  EXPECT_EQ(table.channel(kNetworkChannel), nullptr);  // a TCP/IP section stands in for it
  // A default that is named but not found is not replaced by the first section; the table is left
  // without a default.
  table.loadChannels(&file, "Elsewhere", reports.sink());
  EXPECT_EQ(table.defaultChannel(), nullptr);
  // One report came from the load without a file and one from "Elsewhere"; the load between them
  // added none.
  EXPECT_EQ(reports.count(kNoDefaultText), 2);
}

// Checks how missing or empty bounds are read, which entry wins where ranges overlap, and what a
// pair of numbers gets when no entry covers it.
TEST(ChannelTable, RoutesCoverTheirRangesAndTheFirstWins) {
  const std::vector<SettingsSection> channels = {section("Device", {{"Name", "Lines"}, {"Port", "COM4"}})};
  const std::vector<SettingsSection> routes = {
      section("Routing Entry", {{"Device", "Lines"}, {"MinPLA", "3"}}),
      section("Routing Entry",
              {{"Device", "lines"}, {"MinPLA", "2"}, {"MaxPLA", "4"}, {"MinELA", "5"}, {"Address", "COM%PLA%"}}),
      section(
          "Routing Entry",
          {{"Device", "Lines"}, {"MinPLA", "10"}, {"MaxPLA", ""}, {"MinELA", "1"}, {"MaxELA", "3"}, {"Address", ""}}),
      section("Routing Entry", {{"Device", "Gone"}, {"MinPLA", "20"}}),
      section("Routing Entry", {{"Device", "Lines"}}),
      section("Routing Entry", {{"Device", ""}, {"MinPLA", "30"}}),
      section("Other", {{"Device", "Lines"}, {"MinPLA", "40"}}),
  };
  Reports reports;
  ChannelTable table;
  table.loadChannels(&channels, "", reports.sink());
  // Routes refer to channels by name, so the channels are loaded first; "Gone" can only be told
  // from a known name once they are there.
  table.loadRoutes(&routes, reports.sink());
  EXPECT_EQ(reports.count(kBadChannelText), 1);
  EXPECT_EQ(reports.count(kNoMinPlaText), 1);
  // Four of the seven sections become routes: those for PLA 3, 2 to 4, 10 and 20. The sections
  // without a MinPLA, with an empty Device or with another section name are left out, while the
  // one naming an unknown channel is kept.
  ASSERT_EQ(table.routes().size(), 4u);

  struct Case {
    uint8_t pla, ela;
    const char* channel;  ///< null: no channel
    const char* address;
  };
  // An empty MaxPLA acts like a missing one: the third entry covers PLA 10 alone, so 11 gets the
  // default. PLA 3 with ELA 5 would fit two entries, and the earlier one takes it.
  const Case cases[] = {
      {3, 0, "Lines", "\\\\.\\COM4"},                                    // MinPLA only: every ELA
      {3, 255, "Lines", "\\\\.\\COM4"},                                  // and the earlier entry wins over the next
      {2, 5, "Lines", "COM%PLA%"},                                       // MinELA=5 without MaxELA: ELA 5 only
      {4, 5, "Lines", "COM%PLA%"},      {2, 6, "Lines", "\\\\.\\COM4"},  // no entry: the default
      {10, 1, "Lines", "\\\\.\\COM4"},  {10, 3, "Lines", "\\\\.\\COM4"},
      {11, 1, "Lines", "\\\\.\\COM4"},  {20, 7, kNullChannel, "None"},  // unknown channel: the null channel
  };
  for (const Case& c : cases) {
    std::string address;
    // The address comes back with its placeholders still in it, as "COM%PLA%" shows;
    // serialLineAddress fills them in later. Where the entry has no address, the channel's own
    // port is given.
    const ChannelConfig* channel = table.route(c.pla, c.ela, address);
    ASSERT_NE(channel, nullptr) << int(c.pla) << ":" << int(c.ela);
    EXPECT_EQ(channel->name, c.channel) << int(c.pla) << ":" << int(c.ela);
    EXPECT_EQ(address, c.address) << int(c.pla) << ":" << int(c.ela);
  }
  // lookup answers from the entries alone and gives null when none fits, where route goes on to
  // the default channel.
  EXPECT_EQ(table.lookup(2, 6), nullptr);
  EXPECT_EQ(table.lookup(10, 4), nullptr);
  // An entry with an unknown channel still matches, so PLA 20 is refused by the null channel
  // instead of reaching the default line.
  ASSERT_NE(table.lookup(20, 0), nullptr);
}

// Follows real files through reading, loading and routing, then checks the access rights that
// protectChannelFile leaves on the channel file.
TEST(ChannelTable, ReadsTheSettingsFilesAndKeepsTheChannelFileOwnerOnly) {
  vek::testkit::IsolatedMachine machine;
  const std::string channels = machine.root() + "/VEKcom.ini";
  const std::string routing = machine.root() + "/VEKcomRouting.ini";
  std::ofstream(channels) << "[VEKcom]\nDefault=Lines\n[Device]\nName=Lines\nType=*WinPort\nPort=com2:\n"
                             "BitRate=19200\nPassword=secret\n[Device]\nName=Lines\n";
  std::ofstream(routing) << "[Routing Entry]\nDevice=Lines\nMinPLA=3\nMinELA=5\nAddress=COM%PLA%\n";

  std::vector<SettingsSection> channelFile, routingFile;
  ASSERT_TRUE(readSettingsFile(channels, channelFile));
  ASSERT_TRUE(readSettingsFile(routing, routingFile));
  ASSERT_EQ(channelFile.size(), 3u);
  EXPECT_EQ(channelFile[0].keys("Default", ""), "Lines");
  // The second argument is what the caller gets back for a key the section does not have.
  EXPECT_EQ(channelFile[1].keys("Missing", "given"), "given");

  Reports reports;
  ChannelTable table;
  table.loadChannels(&channelFile, channelFile[0].keys("Default", ""), reports.sink());
  table.loadRoutes(&routingFile, reports.sink());
  EXPECT_EQ(reports.count(kDuplicateDeviceText), 2);  // the second default and the second name
  ASSERT_NE(table.defaultChannel(), nullptr);
  EXPECT_EQ(table.defaultChannel()->serial.bitRate, 19200);
  std::string address;
  ASSERT_NE(table.route(3, 5, address), nullptr);
  // MinPLA=3 and MinELA=5 without upper bounds cover exactly this pair, and %PLA% becomes 3.
  EXPECT_EQ(serialLineAddress(address, 3, 5), "\\\\.\\COM3");
  // Reports may be shown or logged, so the channel's password must not turn up in the text of one.
  for (const auto& r : reports.seen) EXPECT_EQ(r.first.find("secret"), std::string::npos);

  std::vector<SettingsSection> none;
  EXPECT_FALSE(readSettingsFile(machine.root() + "/missing.ini", none));

  // Starts from a file that group and others can read, so that the next call has something to
  // change. The call gives back an error, hence the ASSERT_FALSE.
  ASSERT_FALSE(vek::platform::setAccess(channels, 0644, -1));
  EXPECT_EQ(protectChannelFile(channels, false), FileProtection::Changed);
  EXPECT_EQ(vek::testkit::permissionBits(channels) & 0777, 0600);
  // The rights are already 0600, so a second call finds nothing to do.
  EXPECT_EQ(protectChannelFile(channels, false), FileProtection::Kept);
  // The group reads it only where the machine has the product group.
  unsigned gid = 0;
  // Whether the group exists depends on the machine running the test, so the expectations below
  // branch on it: 0640 with the group, and still 0600 without it.
  const bool productGroup = vek::platform::productGroup(gid);
  uint32_t mode = 0;
  EXPECT_EQ(protectChannelFile(channels, true, &mode), productGroup ? FileProtection::Changed : FileProtection::Kept);
  EXPECT_EQ(mode, productGroup ? 0640u : 0600u);
  // Compares the mode that was handed back with the one on disk, so that the two cannot drift
  // apart.
  EXPECT_EQ(vek::testkit::permissionBits(channels) & 0777, mode);
  EXPECT_EQ(protectChannelFile(machine.root() + "/missing.ini", false), FileProtection::Missing);
}

}  // namespace

TEST(SettingsFiles, ABinaryFileOrAValueBeyondTheReadersLimitIsNamedWithWhatWasDone) {
  // Stands in for the message boxes while the test runs, scripted with kIdIgnore, and keeps their
  // texts for the checks below.
  vek::testkit::ScriptedMessageBox boxes(vek::kIdIgnore);
  vek::testkit::IsolatedMachine machine;
  const std::string channels = machine.root() + "/VEKcom.ini";
  const std::string routing = machine.root() + "/VEKcomRouting.ini";
  // The head of an executable, NUL bytes among them.
  const char head[] =
      "\x7f"
      "ELF\x02\x01\x01\0\0\0\x03\0>\0";
  // The length is given because a string built from the pointer alone would end at the first NUL.
  // The 1 taken off is the literal's own terminator.
  std::string binary(head, sizeof head - 1);
  // The bytes are the same on each run. Since 7919 is odd, i * 7919 passes through all 256 byte
  // values in every 256 steps, so more NUL bytes and line ends are among them.
  for (int i = 0; i < 2000; ++i) binary.push_back(char((i * 7919) & 0xFF));
  // Binary mode keeps the line-end bytes from being translated on platforms that do so.
  std::ofstream(channels, std::ios::binary) << binary;
  std::ofstream(routing, std::ios::binary)
      << "[Routing Entry]\nDevice=Lines\nMinPLA=1\nAddress=COM" + std::string(9000, '1') + "\n";
  Reports reports;
  // The delay of 0 lets the second read follow at once, so the test does not wait.
  const ServerSettings s = readServerSettings(channels, routing, reports.sink(), 0);
  EXPECT_TRUE(boxes.sawText(channels + ", line 1: a NUL byte; this is no text file, and nothing after it is read"));
  // The second read of the channel file says what it could not understand.
  EXPECT_TRUE(boxes.sawText("on line 1 in " + channels)) << boxes.shown().size();
  EXPECT_TRUE(boxes.sawText(routing + ", line 4: a value reaches the limit of 8191 characters and is cut there"));
  // A value that was cut does not cost the file: the routing entry is still used.
  ASSERT_TRUE(s.haveRoutingFile);
  ASSERT_EQ(s.routingFile.size(), 1u);
  // The limit counts the whole value, so 3 characters of "COM" and 8188 digits make up the 8191
  // that are kept of the 9003 written.
  EXPECT_EQ(s.routingFile[0].keys("Address", ""), "COM" + std::string(8188, '1'));
  for (const auto& box : boxes.shown()) EXPECT_EQ(box.text.find("Heap will be corrupted"), std::string::npos);
}
