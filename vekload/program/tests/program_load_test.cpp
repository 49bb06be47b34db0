// The VEKload program loading code files into a simulated controller through VEKcom32 and a
// pty: what the controller receives, in order, and what it holds afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/filesystem.h"
#include "platform/process.h"
#include "program_run.h"
#include "testkit/child_lines.h"
#include "testkit/isolation.h"
#include "testkit/line_simulator.h"
#include "tests/code_file_fixture.h"
#include "vekglib/messages.h"
#include "vekload/code_file.h"
#include "vekload/request_client.h"

using namespace vek;
using namespace vek::load;
using vek::load::testing::codeFile;
using vek::load::testing::replaceFile;
using vek::load::testing::routeToSimulator;
using vek::testkit::LineSimulator;

namespace {

// Runs the real program against a simulated controller and compares the requests in the
// simulator's log with the expected ones. The fixture builds a module folder with one task code
// file, starts the simulator and routes the communication to its pty; a test then runs the
// program, reads the log and in some cases sends requests of its own to read back what the
// controller holds. The helpers at the end reduce the log to request codes for the test where only
// their order and number matter.
std::string root() { return std::getenv("VEK_TEST_ROOT"); }

// The message client is named by a path: the folder of the component library plus "VEKload". The
// text comes back with its placeholders unfilled.
std::string catalogue(uint32_t n) {
  std::string library = VEKLOAD_LIBRARY;
  const std::string client = library.substr(0, library.rfind('/') + 1) + "VEKload";
  return VEKmsgGetClientMsg(client.c_str(), n, 0, nullptr);
}

using Outcome = vek::load::testing::ProgramOutcome;

Outcome run(const std::vector<std::string>& arguments) {
  return vek::load::testing::runProgram(VEKLOAD_PROGRAM, arguments, root() + "/Plant/M");
}

std::vector<std::string> received(const std::string& log) { return vek::load::testing::receivedRequests(log); }

// What the controller receives ahead of the requests of the load itself. The cells asked for,
// 241:48 and then 241:17, 16, 40 and 41, are the ones SetUp gives the simulator.
const std::vector<std::string> kVersionQuery = {"[1,2,25]", "[1,2,25]", "[1,2,7,241,48]",
                                                "[1,2,200,4,52,241,0,17,4,52,241,0,16,4,52,241,0,40,4,52,241,0,41]"};

class ProgramLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!LineSimulator::available()) GTEST_SKIP() << "no simulator";
    module_ = root() + "/Plant/M";
    platform::makeDirectories(module_, 0700);
    std::ofstream(root() + "/Plant/Modules.Dir", std::ios::binary);
    // The pair "1 2" is the simulator's address 1:2 and also the first two numbers of the requests
    // expected below; the three have to agree.
    replaceFile(module_ + "/exists.mod", "Mod1\r\n1 2\r\n");
    // The numbers return in the requests: 3 is the task in "[1,2,19,3]", 5 and 10 follow it in
    // "[1,2,11,3,5,10,...]", and 2 is the number of pages sent with code 140.
    task_ = codeFile(kKindTask, 3, 5, 10, 2);
    replaceFile(module_ + "/T3.TSC", task_);
    log_ = root() + "/controller.log";
    sim_ = std::make_unique<LineSimulator>(std::vector<std::string>{
        "serial", "--address", "1:2", "--ident", "SIMC 28    ", "--cell", "241:48=1", "--cell", "241:17=2", "--cell",
        "241:16=80", "--cell", "241:40=1", "--cell", "241:41=21", "--log", log_, "--time-limit", "90"});
    // This comes after the start of the simulator, because the pty path exists only then.
    routeToSimulator(std::getenv("VEK_MACHINE_FOLDER"), sim_->ptyPath());
  }

  std::vector<std::string> controllerSaw() { return received(testkit::readFile(log_)); }

  std::string module_, task_, log_;
  std::unique_ptr<LineSimulator> sim_;
};

TEST_F(ProgramLoad, ATaskCodeFileIsLoadedAndStartedInItsController) {
  const Outcome o = run({"-m", module_, "-s", "/L /R", "T3.TSC"});
  EXPECT_EQ(o.code, 0) << o.out << o.err;
  // The whole log is compared, so an additional, missing or swapped request fails the test.
  std::vector<std::string> expected = kVersionQuery;
  for (const char* r : {"[1,2,19,3]", "[1,2,145,3]", "[1,2,140,3,0,+120 bytes]", "[1,2,140,3,1,+120 bytes]",
                        "[1,2,11,3,5,10,0,0,0,0]", "[1,2,22,3]", "[1,2,151,3]", "[1,2,146,3]"})
    expected.push_back(r);
  EXPECT_EQ(controllerSaw(), expected) << o.out << o.err;

  // The controller holds the file's pages.
  VekcomRequestClient client;
  for (uint8_t i = 0; i < 2; ++i) {
    const uint8_t read[] = {1, 2, 13, 3, i};
    const RequestOutcome r = client.Synch(read, 5, 0, 121, 0, "");
    ASSERT_TRUE(r.ok) << int(i) << " " << r.comErr << " " << r.modErr;
    // The first 120 bytes of the file are not page data, so page 0 is compared with bytes 120 to
    // 239 and page 1 with bytes 240 to 359.
    EXPECT_EQ(std::string(r.answer.begin(), r.answer.end()), task_.substr(size_t(i + 1) * 120, 120)) << int(i);
  }
}

TEST_F(ProgramLoad, WithoutRunTheTaskIsLoadedButNotStarted) {
  const Outcome o = run({"-m", module_, "-s", "/L", "T3.TSC"});
  EXPECT_EQ(o.code, 0) << o.out << o.err;
  const std::vector<std::string> saw = controllerSaw();
  // Stops here on an empty log, since back() on an empty vector is undefined.
  ASSERT_FALSE(saw.empty()) << o.out << o.err;
  EXPECT_EQ(saw.back(), "[1,2,151,3]");
  // Code 146 is the request that /R adds: it closes the list in the test above and must not appear
  // at all with /L alone.
  for (const std::string& r : saw) EXPECT_NE(r, "[1,2,146,3]");
}

// The task stands first on the command line, yet the package's pages (143) must arrive before the
// task's pages (140). The 2 in "[1,2,14,20,2]" is the page count given to codeFile.
TEST_F(ProgramLoad, APackageBesideTheTaskIsCheckedRemovedCreatedAndFilledBeforeTheTask) {
  replaceFile(module_ + "/P20.DPC", codeFile(kKindVPac, 20, 0, 0, 2));
  const Outcome o = run({"-m", module_, "-s", "/L /R", "T3.TSC", "P20.DPC"});
  EXPECT_EQ(o.code, 0) << o.out << o.err;
  std::vector<std::string> expected = kVersionQuery;
  for (const char* r :
       {"[1,2,164,20]", "[1,2,19,3]", "[1,2,145,3]", "[1,2,21,20]", "[1,2,14,20,2]", "[1,2,143,20,0,+120 bytes]",
        "[1,2,143,20,1,+120 bytes]", "[1,2,140,3,0,+120 bytes]", "[1,2,140,3,1,+120 bytes]", "[1,2,11,3,5,10,0,0,0,0]",
        "[1,2,22,3]", "[1,2,151,3]", "[1,2,146,3]"})
    expected.push_back(r);
  EXPECT_EQ(controllerSaw(), expected) << o.out << o.err;
}

TEST_F(ProgramLoad, AJobWithoutLoadAndRunReadsItsFileAndSendsNothing) {
  const Outcome o = run({"-m", module_, "T3.TSC"});
  EXPECT_EQ(o.code, 0) << o.out << o.err;
  std::string read = catalogue(2006);
  // A placeholder missing from the catalogue text makes find return npos, and replace then throws
  // out_of_range, so the test fails instead of comparing an unfilled text.
  for (const auto& [placeholder, value] : {std::pair<std::string, std::string>{"@name", "T3.TSC"}, {"@segments", "2"}})
    read.replace(read.find(placeholder), placeholder.size(), value);
  EXPECT_NE(o.out.find(read), std::string::npos) << o.out;
  EXPECT_EQ(o.err, "");
  // The controller's first request is the test's own, sent after the program ended.
  VekcomRequestClient client;
  const uint8_t ident[] = {1, 2, 25};
  EXPECT_TRUE(client.Synch(ident, 3, 0, 11, 0, "").ok);
  // The test's own request proves that the simulator was reachable and logging; with it as the
  // only entry, the program sent nothing.
  EXPECT_EQ(controllerSaw(), std::vector<std::string>{"[1,2,25]"});
}

}  // namespace

namespace {

// The request codes the controller received, in order, without the version query.
std::vector<int> codesAfterQuery(const std::vector<std::string>& saw) {
  std::vector<int> codes;
  for (size_t i = kVersionQuery.size(); i < saw.size(); ++i) {
    const std::string& r = saw[i];
    // Finds the third number by stepping over two commas: in "[1,2,164,20]" the text from there is
    // "164,20]", and stoi stops at the comma with 164.
    const size_t first = r.find(',', r.find(',') + 1) + 1;
    codes.push_back(std::stoi(r.substr(first)));
  }
  return codes;
}

// True if wanted occurs in codes in this order, with other codes allowed between: {164, 19, 21}
// contains {164, 21}. Extra or repeated codes go unnoticed, so the caller counts them separately.
bool inOrder(const std::vector<int>& codes, const std::vector<int>& wanted) {
  size_t at = 0;
  for (int code : codes)
    if (at < wanted.size() && code == wanted[at]) ++at;
  return at == wanted.size();
}

TEST_F(ProgramLoad, SourcesOfAModuleListAreConvertedAndLoaded) {
  replaceFile(module_ + "/Heat.dpe",
              "{ VPac\r\n  LN = 20\r\n  Pages = 1\r\n}\r\n{ Variables\r\n  X a = 5\r\n  R b = 1.5\r\n}\r\n");
  replaceFile(module_ + "/Tab.dpe",
              "{ BPac\r\n  LN = 21\r\n}\r\n{ Values\r\n( No :X A :I B )\r\n  #1    5  300\r\n  #2    6   -1\r\n}\r\n");
  replaceFile(module_ + "/Texts.txe", "{ Text\r\n}\r\n{ Strings\r\n  $ T1:12 = \"ABC\"\r\n}\r\n");
  replaceFile(module_ + "/Load.mdl", "{ DPac\r\n  Heat\r\n  Tab\r\n}\r\n{ Text\r\n  Texts\r\n}\r\n");
  const Outcome o = run({"-m", module_, "-s", "/L", "Load.mdl"});
  EXPECT_EQ(o.code, 0) << o.out << o.err;
  const std::vector<int> codes = codesAfterQuery(controllerSaw());
  // Both packages go through 164 and then 21 before the first is created; after that each gets its
  // 14 and 143 in turn.
  EXPECT_TRUE(inOrder(codes, {164, 164, 21, 21, 14, 143, 14, 143})) << o.out << o.err;
  for (int code : {164, 21, 14, 143}) EXPECT_EQ(std::count(codes.begin(), codes.end(), code), 2) << code;
  // The text's codes are checked on their own, so their place relative to the packages is left
  // open.
  EXPECT_TRUE(inOrder(codes, {31, 158, 133})) << o.out << o.err;

  VekcomRequestClient client;
  const uint8_t page[] = {1, 2, 16, 20, 0};
  const RequestOutcome r = client.Synch(page, 5, 0, 121, 0, "");
  ASSERT_TRUE(r.ok) << r.comErr << " " << r.modErr;
  ASSERT_GE(r.answer.size(), 8u);
  // The value 5 follows the byte A4, and 1.5 follows 94 as the little-endian float 0x3FC00000. The
  // explicit length 8 is needed because the literal contains zero bytes.
  EXPECT_EQ(std::string(r.answer.begin(), r.answer.begin() + 8), std::string("\xA4\x05\x94\x00\x00\xC0\x3F\x00", 8));
  const uint8_t blocks[] = {1, 2, 16, 21, 0};
  const RequestOutcome b = client.Synch(blocks, 5, 0, 121, 0, "");
  ASSERT_TRUE(b.ok) << b.comErr << " " << b.modErr;
  ASSERT_GE(b.answer.size(), 6u);
  // Two rows of three bytes without type bytes: 5 and 300 (0x012C, low byte first), then 6 and -1
  // (FF FF).
  EXPECT_EQ(std::string(b.answer.begin(), b.answer.begin() + 6), std::string("\x05\x2C\x01\x06\xFF\xFF", 6));
  const uint8_t text[] = {1, 2, 138, 1};
  const RequestOutcome t = client.Synch(text, 4, 0, 121, 0, "");
  ASSERT_TRUE(t.ok) << t.comErr << " " << t.modErr;
  EXPECT_NE(std::string(t.answer.begin(), t.answer.end()).find("ABC"), std::string::npos);
}

}  // namespace
