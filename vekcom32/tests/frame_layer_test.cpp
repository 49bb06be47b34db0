// VEKline frames byte by byte: request bodies, the cipher step and the answer checks.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lines/frame_layer.h"
#include "vekglib/line_escapes.h"
#include "vekglib/sapphire.h"

using namespace vek::server;

namespace {

using Bytes = std::vector<uint8_t>;

// The report function has no context argument, so what it receives goes into a global that each
// test starts empty.
std::vector<std::string> g_reports;
void recordReport(const char* text, uint32_t attributes) {
  // Text and attributes are joined into one string, so a single comparison checks both.
  g_reports.push_back(std::string(text) + "|" + std::to_string(attributes));
}

// Puts recordReport in place of the frame layer's report function for the length of one test and
// puts the previous one back afterwards, so that later tests in the same process are not affected.
class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_reports.clear();
    previous_ = setFrameReportForTesting(recordReport);
  }
  void TearDown() override { setFrameReportForTesting(previous_); }
  FrameReport previous_ = nullptr;
};

// Runs a message through the line's request path. The buffer is made for the worst case and then
// cut at the end pointer that buildRequestBody returns. With the cipher on, the call also moves
// the line's cipher state forward.
Bytes body(LineFrames& line, const Bytes& message) {
  Bytes out(LineFrames::bodyCapacity(message.size()));
  uint8_t* end = line.buildRequestBody(out.data(), message.data(), message.size());
  out.resize(size_t(end - out.data()));
  return out;
}

struct Checked {
  uint16_t answerLength, moduleError, communicationError;
  Bytes answer;
};

// Lets the line check one received frame against a request. The request lies in the same area that
// the answer is written to, as the check needs the request's command and items before it stores
// anything there. The frame is taken by value because checkAnswer gets a writable pointer to it.
Checked check(LineFrames& line, const Bytes& request, Bytes frame, uint32_t flags = 0) {
  uint8_t area[kMessageArea] = {};
  std::copy(request.begin(), request.end(), area);
  FrameBlock block;
  block.data = area;
  block.requestLength = uint16_t(request.size());
  block.flags = flags;
  block.communicationError = 99;  // the check sets every field
  line.checkAnswer(block, frame.data(), frame.size());
  return {block.answerLength, block.moduleError, block.communicationError, Bytes(area, area + block.answerLength)};
}

Bytes fromHex(const std::string& hex) {
  Bytes out;
  // Takes two digits for each byte; a single digit left at the end is ignored.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

TEST_F(FrameTest, RequestBodiesCarryTheirCheckByteEscaped) {
  // The check byte is the XOR of the message before escaping: in the second case 01, 02, 01, 3C
  // and 0A give 34. The bytes 1B, 3C, 3D and 3E go out as 1B followed by their complement, so 3C
  // becomes 1B C3.
  const struct {
    Bytes message;
    Bytes expected;
  } cases[] = {
      {{0x01, 0x02, 0xB5, 0x03, 0x02, 0x0A}, {0x01, 0x02, 0xB5, 0x03, 0x02, 0x0A, 0xBD}},
      {{0x01, 0x02, 0x01, 0x3C, 0x0A}, {0x01, 0x02, 0x01, 0x1B, 0xC3, 0x0A, 0x34}},
      {{0x01, 0x3D}, {0x01, 0x1B, 0xC2, 0x1B, 0xC3}},  // the check byte 0x3C is escaped too
      {{0x1B, 0x3E}, {0x1B, 0xE4, 0x1B, 0xC1, 0x25}},
  };
  for (const auto& c : cases) {
    LineFrames line;
    EXPECT_EQ(body(line, c.message), c.expected);
  }
}

TEST_F(FrameTest, ExpectedAnswerLengths) {
  // Lengths include the check byte: 3 stands for a two-byte value and its XOR. 255 accepts any
  // length and 0 means that no answer data is due. The commands with the high bit set agree with
  // those without it, as 0x86 does with 6 (both 2) and 138 with 10 (both 255).
  const struct {
    uint8_t command;
    uint8_t expected;
  } cases[] = {{0, 13},    {6, 2},     {0x86, 2}, {70, 2},   {8, 3},    {62, 3},   {74, 4},    {9, 5},
               {63, 5},    {22, 11},   {25, 12},  {10, 255}, {32, 255}, {36, 255}, {72, 255},  {75, 255},
               {127, 255}, {200, 255}, {1, 0},    {37, 0},   {71, 0},   {73, 0},   {138, 255}, {181, 3}};
  for (const auto& c : cases) EXPECT_EQ(expectedAnswerLength(c.command), c.expected) << int(c.command);
}

// The third byte of each of these requests is the command, which decides the answer length that is
// accepted. Here it is 0xB5, the 181 of the table above.
const Bytes kInt16Read{0x01, 0x02, 0xB5, 0x03, 0x02, 0x0A};   // expects 3 bytes
const Bytes kLogicWrite{0x01, 0x02, 0x01, 0x03, 0x0A, 0x01};  // expects an empty answer
const Bytes kTextRead{0x01, 0x02, 0x8A, 0x03};                // command 138, any length
const Bytes kCommand16{0x01, 0x02, 0x10, 0x03};
const Bytes kModuleInfo{0x01, 0x02, 0x86, 0x03};  // command 6: expects 2 bytes
const Bytes kAnyLength{0x01, 0x02, 0x4B, 0x03};   // command 75: any length

TEST_F(FrameTest, AnswerChecks) {
  // As the XOR is 0, the check byte is right and only the length can be refused. That is why 128
  // is expected and not 4, the error for a wrong check byte.
  Bytes tooLong(122, 0x11);
  tooLong.insert(tooLong.begin(), 0x3D);  // 122 bytes of 0x11 XOR to 0
  // 121 bytes after the start byte is the longest answer accepted. Zeros also XOR to 0, so this
  // one passes whole.
  Bytes longest(121, 0x00);
  longest.insert(longest.begin(), 0x3D);
  // A single byte after unescaping is normally a code. Below 192 it is a module error with
  // communication error 32, so 1B C3 gives module error 0x3C. From 192 on, the value above 192 is
  // a line code: 0xCE is 14 and gives 64, 0xCF is 15 and gives 128, 0xC5 is 5 and stays 5. For
  // commands 138 and 16 the bytes 21 and 35 are data instead, unless kOneByteAnswerIsCode is set.
  const struct {
    const char* what;
    Bytes request;
    Bytes frame;
    uint32_t flags;
    Checked expected;
  } cases[] = {
      {"int16 answer", kInt16Read, {0x3D, 0x34, 0x12, 0x26}, 0, {3, 0, 0, {0x34, 0x12, 0x26}}},
      {"escaped answer byte", kInt16Read, {0x3D, 0x1B, 0xC3, 0x00, 0x3C}, 0, {3, 0, 0, {0x3C, 0x00, 0x3C}}},
      {"without its start byte", kInt16Read, {0x34, 0x12, 0x26}, 0, {3, 0, 0, {0x34, 0x12, 0x26}}},
      {"wrong check byte", kInt16Read, {0x3D, 0x34, 0x12, 0x27}, 0, {0, 0, 4, {}}},
      {"wrong length", kInt16Read, {0x3D, 0x34, 0x34}, 0, {0, 0, 4, {}}},
      {"escape at the end", kInt16Read, {0x3D, 0x34, 0x12, 0x1B}, 0, {0, 0, 4, {}}},
      {"empty acknowledgement", kLogicWrite, {0x3D}, 0, {0, 0, 0, {}}},
      {"empty answer where 2 are due", kModuleInfo, {0x3D}, 0, {0, 0, 4, {}}},
      {"empty answer of any length", kAnyLength, {0x3D}, 0, {0, 0, 0, {}}},
      {"answer where none is due", kLogicWrite, {0x3D, 0x05, 0x05}, 0, {0, 0, 4, {}}},
      {"121 bytes", kAnyLength, longest, 0, {121, 0, 0, Bytes(121, 0x00)}},
      {"122 bytes", kAnyLength, tooLong, 0, {0, 0, 128, {}}},
      {"byte 21 to the text read is data", kTextRead, {0x3D, 21}, 0, {1, 0, 0, {21}}},
      {"byte 21 as a module error", kTextRead, {0x3D, 21}, kOneByteAnswerIsCode, {0, 21, 32, {}}},
      {"byte 35 to command 16 is data", kCommand16, {0x3D, 35}, 0, {1, 0, 0, {35}}},
      {"byte 35 as a module error", kCommand16, {0x3D, 35}, kOneByteAnswerIsCode, {0, 35, 32, {}}},
      {"byte 21 to another command", kInt16Read, {0x3D, 21}, 0, {0, 21, 32, {}}},
      {"module error 7", kInt16Read, {0x3D, 7}, 0, {0, 7, 32, {}}},
      {"line code 14", kInt16Read, {0x3D, 0xCE}, 0, {0, 0, 64, {}}},
      {"line code 15", kInt16Read, {0x3D, 0xCF}, 0, {0, 0, 128, {}}},
      {"line code 5", kInt16Read, {0x3D, 0xC5}, 0, {0, 0, 5, {}}},
      {"escaped line code", kInt16Read, {0x3D, 0x1B, 0xC3}, 0, {0, 0x3C, 32, {}}},
  };
  for (const auto& c : cases) {
    LineFrames line;
    const Checked got = check(line, c.request, c.frame, c.flags);
    EXPECT_EQ(got.answerLength, c.expected.answerLength) << c.what;
    EXPECT_EQ(got.moduleError, c.expected.moduleError) << c.what;
    EXPECT_EQ(got.communicationError, c.expected.communicationError) << c.what;
    EXPECT_EQ(got.answer, c.expected.answer) << c.what;
  }
  // None of these cases is a module error 0, so nothing may have been reported.
  EXPECT_TRUE(g_reports.empty());
}

TEST_F(FrameTest, ModuleErrorZeroIsReportedAsAFrameError) {
  // Both bytes come down to code 0: 0 directly, and 192 as line code 0. Zero would read as
  // success, so it is turned into error 4 and reported once.
  for (uint8_t b : {uint8_t(0), uint8_t(192)}) {
    g_reports.clear();
    LineFrames line;
    const Checked got = check(line, kInt16Read, {0x3D, b});
    EXPECT_EQ(got.communicationError, 4) << int(b);
    EXPECT_EQ(got.moduleError, 0) << int(b);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0],
              "\"Module Error 0\" detected. Transformed to \"Wrong checksum or length\"|" + std::to_string(0x40000002));
  }
}

// The line's state starts from the one-byte key 0: the reference vector of that key enciphers
// 16 zero bytes (15 message bytes and their check byte 0).
TEST_F(FrameTest, CipherComesBeforeEscaping) {
  std::ifstream in(std::string(VEK_SOURCE_DIR) + "/vekglib/product/tests/data/sapphire-ii-vectors.txt");
  ASSERT_TRUE(in.good());
  Bytes cipher;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string kind, key, plain, enciphered;
    fields >> kind >> key >> plain >> enciphered;
    // Only the vector with key 00 and 32 zero digits fits, which is 16 zero bytes of plain text.
    if (kind == "encrypt" && key == "00" && plain == std::string(32, '0')) cipher = fromHex(enciphered);
  }
  ASSERT_EQ(cipher.size(), 16u);

  // Escaping at most doubles the length, so 32 bytes are enough for the 16 of the vector.
  Bytes escapedCipher(32);
  escapedCipher.resize(size_t(vek::com::insertEscapes(escapedCipher.data(), cipher.data(), cipher.size())));
  // Without such a byte the test could not tell the order of the two steps. Escaping the plain
  // zeros first would change nothing, and the frame byte that the cipher produces would then go
  // out unescaped.
  ASSERT_GT(escapedCipher.size(), cipher.size());  // the vector holds a frame byte

  LineFrames line;
  line.setCipherOn(true);
  EXPECT_EQ(body(line, Bytes(15, 0)), escapedCipher);
}

TEST_F(FrameTest, CipheredAnswersAreDecipheredBeforeTheirChecks) {
  const Bytes request = kInt16Read;
  uint8_t checkByte = 0;
  // Taken over the plain request, as the line does before it enciphers and escapes.
  for (uint8_t b : request) checkByte ^= b;
  const struct {
    Bytes plainAnswer;
    Checked expected;
  } cases[] = {
      {{0x34, 0x12, 0x26}, {3, 0, 0, {0x34, 0x12, 0x26}}},
      {{0xCE}, {0, 0, 64, {}}},
      {{0x07}, {0, 7, 32, {}}},
      {{0x34, 0x12, 0x00}, {0, 0, 4, {}}},
  };
  for (const auto& c : cases) {
    LineFrames line;
    line.setCipherOn(true);
    // The result is not needed, but the call is: it moves the line's cipher state past the request
    // and its check byte. The answer is deciphered from that point on, so without this step it
    // would come out as other bytes.
    body(line, request);

    // The controller's end: the same key, the request deciphered, the answer enciphered.
    vek::CSapphire peer;
    const uint8_t key = 0;
    peer.Initialize(&key, 1);
    Bytes sent = request;
    sent.push_back(checkByte);
    Bytes scratch(sent.size());
    // Only the effect on the peer's state counts here, and the output is dropped. The request goes
    // through with its check byte, so both ends have processed the same bytes before the answer
    // begins.
    peer.EncryptBuffer(scratch.data(), sent.data(), sent.size());
    Bytes enciphered(c.plainAnswer.size());
    peer.EncryptBuffer(enciphered.data(), c.plainAnswer.data(), c.plainAnswer.size());
    // Room for the start byte and for every answer byte escaped to two. The start byte is neither
    // enciphered nor escaped, and the frame is then cut to the length that insertEscapes returns.
    Bytes frame(2 * enciphered.size() + 1);
    frame[0] = kAnswerStart;
    frame.resize(1 + vek::com::insertEscapes(frame.data() + 1, enciphered.data(), enciphered.size()));

    const Checked got = check(line, request, frame);
    EXPECT_EQ(got.communicationError, c.expected.communicationError);
    EXPECT_EQ(got.moduleError, c.expected.moduleError);
    EXPECT_EQ(got.answer, c.expected.answer);
  }
}

// An envelope read (command 200): a keyed item, then the inner read.
const Bytes kEnvelope{0x01, 0x02, 0xC8, 0x05, 0x4A, 0x11, 0x22, 0x33, 0x44, 0x04, 0x34, 0x03, 0x00, 0x05};

// Appends the XOR of all bytes, so that the XOR over the whole result is 0.
Bytes withCheck(Bytes body) {
  uint8_t c = 0;
  for (uint8_t b : body) c ^= b;
  body.push_back(c);
  return body;
}

// Makes a received frame of an answer that already has its check byte: the plain start byte, then
// the escaped answer.
Bytes frameOf(const Bytes& answer) {
  Bytes frame(2 * answer.size() + 1);
  frame[0] = kAnswerStart;
  frame.resize(1 + vek::com::insertEscapes(frame.data() + 1, answer.data(), answer.size()));
  return frame;
}

TEST_F(FrameTest, MultiItemReadItems) {
  // After the command come items, each a length byte and that many bytes. kEnvelope holds 05 with
  // 4A 11 22 33 44, then 04 with 34 03 00 05. The answer needs one item for each of them, and the
  // keyed one must repeat the request's key: 45 in place of the last 44 gives error 4. A keyed
  // item that was not served is answered by the single byte 00, which is accepted.
  const struct {
    const char* what;
    Bytes request;
    Bytes answer;  // without its check byte
    uint16_t communicationError;
  } cases[] = {
      {"matching key", kEnvelope, {0x05, 0x4A, 0x11, 0x22, 0x33, 0x44, 0x02, 0x00, 0x07}, 0},
      {"keyed item not served", kEnvelope, {0x01, 0x00, 0x02, 0x00, 0x07}, 0},
      {"other key", kEnvelope, {0x05, 0x4A, 0x11, 0x22, 0x33, 0x45, 0x02, 0x00, 0x07}, 4},
      {"keyed answer too short", kEnvelope, {0x02, 0x4A, 0x11, 0x02, 0x00, 0x07}, 4},
      {"one answer item short", kEnvelope, {0x05, 0x4A, 0x11, 0x22, 0x33, 0x44}, 4},
      {"one answer item too many", kEnvelope, {0x05, 0x4A, 0x11, 0x22, 0x33, 0x44, 0x02, 0x00, 0x07, 0x01, 0x00}, 4},
      {"answer item beyond the end", kEnvelope, {0x05, 0x4A, 0x11, 0x22, 0x33, 0x44, 0x05, 0x00, 0x07}, 4},
      {"key item of another length",
       {0x01, 0x02, 0xC8, 0x04, 0x4A, 0x11, 0x22, 0x33},
       {0x04, 0x4A, 0x11, 0x22, 0x33},
       4},
      {"request items past the request",
       {0x01, 0x02, 0xC8, 0x05, 0x4A, 0x11, 0x22, 0x33, 0x44, 0x06, 0x34, 0x03},
       {0x05, 0x4A, 0x11, 0x22, 0x33, 0x44, 0x01, 0x00},
       4},
      {"request item of length 0", {0x01, 0x02, 0xC8, 0x00, 0x04, 0x34, 0x03, 0x00, 0x05}, {0x02, 0x00, 0x07}, 4},
      {"unkeyed items", {0x01, 0x02, 0xC8, 0x02, 0x34, 0x03}, {0x02, 0x00, 0x07}, 0},
  };
  for (const auto& c : cases) {
    LineFrames line;
    // The check byte is right in every case and command 200 accepts any length, so an error 4 can
    // only come from the comparison of the items.
    const Bytes answer = withCheck(c.answer);
    const Checked got = check(line, c.request, frameOf(answer));
    EXPECT_EQ(got.communicationError, c.communicationError) << c.what;
    if (c.communicationError == 0) {
      // An accepted answer is handed over with its item lengths and its check byte still in place.
      EXPECT_EQ(got.answer, answer) << c.what;
    }
  }
}

}  // namespace
