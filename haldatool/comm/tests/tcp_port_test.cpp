// The document's TCP/IP port settings and the port finder, over a finder of the test's making.
#include <gtest/gtest.h>

#include "haldacomm/com_sub.h"
#include "haldacomm/tcp_port.h"
#include "module_fakes.h"
#include "port_fakes.h"
#include "test_support.h"
#include "toolcommon/wrappers.h"
#include "vekglib/intp_api.h"

using namespace vek::halda;
using vek::halda::testing::FakeClient;
using vek::halda::testing::NumberedTexts;
using vek::halda::testing::RecordingHost;
using namespace vek::halda::testing::ports;

namespace {

// Checks how the TCP/IP settings are read and saved and how ports are searched, over a network
// that exists only as a test object. Each case starts with a newly created finder over `net`: a
// test fills `net.ports` to decide what a search can find, and reads `net.calls` to see the order
// in which the finder was driven. Messages, questions and client requests are gathered in `texts`,
// `host` and `client`. The finder, the settings and the kind are shared state outside the fixture,
// so they are put back after each test.
class TcpPort : public ::testing::Test {
 protected:
  void SetUp() override {
    // The maker is installed before CreateFinder runs, and a finder left from earlier is released
    // in between, so that the new finder is the fake over this test's `net`.
    SetFinderMaker([this] { return std::make_unique<FakeFinder>(net); });
    ComSub::ReleaseFinder();
    ComSub::CreateFinder();
    ComSub::ComKind = ComSub::kSerial;
    // Drops what creating the finder may have recorded, so that a test can compare the whole list
    // of calls.
    net.calls.clear();
    // Reads the flag anew at each request, so a test can make the poll fail halfway through. The
    // answer bytes stay empty.
    client.answer = [this](const FakeClient::Bytes&, FakeClient::Bytes&) { return pollAnswers; };
  }
  void TearDown() override {
    ComSub::ReleaseFinder();
    // The maker captures this fixture and must not stay installed once the fixture is destroyed.
    SetFinderMaker({});
    ComSub::ResetTcpSettings();
    ComSub::ComKind = ComSub::kSerial;
  }

  /// A document of the given text, read.
  VEKINTPHANDLE document(const std::string& text) {
    // The caller owns the handle and deletes it with VEKintpDeleteIntpHandle.
    VEKINTPHANDLE profile = nullptr;
    uint32_t status = 0;
    VEKintpReadProfileString(text.c_str(), &profile, nullptr, 0, &status, "");
    return profile;
  }

  Network net;
  NumberedTexts texts;
  // The address 12:7 shows up again as the first two bytes of the requests and in the description
  // "Poll 12:7".
  RecordingHost host{12, 7};
  FakeClient client;
  bool pollAnswers = true;
};

std::string written(VEKINTPHANDLE handle) {
  return vek::toolcommon::toAnsi(vek::toolcommon::VEKintpDLL::WriteToString(handle));
}

}  // namespace

TEST_F(TcpPort, ASerialDocumentReadsAndSavesAsItsOneKey) {
  VEKINTPHANDLE doc = document("[TcpCfg]\r\nTcpEnabled=\"No\"\r\n");
  ASSERT_NE(doc, nullptr);
  // Set to the opposite kind first, so that the check for kSerial proves that reading changed it.
  ComSub::ComKind = ComSub::kTcpIp;
  EXPECT_TRUE(ComSub::ReadTcpCfg(doc));
  EXPECT_EQ(ComSub::ComKind, ComSub::kSerial);
  EXPECT_FALSE(TcpSettings.TcpEnabled);
  // The document has no DHCP key, so this is the value a setting takes when its key is absent.
  EXPECT_TRUE(TcpSettings.DHCP);
  EXPECT_TRUE(net.calls.empty());

  VEKINTPHANDLE out = VEKintpNewProfileIntpHandle("doc", 0, 0, "");
  ComSub::SaveTcpCfg(out);
  EXPECT_EQ(written(out), "[TcpCfg]\r\nTcpEnabled = \"No\"\r\n\r\n");
  VEKintpDeleteIntpHandle(&out);
  VEKintpDeleteIntpHandle(&doc);

  // No section: false, the kind stays.
  VEKINTPHANDLE none = document("[Other]\r\nA=\"1\"\r\n");
  ComSub::ComKind = ComSub::kTcpIp;
  EXPECT_FALSE(ComSub::ReadTcpCfg(none));
  EXPECT_EQ(ComSub::ComKind, ComSub::kTcpIp);
  VEKintpDeleteIntpHandle(&none);
}

TEST_F(TcpPort, EnabledWithoutAnEthernetAddressLooksNothingUp) {
  VEKINTPHANDLE doc = document("[TcpCfg]\r\nTcpEnabled=\"Yes\"\r\nCurrentSN=\"123\"\r\nCurrentMAC=\"\"\r\n");
  EXPECT_TRUE(ComSub::ReadTcpCfg(doc));
  EXPECT_EQ(ComSub::ComKind, ComSub::kTcpIp);
  // The serial number alone starts no look-up. The flag stays set here, while a port that was
  // found and taken leaves it false.
  EXPECT_TRUE(ComSub::SearchOnTcpSelect);
  EXPECT_TRUE(net.calls.empty());
  EXPECT_TRUE(client.sent.empty());
  VEKintpDeleteIntpHandle(&doc);
}

TEST_F(TcpPort, TextsComeBackUnchangedThroughTheDocument) {
  TcpSettings.TcpEnabled = true;
  TcpSettings.DHCP = false;
  TcpSettings.IP = "10.0.0.5";
  // Quotes, a semicolon, a closing bracket and a line break could each end a value early in a
  // profile text, so they must survive both writing and reading.
  TcpSettings.CurrentDesc = "a \"quoted\"; part] and\r\na second line";
  TcpSettings.CurrentName = "Room; 12";
  VEKINTPHANDLE out = VEKintpNewProfileIntpHandle("doc", 0, 0, "");
  ComSub::SaveTcpCfg(out);
  const std::string text = written(out);
  VEKintpDeleteIntpHandle(&out);
  // Reading overwrites TcpSettings, so the values to compare with are copied first.
  const TcpSettingsRecord saved = TcpSettings;
  VEKINTPHANDLE doc = document(text);
  ASSERT_TRUE(ComSub::ReadTcpCfg(doc));
  VEKintpDeleteIntpHandle(&doc);
  EXPECT_EQ(TcpSettings.CurrentDesc, saved.CurrentDesc) << ::testing::PrintToString(text);
  EXPECT_EQ(TcpSettings.CurrentName, saved.CurrentName);
  EXPECT_EQ(TcpSettings.IP, "10.0.0.5");
  EXPECT_FALSE(TcpSettings.DHCP);
  // "[TcpCfg]" has 8 characters and the line end 2, so an offset of 10 means that TcpEnabled is
  // the first key of the section.
  EXPECT_EQ(text.find("TcpEnabled"), text.find("[TcpCfg]") + 10);
}

// Leading zeros and leading letters do not count, so "0123" and "A123" both match "123". A text
// without a number at its end, such as "" or "12x", does not even match itself.
TEST_F(TcpPort, SerialNumbersNameTheSamePortExactly) {
  const struct {
    const char *a, *b;
    bool same;
  } cases[] = {{"0123", "123", true},
               {"A123", "123", true},
               {"123", "124", false},
               {"", "", false},
               {"12x", "12x", false},
               {"xx1701010004", "xx1701010004", true},
               // 17 001 003, 17 001 004 and 17 001 005 are one number in single precision.
               {"xx1701010003", "xx1701010004", false},
               {"xx1701010005", "xx1701010004", false}};
  for (const auto& c : cases) EXPECT_EQ(ComSub::SamePort(c.a, c.b), c.same) << c.a << " " << c.b;
}

TEST_F(TcpPort, AKnownPortIsTakenAndCarriesTheRequests) {
  // The port reports "0123" while the document asks for "123"; the look-up has to compare them as
  // numbers to take it.
  net.ports = {{"00:11", "0123"}};
  VEKINTPHANDLE doc = document(
      "[TcpCfg]\r\nTcpEnabled=\"Yes\"\r\nDHCP=\"No\"\r\nIP=\"10.0.0.5\"\r\nSubnet=\"255.255.255.0\"\r\n"
      "CurrentSN=\"123\"\r\nCurrentMAC=\"00:11\"\r\n");
  ASSERT_TRUE(ComSub::ReadTcpCfg(doc));
  VEKintpDeleteIntpHandle(&doc);
  // The order matters: old results are cleared and the search is aimed before it runs, and the
  // commit comes last.
  const std::vector<std::string> expected{"ClearSearch",
                                          "StopSearchAtSerial 123",
                                          "AlsoSearchSubnet 10.0.0.5 255.255.255.0",
                                          "AlsoSearchVEKcomConnected",
                                          "Search",
                                          "Commit True"};
  EXPECT_EQ(net.calls, expected);
  EXPECT_FALSE(ComSub::SearchOnTcpSelect);
  EXPECT_EQ(ComSub::VEKcomPort, 100u);
  // The poll went through the port of the temporary session.
  ASSERT_EQ(client.sent.size(), 1u);
  EXPECT_EQ(client.sent[0], (FakeClient::Bytes{12, 7, 152}));
  EXPECT_EQ(client.ports[0], 100u);
  EXPECT_EQ(client.descriptions[0], "Poll 12:7");
  // The controller object's next read goes through it too.
  int16_t model = 0;
  TheModule().GetControllerModel(model);
  // Only the route of the request is of interest here; the model that was read is not checked.
  EXPECT_EQ(client.sent.back(), (FakeClient::Bytes{12, 7, 8, 241, 36}));
  EXPECT_EQ(client.ports.back(), 100u);
}

TEST_F(TcpPort, ALookUpThatTakesNoPortKeepsTheDocumentsSettings) {
  // With an Ethernet address in the document the look-up does run, but it finds an empty network.
  net.ports = {};
  host.yes = true;
  VEKINTPHANDLE doc = document(
      "[TcpCfg]\r\nTcpEnabled=\"Yes\"\r\nDHCP=\"Yes\"\r\nFullDNS=\"room.local\"\r\nHostName=\"room\"\r\n"
      "CurrentSN=\"123\"\r\nCurrentMAC=\"00:11\"\r\n");
  ASSERT_TRUE(ComSub::ReadTcpCfg(doc));
  VEKintpDeleteIntpHandle(&doc);
  EXPECT_EQ(texts.shown, std::vector<std::string>{"T4557"});
  EXPECT_TRUE(TcpSettings.TcpEnabled);
  EXPECT_EQ(TcpSettings.FullDNS, "room.local");
  EXPECT_EQ(TcpSettings.HostName, "room");
  EXPECT_EQ(TcpSettings.CurrentSN, "123");
  EXPECT_EQ(ComSub::ComKind, ComSub::kTcpIp);

  // The port answers the search but not the poll: the interactive search takes it.
  net.ports = {{"00:11", "123"}};
  // The fixture's client now fails each request, while the finder still lists the port.
  pollAnswers = false;
  doc = document(
      "[TcpCfg]\r\nTcpEnabled=\"Yes\"\r\nDHCP=\"Yes\"\r\nHostName=\"room\"\r\nCurrentSN=\"123\"\r\n"
      "CurrentMAC=\"00:11\"\r\n");
  ASSERT_TRUE(ComSub::ReadTcpCfg(doc));
  VEKintpDeleteIntpHandle(&doc);
  EXPECT_TRUE(TcpSettings.TcpEnabled);
  EXPECT_EQ(TcpSettings.HostName, "room");
  // The document names no IP, so this value can only have come from the port that was found.
  EXPECT_EQ(TcpSettings.IP, "10.0.0.5");
  // Its mask is none of the computer's.
  EXPECT_EQ(host.infos,
            std::vector<std::string>{"It seems that the Controller and your computer are using different subnet."});
}

TEST_F(TcpPort, AnInteractiveSearchTakesOnlyASinglePort) {
  net.ports = {{"00:11", "123"}, {"00:22", "456"}};
  // Starts as true, so that the false expected below must have been written by the search.
  bool cancelled = true;
  // A search that takes no port still empties the settings, which this text makes visible.
  TcpSettings.CurrentName = "kept?";
  EXPECT_FALSE(ComSub::SearchPort(cancelled, ""));
  EXPECT_FALSE(cancelled);
  EXPECT_EQ(texts.shown, std::vector<std::string>{"T4560"});
  EXPECT_EQ(TcpSettings.CurrentName, "");
  EXPECT_EQ(ComSub::VEKcomPort, 0u);
  EXPECT_EQ(net.calls.back(), "UsesCrossCable False");
  EXPECT_EQ(host.questions, std::vector<std::string>{"T4552"});

  // One port: taken, with its values and the port of its temporary session.
  net.ports = {{"00:11", "123"}};
  ASSERT_TRUE(ComSub::SearchPort(cancelled, ""));
  EXPECT_EQ(TcpSettings.CurrentSN, "123");
  EXPECT_EQ(TcpSettings.CurrentMAC, "00:11");
  EXPECT_EQ(TcpSettings.Gateway, "10.0.0.1");
  EXPECT_EQ(TcpSettings.FullDNS, "room12.local");
  EXPECT_EQ(ComSub::VEKcomPort, 100u);

  // No: cancelled, nothing searched.
  host.yes = false;
  // Leaves only the calls of the refused search in the list.
  net.calls.clear();
  EXPECT_FALSE(ComSub::SearchPort(cancelled, ""));
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(net.calls, std::vector<std::string>{"UsesCrossCable False"});
}

TEST_F(TcpPort, AnotherSerialIsAskedAbout) {
  net.ports = {{"00:11", "777"}};
  host.yes = true;  // Yes to 4552, and Yes to 4556: nothing taken
  bool cancelled = false;
  EXPECT_FALSE(ComSub::SearchPort(cancelled, "123"));
  // The first question comes before the search. The second is asked because the port found, 777,
  // is not the 123 that was wanted.
  ASSERT_EQ(host.questions.size(), 2u);
  EXPECT_EQ(host.questions[1], "T4556");
  EXPECT_EQ(ComSub::VEKcomPort, 0u);
}

TEST_F(TcpPort, WinkStopsTheWinkingPortFirst) {
  // An empty serial number means stop; with nothing winking it makes no call.
  ComSub::WinkPort("");
  EXPECT_TRUE(net.calls.empty());
  EXPECT_EQ(ComSub::WinkIndex, -1);

  net.ports = {{"00:11", "123"}, {"00:22", "456"}};
  // WinkPort picks from the ports found, and WinkIndex is the zero-based place in that list, so a
  // search has to come first.
  ComSub::SearchAll();
  net.calls.clear();
  // "0456" matches the second port, and the call then carries that port's own spelling, "456".
  ComSub::WinkPort("0456");
  EXPECT_EQ(ComSub::WinkIndex, 1);
  ComSub::WinkPort("123");
  EXPECT_EQ(net.calls, (std::vector<std::string>{"StartWink 456", "StopWink 456", "StartWink 123"}));
  ComSub::WinkPort("");
  EXPECT_EQ(net.calls.back(), "StopWink 123");
  EXPECT_EQ(ComSub::WinkIndex, -1);
}

TEST_F(TcpPort, AnAimedSearchChecksTheAddress) {
  // An address that can not be read ends in a message before the finder is touched, so earlier
  // results are not cleared.
  ComSub::SearchAddress("nothing", "");
  EXPECT_EQ(texts.shown, std::vector<std::string>{"nothing is not a valid IP address!"});
  EXPECT_TRUE(net.calls.empty());
  ComSub::SearchAddress("10.0.0.9", "255.0.0.0");
  EXPECT_EQ(net.calls, (std::vector<std::string>{"ClearSearch", "AlsoSearchSubnet 10.0.0.9 255.0.0.0", "Search"}));
}
