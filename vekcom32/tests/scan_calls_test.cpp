// The scanner's calls: an incoming connection it takes over stays up past the group's own
// release, only while the scanner is active, and goes with the scanner's Break or its end.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lines/modem_lines.h"
#include "sessions/session_service.h"

using namespace vek::server;

namespace {

struct RecordingModem : GroupModem {
  void postDial() override {}
  void postBreak(uint16_t address) override { breaks.push_back(address); }
  std::vector<uint16_t> breaks;
};

/// A group with one modem; `answer` makes the modem's connection an answered call from PLA:ELA,
/// as the modem has it when it reports the connection.
struct AnsweringGroup {
  AnsweringGroup() : group(std::make_shared<CModemGroupChannel>(ModemGroupConfig{})) {
    group->AddModem(&modem);
    group->Complete();
  }
  void answer(uint8_t pla, uint8_t ela) {
    group->SetTarget(modem, pla, ela, "", "");
    modem.incoming = true;
    modem.state = ModemState::Established;
    modem.count = 1;
    group->setNoOfIncomming(group->noOfIncomming() + 1);
  }
  RecordingModem modem;
  std::shared_ptr<CModemGroupChannel> group;
};

constexpr uint16_t kCaller = 9 | (2 << 8);

}  // namespace

TEST(ScanCalls, AnActiveScannerKeepsAnAnsweredCallUntilItsOwnBreak) {
  AnsweringGroup g;
  ScanCalls scan;
  g.answer(9, 2);
  // Not active: the connection is not taken over.
  EXPECT_FALSE(scan.offerConnected(g.group, g.modem, 9, 2));
  EXPECT_EQ(g.modem.count, 1);
  scan.setActive(true);
  ASSERT_TRUE(scan.offerConnected(g.group, g.modem, 9, 2));
  EXPECT_EQ(g.modem.count, 2);
  EXPECT_EQ(g.group->modemFor(kCaller), &g.modem);
  // Once the address is the scanner's, a second report adds nothing.
  EXPECT_FALSE(scan.offerConnected(g.group, g.modem, 9, 2));
  EXPECT_EQ(g.modem.count, 2);

  // The group's release after the report leaves the connection standing.
  g.group->Break(9, 2);
  EXPECT_TRUE(g.modem.breaks.empty());
  EXPECT_EQ(g.modem.count, 1);
  // A Break for an address that is not the scanner's is left to the plain connection.
  EXPECT_FALSE(scan.breakCall(7, 1));
  ASSERT_TRUE(scan.breakCall(9, 2));
  EXPECT_EQ(g.modem.breaks, std::vector<uint16_t>{kCaller});
  EXPECT_EQ(g.group->noOfIncomming(), 0);
  EXPECT_FALSE(scan.breakCall(9, 2));
}

TEST(ScanCalls, OnlyAnsweredCallsForTheirOwnTargetAreTakenOver) {
  AnsweringGroup g;
  ScanCalls scan;
  scan.setActive(true);
  g.answer(9, 2);
  // Another address than the modem's target.
  EXPECT_FALSE(scan.offerConnected(g.group, g.modem, 9, 3));
  // A call the server dialled itself.
  g.modem.incoming = false;
  EXPECT_FALSE(scan.offerConnected(g.group, g.modem, 9, 2));
  EXPECT_EQ(g.modem.count, 1);
  EXPECT_FALSE(scan.holds(9, 2));
}

TEST(ScanCalls, AFailedCallIsBrokenOffOnceAndTheEndBreaksWhatStands) {
  AnsweringGroup g;
  ScanCalls scan;
  scan.setActive(true);
  g.answer(9, 2);
  ASSERT_TRUE(scan.offerConnected(g.group, g.modem, 9, 2));
  g.group->Break(9, 2);
  // A failure on another group changes nothing.
  CModemGroupChannel other(ModemGroupConfig{});
  scan.failed(other, 9, 2);
  EXPECT_TRUE(g.modem.breaks.empty());
  scan.failed(*g.group, 9, 2);
  EXPECT_EQ(g.modem.breaks, std::vector<uint16_t>{kCaller});
  scan.failed(*g.group, 9, 2);
  // The scanner's later Break only forgets the address.
  EXPECT_TRUE(scan.breakCall(9, 2));
  EXPECT_EQ(g.modem.breaks.size(), 1u);

  g.answer(9, 2);
  ASSERT_TRUE(scan.offerConnected(g.group, g.modem, 9, 2));
  g.group->Break(9, 2);
  scan.endCalls();
  EXPECT_EQ(g.modem.breaks.size(), 2u);
  EXPECT_FALSE(scan.holds(9, 2));
}
