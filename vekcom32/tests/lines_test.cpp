// Serial lines against the controller simulator on a pty, null lines and the table of lines.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "comclient/value_message_format.h"
#include "lines/lines.h"
#include "platform/timers.h"
#include "testkit/line_simulator.h"
#include "testkit/pty_pair.h"
#include "vekglib/messages.h"

using namespace vek::server;
using vek::testkit::LineSimulator;

namespace {

/// Collects the items lines complete, in order.
struct Completions {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<GLibComReq> items;
  bool requestsOnly = true;  ///< leave out the line's own set-up items

  LineCompletion sink() {
    return [this](GLibComReq& item) {
      if (requestsOnly && item.code != kItemRequest) return;
      std::lock_guard lock(mutex);
      items.push_back(item);
      changed.notify_all();
    };
  }
  /// Waits until `count` items came (at most `limit`); answers whether they did.
  bool waitFor(size_t count, std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, [&] { return items.size() >= count; });
  }
};

/// A request item of a tool's block: PLA, ELA, command and data; `tag` goes into lParam.
GLibComReq request(std::vector<uint8_t> message, uint8_t tries, uint32_t tag) {
  VEKcrtb block{};
  block.Kind = 4;
  block.State = 1;
  block.Tries = tries;
  block.ReqLen = int16_t(message.size());
  block.AnswLen = 120;
  std::memcpy(block.Data, message.data(), message.size());
  GLibComReq item{};
  item.code = kItemRequest;
  item.notify = 0;
  item.lParam = tag;
  storeBlock(item, block);
  return item;
}

/// The read message of byte cell `cell` of segment `segment` at 1:2.
std::vector<uint8_t> readByte(uint32_t segment, int16_t cell) {
  const VEKVarAddress address{1, 2, segment, 1, 2, cell};
  std::vector<uint8_t> out(16);
  const vek::com::ValueMessage m = vek::com::buildReadMessage(address, 0, out);
  out.resize(m.length);
  return out;
}

const std::vector<uint8_t> kPoll = {1, 2, 152};

class SimulatedLine : public ::testing::Test {
 protected:
  void open(const std::vector<std::string>& faults, const std::vector<std::string>& more = {},
            const LineSettings& settings = LineSettings{}, const char* timeLimit = "40") {
    if (!LineSimulator::available()) GTEST_SKIP() << "no simulator";
    std::vector<std::string> args = {"serial", "--address", "1:2", "--time-limit", timeLimit};
    for (const std::string& f : faults) {
      args.push_back("--fault");
      args.push_back(f);
    }
    args.insert(args.end(), more.begin(), more.end());
    sim_ = std::make_unique<LineSimulator>(args);
    uint16_t error = 99;
    line_ = CFixedLine::open(sim_->ptyPath(), "\\\\.\\COM3", settings, done_.sink(), error);
    ASSERT_EQ(error, 0);
    ASSERT_NE(line_, nullptr);
    line_->start();
  }
  void TearDown() override {
    line_.reset();  // the simulator ends once its port has gone
    sim_.reset();
  }

  std::unique_ptr<LineSimulator> sim_;
  Completions done_;
  std::unique_ptr<CFixedLine> line_;
};

TEST_F(SimulatedLine, ReadsAndPollsAndDescribesItself) {
  open({});
  line_->post(request(readByte(241, 0), 1, 1));
  line_->post(request(kPoll, 1, 2));
  ASSERT_TRUE(done_.waitFor(2));
  const VEKcrtb read = loadBlock(done_.items[0]);
  EXPECT_EQ(read.ComErr, 0);
  EXPECT_EQ(read.ModErr, 0);
  ASSERT_GE(read.AnswLen, 1);
  EXPECT_EQ(read.Data[0], 1);  // cell 0 of the system segment: the PLA
  EXPECT_EQ(loadBlock(done_.items[1]).ComErr, 0);
  EXPECT_EQ(line_->portText(), "COM3");
  EXPECT_EQ(line_->description(), "9600 bps, Odd parity, One stopbit. Message t/o: 120 ms, Character t/o 100 ms.");
}

TEST_F(SimulatedLine, AnUnansweredRequestGoesBackToTheTail) {
  open({"152:silent:1"});
  line_->post(request(kPoll, 3, 1));
  line_->post(request(readByte(241, 1), 3, 2));
  ASSERT_TRUE(done_.waitFor(2));
  // The read is served between the poll's two tries.
  EXPECT_EQ(done_.items[0].lParam, 2u);
  EXPECT_EQ(done_.items[1].lParam, 1u);
  const VEKcrtb poll = loadBlock(done_.items[1]);
  EXPECT_EQ(poll.ComErr, 0);
  EXPECT_EQ(poll.RetryCount, 1);  // success at try 2
  EXPECT_EQ(loadBlock(done_.items[0]).ComErr, 0);
}

TEST_F(SimulatedLine, AMessageTimeOutBeyondTheGiveUpStillEndsTheWaitThere) {
  // 24.8 days: the one wait for an answer that never starts ends with the exchange's give-up.
  LineSettings settings;
  settings.messageTimeout = 2147483000;
  open({"152:silent"}, {}, settings, "120");
  line_->post(request(kPoll, 1, 1));
  ASSERT_TRUE(done_.waitFor(1, std::chrono::seconds(100)));
  EXPECT_EQ(loadBlock(done_.items[0]).ComErr, kComErrNoAnswer);
}

TEST_F(SimulatedLine, AnswersThatGoWrong) {
  struct Case {
    const char* fault;
    uint16_t comErr;
  };
  const Case cases[] = {
      {"152:long@1", kComErrTooLong},  // starts and never ends: 128 after 300 bytes
      {"152:junk:414243@1", 0},        // bytes before "=" are dropped
      {"152:silent:5@1", kComErrNoAnswer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    open({c.fault});
    line_->post(request(kPoll, 1, 1));
    ASSERT_TRUE(done_.waitFor(1));
    EXPECT_EQ(loadBlock(done_.items[0]).ComErr, c.comErr);
    // The line is set up again and serves the next request.
    line_->post(request(kPoll, 1, 2));
    ASSERT_TRUE(done_.waitFor(2));
    EXPECT_EQ(loadBlock(done_.items[1]).ComErr, 0);
    TearDown();
    done_.items.clear();
  }
}

TEST_F(SimulatedLine, AnswersStillArrivingWhenTheFirstWaitEndsAreReadWhole) {
  // A channel at 9600 bit/s with the default time-outs: the wait for the answer's start lasts
  // 245 ms and each wait after it 136 ms. The answers start 40 ms after the request and arrive
  // in pieces 15 ms apart, so that their end comes well after the first wait has ended.
  LineSettings settings;
  settings.messageTimeout = 145;
  settings.characterTimeout = 36;
  const std::string text =
      "Supply temperature of the second heating circuit, measured after the mixing valve, in degree "
      "Celsius";
  ASSERT_EQ(text.size(), 100u);
  const uint8_t readText = 138;  // a text read by segment
  for (const char* pieces : {"1", "4"}) {
    SCOPED_TRACE(std::string("pieces of ") + pieces);
    open({"138:late:40", std::string("138:split:") + pieces + ":15"}, {"--text", "3=" + text}, settings);
    line_->post(request({1, 2, readText, 3}, 1, 1));
    ASSERT_TRUE(done_.waitFor(1));
    const VEKcrtb b = loadBlock(done_.items[0]);
    EXPECT_EQ(b.ComErr, 0);
    EXPECT_EQ(b.ModErr, 0);
    EXPECT_EQ(b.AnswLen, int16_t(text.size() + 1));  // the text and its check byte
    if (b.AnswLen == int16_t(text.size() + 1)) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.Data), text.size()), text);
    }
    TearDown();
    done_.items.clear();
  }
}

TEST_F(SimulatedLine, SetsTheClockWithTheElapsedSecondsCarried) {
  open({});
  // Read at 23:59:59.000 on the last day of January 2027; the steps take 0.7 s each.
  std::atomic<uint64_t> calls{0};
  line_->setCounterForTesting([&] { return 1000000 + calls++ * 7000000ull; });
  const vek::com::ClockReading now{2027, 1, 31, 23, 59, 59, 0};
  const vek::com::ClockRequest clock{1, 2, 241, 0, 0, 0, 7, 0};
  uint8_t raw[172] = {};
  vek::com::fillClockRequest(std::span<uint8_t, 172>(raw), clock, now);
  GLibComReq item{};
  item.code = kItemRequest;
  item.lParam = 7;
  std::memcpy(item.block, raw, sizeof(item.block));
  line_->post(item);
  ASSERT_TRUE(done_.waitFor(1));
  EXPECT_EQ(loadBlock(done_.items[0]).ComErr, 0);

  // Two seconds later: 00:00:01 on Monday 1 February (the week went out first, unchanged).
  struct Cell {
    int16_t cell;
    uint8_t value;
  };
  const Cell cells[] = {{8, 4}, {4, 1}, {5, 0}, {6, 0}, {7, 1}, {9, 1}, {10, 2}, {11, 27}};
  for (const Cell& c : cells) line_->post(request(readByte(241, c.cell), 1, uint32_t(100 + c.cell)));
  ASSERT_TRUE(done_.waitFor(1 + std::size(cells)));
  for (size_t i = 0; i < std::size(cells); ++i) {
    const VEKcrtb b = loadBlock(done_.items[1 + i]);
    EXPECT_EQ(b.ComErr, 0);
    EXPECT_EQ(b.Data[0], cells[i].value) << "cell " << cells[i].cell;
  }
}

TEST(SerialLine, OpensAPtyAtRatesBetweenTheTermiosConstants) {
  for (const int32_t rate : {14400, 28800}) {
    SCOPED_TRACE(rate);
    vek::testkit::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    LineSettings settings;
    settings.bitRate = rate;
    uint16_t error = 99;
    std::unique_ptr<CFixedLine> line = CFixedLine::open(pty.devicePath(), "\\\\.\\COM4", settings, {}, error);
    ASSERT_NE(line, nullptr);
    vek::platform::SerialState state;
    ASSERT_FALSE(line->portState(state));
    EXPECT_EQ(state.baudRate, uint32_t(rate));
    EXPECT_EQ(line->description().substr(0, 11), std::to_string(rate) + " bps, ");
  }
}

TEST(SerialLine, ARateThePortRefusesIsReportedWithTheRateAndThePort) {
  // The messages of this thread are collected, as a job's thread collects them; a line applies
  // its first settings on the thread that opens it.
  ASSERT_NE(VEKmsgRegProcClient("Line test", 0, nullptr, 0, 0), 0u);
  const uint32_t job = VEKmsgAddCurThread(0, "lines", MsgAttrRoute | MsgAttrCollect | 0x30, 0, 0);
  ASSERT_NE(job, 0u);
  vek::testkit::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  LineSettings settings;
  settings.bitRate = 28800;
  uint16_t error = 99;
  std::unique_ptr<CFixedLine> line = CFixedLine::open(pty.devicePath(), "\\\\.\\COM4", settings, {}, error);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(VEKmsgThreadGetCount(job), 0);  // taken without a word

  for (const int32_t refused : {0, -9600}) {
    SCOPED_TRACE(refused);
    line.reset();
    VEKmsgResetThread(job);
    settings.bitRate = refused;
    line = CFixedLine::open(pty.devicePath(), "\\\\.\\COM4", settings, {}, error);
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(VEKmsgThreadGetCount(job), 1);
    uint32_t position = VEKmsgThreadGetStartPos(job);
    const uint32_t message = VEKmsgThreadGetNext(0, &position);
    EXPECT_EQ(std::string(VEKmsgGetMsgText(message)),
              "SetCommState failed: Invalid argument (" + std::to_string(refused) + " bps on COM4)");
    vek::platform::SerialState state;
    ASSERT_FALSE(line->portState(state));
    EXPECT_EQ(state.baudRate, 28800u);  // the device keeps the rate it had
  }
  VEKmsgRemoveCurThread(0, 0);
}

TEST(ClockFields, EveryFieldIsComputedAgain) {
  struct Case {
    ClockFields from;
    int64_t elapsed;
    ClockFields to;
  };
  const Case cases[] = {
      {{27, 1, 31, 23, 59, 59, 7, 4}, 2, {27, 2, 1, 0, 0, 1, 1, 5}},     // month end
      {{28, 2, 28, 23, 59, 58, 1, 9}, 3, {28, 2, 29, 0, 0, 1, 2, 9}},    // leap day
      {{26, 12, 31, 23, 59, 59, 4, 53}, 1, {27, 1, 1, 0, 0, 0, 5, 53}},  // year end, ISO week 53
      {{27, 6, 15, 10, 20, 30, 2, 24}, 0, {27, 6, 15, 10, 20, 30, 2, 24}},
      {{27, 6, 15, 10, 59, 50, 2, 24}, 75, {27, 6, 15, 11, 1, 5, 2, 24}},
  };
  for (const Case& c : cases) {
    const ClockFields got = clockFieldsAfter(c.from, c.elapsed);
    const int a[8] = {got.year, got.month, got.day, got.hour, got.minute, got.second, got.dayOfWeek, got.week};
    const int b[8] = {c.to.year, c.to.month, c.to.day, c.to.hour, c.to.minute, c.to.second, c.to.dayOfWeek, c.to.week};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(a[i], b[i]) << "field " << i << " of " << c.from.month << "/" << c.from.day;
  }
}

TEST(NullLine, RefusesWithItsErrorAndSaysWhy) {
  uint16_t error = 0;
  EXPECT_EQ(CFixedLine::open("/dev/vek-no-such-port", "\\\\.\\COM9", LineSettings{}, {}, error), nullptr);
  EXPECT_EQ(error, kComErrMissingPort);

  Completions done;
  done.requestsOnly = false;
  CNullLine line(error, done.sink());
  line.start();
  line.post(request(kPoll, 3, 1));
  GLibComReq settings{};
  settings.code = kItemLineSettings;
  settings.lParam = 2;
  line.post(settings);
  ASSERT_TRUE(done.waitFor(2));
  const VEKcrtb b = loadBlock(done.items[0]);
  EXPECT_EQ(b.ComErr, kComErrMissingPort);
  EXPECT_EQ(b.RetryCount, 0);  // refused at once, never tried
  EXPECT_EQ(done.items[1].lParam, 2u);
  EXPECT_EQ(line.description(), std::string("ErrMsg: ") + VEKcomGetComErrText(kComErrMissingPort));
  EXPECT_EQ(line.portText(), "");
}

TEST(LineTable, AnUnknownIdIsRefusedWithoutALine) {
  Completions done;
  LineTable table;
  const uint32_t id = table.add(std::make_shared<CNullLine>(kComErrNullChannel, done.sink()));
  EXPECT_NE(id, 0u);
  EXPECT_NE(table.find(id), nullptr);
  EXPECT_TRUE(table.post(id, request(kPoll, 1, 1), done.sink()));
  ASSERT_TRUE(done.waitFor(1));
  EXPECT_EQ(loadBlock(done.items[0]).ComErr, kComErrNullChannel);

  table.remove(id);
  EXPECT_EQ(table.find(id), nullptr);
  const uint32_t unknown[] = {id, id + 1, 0, 0xFFFFFFFFu};
  for (uint32_t bad : unknown) {
    const size_t before = done.items.size();
    EXPECT_FALSE(table.post(bad, request(kPoll, 1, bad), done.sink()));
    ASSERT_EQ(done.items.size(), before + 1);  // answered at once, on the caller's thread
    EXPECT_EQ(loadBlock(done.items.back()).ComErr, kComErrNoLine);
    EXPECT_EQ(done.items.back().lParam, bad);
  }
  table.clear();
}

}  // namespace
