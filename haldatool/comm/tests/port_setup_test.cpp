// The setup of a found TCP/IP port, the controller address behind it and its adoption, and the
// upgrade of the port's operating system, over a network and a communication client of the
// test's making.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "haldacomm/com_sub.h"
#include "haldacomm/module.h"
#include "haldacomm/tcp_port.h"
#include "module_fakes.h"
#include "port_fakes.h"
#include "test_support.h"
#include "toolcommon/wrappers.h"
#include "vekglib/host_path.h"

using namespace vek::halda;
using vek::halda::testing::FakeClient;
using vek::halda::testing::NumberedTexts;
using vek::halda::testing::RecordingHost;
using namespace vek::halda::testing::ports;

namespace {

using Bytes = FakeClient::Bytes;

class PortSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both makers capture this fixture, which is why TearDown puts empty ones in their place: a
    // finder made after the test would refer to a network that is gone.
    SetFinderMaker([this] { return std::make_unique<FakeFinder>(net); });
    SetImageMaker([this] { return std::make_unique<FakeImage>(net); });
    FakeImage::invalid = false;
    // The old finder is released first so that CreateFinder builds one with the maker just set.
    // The journal is emptied afterwards, so a test sees only its own calls.
    ComSub::ReleaseFinder();
    ComSub::CreateFinder();
    net.calls.clear();
    client.answer = [this](const Bytes& request, Bytes& reply) { return answer(request, reply); };
  }
  void TearDown() override {
    ComSub::ReleaseFinder();
    SetFinderMaker({});
    SetImageMaker({});
    // TcpSettings is shared by all tests, and without the reset the serial number of one would be
    // found by the next.
    ComSub::ResetTcpSettings();
  }

  /// Polls answer at the addresses of `answering`; the system segment's cells 0 and 1 hold
  /// the controller's own address 12:7.
  bool answer(const Bytes& request, Bytes& reply) {
    const std::string address = std::to_string(request.at(0)) + ":" + std::to_string(request.at(1));
    bool there = false;
    for (const std::string& a : answering) there = there || a == address;
    if (!there) return false;
    // Cell 0 gives 12 and other cells give 7, whichever address was asked. So 255:30 reports the
    // controller's own 12:7.
    if (request.size() >= 5 && request[2] == 7 && request[3] == 241) reply = {uint8_t(request[4] == 0 ? 12 : 7)};
    return true;
  }

  /// The port of the document's settings; `found` runs the search that lists the ports as they
  /// are then.
  void documentPort(bool dhcp) {
    // Only mac and serial are given; the rest are the record's defaults, which differ from the
    // settings below, so the values in the journal can only come from TcpSettings.
    net.ports = {{"00:11", "0123"}};
    TcpSettings.CurrentSN = "0123";
    TcpSettings.CurrentName = "Room 12";
    TcpSettings.CurrentDesc = "North wing";
    TcpSettings.DHCP = dhcp;
    TcpSettings.FullDNS = "room12.site";
    TcpSettings.IP = "10.1.2.3";
    TcpSettings.Subnet = "255.255.0.0";
    TcpSettings.Gateway = "10.1.0.1";
  }
  void found() {
    ComSub::SearchAll();
    net.calls.clear();
  }

  // Leaves out the finder's search calls, so what the setup tells the port can be compared as one
  // exact sequence.
  std::vector<std::string> portCalls() const {
    std::vector<std::string> out;
    for (const std::string& c : net.calls)
      if (c.rfind("Search", 0) != 0 && c.rfind("ClearSearch", 0) != 0 && c.rfind("StopSearch", 0) != 0 &&
          c.rfind("AlsoSearch", 0) != 0)
        out.push_back(c);
    return out;
  }

  Network net;
  NumberedTexts texts;
  SetupHost host;
  FakeClient client;
  // The collective address and the controller's own one. A test narrows the list to make a certain
  // request fail.
  std::vector<std::string> answering{"255:30", "12:7"};
};

TEST_F(PortSetup, WithoutASerialNumberNothingReachesTheNetwork) {
  TcpSettings.CurrentSN.clear();
  EXPECT_FALSE(ComSub::SetupPort());
  EXPECT_TRUE(net.calls.empty());
  EXPECT_TRUE(client.sent.empty());
}

TEST_F(PortSetup, ReachableSettingsAreCommittedAtOnceAndTheControllerIsMarkedForAColdStart) {
  for (bool dhcp : {false, true}) {
    SCOPED_TRACE(dhcp);
    documentPort(dhcp);
    net.calls.clear();
    client.sent.clear();
    client.descriptions.clear();
    client.ports.clear();
    EXPECT_TRUE(ComSub::SetupPort());
    std::vector<std::string> expected{"ControllerName Room 12", "ControllerDesc North wing",
                                      std::string("UseDHCP ") + (dhcp ? "True" : "False")};
    if (dhcp) {
      expected.push_back("DNSname room12.site");
    } else {
      for (const char* c : {"ConfIP 10.1.2.3", "ConfMask 255.255.0.0", "ConfGW1 10.1.0.1"}) expected.push_back(c);
    }
    // Commit comes last, after every setting has been handed over.
    expected.push_back("Commit True");
    EXPECT_EQ(portCalls(), expected);
    EXPECT_TRUE(host.questions.empty());
    EXPECT_EQ(ComSub::VEKcomPort, 100u);
    // The controller's address is read first through 255:30, cells 0 and 1 giving 12 and 7. The
    // cold start flag is then written to 12:7 itself.
    EXPECT_EQ(client.sent, (std::vector<Bytes>{{255, 30, 7, 241, 0}, {255, 30, 7, 241, 1}, {12, 7, 2, 250, 32, 1}}));
    EXPECT_EQ(client.descriptions,
              (std::vector<std::string>{"255:30.QSystem.PLA", "255:30.QSystem.ELA", "ColdSFlagForTcpIp=1"}));
    // All three requests go through 100, the session port of the found port, not through the
    // client's usual one.
    EXPECT_EQ(client.ports, (std::vector<uint32_t>{100, 100, 100}));
  }
}

TEST_F(PortSetup, ALostConnectionAheadIsAskedAndCancelWritesNothing) {
  const struct {
    bool local;
    const char* start;
  } cases[] = {
      {true,
       "Can not setup. The configured IP Settings of the controller do not match the settings of your network. You "
       "can try to use a crossover network cable.\r\nPress Cancel"},
      {false,
       "Can not setup. The configured IP settings of the controller are not appropriate for the network where it is "
       "connected.\r\nPress Cancel"},
  };
  for (const auto& c : cases) {
    documentPort(false);
    net.ports[0].willLose = true;
    net.ports[0].local = c.local;
    // Searches again because found ports hold copies: without it the finder's port would still
    // have willLose false, and no question would be asked.
    found();
    host.questions.clear();
    host.ok = false;
    net.calls.clear();
    client.sent.clear();
    EXPECT_FALSE(ComSub::SetupPort());
    ASSERT_EQ(host.questions.size(), 1u);
    // The opening depends on whether the port is local, while the closing line below is the same
    // for both, so start and end are compared separately.
    EXPECT_EQ(host.questions[0].rfind(c.start, 0), 0u) << host.questions[0];
    const std::string end = "\r\nPress Cancel to exit the setup command or Ok to proceed.";
    EXPECT_EQ(host.questions[0].substr(host.questions[0].size() - end.size()), end);
    EXPECT_EQ(std::count(net.calls.begin(), net.calls.end(), "Commit True"), 0);
    EXPECT_TRUE(client.sent.empty());

    // The same port and the same question; only the answer differs, and now the settings are
    // committed exactly once.
    host.ok = true;
    EXPECT_TRUE(ComSub::SetupPort());
    EXPECT_EQ(std::count(net.calls.begin(), net.calls.end(), "Commit True"), 1);
  }
}

TEST_F(PortSetup, AFailedReadOrAnInvalidPortGivesFalse) {
  documentPort(false);
  // Only 12:7 answers, so the first read at 255:30 fails. The setup stops after that one request,
  // and no cold start flag is written.
  answering = {"12:7"};
  EXPECT_FALSE(ComSub::SetupPort());
  EXPECT_EQ(client.sent.size(), 1u);

  answering = {"255:30", "12:7"};
  // The controller answers again here; what makes the setup fail is the port, which reports itself
  // invalid.
  net.ports[0].valid = false;
  found();
  EXPECT_FALSE(ComSub::SetupPort());
}

TEST_F(PortSetup, TheControllerAddressIsTheFirstThatAnswers) {
  const struct {
    std::vector<std::string> answering;
    bool found;
    int16_t pla, ela;
    size_t requests;
  } cases[] = {
      {{"254:30", "254:254", "255:31"}, true, 254, 30, 1},
      {{"254:254", "255:31"}, true, 254, 254, 2},
      {{"255:30"}, true, 12, 7, 5},
      {{"255:31"}, true, 12, 7, 6},
      {{}, false, -1, -1, 4},
  };
  for (const auto& c : cases) {
    answering = c.answering;
    client.sent.clear();
    // The -1 shows that a failed search leaves both outputs unchanged.
    int16_t pla = -1, ela = -1;
    EXPECT_EQ(ComSub::FindControllerAddress(pla, ela), c.found);
    EXPECT_EQ(pla, c.pla);
    EXPECT_EQ(ela, c.ela);
    EXPECT_EQ(client.sent.size(), c.requests);
  }
  // The collective address's cells are read 0 then 1, quietly.
  EXPECT_EQ(client.flags & 0x80000000u, 0x80000000u);
}

TEST_F(PortSetup, AnAdoptedAddressMovesTheDocumentAndItsDefaults) {
  host.yes = false;
  ComSub::AdoptControllerAddress(12, 7, 254, 30);
  ASSERT_EQ(host.questions.size(), 1u);
  // The question is made of two texts joined by a line break. Answering no leaves the address and
  // the modified mark as they were.
  EXPECT_EQ(host.questions[0], "T4553\r\nT4554");
  EXPECT_FALSE(host.modified);
  EXPECT_EQ(host.value(kParamPla), 12);

  // These texts carry the address placeholder in three spellings. The first text gets the old
  // address and the second the new one, and each occurrence is replaced, not just the first.
  struct Tagged : NumberedTexts {
    std::string GetText(int number) override {
      return number == 4553 ? "Was at pla:ela, and PLA:ELA." : "Now at Pla:Ela?";
    }
  } tagged;
  host.questions.clear();
  host.yes = true;
  ComSub::AdoptControllerAddress(12, 7, 254, 30);
  ASSERT_EQ(host.questions.size(), 1u);
  EXPECT_EQ(host.questions[0], "Was at 12:7, and 12:7.\r\nNow at 254:30?");
  EXPECT_EQ(host.value(kParamPla), 254);
  EXPECT_EQ(host.value(kParamEla), 30);
  // Both defaults take the new ELA, 30, and not the PLA.
  EXPECT_EQ(*host.params[346]->DefValue.number(), 30);
  EXPECT_EQ(*host.params[511]->DefValue.number(), 30);
  EXPECT_TRUE(host.modified);
  EXPECT_EQ(host.hints, (std::vector<int>{0}));
}

class PortUpgrade : public PortSetup {
 protected:
  void SetUp() override {
    // The base must run first: it installs the finder maker that the search below relies on. That
    // search lists the port, and the journal is emptied again afterwards.
    PortSetup::SetUp();
    net.ports = {{"00:11", "0123"}};
    ComSub::SearchAll();
    net.calls.clear();
  }
  /// Puts an image file of the port's type where the upgrade looks for it.
  std::filesystem::path placeImage(int16_t type) {
    const std::string name = ComSub::UpgradeFileName(type);
    const std::filesystem::path where = vek::files::toHostPath(name);
    std::filesystem::create_directories(where.parent_path());
    std::ofstream(where) << "image";
    return where;
  }
};

TEST_F(PortUpgrade, TheFileIsNamedByThePortsTypeBelowTheSystemLibrary) {
  // The drive name is resolved in the same way as in the code under test, so the expected path
  // holds wherever the library lies on this machine.
  const std::string slib = vek::toolcommon::toAnsi(vek::toolcommon::VEKlibDLL::TransVirtDrive(u"SLIB:", 0));
  ASSERT_FALSE(slib.empty());
  EXPECT_EQ(ComSub::UpgradeFileName(3), slib + "VEKreal\\3.TcpIpPortOS");
  EXPECT_EQ(ComSub::UpgradeFileName(12), slib + "VEKreal\\12.TcpIpPortOS");
}

TEST_F(PortUpgrade, AMissingOrInvalidFileStopsBeforeAnyQuestion) {
  // Removes a file that an earlier run may have left, or the missing-file message would not
  // appear.
  std::filesystem::remove(vek::files::toHostPath(ComSub::UpgradeFileName(3)));
  ComSub::UpgradePortOS("0123");
  EXPECT_EQ(texts.shown, (std::vector<std::string>{"Can not find a TcpIpPortOS upgrade file."}));

  const std::filesystem::path file = placeImage(3);
  // The file is there now, but the image refuses it: this tells the second message from the first.
  FakeImage::invalid = true;
  texts.shown.clear();
  ComSub::UpgradePortOS("0123");
  ASSERT_EQ(texts.shown.size(), 1u);
  EXPECT_EQ(texts.shown[0],
            "The Upgrade file: " + ComSub::UpgradeFileName(3) + " is not a valid TCP/IP Port OS upgrade file!");
  EXPECT_TRUE(host.questions.empty());
  std::filesystem::remove(file);
}

TEST_F(PortUpgrade, AnUnknownPortCannotBeUpgraded) {
  ComSub::UpgradePortOS("0999");
  ASSERT_EQ(texts.shown.size(), 1u);
  EXPECT_NE(texts.shown[0].find("- The selected controller could not be found on the network."), std::string::npos);
}

TEST_F(PortUpgrade, ASuccessfulUpgradeSearchesAgainAndShowsTheNewRevision) {
  const std::filesystem::path file = placeImage(3);
  host.yes = false;
  ComSub::UpgradePortOS("0123");
  // The question names both revisions, the port's own and the image's, before anything is written.
  // Declining it leaves the journal without an upgrade.
  ASSERT_EQ(host.questions.size(), 1u);
  EXPECT_NE(host.questions[0].find("Revision in the controller: 1.0-0-0\r\nRevision to upgrade to: 1.1-0-0"),
            std::string::npos)
      << host.questions[0];
  EXPECT_EQ(std::count(net.calls.begin(), net.calls.end(), "Upgrade 1.1-0-0"), 0);

  host.yes = true;
  ComSub::UpgradePortOS("0123");
  EXPECT_EQ(std::count(net.calls.begin(), net.calls.end(), "Upgrade 1.1-0-0"), 1);
  // The search after the upgrade is a new one.
  EXPECT_EQ(net.calls.back(), "Search");
  EXPECT_EQ(host.infos,
            (std::vector<std::string>{
                "The controller has been upgraded successfully!\r\n\r\nNew revision in the controller: 1.1-0-0"}));
  EXPECT_TRUE(texts.shown.empty());
  // One pair for both rounds: the declined upgrade did not touch the pointer.
  EXPECT_EQ(host.pointer, (std::vector<bool>{true, false}));

  net.ports[0].upgrades = false;
  // Lists the port again so that its copy has upgrades set to false; the earlier copy would still
  // succeed.
  ComSub::SearchAll();
  host.infos.clear();
  ComSub::UpgradePortOS("0123");
  ASSERT_EQ(texts.shown.size(), 1u);
  EXPECT_NE(
      texts.shown[0].find("- The connection to the controller was lost.\r\n- Incorrect format in the upgrade file."),
      std::string::npos);
  // A refused upgrade shows its possible causes as a message, and the success information is left
  // out.
  EXPECT_TRUE(host.infos.empty());
  std::filesystem::remove(file);
}

}  // namespace
