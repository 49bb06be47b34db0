// The session's checks around the phases: nothing to load, images for other controllers, the
// question after compile errors, the module controller's free memory, and the repeated stop.
#include <gtest/gtest.h>

#include "fake_session.h"
#include "vekload/module_request.h"

using namespace vek::load;
using namespace vek::load::testing;

namespace {

// Runs the checks before and after a phase and looks at what they change: PreCheck takes the phase
// number by reference and can move it on, PostCheck acts on the outcome of a phase. Each test
// builds one set of controller, client, session and checks, sets facts and handlers, and then
// calls the checks. The members are built in their declared order and each uses those above it, so
// that order must stay. The constructor hands the checks back to the session, which is how a
// report from a task image reaches them.
struct Checks {
  ScriptedController controller;
  ScriptedRequestClient client{controller.script(), 10};
  FakeSession session;
  PhaseChecks checks{session, client};
  Checks() { session.checks = &checks; }
};

}  // namespace

TEST(PhaseChecks, NothingToLoadGoesOnAtPhase18WithoutARequest) {
  Checks c;
  int n = 2;
  // With no image compiled and no foreign targets, the number is moved on from 2 to 17.
  c.checks.PreCheck(n);
  EXPECT_EQ(n, 17);
  EXPECT_TRUE(c.client.seen.empty());
}

TEST(PhaseChecks, ImagesOnlyForOtherControllersAreLoadedWithoutTheMemoryCheck) {
  Checks c;
  c.session.foreignTargets = true;
  int n = 2;
  // Nothing is compiled here either; the foreign targets alone keep the phase number at 2, and
  // message 1011 is put in place of any request.
  c.checks.PreCheck(n);
  EXPECT_EQ(n, 2);
  EXPECT_TRUE(c.client.seen.empty());
  ASSERT_EQ(c.session.errors.size(), 1u);
  EXPECT_EQ(c.session.errors[0].text, "#1011");
  EXPECT_EQ(c.session.errors[0].attribute, 2u);
}

// The third case has nothing compiled, so there is nothing to ask about: its answer stays in the
// list and the session is not cancelled.
TEST(PhaseChecks, CompileErrorsAskWhetherToLoadWhatCompiled) {
  const struct {
    int compiledTasks;
    int answer;
    bool asked, cancelled;
  } cases[] = {{1, kIdNo, true, true}, {1, kIdYes, true, false}, {0, kIdNo, false, false}};
  for (const auto& k : cases) {
    Checks c;
    c.session.compileFailures = 2;
    c.session.compiledImages = k.compiledTasks;
    if (k.compiledTasks) c.session.compiledTasks[3] = 2;
    c.session.answers = {k.answer};
    c.checks.PostCheck(1);
    // When nothing compiled, the placeholder for the count is filled with another message, which
    // gives "#1004 y{2} x{#1007}".
    const std::string text = std::string("#1004 y{2} x{") + (k.compiledTasks ? "1" : "#1007") + "}";
    ASSERT_FALSE(c.session.errors.empty());
    EXPECT_EQ(c.session.errors[0].text, text);
    ASSERT_EQ(c.session.questions.size(), k.asked ? 1u : 0u);
    if (k.asked) {
      EXPECT_EQ(c.session.questions[0].text, text + "\n#1006");
      EXPECT_EQ(c.session.questions[0].caption, "#1008");
      EXPECT_EQ(c.session.questions[0].type, 308u);
    }
    EXPECT_EQ(c.session.cancelled, k.cancelled);
    // The state is set in all three cases, whether or not a question was asked.
    EXPECT_EQ(c.session.states, std::vector<int>{3002});
  }
}

// 7 segments are needed: 5 free ones cancel the load and 7 are just enough. A reported 0 does not
// cancel, so it is not treated as a shortage.
TEST(PhaseChecks, ACleanLoadNeedsRoomInTheModuleController) {
  const struct {
    int free;
    bool cancelled;
  } cases[] = {{5, true}, {0, false}, {7, false}};
  for (const auto& k : cases) {
    Checks c;
    c.controller.handlers[25] = [](const auto&) {
      // The first word reaches ModelName and comes back as "model SIMC" in message 1026.
      const std::string ident = "SIMC 28    ";
      return ScriptedRequestClient::Answer{0, 0, std::vector<uint8_t>(ident.begin(), ident.end())};
    };
    c.controller.handlers[8] = [&](const auto&) {
      // The count goes low byte first: 5 is sent as {5, 0}.
      return ScriptedRequestClient::Answer{0, 0, {uint8_t(k.free), uint8_t(k.free >> 8)}};
    };
    c.session.cleanLoad = true;
    c.session.compiledTasks[3] = 6;  // 6 pages on 2.8: 7 segments
    // The three weights add up to 60, the amount that is shared out again.
    c.session.phaseWeights[11] = 10;
    c.session.phaseWeights[12] = 20;
    c.session.phaseWeights[13] = 30;
    int n = 2;
    c.checks.PreCheck(n);
    EXPECT_EQ(requestTexts(c.client), (std::vector<std::string>{"[1,2,25]", "[1,2,8,241,32]"}));
    EXPECT_EQ(c.client.seen[0].description, "1:2");
    EXPECT_EQ(c.client.seen[1].description, "QSystem.NoFreeSeg");
    EXPECT_EQ(c.session.cancelled, k.cancelled);
    if (k.cancelled) {
      ASSERT_EQ(c.session.errors.size(), 1u);
      EXPECT_EQ(c.session.errors[0].text, "#1020 is{5} req{7}");
      EXPECT_EQ(c.session.errors[0].attribute, 0u);
    } else {
      ASSERT_EQ(c.session.errors.size(), 3u);
      EXPECT_EQ(c.session.errors[1].text, "#1010 seg{7}");
      EXPECT_EQ(c.session.errors[2].text, "#1026 PLA{1} ELA{2} model{model SIMC} ver{2.8-1-21}");
    }
    // The three load phases share their weights by image size over the segments needed.
    EXPECT_FLOAT_EQ(c.session.taskWeights[3], 6.0f / 7.0f * 60);
    EXPECT_FLOAT_EQ(c.session.phaseWeights[13], 6.0f / 7.0f * 60);
    // moduleTextSize is 0, so phase 11, in which texts are loaded, keeps no share.
    EXPECT_EQ(c.session.phaseWeights[11], 0);
  }
}

TEST(PhaseChecks, AStoppedSumLeavesTheWeightsAlone) {
  Checks c;
  c.session.compiledTasks[3] = 6;
  c.session.phaseWeights[13] = 30;
  // The identification fails and the user cancels the retry.
  c.controller.handlers[25] = [](const auto&) { return ScriptedRequestClient::Answer{0x40, 0, {}}; };
  c.session.retry = false;
  int n = 2;
  c.checks.PreCheck(n);
  EXPECT_TRUE(c.session.cancelled);
  // The session was cancelled before the segments could be summed, so the old weight stays and no
  // share is entered for the task.
  EXPECT_EQ(c.session.phaseWeights[13], 30);
  EXPECT_TRUE(c.session.taskWeights.empty());
}

// The sum of segments is 0 and could not serve as a divisor for the shares. The task is still in
// the list, so the load goes on at phase 2.
TEST(PhaseChecks, NothingToShareLeavesTheWeightsAlone) {
  Checks c;
  c.session.compiledTasks[3] = 0;  // a task without pages needs no segment
  c.session.phaseWeights[13] = 30;
  int n = 2;
  c.checks.PreCheck(n);
  EXPECT_EQ(n, 2);
  EXPECT_FALSE(c.session.cancelled);
  EXPECT_EQ(c.session.phaseWeights[13], 30);
  EXPECT_TRUE(c.session.taskWeights.empty());
}

TEST(PhaseChecks, ProgressBeforeAPhaseIsTheSumOfTheWeightsBefore) {
  Checks c;
  for (int i = 0; i < 19; ++i) c.session.phaseWeights[size_t(i)] = i;
  int n = 5;
  c.checks.PreCheck(n);
  EXPECT_EQ(c.session.progress, 0 + 1 + 2 + 3 + 4);
  EXPECT_EQ(c.session.currentPhaseWeight, 5);
  EXPECT_EQ(c.session.infos, std::vector<std::string>{"#1014"});
  // 19 lies behind the last weight, index 18; the phase weight becomes 0.
  n = 19;
  c.checks.PreCheck(n);
  EXPECT_EQ(c.session.currentPhaseWeight, 0);
}

// The three answers take the three ways out: No starts another round of silent repeats, Yes stops
// the tasks and goes on, Cancel ends the load.
TEST(PhaseChecks, ABusyTaskIsRetriedSilentlyThenTheUserDecides) {
  Checks c;
  c.controller.handlers[145] = [](const auto&) { return ScriptedController::moduleError(13); };
  CTaskImageHeader image;
  TaskLoadValues v;
  v.pla = 1, v.ela = 2, v.task = 3, v.cycle = 10;
  image.Init(v);
  LoadContext ctx{c.session, c.client, "T3"};
  // Lets phase 6 be run again through the session, so that the silent repeats send real requests
  // to the controller.
  c.session.jobsPhase = [&](int n) { TaskImagePhase(ctx, image, n); };
  std::vector<uint64_t> askedAt;
  std::vector<size_t> requestsWhenAsked;
  c.session.onAsk = [&] {
    askedAt.push_back(c.client.NowMs());
    // The number of requests so far is also the index of the first one sent after the answer,
    // which is how the 26 after Yes is found.
    requestsWhenAsked.push_back(c.client.seen.size());
  };
  c.session.answers = {kIdNo, kIdYes, kIdCancel};
  int n = 6;
  c.checks.PreCheck(n);
  const uint64_t start = c.client.NowMs();
  c.session.jobsPhase(6);
  c.checks.PostCheck(6);
  ASSERT_EQ(askedAt.size(), 3u);
  // 10 x 150 + 1000 ms of silent repeats before each question.
  EXPECT_GE(askedAt[0] - start, 2500u);
  EXPECT_LT(askedAt[0] - start, 2500u + 20u);
  EXPECT_GE(askedAt[1] - askedAt[0], 2500u);
  EXPECT_EQ(c.session.questions[0].type, 51u);
  EXPECT_EQ(c.session.questions[0].caption, "#1008");
  // Only the start of the text is compared.
  EXPECT_EQ(c.session.questions[0].text.rfind("#19006 a\tb#19007#19008\n\n#19009\n#19010\n#19011", 0), 0u);
  // Yes first stops the controller's tasks.
  EXPECT_EQ(RequestText(c.client.seen[requestsWhenAsked[1]].request), "[1,2,26]");
  EXPECT_TRUE(c.session.cancelled);
  EXPECT_EQ(c.session.questions.size(), 3u);
}
