// A run's request block against a server end that this process plays: a block that cannot be
// had, a break while an answer is outstanding, and the waits of break, stop and closing that
// give a block up when its answer does not come.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "evaluation_fixture.h"
#include "run_loop.h"
#include "testkit/scripted_message_box.h"
#include "vekglib/comclient.h"
#include "vekglib/loops.h"
#include "vekglib/shared_heap.h"
#include "vektest/forms.h"
#include "vektest/run.h"

namespace vek::vektest {
namespace {

using namespace std::chrono_literals;

/// This process is the server end: it counts itself in and completes queued requests only when
/// the test says so.
class HeldQueue {
 public:
  HeldQueue() { VEKcom32_AddRefExistence(); }
  ~HeldQueue() {
    while (waiting()) complete(0);
    VEKcom32_ReleaseExistence();
  }
  HeldQueue(const HeldQueue&) = delete;
  HeldQueue& operator=(const HeldQueue&) = delete;

  bool waiting() const { return !VEKcom32_GLibComReqIsEmpty(VEKcom32_GetRequestList()); }
  /// Completes the first queued request with `com` and no answer bytes; the block it completed.
  uint32_t complete(uint16_t com) {
    GLibComReq item;
    VEKcom32_GLibComReqRemoveHead(VEKcom32_GetRequestList(), &item);
    VEKcrtb finished;
    std::memcpy(&finished, item.block, VEKcrtbTravelSize);
    finished.ComErr = com;
    finished.ModErr = 0;
    finished.AnswLen = 0;
    VEKcom32_StrategyCallback(item.lParam, &finished);
    return item.lParam;
  }
  /// The number of queued requests.
  size_t count() const {
    // The queue has no count of its own: take everything and put it back in order.
    std::vector<GLibComReq> items;
    while (waiting()) {
      items.emplace_back();
      VEKcom32_GLibComReqRemoveHead(VEKcom32_GetRequestList(), &items.back());
    }
    for (const GLibComReq& item : items) VEKcom32_GLibComReqAddTail(VEKcom32_GetRequestList(), &item);
    return items.size();
  }
};

/// Takes every block of the shared heap it can get, and gives them back at its end.
class ExhaustedHeap {
 public:
  ExhaustedHeap() {
    std::vector<uint32_t> sizes;
    for (uint32_t size = 1u << 20; size >= 64; size /= 2) sizes.push_back(size);
    // The size of a request block last: its class may still have room in a page of its own.
    sizes.push_back(sizeof(VEKcrtb));
    for (uint32_t size : sizes) {
      try {
        for (;;) taken_.push_back(VEKSharedNew(size));
      } catch (const std::bad_alloc&) {
      }
    }
  }
  ~ExhaustedHeap() { release(); }
  ExhaustedHeap(const ExhaustedHeap&) = delete;
  ExhaustedHeap& operator=(const ExhaustedHeap&) = delete;
  void release() {
    for (void* p : taken_) VEKSharedDelete(p);
    taken_.clear();
  }

 private:
  std::vector<void*> taken_;
};

using tests::runUntil;

/// A document of three POLL lines to the current controller whose answers reach it through the
/// result window.
class PostedRun : public testing::EvaluationTest {
 protected:
  void SetUp() override {
    EvaluationTest::SetUp();
    doc.Key = u"5";
    doc.Caption = u"Doc";
    Grid& g = doc.vaSpread1();
    g.SetMaxRows(3);
    for (int32_t row = 1; row <= 3; ++row) g.SetText(ColCommand, row, u"POLL");
    doc.SetUpLines();
    Form1::instance().SetDocumentFinder([this](const std::u16string& key) { return key == doc.Key ? &doc : nullptr; });
  }
  void TearDown() override {
    Form1::instance().SetDocumentFinder({});
    EvaluationTest::TearDown();
  }
  /// Completes the first queued request from another thread once it has waited `after`, as a
  /// server in another process would.
  std::thread answerLater(std::chrono::milliseconds after) {
    return std::thread([this, after] {
      const auto until = std::chrono::steady_clock::now() + 10s;
      while (!server.waiting() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
      std::this_thread::sleep_for(after);
      if (server.waiting()) server.complete(0);
    });
  }

  /// Stops `run` while its next request is outstanding; the request is answered meanwhile.
  void stopAnswered(cRun& run) {
    ASSERT_TRUE(runUntil([&] { return server.waiting(); }));
    run.SetAnswerGiveUp(20s);
    std::thread late = answerLater(20ms);
    run.VEKLineStop();
    late.join();
    EXPECT_EQ(run.lngRunMode, 0);
    EXPECT_FALSE(server.waiting());
  }

  HeldQueue server;
  testkit::ScriptedMessageBox boxes;
};

TEST_F(PostedRun, ABlockThatCannotBeHadRefusesTheRunAndTheNextRunTriesAgain) {
  auto heap = std::make_unique<ExhaustedHeap>();
  auto run = std::make_unique<cRun>(doc);
  ASSERT_EQ(run->RequestBlock(), 0u);
  run->Execute(0, 1, {}, 1, false);
  EXPECT_EQ(run->lngRunMode, 0);
  EXPECT_TRUE(boxes.sawText("No request block can be had for the run")) << "the refusal has a message";
  EXPECT_EQ(doc.Caption, u"Doc");
  EXPECT_FALSE(static_cast<MemoryGrid&>(doc.vaSpread1()).ReadOnlyMode());
  EXPECT_FALSE(server.waiting()) << "nothing was sent";
  EXPECT_EQ(Form1::instance().HookCount(), 0);

  // With the heap free again the next run takes its block and sends.
  heap->release();
  run->Execute(0, 1, {}, 1, false);
  EXPECT_NE(run->RequestBlock(), 0u);
  EXPECT_EQ(run->lngRunMode, 1);
  EXPECT_EQ(doc.Caption, u"Doc (Running)");
  EXPECT_EQ(server.count(), 1u);
  server.complete(0);
  stopAnswered(*run);
  EXPECT_EQ(doc.vaSpread1().Text(ColResult, 1), u"Ok!");
}

TEST_F(PostedRun, ABreakThatFoundNoNewBlockRefusesToContinueUntilOneCanBeHad) {
  cRun run(doc);
  run.SetAnswerGiveUp(100ms);
  run.Execute(0, 1, {}, 1, false);
  const uint32_t first = run.RequestBlock();
  ASSERT_EQ(server.count(), 1u);
  auto heap = std::make_unique<ExhaustedHeap>();
  run.VEKLineBreak();
  ASSERT_EQ(run.RequestBlock(), 0u) << "the block was given up and no other could be had";
  EXPECT_EQ(run.lngRunMode, 2);
  EXPECT_EQ(doc.vaSpread1().Text(ColResult, 1), cExecute::ComErrText(2));
  EXPECT_EQ(server.complete(0), first);
  for (int i = 0; i < 20; ++i) VEKlibDoMsgQueue();

  run.Execute(0, 1, {}, 1, false);
  EXPECT_EQ(run.lngRunMode, 2) << "the run stays in break";
  EXPECT_EQ(doc.Caption, u"Doc (Break)");
  EXPECT_TRUE(boxes.sawText("No request block can be had for the run"));
  EXPECT_FALSE(server.waiting());
  EXPECT_EQ(doc.vaSpread1().Text(ColResult, 1), cExecute::ComErrText(2)) << "no error of its own on the line";

  heap->release();
  run.Execute(0, 1, {}, 1, false);
  EXPECT_EQ(run.lngRunMode, 1);
  EXPECT_NE(run.RequestBlock(), 0u);
  ASSERT_EQ(server.count(), 1u);
  server.complete(0);
  stopAnswered(run);
  EXPECT_EQ(doc.vaSpread1().Text(ColResult, 1), u"Ok!");
  VEKcomDeallocCrtb(first, 168);
}

TEST_F(PostedRun, ABreakWhileAnAnswerIsOutstandingShowsItAndContinueSendsTheNextLineOnce) {
  cRun run(doc);
  // A give-up far beyond the answer's delay: the answer, not the give-up, ends the wait.
  run.SetAnswerGiveUp(20s);
  run.Execute(0, 1, {}, 1, false);
  ASSERT_EQ(server.count(), 1u);
  std::thread late = answerLater(50ms);
  run.VEKLineBreak();
  late.join();
  EXPECT_EQ(run.lngRunMode, 2);
  EXPECT_EQ(doc.Caption, u"Doc (Break)");
  EXPECT_EQ(doc.vaSpread1().Text(ColResult, 1), u"Ok!") << "the answer on its way is shown first";
  EXPECT_EQ(run.RunLine(), 2) << "and the cursor moved on";
  EXPECT_FALSE(run.Busy());
  EXPECT_FALSE(server.waiting()) << "break sends nothing more";
  EXPECT_EQ(doc.vaSpread1().Text(ColResult, 2), u"");

  run.Execute(0, 1, {}, 1, false);
  EXPECT_EQ(run.lngRunMode, 1);
  EXPECT_EQ(doc.Caption, u"Doc (Running)");
  ASSERT_EQ(server.count(), 1u) << "continue sends the cursor's line once";
  server.complete(0);
  stopAnswered(run);
  EXPECT_EQ(doc.vaSpread1().Text(ColResult, 2), u"Ok!");
  EXPECT_EQ(doc.vaSpread1().Text(ColResult, 3), u"Ok!") << "the stop waited for the third line's answer";
}

TEST_F(PostedRun, BreakStopAndClosingGiveAnUnansweredBlockUpWithoutFreeingIt) {
  const std::u16string lost = cExecute::ComErrText(2);
  ASSERT_FALSE(lost.empty());
  enum class Wait { Break, Stop, Closing };
  struct {
    Wait wait;
    const char* name;
    int32_t mode;
    const char16_t* caption;
  } cases[] = {{Wait::Break, "break", 2, u"Doc (Break)"},
               {Wait::Stop, "stop", 0, u"Doc"},
               {Wait::Closing, "closing", 0, u"Doc"}};
  // The result window's own procedure sees every completion after the run's hook.
  int completions = 0;
  Form1::instance().SetWindowProcedure([&](uint32_t message, uintptr_t, intptr_t) -> intptr_t {
    if (message == VEKcomResultMessage()) ++completions;
    return 0;
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    completions = 0;
    for (int32_t row = 1; row <= 3; ++row) doc.vaSpread1().SetText(ColResult, row, {});
    auto run = std::make_unique<cRun>(doc);
    run->SetAnswerGiveUp(200ms);
    run->Execute(0, 1, {}, 1, false);
    const uint32_t first = run->RequestBlock();
    ASSERT_NE(first, 0u);
    ASSERT_EQ(server.count(), 1u);

    const auto began = std::chrono::steady_clock::now();
    uint32_t next = 0;
    if (c.wait == Wait::Break) run->VEKLineBreak();
    if (c.wait == Wait::Stop) run->VEKLineStop();
    if (c.wait != Wait::Closing) next = run->RequestBlock();
    if (c.wait == Wait::Closing) run.reset();
    EXPECT_GE(std::chrono::steady_clock::now() - began, 200ms) << "the wait lasts its give-up time";

    EXPECT_EQ(doc.vaSpread1().Text(ColResult, 1), lost) << "the line shows the lost answer";
    EXPECT_EQ(doc.Caption, c.caption);
    if (run) {
      EXPECT_EQ(run->lngRunMode, c.mode);
      EXPECT_FALSE(run->Busy());
      EXPECT_NE(next, 0u);
      EXPECT_NE(next, first) << "a new block is taken";
      EXPECT_EQ(doc.vaSpread1().Text(ColResult, 2), u"") << "the cursor waits on the lost line";
    }
    EXPECT_EQ(VEKcomPollRequest(first), VEK_FALSE) << "the old block is still the server's";

    // The server still writes the old block: that answer is not taken for the run's.
    ASSERT_EQ(server.complete(0x55), first);
    EXPECT_EQ(VEKcomPollRequest(first), VEK_TRUE);
    uint8_t answer[128] = {};
    uint16_t length = 0, com = 0, mod = 0;
    VEKcomGetData(first, answer, &length, &com, &mod);
    EXPECT_EQ(com, 0x55);
    if (c.wait == Wait::Break)
      ASSERT_TRUE(runUntil([&] { return completions > 0; })) << "the late completion reached the result window";
    else
      for (int i = 0; i < 20; ++i) VEKlibDoMsgQueue();
    EXPECT_EQ(doc.vaSpread1().Text(ColResult, 1), lost);
    EXPECT_EQ(doc.vaSpread1().Text(ColResult, 2), u"");
    EXPECT_FALSE(server.waiting());

    if (run && c.wait == Wait::Break) {
      // Continue sends the lost line again, on the new block, and its answer is shown.
      run->Execute(0, 1, {}, 1, false);
      ASSERT_EQ(server.count(), 1u);
      EXPECT_EQ(server.complete(0), next);
      stopAnswered(*run);
      EXPECT_EQ(doc.vaSpread1().Text(ColResult, 1), u"Ok!");
    }
    run.reset();
    VEKcomDeallocCrtb(first, 168);
  }
  Form1::instance().SetWindowProcedure([](uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; });
}

}  // namespace
}  // namespace vek::vektest
