// VEKload compiling a task source and loading it into a simulated controller through VEKcom32
// and a pty: the code file it writes, what the controller receives, and what it holds after.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "catalogue.h"
#include "platform/filesystem.h"
#include "platform/process.h"
#include "testkit/child_lines.h"
#include "testkit/isolation.h"
#include "testkit/line_simulator.h"
#include "tests/code_file_fixture.h"
#include "tests/program_run.h"
#include "vekload/request_client.h"

using namespace vek;
using namespace vek::load;
using namespace vek::load::testing;
using vek::load::testing::replaceFile;
using vek::load::testing::routeToSimulator;
using vek::testkit::LineSimulator;

namespace {

// VEK_TEST_ROOT must be set, since a std::string cannot be built from a null pointer.
std::string root() { return std::getenv("VEK_TEST_ROOT"); }

using Outcome = ProgramOutcome;

Outcome run(const std::vector<std::string>& arguments) {
  return runProgram(VEKLOAD_PROGRAM, arguments, root() + "/Plant/M");
}

std::vector<std::string> received(const std::string& log) { return receivedRequests(log); }

// Low byte first. The casts keep a byte above 0x7F from widening to a negative number where char
// is signed, which would set the upper bits of the word.
uint16_t word(const std::string& bytes, size_t at) {
  return uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8);
}

class TaskLoad : public ::testing::Test {
 protected:
  // The simulator has to run before the route is set, because the route needs the path of its pty.
  // Without a simulator the skip ends the setup and the test body does not run.
  void SetUp() override {
    if (!LineSimulator::available()) GTEST_SKIP() << "no simulator";
    module_ = root() + "/Plant/M";
    platform::makeDirectories(module_, 0700);
    // The unnamed stream only creates the file, empty, or empties one that is there.
    std::ofstream(root() + "/Plant/Modules.Dir", std::ios::binary);
    replaceFile(module_ + "/exists.mod", "Mod1\r\n1 2\r\n");
    log_ = root() + "/controller.log";
    // The address 1:2 is the one that opens the requests in the log. The five cells are those the
    // program reads before a load: 241:48 by itself, then 17, 16, 40 and 41 in one request.
    sim_ = std::make_unique<LineSimulator>(std::vector<std::string>{
        "serial", "--address", "1:2", "--ident", "SIMC 28    ", "--cell", "241:48=1", "--cell", "241:17=2", "--cell",
        "241:16=80", "--cell", "241:40=1", "--cell", "241:41=21", "--log", log_, "--time-limit", "90"});
    routeToSimulator(std::getenv("VEK_MACHINE_FOLDER"), sim_->ptyPath());
  }

  std::string module_, log_;
  std::unique_ptr<LineSimulator> sim_;
};

TEST_F(TaskLoad, AnEmptyTaskIsCompiledIntoItsCodeFileAndLoadedIntoTheController) {
  replaceFile(module_ + "/Demo.tse", "{ TASK\r\n  Ln = 3\r\n  Priority = 5\r\n  Cycle = 1s\r\n}\r\n{ CODE\r\n}\r\n");
  const Outcome o = run({"-m", module_, "-s", "/L /R /C", "Demo.tse"});
  ASSERT_EQ(o.code, 0) << o.out << o.err;

  const std::string tsc = testkit::readFile(module_ + "/Demo.TSC");
  // 120 bytes of header and one page of 120 bytes.
  ASSERT_EQ(tsc.size(), 240u);
  EXPECT_EQ(tsc.substr(0, 10), std::string("CODEFILE!\x1A", 10));
  // Words of the header by byte offset. 12 and 14 are zero because the head names no PLA or ELA,
  // and 16 is the task number.
  struct {
    size_t offset;
    uint16_t value;
  } const words[] = {{10, 120},  {12, 0},  {14, 0},   {16, 3},      {18, 1},     {20, 8},
                     {22, 2048}, {24, 10}, {26, 120}, {28, 0x2020}, {30, 0xFFFF}};
  for (const auto& w : words) EXPECT_EQ(word(tsc, w.offset), w.value) << w.offset;
  EXPECT_EQ(uint8_t(tsc[32]), 5);
  EXPECT_EQ(uint8_t(tsc[33]), 10);
  EXPECT_EQ(tsc.substr(34, 4), std::string(4, '\0'));
  // The page starts at code address 7, so an index is the address less 7: index 118 is address
  // 125, where the block's closing word 0x000E stands.
  std::string page(120, '\0');
  page[0] = 0x1A;  // END of TSK at code address 7
  page[118] = 0x0E;
  EXPECT_EQ(tsc.substr(120), page);

  std::vector<std::string> expected = {"[1,2,25]", "[1,2,25]", "[1,2,7,241,48]",
                                       "[1,2,200,4,52,241,0,17,4,52,241,0,16,4,52,241,0,40,4,52,241,0,41]"};
  // Task 3 is stopped with 19, page 0 goes over with 140, 11 defines the task with priority 5 and
  // cycle 10, and 146 starts it. The comparison takes in the whole log, so an added or moved
  // request fails the test as well.
  for (const char* r : {"[1,2,19,3]", "[1,2,145,3]", "[1,2,140,3,0,+120 bytes]", "[1,2,11,3,5,10,0,0,0,0]",
                        "[1,2,22,3]", "[1,2,151,3]", "[1,2,146,3]"})
    expected.push_back(r);
  EXPECT_EQ(received(testkit::readFile(log_)), expected) << o.out << o.err;

  VekcomRequestClient client;
  // Reads block 0 of task 3 back with request 13 after the program has ended, so the page is
  // compared with what the controller holds and not with what was sent.
  const uint8_t read[] = {1, 2, 13, 3, 0};
  const RequestOutcome r = client.Synch(read, 5, 0, 121, 0, "");
  ASSERT_TRUE(r.ok) << r.comErr << " " << r.modErr;
  EXPECT_EQ(std::string(r.answer.begin(), r.answer.end()), page);
}

TEST_F(TaskLoad, AFailedTaskHeadWritesNoCodeFileAndSendsNothing) {
  replaceFile(module_ + "/Bad.tse", "{ TASK\r\n  Ln = 32\r\n  Priority = 5\r\n  Cycle = 1s\r\n}\r\n{ CODE\r\n}\r\n");
  const Outcome o = run({"-m", module_, "-s", "/L /R /C", "Bad.tse"});
  EXPECT_EQ(o.code, 1) << o.out << o.err;
  EXPECT_FALSE(platform::pathExists(module_ + "/Bad.TSC"));
  // The head is refused before any contact: not even the [1,2,25] that opens a good run is in the
  // log.
  EXPECT_EQ(received(testkit::readFile(log_)), std::vector<std::string>{}) << o.out << o.err;
}

TEST_F(TaskLoad, TheSampleModulesLoadListCompilesAndLoadsItsTask) {
  for (const char* file : {"exists.mod", "Load.mdl", "Demo.tse"})
    replaceFile(module_ + "/" + file, testkit::readFile(std::string(VEK_SAMPLE_MODULE) + "/" + file));
  const Outcome o = run({"-m", module_, "-s", "/L /R /C", "Mod:Load.mdl"});
  ASSERT_EQ(o.code, 0) << o.out << o.err;
  EXPECT_EQ(testkit::readFile(module_ + "/Demo.TSC").size(), 240u);
  const std::vector<std::string> saw = received(testkit::readFile(log_));
  EXPECT_NE(std::find(saw.begin(), saw.end(), "[1,2,11,3,5,10,0,0,0,0]"), saw.end()) << o.out << o.err;
  // back() on an empty vector is undefined, so the test has to stop here if nothing was logged.
  ASSERT_FALSE(saw.empty());
  EXPECT_EQ(saw.back(), "[1,2,146,3]");
}

}  // namespace

namespace {

const char kLibrary[] =
    "{ TASK\r\n  Ln = Proc\r\n}\r\n{ Locals\r\n  I n = 5\r\n}\r\n{ CODE\r\nDefStat Pump\r\nn = n + "
    "1\r\nEndStat\r\n}\r\n";
const char kUser[] =
    "{ TASK\r\n  Ln = 3\r\n  Priority = 5\r\n  Cycle = 1s\r\n}\r\n{ Proc\r\n  Lib\r\n}\r\n{ CODE\r\nPump\r\n}\r\n";

// 15 is the length of "ChecksumOffset=", and base 0 lets std::stoul take the 0x form. A missing
// line gives 0, which the caller rejects.
uint32_t libraryOffset(const std::string& text) {
  const size_t at = text.find("ChecksumOffset=");
  return at == std::string::npos ? 0 : uint32_t(std::stoul(text.substr(at + 15), nullptr, 0));
}

TEST_F(TaskLoad, ATaskChecksTheLibraryInTheControllerBeforeItIsLoaded) {
  replaceFile(module_ + "/Lib.tse", kLibrary);
  replaceFile(module_ + "/Demo.tse", kUser);
  const Outcome library = run({"-m", module_, "-s", "/L /C", "Lib.tse"});
  ASSERT_EQ(library.code, 0) << library.out << library.err;
  const uint32_t offset = libraryOffset(testkit::readFile(module_ + "/Lib.lib"));
  ASSERT_NE(offset, 0u);
  // Both runs write to the same log, so the count taken here lets the library's own requests be
  // cut off before the task's are searched.
  const size_t before = received(testkit::readFile(log_)).size();

  const Outcome task = run({"-m", module_, "-s", "/L /R /C", "Demo.tse"});
  EXPECT_EQ(task.code, 0) << task.out << task.err;
  std::vector<std::string> requests = received(testkit::readFile(log_));
  requests.erase(requests.begin(), requests.begin() + long(before));
  const std::string block = "[1,2,13,255," + std::to_string(offset / 128) + "]";
  const auto status = std::find(requests.begin(), requests.end(), "[1,2,22,255]");
  EXPECT_NE(status, requests.end()) << task.out << task.err;
  // The search begins at the status request, so the block must be read after the library's status
  // has been asked. If the status is missing, this check fails too.
  EXPECT_NE(std::find(status, requests.end(), block), requests.end()) << block;
  EXPECT_NE(std::find(requests.begin(), requests.end(), "[1,2,22,3]"), requests.end());
}

TEST_F(TaskLoad, ATaskWhoseLibraryIsNotInTheControllerIsRefused) {
  replaceFile(module_ + "/Lib.tse", kLibrary);
  replaceFile(module_ + "/Demo.tse", kUser);
  // Compiled without /L: Lib.lib is there for the import, but the controller has no task 255.
  ASSERT_EQ(run({"-m", module_, "-s", "/C", "Lib.tse"}).code, 0);
  const Outcome task = run({"-m", module_, "-s", "/L /R /C", "Demo.tse"});
  EXPECT_EQ(task.code, 1) << task.out << task.err;
  const std::vector<std::string> requests = received(testkit::readFile(log_));
  EXPECT_NE(std::find(requests.begin(), requests.end(), "[1,2,22,255]"), requests.end()) << task.out << task.err;
  // The refusal has to come before the define request, so that task 3 is not set up in the
  // controller.
  EXPECT_EQ(std::find(requests.begin(), requests.end(), "[1,2,11,3,5,10,0,0,0,0]"), requests.end());
  const std::string refused = ReplaceText(GetCatalogueMessage(19012), "@TLn", "3");
  EXPECT_NE(task.err.find(refused), std::string::npos) << refused << "\n" << task.err;
}

}  // namespace
