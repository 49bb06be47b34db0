// DoJobs with code files and the load procedure's checks, against a scripted controller with a
// virtual clock: the questions go through the handler chain to the message box, a cancel ends
// with 1017, a run with nothing to load sends nothing, and the memory check of a clean load.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "catalogue.h"
#include "code_file_fixture.h"
#include "controller_facts.h"
#include "session_fixture.h"
#include "testkit/scripted_message_box.h"
#include "vekload/code_file.h"
#include "vekload/request_client.h"

using namespace vek;
using namespace vek::load;
using namespace vek::load::testing;

namespace {

using Answer = ScriptedRequestClient::Answer;

// An error reported by the module, with its code in the second member, in contrast to a
// communication failure such as the 0x0101 used further down.
Answer moduleError(uint16_t code) { return {0x20, code, {}}; }

// Builds the expected message from the catalogue itself, so the tests check number and values and
// do not depend on the wording.
std::string fill(uint32_t n, const std::vector<std::pair<std::string, std::string>>& values) {
  std::string text = GetCatalogueMessage(n);
  for (const auto& [placeholder, value] : values) text = ReplacePlaceholder(text, placeholder, value);
  return text;
}

/// A controller 1:2 of version 2.8-1-21, kind 1: every other request succeeds without data.
class SessionLoad : public ModuleFolder {
 protected:
  void SetUp() override {
    ModuleFolder::SetUp();
    writeFile(inModule("exists.mod"), "Mod1\r\n1 2\r\n");
    handlers[25] = [](const auto&) {
      const std::string ident = "SIMC 28    ";
      return Answer{0, 0, {ident.begin(), ident.end()}};
    };
    handlers[7] = [](const auto&) { return Answer{0, 0, {1}}; };
    handlers[200] = [](const auto&) { return Answer{0, 0, {2, 0, 2, 2, 0, 80, 2, 0, 1, 2, 0, 21}}; };
    handlers[22] = [](const auto&) { return Answer{0, 0, {0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0}}; };
    session.quiet();
    session->SetVirtualContextHandle(context_);
    session->SetPhaseChecks(true);
    session->SetRequestClient(&client);
  }
  void TearDown() override {
    // Detached before the members are destroyed, so the session does not keep a pointer to a
    // client that is going away.
    session->SetRequestClient(nullptr);
    ModuleFolder::TearDown();
  }
  /// A job for the module's file with the switches.
  void add(const std::string& file, const std::string& switches) {
    IJob* prototype = nullptr;
    ASSERT_EQ(session->CreateJobProfile(&prototype), VEK_S_OK);
    ASSERT_EQ(static_cast<CJobProfile*>(prototype)->SetSwitchText(switches), VEK_S_OK);
    session.add("Mod:" + file, prototype);
    // The session has its job by now, so the test's own reference can go.
    prototype->Release();
  }
  std::vector<std::string> sent() const {
    std::vector<std::string> out;
    for (const auto& s : client.seen) {
      std::vector<uint8_t> r = s.request;
      // These two requests carry the image's contents when long. Cutting them to five bytes lets a
      // test compare the head alone, as in "[1,2,140,3,0]".
      if (r.size() > 20 && (r[2] == 140 || r[2] == 143)) r.resize(5);
      out.push_back(RequestText(r));
    }
    return out;
  }
  size_t count(const std::string& request) const {
    size_t n = 0;
    for (const std::string& r : sent()) n += r == request;
    return n;
  }
  // The sink keeps its events over several runs, so tests that loop clear them first; otherwise
  // the cancel of one row would count for the next.
  bool cancelled() const { return session.sink.saw(GetCatalogueMessage(1017), 0); }

  // Declared before the client, whose script reads the map, and before the session that uses the
  // client; members are destroyed in reverse order, so nothing outlives what it depends on.
  std::map<uint8_t, std::function<Answer(const std::vector<uint8_t>&)>> handlers;
  // The map is searched at each request, so a test may add or replace a handler at any time. A
  // request without a handler succeeds with no data, and one of fewer than three bytes is looked
  // up under 0.
  ScriptedRequestClient client{[this](const std::vector<uint8_t>& r) {
    const auto it = handlers.find(r.size() > 2 ? r[2] : 0);
    return it == handlers.end() ? Answer{} : it->second(r);
  }};
  Session session;
};

// Without /L the controller is not even asked for its version. The message therefore gives the
// file's own 2 segments and not the 3 that a 2.8 controller would need.
TEST_F(SessionLoad, NothingToLoadGoesOnAtPhase18AndSendsNothing) {
  writeFile(inModule("T3.TSC"), codeFile(kKindTask, 3, 5, 10, 2));
  add("T3.TSC", "");
  EXPECT_EQ(session->DoJobs(), VEK_S_OK);
  EXPECT_EQ(sent(), std::vector<std::string>{});
  EXPECT_TRUE(session.sink.saw(fill(2006, {{"@name", "T3.TSC"}, {"@segments", "2"}}), 2));
  EXPECT_FALSE(cancelled());
}

TEST_F(SessionLoad, TheProgressOfALoadOnlyRises) {
  writeFile(inModule("T3.TSC"), codeFile(kKindTask, 3, 5, 10, 2));
  writeFile(inModule("P20.DPC"), codeFile(kKindVPac, 20, 0, 0, 2));
  add("T3.TSC", "/L /R");
  add("P20.DPC", "/L");
  std::vector<float> seen;
  session.sink.onProgress = [&](const std::string&) {
    float progress = 0;
    session->get_Progress(&progress);
    seen.push_back(progress);
  };
  EXPECT_EQ(session->DoJobs(), VEK_S_OK);
  // The callback refers to the local vector and the session lives longer than this function, so it
  // is removed here.
  session.sink.onProgress = nullptr;
  ASSERT_FALSE(seen.empty());
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_LE(seen[i - 1], seen[i] + 1e-6f) << i;
  float progress = 0;
  // With the reasoning below the end value is about 0.871: 12/31 is 0.387, and a third of that,
  // 0.129, is not reached.
  session->get_Progress(&progress);
  // Phases 11 to 13 (12 of the 31 default weights) are shared by the images' pages over the
  // segments needed: on 2.8 each 2-page image needs 3, so a third of their weight is in no share.
  EXPECT_NEAR(progress, 1.0f - 12.0f / 31.0f / 3.0f, 1e-4f);
  EXPECT_EQ(count("[1,2,146,3]"), 1u);
}

// The job for the list has no switches, so the /L and /R that take effect come from the entries.
// Other.txt has no converter and must not disturb the two files beside it.
TEST_F(SessionLoad, CodeFilesOfALoadListAreLoadedWithTheirEntrysSwitches) {
  writeFile(inModule("T3.TSC"), codeFile(kKindTask, 3, 5, 10, 2));
  writeFile(inModule("P20.dpc"), codeFile(kKindVPac, 20, 0, 0, 2));
  writeFile(inModule("Run.mdl"), "{ Task\r\n T3.TSC /L /R\r\n}\r\n{ DPac\r\n P20.dpc /L\r\n Other.txt /L\r\n}\r\n");
  add("Run.mdl", "");
  EXPECT_EQ(session->DoJobs(), VEK_S_OK);
  EXPECT_EQ(count("[1,2,146,3]"), 1u);
  EXPECT_EQ(count("[1,2,143,20,1]"), 1u);
  EXPECT_FALSE(cancelled());
}

// Bad.TSC is nothing but blanks and counts as one failure, while T3 could still be loaded. The
// answer decides whether that happens, but DoJobs returns VEK_S_FALSE either way because one file
// failed.
TEST_F(SessionLoad, CompileFailuresWithImagesToLoadAskWhetherToLoadThem) {
  const struct {
    int answer;
    bool loads;
  } cases[] = {{kIdNo, false}, {kIdYes, true}};
  for (const auto& c : cases) {
    // Requests, events and jobs are carried along by the fixture, so each row has to empty them
    // before its counts mean anything.
    client.seen.clear();
    session.sink.events.clear();
    session->ClearAllJobs();
    writeFile(inModule("T3.TSC"), codeFile(kKindTask, 3, 5, 10, 2));
    writeFile(inModule("Bad.TSC"), std::string(121, ' '));
    add("T3.TSC", "/L /R");
    add("Bad.TSC", "/L /R");
    testkit::ScriptedMessageBox box;
    box.answer({c.answer});
    EXPECT_EQ(session->DoJobs(), VEK_S_FALSE);
    const std::string failed = fill(1004, {{"@y", "1"}, {"@x", "1"}});
    ASSERT_EQ(box.shown().size(), 1u) << c.answer;
    EXPECT_EQ(box.shown()[0].text, failed + "\n" + GetCatalogueMessage(1006));
    EXPECT_EQ(box.shown()[0].caption, GetCatalogueMessage(1008));
    // 308 is 4 + 48 + 256: yes/no buttons, the warning icon and the second button as default, so
    // pressing Enter answers No.
    EXPECT_EQ(box.shown()[0].type, 308u);
    EXPECT_EQ(cancelled(), !c.loads) << c.answer;
    EXPECT_EQ(count("[1,2,146,3]"), c.loads ? 1u : 0u) << c.answer;
    // After No the controller has not been contacted at all, so the question must come before the
    // first request.
    if (!c.loads) {
      EXPECT_EQ(sent(), std::vector<std::string>{});
    }
  }
}

// Needed are 7 segments, 6 pages and one more on 2.8. With 5 free the load is cancelled, and with
// exactly 7 it goes ahead. A reported 0 also goes ahead, so 0 is not taken as a lack of memory.
TEST_F(SessionLoad, ACleanLoadIntoTooLittleRoomIsCancelledBeforeAnythingIsLoaded) {
  const struct {
    uint8_t free;
    bool loads;
  } cases[] = {{5, false}, {0, true}, {7, true}};
  for (const auto& c : cases) {
    client.seen.clear();
    session.sink.events.clear();
    session->ClearAllJobs();
    handlers[8] = [&](const auto&) { return Answer{0, 0, {c.free, 0}}; };
    writeFile(inModule("T3.TSC"), codeFile(kKindTask, 3, 5, 10, 6));  // 6 pages on 2.8: 7 segments
    add("T3.TSC", "/L /R");
    session->put_CleanLoad(1);
    session->DoJobs();
    // Reset because the session is used again for the next row, whose setup must not depend on
    // this one.
    session->put_CleanLoad(0);
    EXPECT_EQ(count("[1,2,8,241,32]"), 1u) << int(c.free);
    EXPECT_EQ(session.sink.saw(fill(1020, {{"@ismem", "5"}, {"@reqmem", "7"}}), 0), !c.loads) << int(c.free);
    EXPECT_EQ(cancelled(), !c.loads) << int(c.free);
    // The cancel has to precede the first load request; after it nothing of the image may have
    // been sent.
    EXPECT_EQ(count("[1,2,140,3,0]"), c.loads ? 1u : 0u) << int(c.free);
  }
}

// The task refuses removal with module error 13 until everything has been stopped. No waits and
// asks again, Yes stops everything and then loads, Cancel ends the run without a stop or a load.
TEST_F(SessionLoad, ATaskThatDoesNotStopIsRetriedSilentlyThenTheUserDecides) {
  const struct {
    std::vector<int> answers;
    bool stopsAll, loads;
  } cases[] = {{{kIdNo, kIdYes}, true, true}, {{kIdCancel}, false, false}};
  for (const auto& c : cases) {
    client.seen.clear();
    session.sink.events.clear();
    session->ClearAllJobs();
    bool stoppedAll = false;
    // Seeing request 26 flips the flag that makes the following 145 requests succeed, which models
    // a task that goes away only after the general stop.
    handlers[26] = [&](const auto&) {
      stoppedAll = true;
      return Answer{};
    };
    handlers[145] = [&](const auto&) { return stoppedAll ? Answer{} : moduleError(13); };
    writeFile(inModule("T3.TSC"), codeFile(kKindTask, 3, 5, 10, 2));
    add("T3.TSC", "/L /R");
    testkit::ScriptedMessageBox box;
    for (int answer : c.answers) box.answer({answer});
    session->DoJobs();
    ASSERT_EQ(box.shown().size(), c.answers.size());
    std::string asked = GetCatalogueMessage(19006) + GetCatalogueMessage(19007) + GetCatalogueMessage(19008) + "\n\n" +
                        GetCatalogueMessage(19009) + "\n" + GetCatalogueMessage(19010) + "\n" +
                        GetCatalogueMessage(19011);
    asked = ReplacePlaceholder(asked, "@tab", "\t");
    for (const auto& shown : box.shown()) {
      EXPECT_EQ(shown.text, asked);
      // 51 is 3 + 48: yes, no and cancel buttons with the warning icon.
      EXPECT_EQ(shown.type, 51u);
    }
    EXPECT_EQ(cancelled(), !c.loads);
    EXPECT_EQ(count("[1,2,26]"), c.stopsAll ? 1u : 0u);
    EXPECT_EQ(count("[1,2,140,3,0]"), c.loads ? 1u : 0u);
    // The first question comes 2.5 s after phase 6 began; a No gives the task another 2.5 s.
    uint64_t first = 0, last = 0;
    // Times of the first and the last attempt to remove the task, on the client's virtual clock.
    for (const auto& s : client.seen)
      if (RequestText(s.request) == "[1,2,145,3]" && !first) first = s.at;
    for (const auto& s : client.seen)
      if (RequestText(s.request) == "[1,2,145,3]") last = s.at;
    if (c.stopsAll) {
      uint64_t stopAt = 0;
      for (const auto& s : client.seen)
        if (RequestText(s.request) == "[1,2,26]") stopAt = s.at;
      // Two waits of 2500 ms lie between the first attempt and the stop, one before each question.
      // The 200 ms on top allow for the time the requests take.
      EXPECT_GE(stopAt - first, 5000u);
      EXPECT_LT(stopAt - first, 5200u);
    } else {
      // Cancel: no removal after the question, which came with the answer to the last one
      // (10 ms after it was sent).
      EXPECT_GE(last + 10 - first, 2500u);
      EXPECT_LT(last - first, 2600u);
    }
  }
}

// The code file's own number is 0xFFFF, so a number has to come from elsewhere. Load.mdl is not
// added as a job; it lies in the module folder and its entry T9.TSC /Ln=9 supplies 9. T8.TSC has
// no entry, so message 2004 appears and nothing is sent.
TEST_F(SessionLoad, ALoadNumberFromTheRegisterIsTheNumberTheTaskIsLoadedAs) {
  writeFile(inModule("Load.mdl"), "{ Task\r\n T9.TSC /Ln=9\r\n}\r\n");
  const struct {
    const char* file;
    bool registered;
  } cases[] = {{"T9.TSC", true}, {"T8.TSC", false}};
  for (const auto& c : cases) {
    client.seen.clear();
    session.sink.events.clear();
    session->ClearAllJobs();
    writeFile(inModule(c.file), codeFile(kKindTask, 0xFFFF, 5, 10, 2));
    add(c.file, "/L /R");
    session->DoJobs();
    EXPECT_EQ(session.sink.saw(GetCatalogueMessage(2004), 0), !c.registered) << c.file;
    EXPECT_EQ(count("[1,2,146,9]"), c.registered ? 1u : 0u) << c.file;
    // 0xFFFF would go out as bytes of 255, so no request may contain one.
    for (const std::string& r : sent()) EXPECT_EQ(r.find(",255"), std::string::npos) << r;
    if (!c.registered) {
      EXPECT_EQ(sent(), std::vector<std::string>{});
    }
  }
}

TEST_F(SessionLoad, ACommunicationErrorIsOfferedForARetryOnlyWithAVisibleWindow) {
  const struct {
    bool visible;
    bool cancels;
  } cases[] = {{false, true}, {true, false}};
  for (const auto& c : cases) {
    client.seen.clear();
    session.sink.events.clear();
    session->ClearAllJobs();
    int failures = 1;
    // The counter allows one failure: the first request 19 gets a communication error, and a
    // repeated one succeeds.
    handlers[19] = [&](const auto&) { return failures-- > 0 ? Answer{0x0101, 0, {}} : Answer{}; };
    writeFile(inModule("T3.TSC"), codeFile(kKindTask, 3, 5, 10, 2));
    add("T3.TSC", "/L /R");
    session->put_VisibleWindow(c.visible ? VARIANT_TRUE : VARIANT_FALSE);
    testkit::ScriptedMessageBox box;
    // Retry is scripted in both rows, but without a visible window the box is not shown and the
    // answer stays unused.
    box.answer({kIdRetry});
    session->DoJobs();
    EXPECT_EQ(box.shown().size(), c.visible ? 1u : 0u) << c.visible;
    if (c.visible) {
      EXPECT_EQ(box.shown()[0].text, fill(1012, {{"@PLA", "1"}, {"@ELA", "2"}}));
      EXPECT_EQ(box.shown()[0].caption, "VEKload");
    }
    EXPECT_EQ(cancelled(), c.cancels) << c.visible;
    // A retry repeats the failed request itself, so 19 is sent twice and the load then continues;
    // a cancel leaves it at one.
    EXPECT_EQ(count("[1,2,19,3]"), c.cancels ? 1u : 2u) << c.visible;
    EXPECT_EQ(count("[1,2,146,3]"), c.cancels ? 0u : 1u) << c.visible;
  }
}

}  // namespace
