// The request module over a fake of the communication client: the error word, the answer array,
// the flags and attempts handed on, the refusals, the block freed on every path, the decoding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolcommon/vekcom.h"

using namespace vek::toolcommon::VEKCOM;

namespace {

// Drives the request functions against a scripted client that stands in for the library, so the
// bytes, flags, attempts and block use of a request can be checked without a controller.
// FakeClient installs itself when built and removes itself when destroyed, so a test holds one at
// a time and sets its public fields before the call. During a request it records what the module
// hands over and plays back the scripted codes and answer, while live counts blocks taken minus
// blocks freed. The tests then compare both the out parameters and the recorded fields.
class FakeClient : public ClientCalls {
 public:
  FakeClient() { SetClientCalls(this); }
  ~FakeClient() override { SetClientCalls(nullptr); }
  uint32_t AllocateCrtb(int32_t size) override {
    EXPECT_EQ(size, 168);
    // A full heap returns 0 before live is raised, because a block that was not given out will not
    // be handed back.
    if (heapFull) return 0;
    ++live;
    return 0x1000;
  }
  int32_t SetPort(uint32_t, uint32_t p) override {
    port = p;
    return 1;
  }
  int32_t SetData(uint32_t, const uint8_t* request, int32_t length, int32_t a, uint32_t f, const char* d) override {
    // The request is recorded before the scripted failure is looked at, so a refused SetData still
    // adds an entry to sent.
    sent.emplace_back(request, request + length);
    attempts = a;
    flags = f;
    description = d;
    return setDataFails ? 0 : 1;
  }
  uint32_t InitRequest(uint32_t block) override {
    ++started;
    return refuseStart ? 0 : block;
  }
  // With polls at 2 the first two calls answer 0 and the third answers 1, so a request waits
  // twice. The counter is then below zero, and later requests finish on their first poll until a
  // test raises it again.
  int32_t PollRequest(uint32_t) override { return polls-- <= 0; }
  int32_t GetData(uint32_t, uint8_t* a, uint16_t* length, uint16_t* c, uint16_t* m) override {
    *c = comErr;
    *m = modErr;
    // The answer is copied only when both codes are 0; otherwise the buffer and the length stay as
    // they were passed in.
    if (comErr == 0 && modErr == 0) {
      std::copy(answer.begin(), answer.end(), a);
      *length = uint16_t(answer.size());
    }
    return result;
  }
  void DeallocCrtb(uint32_t, int32_t) override { --live; }
  void Wait(bool dispatch) override { (dispatch ? dispatched : slept)++; }

  bool heapFull = false, setDataFails = false, refuseStart = false;
  int polls = 2, started = 0, live = 0, dispatched = 0, slept = 0;
  uint16_t comErr = 0, modErr = 0;
  int32_t result = 1;
  Bytes answer;
  std::vector<Bytes> sent;
  uint32_t port = 0, flags = 0;
  int32_t attempts = -1;
  std::string description;
};

}  // namespace

TEST(Vekcom, ErrorWordCarriesBothCodes) {
  // Code 258 is 0x102: its low byte 0x02 stays at the bottom and its high byte 0x01 moves to bits
  // 16-23, giving 0x10002. Module codes 256 and 300 are both capped at 255, so with communication
  // code 32 they give 0xFF20.
  const struct {
    uint16_t com, mod;
    int32_t word;
  } cases[] = {{32, 5, 0x520}, {258, 0, 0x10002}, {0, 0, 0}, {1, 0, 1}, {32, 300, 0xFF20}, {32, 256, 0xFF20}};
  for (const auto& c : cases) {
    FakeClient fake;
    fake.comErr = c.com;
    fake.modErr = c.mod;
    fake.result = 0;
    int32_t error = -1;
    // Starts at a nonzero value so that the 0 expected below proves the failed read wrote it.
    uint8_t x = 9;
    EXPECT_FALSE(ReadCellX(0, 1, 2, 241, 0, 0, x, 0, error, u"")) << c.com;
    EXPECT_EQ(error, c.word) << c.com << " " << c.mod;
    EXPECT_EQ(x, 0);
    EXPECT_EQ(fake.live, 0);
  }
}

TEST(Vekcom, RefusedStartGivesTheNotStartedWordAnd128ZeroBytes) {
  FakeClient fake;
  fake.refuseStart = true;
  Bytes request{0, 0, 25}, answer{1, 2, 3};
  int16_t length = 0;
  int32_t error = 0;
  EXPECT_FALSE(SendRawRequest(7, 1, 2, request, answer, length, 0, error, u"x", 0));
  EXPECT_EQ(error, 0x1000000);
  EXPECT_EQ(answer, Bytes(128, 0));
  EXPECT_EQ(fake.port, 7u);
  EXPECT_EQ(fake.live, 0);
}

TEST(Vekcom, ShortAnswerLeaves128BytesLongerOneIsCut) {
  FakeClient fake;
  fake.answer = {0x55};
  Bytes request{0, 0, 25}, answer;
  int16_t length = 0;
  int32_t error = -1;
  EXPECT_TRUE(SendRawRequest(0, 1, 2, request, answer, length, 0, error, u"", 0));
  EXPECT_EQ(length, 1);
  ASSERT_EQ(answer.size(), 128u);
  EXPECT_EQ(answer[0], 0x55);
  EXPECT_EQ(error, 0);
  fake.answer = {1, 2, 3};
  fake.polls = 0;
  EXPECT_TRUE(SendRawRequest(0, 1, 2, request, answer, length, 0, error, u"", 0));
  EXPECT_EQ(answer, (Bytes{1, 2, 3}));
}

TEST(Vekcom, SingleAttemptAndTheModuleFlagsStayOutOfTheBlock) {
  FakeClient fake;
  Bytes request{0, 0, 25}, answer;
  int16_t length = 0;
  int32_t error = -1;
  // Bit 0x8000 turns into one attempt and is removed, while 0x80000000 reaches the client
  // unchanged.
  EXPECT_TRUE(SendRawRequest(0, 1, 2, request, answer, length, 0x80008000, error, u"", 0));
  EXPECT_EQ(fake.attempts, 1);
  EXPECT_EQ(fake.flags, 0x80000000u);
  EXPECT_EQ(fake.sent.size(), 1u);
  // Attempts given stay; 0x1000 dispatches instead of sleeping; 0x2000 goes through.
  fake.polls = 2;
  EXPECT_TRUE(SendRawRequest(0, 1, 2, request, answer, length, 0xF000, error, u"", 3));
  EXPECT_EQ(fake.attempts, 3);
  EXPECT_EQ(fake.flags, 0x2000u);
  // Both waits of this request were dispatched; slept still holds the two from the first request.
  EXPECT_EQ(fake.dispatched, 2);
  EXPECT_EQ(fake.slept, 2);
  std::u16string text;
  ReadText(0, 1, 2, 3, text, 0x4000 | 0x1000, error, u"");
  EXPECT_EQ(fake.flags, 0u);
  WriteText(0, 1, 2, 3, u"A", 0x4000 | 0x8000, error, u"");
  EXPECT_EQ(fake.flags, 0u);
  EXPECT_EQ(fake.attempts, 1);
  // The poll asks for two attempts by itself, so the count is 2 without any flag.
  PollModule(0, 1, 2, 0, error, u"");
  EXPECT_EQ(fake.attempts, 2);
  EXPECT_EQ(fake.sent.back(), (Bytes{1, 2, 152}));
}

TEST(Vekcom, RequestsThatCannotBeSentAreNotStarted) {
  FakeClient fake;
  int32_t error = 0;
  uint8_t x = 0;
  // The heap is full: nothing is given to the client.
  fake.heapFull = true;
  EXPECT_FALSE(ReadCellX(0, 1, 2, 241, 0, 0, x, 0, error, u""));
  EXPECT_EQ(error, 0x1000000);
  fake.heapFull = false;
  // The client refuses the data (the description's copy): the block is freed, never started.
  fake.setDataFails = true;
  EXPECT_FALSE(ReadCellX(0, 1, 2, 241, 0, 0, x, 0, error, u"QSystem.PLA"));
  EXPECT_EQ(error, 0x10002);
  EXPECT_EQ(fake.started, 0);
  EXPECT_EQ(fake.live, 0);
  fake.setDataFails = false;
  // The refused SetData above recorded its request, so the list is emptied for the check that none
  // of the following calls reaches the client.
  fake.sent.clear();
  // Operands, addresses and texts that do not fit.
  EXPECT_FALSE(ReadCellX(0, 1, 2, 256, 0, 0, x, 0, error, u""));
  EXPECT_EQ(error, 0x1000000);
  EXPECT_FALSE(ReadCellX(0, 300, 2, 241, 0, 0, x, 0, error, u""));
  EXPECT_FALSE(ReadCellX(0, 1, 2, 241, 0, -1, x, 0, error, u""));
  // Cell 120 adds two pages to 255, and page 257 no longer fits a byte.
  EXPECT_FALSE(ReadCellX(0, 1, 2, 241, 255, 120, x, 0, error, u""));
  EXPECT_FALSE(WriteWordAt(0, 1, 2, 7, 32768, 1, 0, error, u""));
  EXPECT_FALSE(WriteTaskVarX(0, 1, 2, 3, 256, 1, 0, error, u""));
  EXPECT_FALSE(WriteText(0, 1, 2, 5, std::u16string(124, u'a'), 0, error, u""));
  EXPECT_EQ(error, 0x1000000);
  EXPECT_TRUE(fake.sent.empty());
  // Four bytes go before the text, so 123 characters make 127 bytes, the longest request that is
  // sent.
  EXPECT_TRUE(WriteText(0, 1, 2, 5, std::u16string(123, u'a'), 0, error, u""));
  EXPECT_EQ(fake.sent.back().size(), 127u);
}

TEST(Vekcom, AnswersAreDecoded) {
  FakeClient fake;
  int32_t error = -1;
  // Low byte first this is 0x3EA00000, which is exactly 0.3125, so the test can compare for
  // equality.
  fake.answer = {0x00, 0x00, 0xA0, 0x3E};
  float r = 0;
  EXPECT_TRUE(ReadCellR(0, 1, 2, 241, 0, 1, r, 0, error, u""));
  EXPECT_EQ(r, 0.3125f);
  fake.answer = {5};
  fake.polls = 0;
  bool l = false;
  EXPECT_TRUE(ReadCellL(0, 1, 2, 241, 0, 1, l, 0, error, u""));
  EXPECT_TRUE(l);
  fake.answer = {0x8F, 0x8E, 0x99};
  std::u16string text;
  EXPECT_TRUE(ReadText(0, 1, 2, 4, text, 0, error, u""));
  EXPECT_EQ(text, u"\u00C5\u00C4\u00D6");
  // Without conversion the bytes are those of the ANSI code page (1252).
  EXPECT_TRUE(ReadText(0, 1, 2, 4, text, 0x4000, error, u""));
  EXPECT_EQ(text, u"\u008F\u017D\u2122");
  EXPECT_TRUE(WriteText(0, 1, 2, 4, u"\u00C5\u00C4\u00D6", 0, error, u""));
  EXPECT_EQ(fake.sent.back(), (Bytes{1, 2, 133, 4, 0x8F, 0x8E, 0x99}));
  EXPECT_TRUE(WriteText(0, 1, 2, 4, u"\u00C5", 0x4000, error, u""));
  EXPECT_EQ(fake.sent.back(), (Bytes{1, 2, 133, 4, 0xC5}));
  fake.answer = {0x34, 0x12};
  int16_t i = 0;
  EXPECT_TRUE(ReadWordAt(0, 1, 2, 7, 0x0102, i, 0, error, u""));
  EXPECT_EQ(i, 0x1234);
  EXPECT_EQ(fake.sent.back(), (Bytes{1, 2, 62, 7, 0x02, 0x01}));
  EXPECT_TRUE(WriteTaskVarR(0, 1, 2, 3, 4, 0.3125f, 0, error, u""));
  EXPECT_EQ(fake.sent.back(), (Bytes{1, 2, 42, 3, 4, 0x00, 0x00, 0xA0, 0x3E}));
  // A failed read gives 0.
  fake.result = 0;
  fake.comErr = 1;
  // The variable still holds 0x1234 from the read above, so the 0 shows that a failure overwrites
  // it.
  EXPECT_FALSE(ReadWordAt(0, 1, 2, 7, 0x0102, i, 0, error, u""));
  EXPECT_EQ(i, 0);
}

TEST(Vekcom, NormalizeCellAddrSplitsFlatIndices) {
  // Pages hold 60 cells: page 1, cell 75 becomes page 2, cell 15. Flag 0x2000 keeps cell 200 whole
  // only because the page is 0 and the cell is below 256; cell 300 is split into page 5, cell 0
  // despite the flag.
  const struct {
    int16_t page, cell;
    uint32_t flags;
    bool longForm;
    int16_t outPage, outCell;
  } cases[] = {{0, 36, 0, false, 0, 36},        {0, 60, 0, true, 1, 0},       {1, 75, 0, true, 2, 15},
               {0, 200, 0x2000, false, 0, 200}, {0, 300, 0x2000, true, 5, 0}, {1, 75, 0x2000, true, 2, 15}};
  for (const auto& c : cases) {
    int16_t page = c.page, cell = c.cell;
    EXPECT_EQ(NormalizeCellAddr(page, cell, c.flags), c.longForm) << c.page << "/" << c.cell;
    EXPECT_EQ(page, c.outPage);
    EXPECT_EQ(cell, c.outCell);
  }
}

TEST(Vekcom, ErrorTextsComeFromTheClient) {
  // No fake is installed here, since the error texts are fetched from the library directly and not
  // through ClientCalls.
  EXPECT_EQ(GetComErrText(258), u"Out of Windows resources.");
  EXPECT_EQ(GetErrText(258, 0), u"Out of Windows resources.");
  EXPECT_FALSE(GetComErrText(1).empty());
}
