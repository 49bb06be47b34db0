// The helper process between real processes: requests of two processes served in the helper's
// thread newest first with one load of the library, the helper ending by itself, and a missing
// helper program.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "testkit/host_process.h"
#include "testkit/isolation.h"

using namespace vek;
using namespace vek::testkit;

namespace {

const std::string kLibrary = "Prod:\\System\\LoopsTestLibrary.dll";

struct Line {
  std::string what;
  std::string argument;
  unsigned pid = 0;
  unsigned thread = 0;
};

// Splits each line into word, process and thread; only "call" lines have an argument in between,
// so "call 2 70 70" fills all four fields and "sleep 70 70" leaves argument empty. The file is
// read anew each time, which lets waiting tests see lines added by other processes.
std::vector<Line> logOf(const IsolatedMachine& machine) {
  std::vector<Line> lines;
  std::istringstream in(readFile(machine.root() + "/loops-library.log"));
  std::string text;
  while (std::getline(in, text)) {
    std::istringstream words(text);
    Line l;
    words >> l.what;
    if (l.what == "call") words >> l.argument;
    words >> l.pid >> l.thread;
    lines.push_back(l);
  }
  return lines;
}

/// Whether the test library has noted a line beginning with `what`.
bool noted(const IsolatedMachine& machine, const std::string& what) {
  for (const Line& l : logOf(machine))
    if (l.what == what) return true;
  return false;
}

/// Waits (10 s at most) until `condition` holds.
template <class Condition>
bool waitUntil(Condition condition) {
  // A steady clock keeps the limit at ten seconds even if the system time is changed meanwhile.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace

TEST(HelperProcess, RequestsOfTwoProcessesAreServedInTheHelperNewestFirst) {
  IsolatedMachine machine;
  HostProcess keeper(machine), first(machine), second(machine);
  // The help window made here keeps the helper running between requests. Without it the helper
  // could end early, and a second one would load the library again and spoil the count of log
  // lines.
  EXPECT_EQ(keeper.command("loadinhap " + kLibrary + " LoopsTestKeepAlive 0"), "1");
  keeper.send("loadinhap " + kLibrary + " LoopsTestSleep 1200");  // keeps the helper busy
  // Once "sleep" is in the log, the helper is inside the 1200 ms call, so requests sent from now
  // on have to queue.
  ASSERT_TRUE(waitUntil([&] { return noted(machine, "sleep"); }));
  first.send("loadinhap " + kLibrary + " LoopsTestCount 1");
  // The first request must be queued before the second is sent, or their order would be left to
  // chance. The question goes through second because first is still waiting for its answer.
  ASSERT_TRUE(waitUntil([&] { return second.command("hapqueued") == "1"; }));
  second.send("loadinhap " + kLibrary + " LoopsTestCount 2");
  // LoopsTestCount answers its argument + 1, so each process can be seen to get its own result: 1
  // gives 2, and 2 gives 3.
  EXPECT_EQ(first.readLine(20000), "ok 2");
  EXPECT_EQ(second.readLine(20000), "ok 3");
  EXPECT_EQ(keeper.readLine(20000), "ok 1");

  const std::vector<Line> log = logOf(machine);
  // Five lines are load, keep, sleep and two calls. The load line is written by a global object's
  // constructor, so a second load would add a sixth.
  ASSERT_EQ(log.size(), 5u) << readFile(machine.root() + "/loops-library.log");
  EXPECT_EQ(log[0].what, "load");
  EXPECT_EQ(log[1].what, "keep");
  EXPECT_EQ(log[2].what, "sleep");
  EXPECT_EQ(log[3].argument, "2");  // the newest request first
  EXPECT_EQ(log[4].argument, "1");
  for (const Line& l : log) {
    EXPECT_EQ(l.pid, log[0].pid);
    // On Linux the main thread's id equals the process id, so comparing with the pid proves which
    // thread ran the procedure.
    EXPECT_EQ(l.thread, log[0].pid);  // the helper's main thread
  }
  EXPECT_NE(log[0].pid, keeper.pid());
  EXPECT_NE(log[0].pid, first.pid());

  // Without its help window the helper has nothing left to do and ends.
  EXPECT_EQ(keeper.command("loadinhap " + kLibrary + " LoopsTestRelease 0"), "1");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (platform::isProcessAlive(log[0].pid, 0) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(platform::isProcessAlive(log[0].pid, 0));
}

TEST(HelperProcess, HelperEndsByItselfAfterARequestThatLeavesNothing) {
  IsolatedMachine machine;
  HostProcess caller(machine);
  // No help window is asked for here, so nothing holds the helper once its requests are done. The
  // two calls after this one give 0 for an unknown procedure and an unknown library.
  EXPECT_EQ(caller.command("loadinhap " + kLibrary + " LoopsTestCount 5"), "6");
  EXPECT_EQ(caller.command("loadinhap " + kLibrary + " NoSuchProcedure 5"), "0");
  EXPECT_EQ(caller.command("loadinhap NoSuchLibrary.dll LoopsTestCount 5"), "0");
  const std::vector<Line> log = logOf(machine);
  // log[0] is read below, so an empty log has to end the test here.
  ASSERT_FALSE(log.empty());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (platform::isProcessAlive(log[0].pid, 0) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(platform::isProcessAlive(log[0].pid, 0));
}

TEST(HelperProcess, MissingHelperProgramIsReportedAndGivesZero) {
  IsolatedMachine machine;
  // Gives the product folder a System folder with a text file but no helper program, so starting
  // the helper is what fails.
  machine.writeFile("emptyproduct/System/readme.txt", "no helper here");
  HostProcess caller(machine, {{"VEK_PRODUCT_DIR", machine.root() + "/emptyproduct"}});
  // Must come before the failing call, so that the box it shows can be asked for afterwards.
  caller.command("watchboxes");
  EXPECT_EQ(caller.command("loadinhap " + kLibrary + " LoopsTestCount 1"), "0");
  const std::string boxes = caller.command("boxes");
  EXPECT_NE(boxes.find("Could not start VEKhap32 ("), std::string::npos) << boxes;
  EXPECT_NE(boxes.find("VEKhap32.exe): "), std::string::npos) << boxes;
}

TEST(HelperProcess, HelperThatDiesIsReplacedForWaitingRequests) {
  IsolatedMachine machine;
  HostProcess keeper(machine), waiter(machine);
  EXPECT_EQ(keeper.command("loadinhap " + kLibrary + " LoopsTestKeepAlive 0"), "1");
  keeper.send("loadinhap " + kLibrary + " LoopsTestSleep 3000");
  ASSERT_TRUE(waitUntil([&] { return noted(machine, "sleep"); }));
  waiter.send("loadinhap " + kLibrary + " LoopsTestCount 7");
  // A third process asks for the queue length, since keeper and waiter are both blocked on their
  // own requests.
  HostProcess watcher(machine);
  ASSERT_TRUE(waitUntil([&] { return watcher.command("hapqueued") == "1"; }));
  // The pid must be taken before the kill: the first log line belongs to the helper that is still
  // asleep in its 3000 ms call.
  const unsigned helper = logOf(machine).at(0).pid;
  platform::ChildProcess killer;
  // Signal 9 cannot be caught, so the helper ends in the middle of the call without any cleanup of
  // its own. start returns an error code, so false means it worked.
  ASSERT_FALSE(platform::ChildProcess::start({"kill", "-9", std::to_string(helper)}, {}, killer));
  int code = -1;
  EXPECT_TRUE(killer.wait(5000, code));
  // The call the dead helper ran fails; the queued one is served by a new helper.
  EXPECT_EQ(keeper.readLine(20000), "ok 0");
  EXPECT_EQ(waiter.readLine(20000), "ok 8");
  const std::vector<Line> log = logOf(machine);
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log.back().argument, "7");
  // A different pid on the last line shows that the queued request ran in a new process; its
  // answer is 7 + 1 = 8.
  EXPECT_NE(log.back().pid, helper);
}
