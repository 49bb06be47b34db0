// The TASK head of a task source: task number, priority, cycle, zero area, address and switches
// as the compiled record and its code file show them, and the head's refusals.
#include <gtest/gtest.h>

#include "task_fixture.h"
#include "vekglib/network_names.h"

using namespace vek;
using namespace vek::load;
using namespace vek::load::testing;

namespace {

class TaskHead : public TaskSession {};

// The codes in errors stand in the order in which the test expects them, and the numbers are those
// expected in the record after a refusal too, not just after a good compile.
struct HeadCase {
  const char* head;
  std::vector<uint32_t> errors;
  int task, priority, cycle;
  bool fast;
};

class TaskHeadValues : public TaskSession, public ::testing::WithParamInterface<HeadCase> {};

// The whole error list is compared, so a further code out of these six fails the case as surely as
// a missing one. The record's error flag has to be set exactly when the case lists a code.
TEST_P(TaskHeadValues, ReachTheRecord) {
  const HeadCase& c = GetParam();
  const Compiled& kept = compile(task(c.head));
  ASSERT_TRUE(kept.ran);
  EXPECT_EQ(errors({10077, 10078, 10079, 10080, 10081, 10082}), c.errors);
  EXPECT_EQ(kept.image.taskNumber, c.task);
  EXPECT_EQ(kept.image.priority, c.priority);
  EXPECT_EQ(kept.image.cycle, c.cycle);
  EXPECT_EQ(kept.image.fastCycle, c.fast);
  EXPECT_EQ(kept.image.error, !c.errors.empty());
}

// Cycles in seconds or milliseconds are kept in tenths of a second: 1s gives 10, 250ms gives 2
// with the rest dropped, and 25.5s gives 255. 26s would be 260, so it is refused and 100 stands
// instead. With "te" the number is taken as it is and the cycle counts as fast, where a priority
// is an error. A library needs neither priority nor cycle.
INSTANTIATE_TEST_SUITE_P(
    Heads, TaskHeadValues,
    ::testing::Values(HeadCase{"Ln = 0x20\r\nPriority = 5\r\nCycle = 1s\r\n", {}, 32, 5, 10, false},
                      HeadCase{"Ln = 3\r\nPriority = 1\r\nCycle = 250ms\r\n", {}, 3, 1, 2, false},
                      HeadCase{"Ln = 3\r\nPriority = 1\r\nCycle = 25.5s\r\n", {}, 3, 1, 255, false},
                      HeadCase{"Ln = 3\r\nPriority = 1\r\nCycle = 26s\r\n", {10078}, 3, 1, 100, false},
                      HeadCase{"Ln = 3\r\nCycle = 2te\r\n", {}, 3, 0, 2, true},
                      HeadCase{"Ln = 3\r\nPriority = 3\r\nCycle = 2te\r\n", {10080}, 3, 3, 2, true},
                      HeadCase{"Ln = 3\r\nPriority = 3\r\nCycle = 100\r\n", {10081}, 3, 3, 0, false},
                      HeadCase{"Ln = 3\r\nPriority = 3\r\n", {10082}, 3, 3, 0, false},
                      HeadCase{"Ln = 3\r\nCycle = 1s\r\n", {10079}, 3, 0, 10, false},
                      HeadCase{"Ln = Proc\r\n", {}, 255, 1, 1, false},
                      HeadCase{"Ln = 32\r\nPriority = 5\r\nCycle = 1s\r\n", {10077}, 0, 5, 10, false}));

TEST_F(TaskHead, ARefusedTaskNumberStopsTheCompileBeforeTheCode) {
  compile(task("Ln = 32\r\nPriority = 5\r\nCycle = 1s\r\n", "a b c +\r\n"));
  EXPECT_EQ(errors({10077}), std::vector<uint32_t>{10077});
  // The code was not parsed: no report names a line of it.
  for (const Report& r : reports) EXPECT_EQ(r.line, "") << r.text;
  EXPECT_FALSE(platform::pathExists(inModule("Demo.TSC")));
}

TEST_F(TaskHead, TheNumbersAddressAndCycleReachTheCodeFileAndTheDefineRequest) {
  // The cycle of 250ms arrives as 2 both in byte 33 of the file and in the request, where it
  // follows task number 9 and priority 7. PLA and ELA land in bytes 12 and 14.
  const Compiled& kept = compile(task("TLn = 9\r\nPriority = 7\r\nCycle = 250ms\r\nPLA = 1\r\nELA = 2\r\n"), "/C /L");
  EXPECT_FALSE(kept.image.error);
  const std::string tsc = readFile(inModule("Demo.TSC"));
  ASSERT_EQ(tsc.size(), 240u);
  EXPECT_EQ(uint8_t(tsc[16]), 9);
  EXPECT_EQ(uint8_t(tsc[32]), 7);
  EXPECT_EQ(uint8_t(tsc[33]), 2);
  EXPECT_EQ(uint8_t(tsc[12]), 1);
  EXPECT_EQ(uint8_t(tsc[14]), 2);
  const std::vector<std::string> requests = sent();
  EXPECT_NE(std::find(requests.begin(), requests.end(), "[1,2,11,9,7,2,0,0,0,0]"), requests.end());
}

TEST_F(TaskHead, ABufferOutsideItsRangeLeavesTheMarkedZeroArea) {
  // The refused 120 is neither stored nor cut down to a limit.
  EXPECT_EQ(compile(task(head() + "$Buf = 120\r\n")).image.zeroAreaSize, 99);
}

TEST_F(TaskHead, TheModulesRegisterGivesTheTaskNumber) {
  // The register must be in place before the compile. Its /Ln=9 wins over the head's own number,
  // which is 3 in the round trip tests.
  writeFile(inModule("Load.mdl"), "{ Task\r\n Demo.tse /Ln=9\r\n}\r\n");
  EXPECT_EQ(compile(task(head())).image.taskNumber, 9);
}

TEST_F(TaskHead, SwitchesInTheHeadChangeTheJob) {
  // The job gets no switches of its own, so load can be set only by the /L line in the head.
  const Compiled& kept = compile(task(head() + "/L\r\n"), "");
  EXPECT_TRUE(kept.load);
}

}  // namespace

namespace {

// Splits at CR LF. Blank lines inside the text are kept, a last line without an end still counts,
// and a text that ends in CR LF gives no empty entry after it.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return out;
}

TEST_F(TaskHead, TheListFileBeginsWithTheTaskItsComputerAndItsHead) {
  compile(task("Ln = 3\r\nPriority = 5\r\nCycle = 2.5s\r\n"), "/C /F");
  // The computer's line stands only for a name of at most 15 characters.
  const std::string computer = VEKlibGetComputerName();
  // Index of the head's line: 2 when the computer's line comes before it, otherwise 1. Both
  // compiles below use it, since the name does not change between them.
  const size_t head = computer.size() < 16 ? 2 : 1;
  const std::vector<std::string> lines = linesOf(readFile(inModule("Demo.tsl")));
  ASSERT_GT(lines.size(), head);
  EXPECT_EQ(lines[0].rfind("Task ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("Demo"), std::string::npos) << lines[0];
  if (head == 2) {
    EXPECT_EQ(lines[1].rfind("Compiled on " + computer + " at ", 0), 0u) << lines[1];
  }
  EXPECT_EQ(lines[head], "Task number 3, priority 5, cycle time 2.5 s");

  // The second compile writes the same list file, so it is read afresh. For a library the head's
  // line shows no number, priority or cycle.
  compile(task("Ln = Proc\r\n"), "/C /F");
  const std::vector<std::string> library = linesOf(readFile(inModule("Demo.tsl")));
  ASSERT_GT(library.size(), head);
  EXPECT_EQ(library[head], "Procedure library");
}

}  // namespace
