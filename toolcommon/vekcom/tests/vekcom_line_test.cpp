// The request module's bytes through the real communication client, VEKcom32 and a simulated
// controller on a pty, read back from the controller's frame log.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testkit/line_simulator.h"
#include "toolcommon/vekcom.h"

using namespace vek::toolcommon::VEKCOM;
using vek::testkit::LineSimulator;

namespace {

using vek::testkit::writeFile;

using vek::testkit::requestsIn;

struct Line {
  explicit Line(const std::vector<std::string>& extra) {
    const char* root = std::getenv("VEK_TEST_ROOT");
    const char* machine = std::getenv("VEK_MACHINE_FOLDER");
    log = std::string(root ? root : "/tmp") + "/controller.log";
    std::remove(log.c_str());
    std::vector<std::string> args{"serial", "--address", "1:2", "--log", log, "--time-limit", "90"};
    args.insert(args.end(), extra.begin(), extra.end());
    sim = std::make_unique<LineSimulator>(args);
    writeFile(std::string(machine) + "/VEKcom.ini", "[Device]\nName=Lines\nPort=COM1\n");
    writeFile(std::string(machine) + "/VEKcomRouting.ini",
              "[Routing Entry]\nDevice=Lines\nMinPLA=1\nMaxPLA=1\nAddress=" + sim->ptyPath() + "\n");
    // The server the first request starts ends by itself 3 s after the last one.
    ::setenv("VEK_COMSERVER_IDLE", "20", 1);  // outlasts a slow step under the thread checker
  }
  std::string log;
  std::unique_ptr<LineSimulator> sim;
};

constexpr uint32_t kQuiet = kFlagNoMessage;

}  // namespace

TEST(VekcomLine, EachMemberSendsItsBytesToTheControllerByAddress) {
  if (!LineSimulator::available()) GTEST_SKIP() << "no simulator";
  Line line({"--cell", "241:36=471", "--cell", "10:3=0", "--fault", "152:silent:2"});
  int32_t error = -1;
  uint8_t x = 0;
  EXPECT_TRUE(ReadCellX(0, 1, 2, 241, 0, 36, x, kQuiet, error, u"Model"));
  EXPECT_EQ(error, 0);
  EXPECT_EQ(x, 471 & 0xFF);
  EXPECT_TRUE(ReadCellX(0, 1, 2, 241, 0, 60, x, kQuiet, error, u""));
  EXPECT_TRUE(ReadCellX(0, 1, 2, 241, 1, 75, x, kQuiet, error, u""));
  EXPECT_TRUE(ReadCellX(0, 1, 2, 241, 0, 200, x, kQuiet | kFlagShortCells, error, u""));
  ReadCellX(0, 1, 2, 241, 0, 300, x, kQuiet | kFlagShortCells, error, u"");
  EXPECT_TRUE(WriteCellI(0, 1, 2, 10, 0, 3, 0x1234, kQuiet, error, u""));
  int16_t i = 0;
  EXPECT_TRUE(ReadCellI(0, 1, 2, 10, 0, 3, i, kQuiet, error, u""));
  EXPECT_EQ(i, 0x1234);
  EXPECT_TRUE(WriteText(0, 1, 2, 5, u"ABC", kQuiet, error, u""));
  // A controller that stays silent twice is asked twice, then the poll fails.
  EXPECT_FALSE(PollModule(0, 1, 2, kQuiet, error, u""));
  EXPECT_NE(error, 0);
  EXPECT_TRUE(PollModule(0, 1, 2, kQuiet, error, u""));

  const std::vector<std::string> expected{"01 02 07 f1 24",    "01 02 34 f1 01 00",
                                          "01 02 34 f1 02 0f", "01 02 07 f1 c8",
                                          "01 02 34 f1 05 00", "01 02 83 0a 03 34 12",
                                          "01 02 08 0a 03",    "01 02 85 05 41 42 43",
                                          "01 02 98",          "01 02 98",
                                          "01 02 98"};
  EXPECT_EQ(requestsIn(line.log), expected);
}

TEST(VekcomLine, RealsLogicAndTextsComeBackDecoded) {
  if (!LineSimulator::available()) GTEST_SKIP() << "no simulator";
  Line line({"--cell", "241:50=0.3125", "--cell", "241:51=5"});
  int32_t error = -1;
  float r = 0;
  EXPECT_TRUE(ReadCellR(0, 1, 2, 241, 0, 50, r, kQuiet, error, u""));
  EXPECT_EQ(r, 0.3125f);
  bool l = false;
  EXPECT_TRUE(ReadCellL(0, 1, 2, 241, 0, 51, l, kQuiet, error, u""));
  EXPECT_TRUE(l);
  // Text bytes go to the controller in the OEM code page and come back the same.
  EXPECT_TRUE(WriteText(0, 1, 2, 7, u"\u00C5\u00C4\u00D6", kQuiet, error, u""));
  std::u16string text;
  EXPECT_TRUE(ReadText(0, 1, 2, 7, text, kQuiet, error, u""));
  EXPECT_EQ(text, u"\u00C5\u00C4\u00D6");
  const std::vector<std::string> sent = requestsIn(line.log);
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[2], "01 02 85 07 8f 8e 99");
  EXPECT_EQ(sent[3], "01 02 8a 07");
}
