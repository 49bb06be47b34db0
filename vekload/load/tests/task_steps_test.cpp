// The task image's load steps against a scripted controller with a virtual clock: waits that end
// after their time, pages a controller skips, module errors, retries of communication errors.
#include <gtest/gtest.h>

#include <algorithm>

#include "fake_session.h"
#include "vekload/module_request.h"

using namespace vek::load;
using namespace vek::load::testing;

namespace {

// Drives a task image through its numbered load phases against scripted answers and checks the
// requests sent, the messages put and the final registration. Time is the client's virtual clock,
// which moves on with the requests, so waits of seconds are checked by the times recorded with
// them. A test sets its handlers, runs one or more phases on an image for task 3 at 1:2, and
// compares. A failure is kept in the image: later phases then send nothing, and phase 18 registers
// the result.
CTaskImageHeader taskImage(int pages, uint8_t cycle = 10) {
  CTaskImageHeader image;
  TaskLoadValues v;
  v.pla = 1;
  v.ela = 2;
  v.task = 3;
  v.priority = 5;
  v.cycle = cycle;
  image.Init(v);
  for (int i = 0; i < pages; ++i) {
    uint8_t bytes[120];
    // Each page is filled with its index plus one, so no page is all zero and no two in these
    // tests are alike.
    std::fill(std::begin(bytes), std::end(bytes), uint8_t(i + 1));
    image.SetSegment(i, bytes, 120);
  }
  return image;
}

// Requests of fewer than three bytes have no code and are passed over.
size_t countCode(const ScriptedRequestClient& client, uint8_t code) {
  return size_t(std::count_if(client.seen.begin(), client.seen.end(),
                              [&](const auto& s) { return s.request.size() > 2 && s.request[2] == code; }));
}

}  // namespace

TEST(TaskSteps, RemovingABusyTaskWaitsItsCycleWindowThenTriesOnceMoreAndFails) {
  ScriptedController controller;
  // The task never stops, so only the time limit can end the repeats.
  controller.handlers[145] = [](const auto&) { return ScriptedController::moduleError(13); };
  ScriptedRequestClient client(controller.script(), 50);
  FakeSession session;
  LoadContext ctx{session, client, "T3"};
  CTaskImageHeader image = taskImage(2, 10);
  TaskImagePhase(ctx, image, 7);
  ASSERT_GE(client.seen.size(), 3u);
  EXPECT_EQ(countCode(client, 145), client.seen.size());
  // Repeated until 10 x 100 + 1000 ms passed since the first, then once more.
  const uint64_t first = client.seen.front().at;
  EXPECT_LT(client.seen[client.seen.size() - 2].at - first, 2000u);
  EXPECT_GE(client.seen.back().at - first, 2000u);
  EXPECT_LT(client.seen.back().at - first, 2100u);
  EXPECT_TRUE(image.Failed());
  EXPECT_TRUE(session.saidError("#19002 ln{3}"));
}

// Three answers with error 14 keep the phase repeating. After them both a plain success and module
// error 9, a task that is not there, count as removed.
TEST(TaskSteps, RemovingATaskThatStopsInTimeOrIsMissingSucceeds) {
  for (uint16_t last : {uint16_t(0), uint16_t(9)}) {
    int calls = 0;
    ScriptedController controller;
    controller.handlers[145] = [&](const auto&) {
      return ++calls < 4 ? ScriptedController::moduleError(14)
                         : ScriptedRequestClient::Answer{last ? uint16_t(0x20) : uint16_t(0), last, {}};
    };
    ScriptedRequestClient client(controller.script(), 50);
    FakeSession session;
    LoadContext ctx{session, client, "T3"};
    CTaskImageHeader image = taskImage(1);
    TaskImagePhase(ctx, image, 7);
    EXPECT_EQ(client.seen.size(), 4u);
    EXPECT_FALSE(image.Failed());
    // The image remembers the removal, which is what keeps a second phase 7 from sending anything.
    EXPECT_TRUE(image.removed);
    // Phase 7 after a removal sends nothing more.
    TaskImagePhase(ctx, image, 7);
    EXPECT_EQ(client.seen.size(), 4u);
  }
}

TEST(TaskSteps, WaitingForTheTaskToBeReadyEndsAfterTenSecondsAndOneMoreRead) {
  ScriptedController controller;
  controller.handlers[22] = [](const auto&) {
    // No status bit is ever set, so the wait runs its full time.
    return ScriptedRequestClient::Answer{0, 0, std::vector<uint8_t>(10, 0)};
  };
  ScriptedRequestClient client(controller.script(), 200);
  FakeSession session;
  LoadContext ctx{session, client, "T3"};
  CTaskImageHeader image = taskImage(1);
  TaskImagePhase(ctx, image, 14);
  const uint64_t first = client.seen.front().at;
  // The read before the last still falls within the ten seconds; only the last one comes after
  // them.
  EXPECT_LT(client.seen[client.seen.size() - 2].at - first, 10000u);
  EXPECT_GE(client.seen.back().at - first, 10000u);
  EXPECT_EQ(countCode(client, 22), client.seen.size());
  EXPECT_TRUE(image.Failed());
  EXPECT_TRUE(session.saidError("#19013 ln{3}"));
}

// 0x40 alone means ready. 0x04 fails the task, even together with 0x40, and ends the wait at once
// instead of after ten seconds.
TEST(TaskSteps, ReadyStatusBitsJudgeTheWait) {
  const struct {
    uint8_t status;
    bool failed;
    const char* message;
  } cases[] = {{0x40, false, ""}, {0x44, true, "#19013"}, {0x04, true, "#19013"}};
  for (const auto& c : cases) {
    ScriptedController controller;
    int reads = 0;
    controller.handlers[22] = [&](const auto&) {
      // Two reads without any bit, then the status of the case: the wait must end on the third
      // read.
      return ScriptedRequestClient::Answer{0, 0, {uint8_t(++reads < 3 ? 0 : c.status), 0, 0, 0, 0, 0, 0, 0, 0, 0}};
    };
    ScriptedRequestClient client(controller.script(), 10);
    FakeSession session;
    LoadContext ctx{session, client, "T3"};
    CTaskImageHeader image = taskImage(1);
    TaskImagePhase(ctx, image, 14);
    EXPECT_EQ(client.seen.size(), 3u) << int(c.status);
    EXPECT_EQ(image.Failed(), c.failed) << int(c.status);
    if (*c.message) {
      EXPECT_TRUE(session.saidError(c.message));
    }
  }
}

// Module error 11 on page 1 of 3 is passed over, and the load ends with request 11. On page 1 of 2
// it hits the last page: the task fails with one message and request 11 is not sent.
TEST(TaskSteps, APageTheControllerSkipsIsFollowedByTheNextButOnTheLastPageFailsTheTask) {
  const struct {
    int pages;
    int refused;
    std::vector<std::string> sent;
    bool failed;
  } cases[] = {
      {3, 1, {"[1,2,140,3,0]", "[1,2,140,3,1]", "[1,2,140,3,2]", "[1,2,11,3,5,10,0,0,0,0]"}, false},
      {2, 1, {"[1,2,140,3,0]", "[1,2,140,3,1]"}, true},
  };
  for (const auto& c : cases) {
    ScriptedController controller;
    controller.handlers[140] = [&](const std::vector<uint8_t>& r) {
      return r[4] == c.refused ? ScriptedController::moduleError(11) : ScriptedRequestClient::Answer{};
    };
    ScriptedRequestClient client(controller.script(), 10);
    FakeSession session;
    LoadContext ctx{session, client, "T3"};
    CTaskImageHeader image = taskImage(c.pages);
    TaskImagePhase(ctx, image, 13);
    // The page requests are cut to five numbers; request 11 is short enough to stay whole and
    // shows task 3, priority 5 and cycle 10.
    EXPECT_EQ(requestTexts(client, 5), c.sent);
    EXPECT_EQ(image.Failed(), c.failed);
    EXPECT_EQ(session.errors.size(), c.failed ? 1u : 0u);
    // Five bytes of address, code, task and page index, then the 120 bytes of the page.
    EXPECT_EQ(client.seen.front().request.size(), 125u);
  }
}

TEST(TaskSteps, ALockedMemoryRefusesTheImageAndCancelsTheModulesSession) {
  ScriptedController controller;
  controller.handlers[140] = [](const auto&) { return ScriptedController::moduleError(20); };
  ScriptedRequestClient client(controller.script(), 10);
  FakeSession session;
  LoadContext ctx{session, client, "T3"};
  CTaskImageHeader image = taskImage(2);
  TaskImagePhase(ctx, image, 13);
  // The second page is not tried once the first was refused with error 20.
  EXPECT_EQ(client.seen.size(), 1u);
  EXPECT_TRUE(session.saidError("#2005 PLA{1} ELA{2}"));
  EXPECT_TRUE(session.cancelled);
  EXPECT_TRUE(image.Failed());
  // A failed image does nothing more but report.
  TaskImagePhase(ctx, image, 14);
  TaskImagePhase(ctx, image, 18);
  EXPECT_EQ(client.seen.size(), 1u);
  // Registered as failed, but with the page count of the image.
  EXPECT_EQ(session.loaded, (std::vector<std::pair<int, int>>{{false, 2}}));
}

TEST(TaskSteps, ModuleErrorTexts) {
  EXPECT_EQ(FormatModuleError(0), "Illegal ModErr value 0");
  EXPECT_EQ(FormatModuleError(256), "Illegal ModErr value 256");
  // Only the part with the number is compared, not the wording around it.
  EXPECT_NE(FormatModuleError(5).find("(module error 5)"), std::string::npos) << FormatModuleError(5);
}

TEST(TaskSteps, ACommunicationErrorIsRetriedWhenTheUserSaysSoAndCancelsOtherwise) {
  for (bool retry : {true, false}) {
    int calls = 0;
    ScriptedController controller;
    controller.handlers[19] = [&](const auto&) {
      return ++calls == 1 ? ScriptedRequestClient::Answer{0x40, 0, {}} : ScriptedRequestClient::Answer{};
    };
    for (uint32_t route : {0u, 7u}) {
      // The handler is shared by both routes, so the count must start again for the first request
      // of each to fail.
      calls = 0;
      ScriptedRequestClient client(controller.script(), 10);
      FakeSession session;
      session.retry = retry;
      session.route = route;
      LoadContext ctx{session, client, "T3"};
      CTaskImageHeader image = taskImage(1);
      TaskImagePhase(ctx, image, 5);
      // Asked exactly once, with the address of the image.
      EXPECT_EQ(session.retryAsked, (std::vector<std::pair<int, int>>{{1, 2}}));
      EXPECT_EQ(client.seen.size(), retry ? 2u : 1u);
      EXPECT_EQ(session.cancelled, !retry);
      EXPECT_EQ(image.Failed(), !retry);
      // Without a message: the communication error was offered already.
      EXPECT_TRUE(session.errors.empty());
      if (route) {
        // With a route set, the requests carry it as their port and go through blocks that must
        // all be given back.
        EXPECT_EQ(client.seen.front().port, route);
        EXPECT_EQ(client.blocksHeld(), 0);
      }
    }
  }
}

TEST(TaskSteps, ACancelledSessionSendsNothing) {
  ScriptedController controller;
  ScriptedRequestClient client(controller.script(), 10);
  FakeSession session;
  session.cancelled = true;
  LoadContext ctx{session, client, "T3"};
  CTaskImageHeader image = taskImage(2);
  for (int n : {3, 5, 6, 7, 13, 14, 15, 16}) TaskImagePhase(ctx, image, n);
  EXPECT_TRUE(client.seen.empty());
  // Being cancelled is not reported as an error of the image.
  EXPECT_TRUE(session.errors.empty());
}

TEST(TaskSteps, TheWholeTaskLoadInOrder) {
  ScriptedController controller;
  // Ready at the first read, so 22 appears only once in the list.
  controller.handlers[22] = [](const auto&) { return ScriptedRequestClient::Answer{0, 0, {0x40}}; };
  ScriptedRequestClient client(controller.script(), 10);
  FakeSession session;
  LoadContext ctx{session, client, "T3"};
  CTaskImageHeader image = taskImage(2);
  for (int n = 0; n <= 18; ++n) TaskImagePhase(ctx, image, n);
  // 145 appears once although phases 6 and 7 both send it when run on their own: after the removal
  // in phase 6, phase 7 has nothing left to do.
  EXPECT_EQ(requestTexts(client, 5),
            (std::vector<std::string>{"[1,2,19,3]", "[1,2,145,3]", "[1,2,140,3,0]", "[1,2,140,3,1]",
                                      "[1,2,11,3,5,10,0,0,0,0]", "[1,2,22,3]", "[1,2,151,3]", "[1,2,146,3]"}));
  EXPECT_EQ(session.loaded, (std::vector<std::pair<int, int>>{{true, 2}}));
  EXPECT_EQ(session.infos, (std::vector<std::string>{"#2501 file{T3} percent{50}", "#2501 file{T3} percent{100}"}));
}

// Of the three packages 20 exists, 21 is refused by the controller and 22 is compiled in this run.
// The missing 21 fails the task in both cases, even where the library's checksum matches.
TEST(TaskSteps, ReferencedPackagesAndTheLibraryAreChecked) {
  ScriptedController controller;
  controller.handlers[61] = [](const std::vector<uint8_t>& r) {
    return r[3] == 21 ? ScriptedController::moduleError(5) : ScriptedRequestClient::Answer{};
  };
  controller.handlers[22] = [](const auto&) { return ScriptedRequestClient::Answer{0, 0, {0x80}}; };
  // Code block 2 of the library holds 0x11223344 at offset 2 * 128 + 17.
  controller.handlers[13] = [](const std::vector<uint8_t>& r) {
    std::vector<uint8_t> block(120, 0);
    // The value lies low byte first. Position 17 of the 128-byte block is found at index 10 of the
    // 120 bytes returned, 7 lower.
    if (r[4] == 2) block[10] = 0x44, block[11] = 0x33, block[12] = 0x22, block[13] = 0x11;
    return ScriptedRequestClient::Answer{0, 0, block};
  };
  const struct {
    uint32_t checksum;
    bool failed;
    size_t blockReads;
  } cases[] = {{0x11223344, true, 1}, {0x55555555, true, 2}};
  // Client and session are new for each case, so no package counts as checked and no checksum as
  // verified from the case before.
  for (const auto& c : cases) {
    ScriptedRequestClient client(controller.script(), 10);
    FakeSession session;
    session.compiledDPacs[22] = 1;
    LoadContext ctx{session, client, "T3"};
    CTaskImageHeader image;
    TaskLoadValues v;
    v.pla = 1, v.ela = 2, v.task = 3, v.callsLibrary = true;
    v.packages.set(20).set(21).set(22);
    v.libraryChecksum = c.checksum;
    v.checksumOffset = 2 * 128 + 17;
    image.Init(v);
    TaskImagePhase(ctx, image, 3);
    EXPECT_EQ(countCode(client, 61), 2u);  // 22 is compiled in this run
    EXPECT_TRUE(session.saidError("#19005 VLn{21} TLn{3}"));
    EXPECT_EQ(session.checked.count(20), 1u);
    // A match needs only block 2; a mismatch costs one more read before message 19014.
    EXPECT_EQ(countCode(client, 13), c.blockReads);
    // The offset comes first in this key. Where no match was stored, the lookup itself yields
    // false.
    const bool verified = session.verified[{v.checksumOffset, c.checksum}];
    EXPECT_EQ(verified, c.checksum == 0x11223344);
    EXPECT_EQ(session.saidError("#19014"), c.checksum != 0x11223344);
    EXPECT_EQ(image.Failed(), c.failed);
  }
}
