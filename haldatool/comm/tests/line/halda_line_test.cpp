// The controller object, the connection manager and the controller start against the
// communication server and the simulated Halda room controller on a pty, over the program
// library the product ships; the requests are read back from the controller's frame log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "haldacomm/com_sub.h"
#include "haldacomm/mod_proj.h"
#include "haldacomm/module.h"
#include "haldacomm/module_search.h"
#include "haldacomm/vekapt_sub.h"
#include "line_support.h"
#include "module_fakes.h"
#include "test_support.h"
#include "testkit/line_simulator.h"
#include "vekglib/host_path.h"

using namespace vek::halda;
using vek::halda::testing::FixtureCore;
using vek::halda::testing::NumberedTexts;
using vek::halda::testing::RecordingHost;
using vek::halda::testing::requestsIn;
using vek::halda::testing::writeFile;
using vek::testkit::LineSimulator;

namespace {

/// The starts do not wait their 3 s here: the simulated controller is ready at once.
class NoWait : public StartCalls {
 public:
  // Registers itself for its own lifetime. The destructor puts nullptr back, so no later test
  // calls into a destroyed object.
  NoWait() { VEKaptSub::SetStartCalls(this); }
  ~NoWait() override { VEKaptSub::SetStartCalls(nullptr); }
  void WaitAfterStart() override {}
};

// Fixture for the tests that talk to a simulated controller. Each test checks that the simulator
// is available and only then calls start() with its own options. TearDown also runs after a skip,
// when nothing was started, so it may rely only on what the fixture itself constructs.
class HaldaLine : public ::testing::Test {
 protected:
  // Brings up the simulator, the routing to it and an open project at 12:7, in that order. The
  // extra options go after the common ones and decide where the simulated controller answers and
  // what its cells hold.
  void start(std::vector<std::string> extra) {
    const char* root = std::getenv("VEK_TEST_ROOT");
    const char* machine = std::getenv("VEK_MACHINE_FOLDER");
    log = std::string(root ? root : "/tmp") + "/halda.log";
    if (const char* keep = std::getenv("HALDA_LINE_LOG")) log = keep;
    // A log left by an earlier run would mix its frames into what requests() returns.
    std::remove(log.c_str());
    std::vector<std::string> args{"serial", "--model",      "halda", "--halda-table", VEK_HALDA_LIBRARY_TABLE, "--log",
                                  log,      "--time-limit", "120"};
    args.insert(args.end(), extra.begin(), extra.end());
    // The simulator has to exist before the routing file is written, because the route's address
    // is its pty path.
    sim = std::make_unique<LineSimulator>(args);
    writeFile(std::string(machine) + "/VEKcom.ini", "[Device]\nName=Lines\nPort=COM1\n");
    writeFile(std::string(machine) + "/VEKcomRouting.ini",
              "[Routing Entry]\nDevice=Lines\nMinPLA=1\nMaxPLA=255\nAddress=" + sim->ptyPath() + "\n");
    ::setenv("VEK_COMSERVER_IDLE", "20", 1);  // outlasts a slow step under the thread checker
    // Open comes after the core and the work folder are set. The module object and the connection
    // manager outlive a single test, so both are put back to their initial state here.
    ModProj::SetCore(&core);
    VEKaptSub::InitWorkFolder("HaldaProgram");
    ASSERT_TRUE(ModProj::Open("Line.rtc", 12, 7));
    TheModule() = Module{};
    CommMgr::Reset();
  }
  // The project is closed while the core is still registered; the core is a fixture member and is
  // destroyed after this.
  void TearDown() override {
    ModProj::Close();
    ModProj::SetCore(nullptr);
    CommMgr::Reset();
  }
  // Reads the whole log again on each call, so the list grows over the test and is not limited to
  // the latest action.
  std::vector<std::string> requests() { return requestsIn(log); }

  FixtureCore core;
  NumberedTexts texts;
  RecordingHost host{12, 7};
  NoWait noWait;
  std::string log;
  std::unique_ptr<LineSimulator> sim;
};

}  // namespace

TEST_F(HaldaLine, ConnectReadsIdentificationVersionSerialAndModel) {
  if (!LineSimulator::available()) GTEST_SKIP() << "no simulator";
  // The cell option is decimal and the frames are hex: 241:43 is the "f1 2b" in the eighth
  // expected request. Its value 17001.0 comes back as the serial text "17001", without the
  // fraction.
  start({"--address", "12:7", "--cell", "241:43=17001.0"});
  ASSERT_TRUE(CommMgr::Connect(5, 0));
  const std::vector<std::string> expected{"0c 07 08 14 04", "0c 07 08 14 08", "0c 07 08 14 06",
                                          "0c 07 08 14 08", "0c 07 08 14 06", "0c 07 08 14 0a",
                                          "0c 07 08 14 0c", "0c 07 89 f1 2b", "0c 07 08 f1 24"};
  EXPECT_EQ(requests(), expected);
  EXPECT_EQ(CommMgr::GetStatusText(), "T276");
  EXPECT_EQ(CommMgr::GetSerialText(), "17001");
  EXPECT_EQ(CommMgr::ConnectedModel, 6811);
  EXPECT_EQ(host.version, (ModuleCls::Version{1, 4, 1, 0}));
  // Connected again: nothing is sent.
  EXPECT_TRUE(CommMgr::Connect(5, 0));
  EXPECT_EQ(requests().size(), expected.size());

  // A controller that stops answering is reported once.
  CommMgr::Disconnect();
  EXPECT_TRUE(texts.shown.empty());
}

TEST_F(HaldaLine, AnotherSoftwareAndNobodyFailTheConnect) {
  if (!LineSimulator::available()) GTEST_SKIP() << "no simulator";
  start({"--address", "12:7", "--cell", "20:4=2"});
  EXPECT_FALSE(CommMgr::Connect(5, 0));
  EXPECT_EQ(texts.shown, std::vector<std::string>{"T830"});
  // The value 2 in cell 20:4 ("14 04") ends the connect after the first request; none of the other
  // identification reads follow.
  EXPECT_EQ(requests(), std::vector<std::string>{"0c 07 08 14 04"});

  // Nobody at the document's address: one frame for the software id, no message.
  texts.shown.clear();
  // Only the first half of the address changes, so the next frames begin with 28 07, which is
  // 40:7. The log still holds the frame of the first connect, hence the check of the last entry
  // and the count by full text.
  host.params[kParamPla]->Value = Variant(int16_t(40));
  EXPECT_FALSE(CommMgr::Connect(5, 0x80000000));
  EXPECT_TRUE(texts.shown.empty());
  const std::vector<std::string> sent = requests();
  EXPECT_EQ(sent.back(), "28 07 08 14 04");
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "28 07 08 14 04"), 1);
}

TEST_F(HaldaLine, ChangeModuleAddrMovesTheControllerAndTheProject) {
  if (!LineSimulator::available()) GTEST_SKIP() << "no simulator";
  start({"--address", "12:7"});
  ASSERT_TRUE(TheModule().ChangeModuleAddr(12, 7, 13, 9));
  // The poll of the new address, unanswered, then the two writes.
  EXPECT_EQ(requests(), (std::vector<std::string>{"0d 09 98", "0c 07 02 f1 00 0d", "0d 07 02 f1 01 09"}));
  EXPECT_EQ(host.infos, std::vector<std::string>{"T638"});
  EXPECT_TRUE(host.modified);
  EXPECT_TRUE(TheModule().Poll());
  EXPECT_EQ(requests().back(), "0d 09 98");
  std::ifstream dir(vek::files::toHostPath(ModProj::ProjectDir + "\\Modules.Dir"), std::ios::binary);
  // Filled with zeros beforehand, so a file that is too short fails the comparisons below and the
  // indexes stay in range.
  std::string bytes(80, '\0');
  dir.read(bytes.data(), 80);
  EXPECT_EQ(uint8_t(bytes[75]), 13);
  EXPECT_EQ(uint8_t(bytes[76]), 9);
}

TEST_F(HaldaLine, StartCoolStartsAndClocksTheControllerAtItsAddress) {
  if (!LineSimulator::available()) GTEST_SKIP() << "no simulator";
  start({"--address", "12:7"});
  ASSERT_TRUE(VEKaptSub::StartModule("\\" + ModProj::ModuleDir, true));
  const std::vector<std::string> sent = requests();
  ASSERT_EQ(sent.size(), 9u);
  EXPECT_EQ(sent[0], "0c 07 98");
  EXPECT_EQ(sent[1], "0c 07 45 ba");
  // Seven writes to block 241 follow the poll and the start frame. Twelve characters cover the
  // address, the command and the block; the cell and value after them are not compared.
  for (size_t i = 2; i < 9; ++i) EXPECT_EQ(sent[i].substr(0, 12), "0c 07 02 f1 ") << i;
}

TEST_F(HaldaLine, AColdStartedControllerIsMovedToTheDocumentsAddress) {
  if (!LineSimulator::available()) GTEST_SKIP() << "no simulator";
  start({"--address", "254:30"});
  TcpSettings.TcpEnabled = true;
  const bool started = VEKaptSub::StartModule("\\" + ModProj::ModuleDir, false);
  // Reset before the assertion, because a failed ASSERT leaves the test at once and the setting
  // would stay on for later tests.
  TcpSettings = TcpSettingsRecord{};
  ASSERT_TRUE(started);
  ASSERT_EQ(host.questions.size(), 1u);
  EXPECT_NE(host.questions[0].find("responding on the adress 254:30."), std::string::npos);
  const std::vector<std::string> sent = requests();
  ASSERT_GE(sent.size(), 4u);
  // The last two frames show the move from 254:30 to 12:7: 12 is written at fe 1e, then 7 is
  // written at 0c 1e, the half-changed address 12:30.
  const std::vector<std::string> tail(sent.end() - 4, sent.end());
  EXPECT_EQ(tail,
            (std::vector<std::string>{"fe 1e 1c e3", "fe 1e 02 fa 20 01", "fe 1e 02 f1 00 0c", "0c 1e 02 f1 01 07"}));
  EXPECT_TRUE(TheModule().Poll());
}

TEST_F(HaldaLine, AControllerBehindAPublicAddressIsFoundByItsPlaRead) {
  if (!LineSimulator::available()) GTEST_SKIP() << "no simulator";
  start({"--address", "40:5", "--public-ela", "31"});
  ASSERT_TRUE(VEKaptSub::StartModule("\\" + ModProj::ModuleDir, false));
  ASSERT_EQ(host.questions.size(), 1u);
  EXPECT_NE(host.questions[0].find("responding on the adress 40:5."), std::string::npos);
  // The final write goes to 12:30, not to 12:5, although the controller was reported at 40:5.
  EXPECT_EQ(requests().back(), "0c 1e 02 f1 01 07");
  EXPECT_TRUE(TheModule().Poll());
}

// Needs no simulator, so it does not use the fixture and must set up and close the project itself.
TEST(HaldaLibrary, EveryVariableOfTheTableResolvesInTheShippedLibrary) {
  vek::halda::testing::isolateTemp();
  FixtureCore core;
  NumberedTexts texts;
  ModProj::SetCore(&core);
  VEKaptSub::InitWorkFolder("HaldaProgram");
  ASSERT_TRUE(ModProj::Open("Library.rtc", 12, 7));
  std::ifstream table(VEK_HALDA_LIBRARY_TABLE);
  int rows = 0;
  for (std::string line; std::getline(table, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    // Splits at tabs and keeps empty fields, so a missing column shows up as a wrong field count.
    for (size_t at = 0;;) {
      const size_t tab = line.find('\t', at);
      f.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
      if (tab == std::string::npos) break;
      at = tab + 1;
    }
    ASSERT_EQ(f.size(), 6u) << line;
    int32_t pla = 0, ela = 0, ln = 0, addr = 0, type = 0, kind = 0;
    ASSERT_TRUE(ModProj::NameToAddr(f[0], pla, ela, ln, addr, type, kind)) << f[0];
    EXPECT_EQ(ln, std::stoi(f[2])) << f[0];
    // "Name(n)" declares the elements 0 to n; the name finds element n.
    const int cells = f[4] == "I" ? 2 : f[4] == "R" ? 3 : 1;
    const size_t open = f[0].rfind('(');
    // A name without a closing index counts as element 0. For an "I" row named with (4) and
    // address 500, the expected address is 500 + 4 * 2 = 508.
    const int element = f[0].back() == ')' && open != std::string::npos ? std::stoi(f[0].substr(open + 1)) : 0;
    EXPECT_EQ(addr, std::stoi(f[3]) + element * cells) << f[0];
    EXPECT_EQ(kind, f[1] == "QPac" ? 2 : 1) << f[0];
    const int expectedType = f[4] == "L" ? 1 : f[4] == "X" ? 2 : f[4] == "I" ? 3 : 4;
    EXPECT_EQ(type, expectedType) << f[0];
    ++rows;
  }
  // If the table could not be opened, the loop would not run at all and the test would pass
  // without checking anything.
  EXPECT_GT(rows, 20);
  // The catalogue's alarm classes are elements 1 to 9 of the array.
  int32_t pla = 0, ela = 0, ln = 0, addr = 0, type = 0, kind = 0;
  ASSERT_TRUE(ModProj::NameToAddr("HaldaALarmCategory(1)", pla, ela, ln, addr, type, kind));
  // Type 3 takes two cells per element, so element 1 at 542 puts element 0 at 540.
  EXPECT_EQ(addr, 542);
  EXPECT_EQ(type, 3);
  // The message is evaluated only when the check fails, and then the list has a first entry.
  EXPECT_TRUE(texts.shown.empty()) << texts.shown.front();
  // The core is a local object, so the project must be closed and the pointer cleared before the
  // test returns.
  ModProj::Close();
  ModProj::SetCore(nullptr);
}

TEST_F(HaldaLine, TheControllerSearchFindsTheControllerThroughTheCollectiveAddressAndStops) {
  if (!LineSimulator::available()) GTEST_SKIP() << "no simulator";
  start({"--address", "12:7"});
  ModuleSearch search;
  // At the collective address the search reads cell 241:1 and then 241:0, the two cells that hold
  // the address, and gets 7 and 12. The model request after that goes to 12:7 directly.
  search.Search();
  ASSERT_EQ(search.Rows.size(), 1u);
  EXPECT_EQ(search.Rows[0].pla, 12);
  EXPECT_EQ(search.Rows[0].ela, 7);
  EXPECT_EQ(search.Rows[0].model, vek::toolcommon::toAnsi(vek::toolcommon::VEKlibDLL::ModelNumberToName(u"6811")));
  // 254:30 and 254:254 stay silent; 255:31 answers with the controller's own address, whose
  // model is read; nothing is probed after that.
  EXPECT_EQ(requests(), (std::vector<std::string>{"fe 1e 98", "fe fe 98", "ff 1f 98", "ff 1f 07 f1 01",
                                                  "ff 1f 07 f1 00", "0c 07 08 f1 24"}));
}
