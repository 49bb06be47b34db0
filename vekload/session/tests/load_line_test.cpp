// A task and a data package read from their code files and loaded, phase by phase, through the
// request API, VEKcom32 and a simulated controller on a pty; the task's pages read back from the
// controller are the file's pages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "code_file_fixture.h"
#include "controller_facts.h"
#include "test_session.h"
#include "testkit/isolation.h"
#include "testkit/line_simulator.h"
#include "vekload/code_file_image.h"
#include "vekload/image_steps.h"
#include "vekload/module_request.h"
#include "vekload/phase_checks.h"

using namespace vek::load;
using vek::load::testing::codeFile;
using vek::load::testing::LineSession;
using vek::load::testing::replaceFile;
using vek::load::testing::routeToSimulator;
using vek::testkit::LineSimulator;

namespace {

/// The request API, with every request it sent kept in order.
class RecordingClient : public VekcomRequestClient {
 public:
  // Copies the request before it is forwarded, so it is kept even when sending it fails, and the
  // bytes are the ones the caller handed over, page contents included.
  RequestOutcome Synch(const uint8_t* request, int length, uint8_t tries, uint16_t capacity, uint32_t flags,
                       const char* description) override {
    sent.emplace_back(request, request + length);
    return VekcomRequestClient::Synch(request, length, tries, capacity, flags, description);
  }
  // Notes its request in the same vector as Synch, so `sent` shows the order in which blocking and
  // block-wise requests were issued, not the order in which their answers came.
  bool Start(uint32_t block, const uint8_t* request, int length, uint8_t tries, uint32_t flags, const char* description,
             uint32_t port) override {
    sent.emplace_back(request, request + length);
    return VekcomRequestClient::Start(block, request, length, tries, flags, description, port);
  }
  std::vector<std::vector<uint8_t>> sent;
};

// Keeps only the log lines that hold "load [" and returns their bracketed part; other lines of the
// controller's log are dropped without notice.
std::vector<std::string> loadLines(const std::string& log) {
  std::vector<std::string> out;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find("load [");
    // Both brackets stay in the result. In "load [1,2]" `at` is 0 and the closing bracket stands
    // at 9, so substr(5, 5) gives "[1,2]".
    if (at != std::string::npos) out.push_back(line.substr(at + 5, line.find(']', at) - at - 4));
  }
  return out;
}

}  // namespace

TEST(LoadLine, ATaskAndAPackageGoThroughTheServerToTheControllerAndReadBack) {
  if (!LineSimulator::available()) GTEST_SKIP() << "no simulator";
  const char* root = std::getenv("VEK_TEST_ROOT");
  const char* machine = std::getenv("VEK_MACHINE_FOLDER");
  // Has to come before the two pointers are used: building a std::string from a null pointer is
  // undefined.
  ASSERT_TRUE(root && machine);
  const std::string log = std::string(root) + "/controller.log";
  // The cells given here are the ones the fact requests below name: 48 in the request with code 7,
  // and 17, 16, 40 and 41 in the one with code 200. Changing a value changes the version or the
  // kind byte expected further down.
  LineSimulator sim({"serial", "--address", "1:2", "--ident", "SIMC 28    ", "--cell", "241:48=1", "--cell", "241:17=2",
                     "--cell", "241:16=80", "--cell", "241:40=1", "--cell", "241:41=21", "--log", log, "--time-limit",
                     "60"});
  routeToSimulator(machine, sim.ptyPath());
  // The numbers come back in the expected requests: task 3 with 5 and 10 in "[1,2,11,3,5,10,...]",
  // package 20 in "[1,2,14,20,2]". The final 2 gives each file two pages of 120 bytes.
  const std::string task = codeFile(kKindTask, 3, 5, 10, 2), package = codeFile(kKindVPac, 20, 0, 0, 2);
  replaceFile(std::string(root) + "/T3.TSC", task);
  replaceFile(std::string(root) + "/P20.DPC", package);

  RecordingClient client;
  LineSession session(client);
  PhaseChecks checks(session, client);
  session.checks = &checks;
  for (float& w : session.weights) w = 5;
  CTaskCodeFileImage taskFile(std::string(root) + "/T3.TSC", session, {.load = true, .run = true});
  CDPacCodeFileImage packageFile(std::string(root) + "/P20.DPC", session, {.load = true, .run = true});
  LoadContext taskContext{session, client, "T3.TSC"}, packageContext{session, client, "P20.DPC"};
  // Within a phase the task runs before the package. A package request that these images send
  // ahead of a task request, such as the pages with code 143 before those with 140, therefore
  // belongs to an earlier phase.
  session.runJobs = [&](int n) {
    taskFile.RunPhase(n, [&](int p) { TaskImagePhase(taskContext, taskFile.image(), p); });
    packageFile.RunPhase(n, [&](int p) { PackageImagePhase(packageContext, packageFile.image(), p); });
  };
  // Each phase is framed by its two checks. Cancelling does not break off the phase that is
  // running: its PostCheck still follows, and only the next phase is left out.
  for (int n = 0; n <= 19 && !session.cancelled; ++n) {
    checks.PreCheck(n);
    session.runJobs(n);
    checks.PostCheck(n);
  }
  EXPECT_FALSE(session.cancelled);
  EXPECT_EQ(session.errors, std::vector<std::string>{});
  EXPECT_EQ(session.facts.loadedImages, 2);
  EXPECT_EQ(session.facts.loadFailures, 0);

  std::vector<std::string> sent;
  // `r` is a copy, so cutting it leaves the recorded request whole.
  for (auto r : client.sent) {
    // Page requests carry 120 bytes of content after their first five bytes. Cutting them to five
    // leaves address, code, number and page index, as in "[1,2,143,20,0]". The size is tested
    // first, which also keeps r[2] within the request.
    if (r.size() > 6 && (r[2] == 140 || r[2] == 143)) r.resize(5);
    sent.push_back(RequestText(r));
  }
  // The order matters as much as the contents. The first four requests do not show up among the
  // "load" lines of the controller's log compared at the end; from "[1,2,164,20]" on, both lists
  // run in step until the read-back.
  EXPECT_EQ(sent, (std::vector<std::string>{"[1,2,25]", "[1,2,25]", "[1,2,7,241,48]",
                                            "[1,2,200,4,52,241,0,17,4,52,241,0,16,4,52,241,0,40,4,52,241,0,41]",
                                            "[1,2,164,20]", "[1,2,19,3]", "[1,2,145,3]", "[1,2,21,20]", "[1,2,14,20,2]",
                                            "[1,2,143,20,0]", "[1,2,143,20,1]", "[1,2,140,3,0]", "[1,2,140,3,1]",
                                            "[1,2,11,3,5,10,0,0,0,0]", "[1,2,22,3]", "[1,2,151,3]", "[1,2,146,3]"}));
  EXPECT_EQ(CompareVersions(session.facts.QueryVersion(1, 2), {2, 8, 1, 21}), 0);
  EXPECT_EQ(session.facts.KindByte(1, 2), 1);

  // The controller holds the file's pages.
  for (uint8_t i = 0; i < 2; ++i) {
    // Code 13 asks for page `i` of task 3. These two requests go out after `sent` was compared, so
    // they appear only as the last two lines expected from the controller's log.
    const uint8_t read[] = {1, 2, 13, 3, i};
    const RequestOutcome r = client.Synch(read, 5, 0, 121, 0, "");
    ASSERT_TRUE(r.ok) << int(i) << " " << r.comErr << " " << r.modErr;
    // The first 120 bytes of the file are not a page, hence i + 1: page 0 is bytes 120 to 239,
    // page 1 is bytes 240 to 359.
    EXPECT_EQ(std::string(r.answer.begin(), r.answer.end()), task.substr(size_t(i + 1) * 120, 120)) << int(i);
  }
  // What the controller received, in order.
  EXPECT_EQ(loadLines(vek::testkit::readFile(log)),
            (std::vector<std::string>{"[1,2,164,20]", "[1,2,19,3]", "[1,2,145,3]", "[1,2,21,20]", "[1,2,14,20,2]",
                                      "[1,2,143,20,0,+120 bytes]", "[1,2,143,20,1,+120 bytes]",
                                      "[1,2,140,3,0,+120 bytes]", "[1,2,140,3,1,+120 bytes]", "[1,2,11,3,5,10,0,0,0,0]",
                                      "[1,2,22,3]", "[1,2,151,3]", "[1,2,146,3]", "[1,2,13,3,0]", "[1,2,13,3,1]"}));
}

TEST(LoadLine, TextsGoWithThreeRequestBlocksThroughTheServerToTheController) {
  if (!LineSimulator::available()) GTEST_SKIP() << "no simulator";
  const char* root = std::getenv("VEK_TEST_ROOT");
  const char* machine = std::getenv("VEK_MACHINE_FOLDER");
  ASSERT_TRUE(root && machine);
  const std::string log = std::string(root) + "/controller.log";
  // Texts 5 and 7 are there before loading and are not among the loaded ones, so they show whether
  // the clearing works, and 7 sets how far it has to go.
  LineSimulator sim(
      {"serial", "--address", "1:2", "--text", "5=old text", "--text", "7=older", "--log", log, "--time-limit", "60"});
  routeToSimulator(machine, sim.ptyPath());

  RecordingClient client;
  LineSession session(client);
  CTextsHeader texts;
  texts.SetAddress(1, 2);
  // Text 0 must stay on this side: reading number 0 from the controller later still gives
  // "SIMULATOR".
  texts.SetText(0, "not loaded", 10);
  texts.SetText(1, "first", 20);
  // Defined but empty, which differs from never defined: it reads back with modErr 0, while the
  // cleared texts 5 and 7 give modErr 3.
  texts.SetText(2, "", 20);
  texts.SetText(3, "third text", 20);
  LoadContext ctx{session, client, "Mod1.txc"};
  // Only phases 11 and 18 are run, in that order and without phase checks. Together they count as
  // one loaded image, however many texts it holds.
  TextsImagePhase(ctx, texts, 11);
  TextsImagePhase(ctx, texts, 18);
  EXPECT_FALSE(texts.Failed());
  EXPECT_EQ(session.errors, std::vector<std::string>{});
  EXPECT_EQ(session.facts.loadedImages, 1);

  // A defined text without characters reads as an empty text.
  auto read = [&](uint8_t n) {
    const uint8_t request[] = {1, 2, 138, n};
    return client.Synch(request, 4, 0, 121, 0x80000000u, "");
  };
  const struct {
    uint8_t n;
    const char* text;
    uint16_t modErr;
  } cases[] = {{0, "SIMULATOR", 0}, {1, "first", 0}, {2, "", 0}, {3, "third text", 0}, {5, "", 3}, {7, "", 3}};
  for (const auto& c : cases) {
    const RequestOutcome r = read(c.n);
    EXPECT_EQ(std::string(r.answer.begin(), r.answer.end()), c.text) << int(c.n);
    EXPECT_EQ(r.modErr, c.modErr) << int(c.n);
  }
  // The clearing went up to the controller's last text and stopped after it.
  int highest = 0;
  // The prefix "[1,2,31," is eight characters long, so substr(8) starts at the text number and
  // stoi stops at the bracket: "[1,2,31,8]" gives 8.
  for (const std::string& line : loadLines(vek::testkit::readFile(log)))
    if (line.rfind("[1,2,31,", 0) == 0) highest = std::max(highest, std::stoi(line.substr(8)));
  // Text 7 is the highest one the simulator started with, so the clearing ends with the request
  // for 8, one past it.
  EXPECT_EQ(highest, 8);
}
