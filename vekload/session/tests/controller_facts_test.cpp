// Controller facts over a scripted controller: versions and kinds from the identification and
// the system cells, the load sizes that follow, the books of compiled images and the retry
// question of a controller that does not answer.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "controller_facts.h"
#include "test_session.h"
#include "vekload/module_request.h"

using namespace vek::load;

namespace {

class Session : public FactsSession {
 public:
  bool Cancelled() const override { return cancelled; }
  void Cancel() override {
    cancelled = true;
    ++cancels;
  }
  uint8_t ModulePla() const override { return 1; }
  uint8_t ModuleEla() const override { return 2; }
  uint32_t Route() const override { return route; }
  bool VisibleWindow() const override { return visible; }
  // Returns the number as text, so a test can name the expected message without the catalogue.
  // Only 1012 carries placeholders, because the retry test checks that they are filled in.
  std::string Message(uint32_t n) override { return n == 1012 ? "#1012 PLA{@PLA} ELA{@ELA}" : "#" + std::to_string(n); }
  void PutError(const std::string& text, uint32_t attribute) override { errors.push_back(text); }
  // Joins text, caption and type into one string for comparison. With no scripted answer left it
  // returns 2, which is Cancel in the Win32 message box codes, so an unexpected question does not
  // turn into a retry.
  int AskUser(const std::string& text, const std::string& caption, uint32_t type) override {
    questions.push_back(text + "|" + caption + "|" + std::to_string(type));
    const int a = answers.empty() ? 2 : answers.front();
    if (!answers.empty()) answers.pop_front();
    return a;
  }
  std::string ModuleAddressText() override { return "Mod1"; }

  bool cancelled = false, visible = false;
  int cancels = 0;
  uint32_t route = 0;
  std::vector<std::string> errors, questions;
  std::deque<int> answers;
};

using Answer = ScriptedRequestClient::Answer;

// A successful answer: the first two members stay zero and the characters become the data.
Answer bytes(const std::string& s) { return {0, 0, std::vector<uint8_t>(s.begin(), s.end())}; }

/// A controller by its identification, kind cell, build cell and the answer to the four
/// version cells.
struct Controller {
  std::string ident;
  int kind = 0;
  int build = 0;
  std::vector<uint8_t> cells{2, 0, 2, 2, 0, 80, 2, 0, 1, 2, 0, 21};

  // The lambda keeps a pointer to this Controller, so the object must outlive the client that uses
  // the script. Byte 2 of the request selects the answer; byte 4 is read only after byte 2 is
  // known to be 7, because the identification request has just three bytes.
  ScriptedRequestClient::Script script() const {
    return [this](const std::vector<uint8_t>& r) -> Answer {
      if (r[2] == 25) return bytes(ident);
      if (r[2] == 7 && r[4] == 48) return {0, 0, {uint8_t(kind)}};
      if (r[2] == 7 && r[4] == 41) return {0, 0, {uint8_t(build)}};
      if (r[2] == 200) return {0, 0, cells};
      // A request that matches no cell above is answered as a failure, so asking for something
      // unexpected shows up in the result.
      return {0x20, 1, {}};
    };
  }
};

std::string text(const VersionValue& v) {
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.release) + "." +
         std::to_string(v.build);
}

}  // namespace

// Each row is queried through ControllerFacts, which caches, and then directly through
// QueryControllerVersion. The identification's bytes 5 and 6 hold the first two version numbers:
// "SIMC 25" gives 2.5 from a single request, while the 2.6 and 2.8 rows need three. The row with
// only 11 cell bytes is one byte short of four groups and fails as a whole. A kind cache of -1
// means not known; among the 2.8.1 rows build 5 leaves it at -1 and build 6 fills it.
TEST(ControllerFacts, VersionsFromTheIdentificationAndTheSystemCells) {
  const struct {
    const char* ident;
    int kind, build;
    std::vector<uint8_t> cells;
    bool ok;
    const char* version;
    size_t requests;
    int kindCache;
  } cases[] = {
      {"SIMC  8    ", 0, 0, {}, true, "0.0.0.0", 1, -1},  // byte 5 a space
      {"SIMC 25    ", 0, 0, {}, true, "2.5.1.0", 1, -1},
      {"SIMC 25-1 x", 0, 0, {}, true, "2.5.0.0", 1, -1},
      {"SIMC 26-3  ", 0, 9, {}, true, "2.6.3.9", 3, -1},
      {"SIMC 28    ", 1, 0, {2, 0, 2, 2, 0, 80, 2, 0, 1, 2, 0, 21}, true, "2.8.1.21", 3, 1},
      {"SIMC 28    ", 1, 0, {2, 0, 2, 2, 0, 80, 2, 0, 1, 2, 0}, false, "0.0.0.0", 3, -1},
      {"SIMC 28-1  ", 0, 5, {}, true, "2.8.1.5", 3, -1},
      {"SIMC 28-1  ", 0, 6, {}, true, "2.8.1.6", 3, 0},
  };
  for (const auto& c : cases) {
    Controller controller{c.ident, c.kind, c.build, c.cells};
    ScriptedRequestClient client(controller.script(), 10);
    Session session;
    session.route = 5;
    ControllerFacts facts(session, client);
    const VersionValue v = facts.QueryVersion(1, 2);
    EXPECT_EQ(text(v), c.version) << c.ident;
    EXPECT_EQ(client.seen.size(), c.requests) << c.ident;
    EXPECT_EQ(facts.KindByte(1, 2), c.kindCache) << c.ident;
    // One request block for every step, on the session's route, named by the module folder.
    EXPECT_EQ(client.allocated, 1) << c.ident;
    EXPECT_EQ(client.blocksHeld(), 0);
    EXPECT_EQ(client.seen.front().port, 5u);
    EXPECT_EQ(client.seen.front().description, "Mod1");
    // Asked once per run.
    facts.QueryVersion(1, 2);
    EXPECT_EQ(client.seen.size(), c.requests) << c.ident;

    // The direct query bypasses the cache and sends requests of its own, so it has to come after
    // the request counts are checked. Its null description must be replaced by "Version query".
    int32_t status = -1;
    int kind = -1;
    VersionValue direct;
    EXPECT_EQ(QueryControllerVersion(client, 0, 1, 2, nullptr, &status, &kind, &direct), c.ok) << c.ident;
    EXPECT_EQ(client.seen.back().description, "Version query");
  }
}

// When the kind cell answers 1, the version comes from one request that names four cells (17, 16,
// 40 and 41), not from a read of cell 41 alone. Both ways take three requests, so the request text
// is what tells them apart.
TEST(ControllerFacts, TheVersionReadOfKindOneAsksTheFourCells) {
  Controller controller{"SIMC 28    ", 1, 0};
  ScriptedRequestClient client(controller.script(), 10);
  Session session;
  ControllerFacts facts(session, client);
  facts.QueryVersion(1, 2);
  ASSERT_EQ(client.seen.size(), 3u);
  EXPECT_EQ(RequestText(client.seen[0].request), "[1,2,25]");
  EXPECT_EQ(RequestText(client.seen[1].request), "[1,2,7,241,48]");
  EXPECT_EQ(RequestText(client.seen[2].request), "[1,2,200,4,52,241,0,17,4,52,241,0,16,4,52,241,0,40,4,52,241,0,41]");
  EXPECT_EQ(client.seen[0].flags, 0u);
}

TEST(ControllerFacts, AControllerThatDoesNotAnswerCountsAsVersionZero) {
  ScriptedRequestClient client([](const auto&) { return Answer{0x40, 0, {}}; }, 10);
  // The outputs start with values other than the expected ones, to prove that a failed query
  // overwrites them and does not leave old data behind.
  int32_t status = 0;
  int kind = 7;
  VersionValue v{1, 2, 3, 4};
  EXPECT_FALSE(QueryControllerVersion(client, 0, 1, 2, "x", &status, &kind, &v));
  EXPECT_EQ(text(v), "0.0.0.0");
  EXPECT_EQ(kind, 0);
  // The first member of the scripted answer lands in the high byte of the status: 0x40 becomes
  // 0x4000.
  EXPECT_EQ(status, 0x40 << 8);
}

// A data package of 32 takes 33 from 2.8 on, a task already from 2.7 on. Size 0 shows the
// asymmetry: a package still takes 1, or 2 on 2.8, whereas a task stays at 0. The rows 27-9 and
// 27-0 show that the release does not matter.
TEST(ControllerFacts, LoadSizesByVersion) {
  const struct {
    const char* ident;
    int dpac32, dpac0, task32, task0;
  } cases[] = {
      {"SIMC 28    ", 33, 2, 33, 0},
      {"SIMC 27-9  ", 32, 1, 33, 0},
      {"SIMC 27-0  ", 32, 1, 33, 0},
      {"SIMC 26    ", 32, 1, 32, 0},
  };
  for (const auto& c : cases) {
    Controller controller{c.ident, 0, 0};
    ScriptedRequestClient client(controller.script(), 10);
    Session session;
    ControllerFacts facts(session, client);
    EXPECT_EQ(facts.DPacLoadSize(1, 2, 32), c.dpac32) << c.ident;
    EXPECT_EQ(facts.DPacLoadSize(1, 2, 0), c.dpac0) << c.ident;
    EXPECT_EQ(facts.TaskLoadSize(1, 2, 32), c.task32) << c.ident;
    EXPECT_EQ(facts.TaskLoadSize(1, 2, 0), c.task0) << c.ident;
    // Other controllers are not asked: they take the larger size.
    const size_t asked = client.seen.size();
    EXPECT_EQ(facts.DPacLoadSize(4, 1, 32), 33);
    EXPECT_EQ(client.seen.size(), asked);
  }
}

// Registering number 5 a second time for 1:2 reports 1101 and cancels once, and the book keeps the
// value 2 of the first registration instead of the later 3.
TEST(ControllerFacts, APackageNumberCompiledTwiceForTheModuleControllerCancels) {
  ScriptedRequestClient client([](const auto&) { return Answer{}; }, 10);
  Session session;
  ControllerFacts facts(session, client);
  facts.RegisterCompiledDPac(true, true, 2, 1, 2, 5);
  facts.RegisterCompiledDPac(true, true, 3, 1, 2, 5);
  EXPECT_EQ(session.errors, std::vector<std::string>{"#1101"});
  EXPECT_EQ(session.cancels, 1);
  EXPECT_EQ(facts.compiledDPacs.at(5), 2);
  EXPECT_FALSE(facts.foreignTargets);
  EXPECT_TRUE(facts.IsDPacCompiled(1, 2, 5));
  EXPECT_FALSE(facts.IsDPacCompiled(1, 2, 6));

  // For controller 4:2 nothing is entered, so a duplicate cannot be noticed and raises no error.
  // IsDPacCompiled therefore answers true even for number 9, which was not registered, while both
  // images still count in compiledImages.
  Session other;
  ControllerFacts foreign(other, client);
  foreign.RegisterCompiledDPac(true, true, 2, 4, 2, 5);
  foreign.RegisterCompiledDPac(true, true, 2, 4, 2, 5);
  EXPECT_TRUE(other.errors.empty());
  EXPECT_FALSE(other.cancelled);
  EXPECT_TRUE(foreign.foreignTargets);
  EXPECT_TRUE(foreign.compiledDPacs.empty());
  EXPECT_TRUE(foreign.IsDPacCompiled(4, 2, 9));
  EXPECT_EQ(foreign.compiledImages, 2);

  // A failed compile only raises the failure count; the task does not get into the book although
  // it is for the module controller.
  foreign.RegisterCompiledTask(false, true, 4, 1, 2, 3);
  EXPECT_EQ(foreign.compileFailures, 1);
  EXPECT_TRUE(foreign.compiledTasks.empty());
}

TEST(ControllerFacts, BooksOfTheModuleControllerOnly) {
  const Controller controller{"SIMC 28    ", 0, 0};
  ScriptedRequestClient client(controller.script(), 10);
  Session session;
  ControllerFacts facts(session, client);
  facts.MarkNumberChecked(1, 2, 7);
  facts.MarkNumberChecked(4, 2, 8);
  EXPECT_TRUE(facts.IsNumberChecked(1, 2, 7));
  EXPECT_FALSE(facts.IsNumberChecked(1, 2, 8));
  EXPECT_FALSE(facts.IsNumberChecked(4, 2, 8));
  // VerifiedFlag returns a reference to write through. The two numbers are an ordered pair, so
  // 10,20 and 20,10 are separate entries; a write for a foreign controller is accepted but reads
  // back as false.
  facts.VerifiedFlag(1, 2, 10, 20) = true;
  EXPECT_TRUE(facts.VerifiedFlag(1, 2, 10, 20));
  EXPECT_FALSE(facts.VerifiedFlag(1, 2, 20, 10));
  facts.VerifiedFlag(4, 2, 10, 20) = true;
  EXPECT_FALSE(facts.VerifiedFlag(4, 2, 10, 20));
  // The text's size is remembered at compile time, and RegisterLoadedText, which is given no size,
  // returns it.
  facts.RegisterCompiledText(true, true, 30, 1, 2);
  EXPECT_EQ(facts.RegisterLoadedText(true, 1, 2), 30);
  facts.RegisterLoadedTask(true, 32, 1, 2);
  facts.RegisterLoadedDPac(false, 3, 1, 2);
  // The text adds its 30 unchanged, the task's 32 becomes 33 on 2.8, and the failed package adds
  // no segments but one failure.
  EXPECT_EQ(facts.loadedSegments, 30 + 33);
  EXPECT_EQ(facts.loadedImages, 2);
  EXPECT_EQ(facts.loadFailures, 1);
  facts.CancelIfModule(4, 2);
  EXPECT_FALSE(session.cancelled);
  facts.CancelIfModule(1, 2);
  EXPECT_TRUE(session.cancelled);
  // A new session empties the books and the counters; otherwise numbers checked in one run would
  // be skipped in the next.
  facts.StartSession();
  EXPECT_FALSE(facts.IsNumberChecked(1, 2, 7));
  EXPECT_EQ(facts.loadedSegments, 0);
}

// Type 5 is the retry/cancel box, where 4 means retry and 2 cancel. Without a visible window the
// run is cancelled even though a retry is scripted, because the question is not put.
TEST(ControllerFacts, ARetryIsAskedOnlyWithAVisibleWindow) {
  const struct {
    bool visible;
    int answer;
    bool cancelled;
  } cases[] = {{false, 4, true}, {true, 4, false}, {true, 2, true}};
  for (const auto& c : cases) {
    ScriptedRequestClient client([](const auto&) { return Answer{}; }, 10);
    Session session;
    session.visible = c.visible;
    session.answers = {c.answer};
    ControllerFacts facts(session, client);
    facts.AskRetryModule(3, 4);
    EXPECT_EQ(session.cancelled, c.cancelled);
    if (c.visible)
      EXPECT_EQ(session.questions, std::vector<std::string>{"#1012 PLA{3} ELA{4}|VEKload|5"});
    else
      EXPECT_TRUE(session.questions.empty());
  }
}

TEST(ControllerFacts, ACommunicationErrorIsOfferedForARetryOnlyWithAVisibleWindow) {
  const struct {
    bool visible;
    int answer;
    size_t requests;
    bool ok, cancelled;
  } cases[] = {{false, 4, 1, false, true}, {true, 4, 2, true, false}, {true, 2, 1, false, true}};
  for (const auto& c : cases) {
    // Only the first call fails, so a granted retry must succeed with exactly two requests. The
    // counter is local to the row, so each row starts with a failure again.
    int calls = 0;
    ScriptedRequestClient client([&](const auto&) { return ++calls == 1 ? Answer{0x40, 0, {}} : Answer{}; }, 10);
    vek::load::testing::LineSession session(client);
    session.visible = c.visible;
    session.answer = c.answer;
    LoadContext ctx{session, client, "T3"};
    EXPECT_EQ(SendModuleRequest(ctx, {1, 2, 19, 3}).ok, c.ok);
    EXPECT_EQ(client.seen.size(), c.requests);
    EXPECT_EQ(session.cancelled, c.cancelled);
    EXPECT_EQ(session.questions, c.visible ? std::vector<std::string>{"#1012"} : std::vector<std::string>{});
  }
}
