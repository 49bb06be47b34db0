// SendConfig against first-generation boards of the simulator on 127.0.0.2:
// the board located by its serial number, the block sent, every box and event.
#include <gtest/gtest.h>

#include "firstgen/tests/firstgen_support.h"

using namespace vek;
using namespace vek::tn471x;
using namespace vek::tn471x::test;

// Drives SendConfig against simulated boards and compares the numbers it writes back, the boxes it
// shows and the calls two event sinks count. Sending sets serial 4242, so a board with serial 99
// counts as missing and one with kSerial as found. A missing board sets out to 1 and raises the
// setup event, while a refused connection or an oversized configuration gives a box and result 0.
// For the accepted block the commands seen by the simulator are compared as well.
TEST(SendConfig, WithoutABoardAndWithFlagOneOnlyTheEventTells) {
  NEED_SIMULATOR();
  Boards boards(firstGenBoard("00A0B1C2D3E4", 99, "other.site"));
  Sending s;
  // The 7 is a value SendConfig must overwrite; starting from 0, an untouched result would pass
  // for a failed send.
  int32_t out = 0, result = 7;
  ASSERT_EQ(s.config->SendConfig(1, &out, nullptr, &result), VEK_S_OK);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(out, 1);
  EXPECT_EQ(s.first.sink->calls, 1);
  EXPECT_EQ(s.second.sink->calls, 1);
  EXPECT_TRUE(s.boxes.shown().empty());
}

TEST(SendConfig, WithoutABoardTheUserIsToldToSetItUpAgain) {
  NEED_SIMULATOR();
  Boards boards(firstGenBoard("00A0B1C2D3E4", 99, "other.site"));
  Sending s;
  int32_t out = 0, result = 7;
  ASSERT_EQ(s.config->SendConfig(0, &out, nullptr, &result), VEK_S_OK);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(out, 1);
  EXPECT_EQ(s.first.sink->calls, 1);
  ASSERT_EQ(s.boxes.shown().size(), 1u);
  EXPECT_TRUE(
      s.boxes.sawText("Could not find the TARN with the same serial number that once was set up. Locate the "
                      "TARN or setup another."));
  EXPECT_TRUE(s.boxes.sawText("Redo setup"));
  // The low four bits of a message box type hold its button set, so the mask leaves icon and
  // default button out of the comparison.
  EXPECT_EQ(s.boxes.shown()[0].type & 0xF, kMbOk);
}

TEST(SendConfig, ABoardThatRefusesTheConnectionIsNoSetupCase) {
  NEED_SIMULATOR();
  struct Case {
    const char* what;
    bool onSubnet;
    std::string text;
  } cases[] = {
      {"on a subnet of this computer", true,
       "Could not send configuration to the TARN. It was found on the network, but did not accept the connection."},
      {"on no subnet of this computer", false,
       "Could not send configuration to the TARN. Its IP address is not on any subnet of this computer. You may have "
       "to revise the PCs IP settings."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Boards boards(firstGenBoard("00A0B1C2D3E4", kSerial, "tarn.site", "\"refuse_tcp\": true"));
    Sending s;
    if (!c.onSubnet) s.host.info.addressRows = {{0x0A000001, 0xFF000000, 1, "eth0"}};
    int32_t out = 7, result = 7;
    ASSERT_EQ(s.config->SendConfig(0, &out, nullptr, &result), VEK_S_OK);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(out, 0);
    // The board was found, so neither the event nor out may send the user back to setup.
    EXPECT_EQ(s.first.sink->calls, 0);
    ASSERT_EQ(s.boxes.shown().size(), 1u);
    EXPECT_EQ(s.boxes.shown()[0].text, c.text + "\r\n\r\nRedo Load Config");
  }
}

TEST(SendConfig, AGoodBoardTakesTheBlock) {
  NEED_SIMULATOR();
  Boards boards(firstGenBoard("00A0B1C2D3E4", kSerial, "tarn.site"));
  Sending s;
  ASSERT_EQ(putText(s.config.object, &CConfig::put_HostName, u"tarn"), VEK_S_OK);
  ASSERT_EQ(s.config->put_DHCP(0), VEK_S_OK);  // a fixed address: the name is not looked up
  int32_t out = 7, result = 7;
  ASSERT_EQ(s.config->SendConfig(0, &out, nullptr, &result), VEK_S_OK);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(out, 0);
  EXPECT_TRUE(s.boxes.shown().empty());
  EXPECT_EQ(s.first.sink->calls, 0);
  const std::vector<uint8_t> block = s.config->block();
  ASSERT_EQ(block.size(), 80u);
  const std::string bytes(block.begin(), block.end());
  // The 80 bytes travel under code 128, between an empty 640 and the closing 12928. Comparing the
  // checksum with that of block() shows that the board got exactly the configuration's bytes.
  EXPECT_EQ(commands(boards),
            (std::vector<std::string>{"640:0:00000000", "128:80:" + crcText(bytes), "12928:0:00000000"}));
}

TEST(SendConfig, AConfigurationThatDoesNotFitIsNotSent) {
  NEED_SIMULATOR();
  Boards boards(firstGenBoard("00A0B1C2D3E4", kSerial, "tarn.site"));
  Sending s;
  ASSERT_EQ(s.config->put_nMRTentries(11000), VEK_S_OK);
  int32_t out = 7, result = 7;
  ASSERT_EQ(s.config->SendConfig(0, &out, nullptr, &result), VEK_S_OK);
  EXPECT_EQ(result, 0);
  ASSERT_EQ(s.boxes.shown().size(), 1u);
  EXPECT_TRUE(s.boxes.sawText("The configuration does not fit"));
  // The size is checked before the board is searched for, so not even a search request goes out.
  EXPECT_TRUE(boards.requests().empty());
}
