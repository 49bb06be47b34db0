// Board TCP sessions against the board simulator on loopback, and the answer parser fed directly.
#include "tn471xnet/tcp_stream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "testkit/board_simulator.h"
#include "testkit/scripted_message_box.h"
#include "tn471xnet/net_utils.h"
#include "tn471xnet/port_frame.h"

using namespace vek::tn471x;
using vek::testkit::BoardSimulator;

namespace {

const uint32_t kBoard = toNetworkOrder(0x7F000001u);
constexpr int kEventMs = 20000;

// A clock moved by hand. It counts only while testNow is set as the tick source, and lets the
// keep-alive test pass 90 seconds without waiting.
uint32_t g_now = 1000;
uint32_t testNow() { return g_now; }

// A simulator of one board; the component's sessions go to its port.
struct Board {
  BoardSimulator sim;
  // Starts the simulator first and then publishes its port in the environment, so a Board must
  // exist before a stream is opened. A later Board replaces the port of an earlier one.
  explicit Board(const std::string& board, std::vector<std::string> args = {})
      : sim("{\"boards\": [" + board + "]}", args) {
    ::setenv("VEK_BOARD_PORT", std::to_string(sim.port()).c_str(), 1);
  }
  /// The events up to the session's end.
  std::vector<std::string> untilEnd() { return sim.readEventsUntil("session_end", kEventMs); }
  // Counts events that contain the fragment, not how often it occurs. The match is on raw JSON
  // text, so a fragment spanning several fields depends on their order and spacing.
  int count(const std::vector<std::string>& events, const std::string& fragment) {
    int n = 0;
    for (const std::string& e : events) n += e.find(fragment) != std::string::npos;
    return n;
  }
};

#define NEED_SIMULATOR() \
  if (!BoardSimulator::available()) GTEST_SKIP() << "no Python for the board simulator"

// A stream that records the answers it is handed.
class Recording : public CMsgResponsStream {
 public:
  using CMsgResponsStream::CMsgResponsStream;
  std::vector<std::vector<uint8_t>> answers;

 protected:
  // Copies the payload before passing it on, as it is looked at after the call. The base class
  // still runs, so status, message and boxes behave as in a plain stream.
  void HandleResponse(const uint8_t* p, uint32_t n) override {
    answers.emplace_back(p, p + n);
    CMsgResponsStream::HandleResponse(p, n);
  }
};

// Answer frames as a board enciphers them, on one stream.
class BoardSide {
 public:
  // One cipher lasts for the life of the object, so its state runs on from frame to frame. Frames
  // must reach the stream in the order they were made, or they decipher to noise.
  explicit BoardSide(const std::vector<uint8_t>& key) { cipher_.Initialize(key.data(), uint32_t(key.size())); }
  // Fills the frame in plaintext and enciphers it last. An override writes a false total but the
  // CRC is still computed over it, so a refusal comes from the total and not from a wrong CRC. The
  // default of -1 means the real size, which leaves 0 free as a false total.
  std::vector<uint8_t> frame(const std::vector<uint8_t>& payload, int64_t totalOverride = -1) {
    std::vector<uint8_t> f(payload.size() < 249 ? 8 : 12);
    const uint32_t total = totalOverride >= 0 ? uint32_t(totalOverride) : uint32_t(f.size() + payload.size());
    for (int i = 0; i < 4; ++i) f[4 + size_t(i)] = uint8_t(total >> (8 * i));
    if (f.size() == 12) {
      const uint32_t c = frameCrc(payload.data(), 100);
      for (int i = 0; i < 4; ++i) f[8 + size_t(i)] = uint8_t(c >> (8 * i));
    }
    f.insert(f.end(), payload.begin(), payload.end());
    // Has to come after the total and the first-100 CRC are written, as it covers everything from
    // byte 4 on.
    const uint32_t crc = frameCrc(f.data() + 4, f.size() - 4);
    for (int i = 0; i < 4; ++i) f[size_t(i)] = uint8_t(crc >> (8 * i));
    cipher_.EncryptBuffer(f.data(), f.data(), f.size());
    return f;
  }

 private:
  vek::CSapphire cipher_;
};

// The same length as a session key without a password: 8 bytes of nonces and the 20 of the board
// key.
const std::vector<uint8_t> kKey(28, 0x5A);

}  // namespace

// The key is 8 bytes of nonces followed by the password or, when that is empty, by the 20-byte
// board key: 8 + 20 = 28, and 8 + 6 = 14 for "secret". The simulator's own key length must agree.
TEST(CTCPStream, KeyIsTheNoncesAndThePasswordOrTheBoardKey) {
  NEED_SIMULATOR();
  const struct {
    const char* password;
    size_t keyLength;
  } cases[] = {{"", 28}, {"secret", 14}};
  for (const auto& c : cases) {
    Board board(std::string("{\"password\": \"") + c.password + "\"}");
    CMsgResponsStream s(kBoard, c.password);
    ASSERT_TRUE(s.IsOpen()) << c.password;
    EXPECT_EQ(s.KeyLength(), c.keyLength);
    s.SendCommand(kCmdOpenConfig, nullptr, 0);
    EXPECT_TRUE(s.IsOpen());
    EXPECT_EQ(s.status, 0);
    // The stream has to be closed first, since the events are read up to the end of the session.
    s.Close();
    const auto events = board.untilEnd();
    EXPECT_EQ(board.count(events, "\"key_length\": " + std::to_string(c.keyLength)), 1) << c.password;
    EXPECT_EQ(board.count(events, "\"crc_ok\": true"), 1);
  }
}

// A command's payload is its 2-byte code and the data. So 246 bytes of data make 248 and still fit
// the short header (256 in all), while 247 make 249 and need the long one (261).
TEST(CTCPStream, CommandFramesAsTheBoardSeesThem) {
  NEED_SIMULATOR();
  Board board("{}");
  CMsgResponsStream s(kBoard, "");
  ASSERT_TRUE(s.IsOpen());
  s.SendCommand(kCmdQueryModel, nullptr, 0);
  std::vector<uint8_t> d246(246, 0x11), d247(247, 0x22);
  const std::vector<uint8_t> copy246 = d246;
  s.SendCommand(kCmdConfigBlock, d246.data(), 246);
  s.SendCommand(kCmdConfigBlock, d247.data(), 247);
  ASSERT_TRUE(s.IsOpen());
  EXPECT_NE(d246, copy246) << "the data is enciphered in place";
  s.Close();
  const auto events = board.untilEnd();
  // The CRC, then the total of 10, then code 712 (0x02C8), each low byte first.
  EXPECT_EQ(board.count(events, "\"plain\": \"afbe74fd0a000000c802\""), 1);
  EXPECT_EQ(board.count(events, "\"total\": 256"), 1);
  EXPECT_EQ(board.count(events, "\"total\": 261"), 1);
  EXPECT_EQ(board.count(events, "\"crc_ok\": true"), 3);
}

// One fault ends the connection before the nonce and the other sends too little of it; in both
// cases the constructor returns with a stream that isn't open.
TEST(CTCPStream, ABoardWithoutItsNonceLeavesTheStreamClosed) {
  NEED_SIMULATOR();
  for (const char* fault : {"close_before_nonce", "short_nonce"}) {
    Board board(std::string("{\"faults\": {\"") + fault + "\": 1}}");
    CMsgResponsStream s(kBoard, "");
    EXPECT_FALSE(s.IsOpen()) << fault;
    board.untilEnd();
  }
}

TEST(CTCPStream, APasswordLongerThanTheKeyRoomIsRefusedUnsent) {
  NEED_SIMULATOR();
  Board board("{}");
  // 8 bytes of nonces and 93 of password make 101, one more than the key can hold; 92 make exactly
  // 100.
  CMsgResponsStream refused(kBoard, std::string(93, 'p'));
  EXPECT_FALSE(refused.IsOpen());
  // The first session the board sees is the next one's.
  CMsgResponsStream s(kBoard, std::string(92, 'p'));
  EXPECT_TRUE(s.IsOpen());
  EXPECT_EQ(s.KeyLength(), 100u);
  s.Close();
  const auto events = board.untilEnd();
  // Session 0 belongs to the second stream, which shows that the refused one never connected.
  EXPECT_EQ(board.count(events, "\"session\": 0"), 2);  // its start and its end
  // The simulator has no password, so its key is 28 bytes long while the stream's is 100. The
  // stream still counts as open, because opening it doesn't compare the keys.
  EXPECT_EQ(board.count(events, "\"key_length\": 28"), 1);
}

TEST(CTCPStream, ASilentBoardClosesTheStream) {
  NEED_SIMULATOR();
  Board board("{\"faults\": {\"silent\": [640]}}");
  // The timeouts are shared by all streams, so the old ones are kept and put back. The shorter
  // wait of 200 ms is set before the stream is opened.
  const StreamTimeouts before = streamTimeouts();
  StreamTimeouts brief = before;
  brief.answerMs = 200;
  setStreamTimeouts(brief);
  CMsgResponsStream s(kBoard, "");
  ASSERT_TRUE(s.IsOpen());
  s.SendCommand(kCmdOpenConfig, nullptr, 0);
  // SendCommand reports no result of its own; a missing answer shows in the stream being closed
  // afterwards.
  EXPECT_FALSE(s.IsOpen());
  setStreamTimeouts(before);
  board.untilEnd();
}

TEST(CTCPStream, SplitAnswersAndTwoInOneWriteFromTheBoard) {
  NEED_SIMULATOR();
  {
    Board board("{\"faults\": {\"split\": true}}");
    Recording s(kBoard, "");
    s.SendCommand(kCmdOpenConfig, nullptr, 0);
    // The command returns with its answer only partly read and the stream still open. After the
    // next command one answer has been handed on, so SendCommand doesn't wait until an answer is
    // whole.
    EXPECT_TRUE(s.answers.empty());
    s.SendCommand(kCmdClose, nullptr, 0);
    ASSERT_TRUE(s.IsOpen());
    EXPECT_EQ(s.answers.size(), 1u);
  }
  {
    Board board(
        "{\"faults\": {\"two_in_one\": true}, \"tcp\": {\"codes\": {\"640\": {\"status\": 0, \"text\": \"x\"}}}}");
    Recording s(kBoard, "");
    s.SendCommand(kCmdOpenConfig, nullptr, 0);
    ASSERT_TRUE(s.IsOpen());
    // Both answers are handed on within the one command that read them.
    EXPECT_EQ(s.answers.size(), 2u);
  }
}

TEST(Parser, AnAnswerSplitOverTwoReadsIsHandedOnOnceAfterTheSecond) {
  // This constructor takes the session key directly and needs no board, so the parser can be fed
  // by hand.
  Recording s(kKey.data(), kKey.size());
  BoardSide board(kKey);
  const std::vector<uint8_t> f = board.frame({0, 0, 'o', 'k'});
  // The frame has 8 + 4 = 12 bytes. The first 9 hold the whole header and one byte of payload, so
  // the total is known but the answer must wait for the last 3.
  ASSERT_TRUE(s.TakeReceived(f.data(), 9));
  EXPECT_TRUE(s.answers.empty());
  ASSERT_TRUE(s.TakeReceived(f.data() + 9, f.size() - 9));
  ASSERT_EQ(s.answers.size(), 1u);
  // The first two payload bytes are the status; the text after them becomes the message.
  EXPECT_EQ(s.message, "ok");
}

TEST(Parser, TwoAnswersInOneReadInOrder) {
  Recording s(kKey.data(), kKey.size());
  BoardSide board(kKey);
  std::vector<uint8_t> both = board.frame({1, 0});
  const std::vector<uint8_t> second = board.frame({2, 0});
  both.insert(both.end(), second.begin(), second.end());
  ASSERT_TRUE(s.TakeReceived(both.data(), both.size()));
  ASSERT_EQ(s.answers.size(), 2u);
  EXPECT_EQ(s.answers[0][0], 1);
  EXPECT_EQ(s.answers[1][0], 2);
  // Each answer overwrites the status, so the last one remains.
  EXPECT_EQ(s.status, 2);
}

TEST(Parser, ALongAnswerInPieces) {
  Recording s(kKey.data(), kKey.size());
  BoardSide board(kKey);
  std::vector<uint8_t> payload(400);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(i);
  const std::vector<uint8_t> f = board.frame(payload);
  // 12 + 400 = 412 bytes arrive as four pieces of 100 and one of 12. The first piece carries only
  // 88 payload bytes, so the CRC over the first 100 can't be checked until the second has come.
  for (size_t at = 0; at < f.size(); at += 100)
    ASSERT_TRUE(s.TakeReceived(f.data() + at, std::min<size_t>(100, f.size() - at)));
  ASSERT_EQ(s.answers.size(), 1u);
  EXPECT_EQ(s.answers[0], payload);
}

// Totals must lie between the 8-byte header and a million. Each case uses a new stream and a new
// board side, because both ciphers have to start from the same state.
TEST(Parser, RefusesTotalsItCannotTake) {
  const struct {
    const char* what;
    uint32_t total;
  } cases[] = {{"above a million", 1000001}, {"below its header", 7}, {"zero", 0}};
  for (const auto& c : cases) {
    Recording s(kKey.data(), kKey.size());
    BoardSide board(kKey);
    const std::vector<uint8_t> f = board.frame({0, 0}, c.total);
    EXPECT_FALSE(s.TakeReceived(f.data(), f.size())) << c.what;
  }
  {
    Recording s(kKey.data(), kKey.size());
    BoardSide board(kKey);
    std::vector<uint8_t> f = board.frame({0, 0, 1});
    // Byte 9 is the second payload byte. The total stays right, so it is the CRC that has to catch
    // the change.
    f[9] ^= 1;
    EXPECT_FALSE(s.TakeReceived(f.data(), f.size())) << "a wrong CRC";
  }
}

// A status needs two bytes, so this payload can't hold one. The answer is still taken
// (TakeReceived returns true), the status is set to 52428, and with showInformation on a box says
// so.
TEST(Parser, AOneByteAnswerIsUninterpretable) {
  vek::testkit::ScriptedMessageBox boxes;
  Recording s(kKey.data(), kKey.size());
  s.showInformation = true;
  BoardSide board(kKey);
  const std::vector<uint8_t> f = board.frame({7});
  ASSERT_TRUE(s.TakeReceived(f.data(), f.size()));
  EXPECT_EQ(s.status, 52428);
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, "Uninterpretable response from TARN");
  EXPECT_EQ(boxes.shown()[0].caption, "TN4710");
}

// Status 0 shows no box even though the answer has text; status 3 shows the board's text. Both
// frames are made before either is taken, in the order the stream will read them.
TEST(Parser, ErrorAnswersShowTheBoardsText) {
  vek::testkit::ScriptedMessageBox boxes;
  Recording s(kKey.data(), kKey.size());
  s.showErrors = true;
  BoardSide board(kKey);
  const std::vector<uint8_t> ok = board.frame({0, 0, 'f', 'i', 'n', 'e'});
  const std::vector<uint8_t> bad = board.frame({3, 0, 'b', 'a', 'd'});
  ASSERT_TRUE(s.TakeReceived(ok.data(), ok.size()));
  ASSERT_TRUE(s.TakeReceived(bad.data(), bad.size()));
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, "bad");
  // The mask picks the icon bits out of the box type and leaves the buttons aside.
  EXPECT_EQ(boxes.shown()[0].type & 0xF0, uint32_t(vek::kMbIconHand));
}

TEST(SendConfigBlock, AnErrorStatusAfterTheBlockStopsAtOnce) {
  NEED_SIMULATOR();
  vek::testkit::ScriptedMessageBox boxes;
  Board board("{\"tcp\": {\"codes\": {\"128\": {\"status\": 1, \"text\": \"bad block\"}}}}", {"--sessions", "1"});
  // The buffer is 24 bytes longer than the length passed below, which counts only the data behind
  // that leading part.
  std::vector<uint8_t> record(24 + 50, 0x33);
  const std::vector<uint8_t> copy = record;
  EXPECT_FALSE(SendConfigBlock(kBoard, record.data(), 50));
  // SendCommand enciphers its data in place, so the caller's record staying the same is checked on
  // its own; a later attempt needs the plaintext again.
  EXPECT_EQ(record, copy);
  EXPECT_TRUE(boxes.sawText("bad block"));
  // The simulator was told to serve one session and ends with 0 after it; the error status is
  // final, unlike a missing nonce, which is tried again.
  EXPECT_EQ(board.sim.waitExit(kEventMs), 0);
}

TEST(SendConfigBlock, ABoardClosingBeforeItsNonceIsTriedThreeTimes) {
  NEED_SIMULATOR();
  {
    // Three faults use up all three attempts, so the call fails. With two faults, as in the next
    // block, the third attempt gets through and the call succeeds.
    Board board("{\"faults\": {\"close_before_nonce\": 3}}", {"--sessions", "3"});
    std::vector<uint8_t> record(24 + 10, 1);
    EXPECT_FALSE(SendConfigBlock(kBoard, record.data(), 10));
    EXPECT_EQ(board.sim.waitExit(kEventMs), 0);
  }
  {
    Board board("{\"faults\": {\"close_before_nonce\": 2}}", {"--sessions", "3"});
    std::vector<uint8_t> record(24 + 10, 1);
    const std::vector<uint8_t> copy = record;
    EXPECT_TRUE(SendConfigBlock(kBoard, record.data(), 10));
    EXPECT_EQ(record, copy);
    // Reads on until the command with code 12928 arrives, which comes after the block, so the
    // events returned cover the failed sessions and the block itself.
    const auto events = board.sim.readEventsUntil("\"code\": 12928", kEventMs);
    EXPECT_EQ(board.count(events, "closed_before_nonce"), 2);
    EXPECT_EQ(board.count(events, "\"code\": 128, \"crc_ok\": true, \"data_length\": 10"), 1);
  }
}

TEST(SendOSImage, WarnsBeforeTheSecondAndThirdAttemptsAndFailsAfterTheThird) {
  NEED_SIMULATOR();
  vek::testkit::ScriptedMessageBox boxes;
  // Each session answers code 4736 with an error, so all three attempts fail at the same step and
  // the boxes come in a fixed order.
  Board board("{\"tcp\": {\"codes\": {\"4736\": {\"status\": 4, \"text\": \"busy\"}}}}", {"--sessions", "3"});
  const std::vector<uint8_t> image(100, 9);
  EXPECT_EQ(SendOSImage(kBoard, image.data(), uint32_t(image.size())), VEK_E_FAIL);
  std::vector<std::string> texts;
  for (const auto& b : boxes.shown()) texts.push_back(b.text);
  const std::string retry = "TARN OS upgrade failed. Will try again. Do not restart TARN";
  const std::string last =
      "TARN OS upgrade failed on the third attempt. DO NOT TURN IT OFF. Contact Norrvik Morvane immediatly.";
  // Every attempt shows the board's text first. A warning follows the first two and the final
  // message the third: 3 + 2 + 1 = 6 boxes.
  EXPECT_EQ(texts, (std::vector<std::string>{"busy", retry, "busy", retry, "busy", last}));
  EXPECT_EQ(boxes.shown()[1].caption, "Firmware upgrade");
  EXPECT_EQ(boxes.shown()[5].caption, "Firmware upgrade");
  EXPECT_EQ(board.sim.waitExit(kEventMs), 0);
}

namespace {
// Counts the calls without drawing anything, so the tests can check that Begin and End come in
// pairs and which total was announced.
struct CountingProgress : FirmwareProgress {
  int begun = 0, steps = 0, ended = 0;
  uint32_t total = 0;
  void Begin(uint32_t n) override {
    ++begun;
    total = n;
  }
  void Step() override { ++steps; }
  void End() override { ++ended; }
};
}  // namespace

// The limit itself runs no progress: 20000 bytes give no Begin, 20001 give one.
TEST(SendOSImage, OnlyMoreThan20000BytesRunTheProgress) {
  NEED_SIMULATOR();
  const struct {
    uint32_t length;
    int begun;
  } cases[] = {{20000, 0}, {20001, 1}};
  for (const auto& c : cases) {
    Board board("{}", {"--sessions", "1"});
    CountingProgress progress;
    // The default progress is shared, and this one lives only for one pass of the loop, so the
    // previous one is put back before it goes away.
    FirmwareProgress* previous = setDefaultFirmwareProgress(&progress);
    const std::vector<uint8_t> image(c.length, 0x42);
    EXPECT_EQ(SendOSImage(kBoard, image.data(), c.length), VEK_S_OK);
    setDefaultFirmwareProgress(previous);
    EXPECT_EQ(progress.begun, c.begun) << c.length;
    // End is expected as often as Begin, including not at all for the smaller image.
    EXPECT_EQ(progress.ended, c.begun) << c.length;
    if (c.begun) {
      EXPECT_EQ(progress.total, c.length);
      EXPECT_GE(progress.steps, 2);
    }
    EXPECT_EQ(board.sim.waitExit(kEventMs), 0);
  }
}

TEST(QueryModel, TakesTheModelAnswer) {
  NEED_SIMULATOR();
  {
    // The model is given as hexadecimal text for the bytes 0 to 19, so each byte should equal its
    // index.
    Board board("{\"tcp\": {\"codes\": {\"712\": {\"model\": \"000102030405060708090a0b0c0d0e0f10111213\"}}}}");
    uint8_t model[20] = {};
    ASSERT_TRUE(QueryModel(kBoard, model));
    for (int i = 0; i < 20; ++i) EXPECT_EQ(model[i], i);
  }
  {
    Board board("{}");
    uint8_t model[20];
    // Fills the buffer with a value that can be recognised, to show that a failed query leaves the
    // caller's bytes alone.
    std::memset(model, 0xEE, sizeof model);
    EXPECT_FALSE(QueryModel(kBoard, model));
    EXPECT_EQ(model[0], 0xEE);
  }
}

TEST(SendFactoryRecord, SendsTheRecordAndLeavesTheCallersBytes) {
  NEED_SIMULATOR();
  Board board("{}");
  uint8_t record[20];
  for (int i = 0; i < 20; ++i) record[i] = uint8_t(100 + i);
  EXPECT_EQ(SendFactoryRecord(record, kBoard), VEK_S_OK);
  // The command enciphers what it is given in place, so this checks that the caller's record
  // wasn't used for that directly.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(record[i], 100 + i);
  const auto events = board.sim.readEventsUntil("\"code\": 12928", kEventMs);
  EXPECT_EQ(board.count(events, "\"code\": 200, \"crc_ok\": true, \"data_length\": 20"), 1);
}

TEST(KeepAlive, Sends712OnlyAfter90000msWithoutTraffic) {
  NEED_SIMULATOR();
  // Set before the stream is opened, so that its last activity starts at 1000.
  setTickSource(testNow);
  g_now = 1000;
  {
    Board board("{}");
    CMsgResponsStream s(kBoard, "");
    ASSERT_TRUE(s.IsOpen());
    // Exactly 90000 ms have passed, which is not yet enough; one more millisecond is. The sending
    // moves the last activity to 91001, so the third call sees no time gone by and sends nothing.
    g_now = 1000 + 90000;
    s.KeepAlive();
    g_now = 1000 + 90001;
    s.KeepAlive();
    EXPECT_EQ(s.LastActivity(), 1000u + 90001u);
    s.KeepAlive();
    s.SendCommand(kCmdOpenConfig, nullptr, 0);
    ASSERT_TRUE(s.IsOpen());
    s.Close();
    std::vector<std::string> codes;
    for (const std::string& e : board.untilEnd())
      if (e.find("\"event\": \"tcp\"") != std::string::npos) codes.push_back(e.substr(e.find("\"code\": "), 12));
    // The 12 characters cut from each event cover the field name, a three-digit code and the
    // comma. A single 712 before the 640 shows that only one of the three KeepAlive calls sent
    // anything.
    EXPECT_EQ(codes, (std::vector<std::string>{"\"code\": 712,", "\"code\": 640,"}));
  }
  setTickSource(nullptr);
}

TEST(CFirmwareStream, TakesOverAnOpenSession) {
  NEED_SIMULATOR();
  Board board("{}");
  // Allocated with new and not touched again after being handed over; from then on the session is
  // used through the firmware stream alone.
  auto* first = new CMsgResponsStream(kBoard, "");
  ASSERT_TRUE(first->IsOpen());
  first->SendCommand(kCmdOpenConfig, nullptr, 0);
  CFirmwareStream upgrade(first);
  ASSERT_TRUE(upgrade.IsOpen());
  upgrade.SendCommand(kCmdOpenOsTransfer, nullptr, 0);
  EXPECT_TRUE(upgrade.IsOpen());
  EXPECT_EQ(upgrade.status, 0);
  upgrade.Close();
  const auto events = board.untilEnd();
  // Both commands arrive in one session with a right CRC, so the new stream carries on with the
  // cipher state of the old one and doesn't start it again.
  EXPECT_EQ(board.count(events, "\"crc_ok\": true"), 2);
}

TEST(SendOSImage, AnImageTheBoardRefusesIsSentAgainOnANewSession) {
  NEED_SIMULATOR();
  vek::testkit::ScriptedMessageBox boxes;
  // The board turns down code 8832, the image itself, so each attempt gets as far as sending all
  // 300 bytes.
  Board board("{\"tcp\": {\"codes\": {\"8832\": {\"status\": 2, \"text\": \"bad image\"}}}}", {"--sessions", "3"});
  std::vector<uint8_t> image(300);
  for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i);
  const std::vector<uint8_t> copy = image;
  EXPECT_EQ(SendOSImage(kBoard, image.data(), uint32_t(image.size())), VEK_E_FAIL);
  EXPECT_EQ(image, copy);
  // Sessions count from 0, so session 2 is the third attempt.
  const auto events = board.sim.readEventsUntil("\"data_length\": 300, \"event\": \"tcp\", \"session\": 2", kEventMs);
  // Every attempt sends the same plaintext image, each checked by the board.
  EXPECT_EQ(board.count(events, "\"code\": 8832, \"crc_ok\": true, \"data_length\": 300"), 3);
  char sum[40];
  std::snprintf(sum, sizeof sum, "\"sum\": \"%08x\"", frameCrc(copy.data(), copy.size()));
  // The sum is the CRC of the plaintext image. Three matches show that each attempt enciphers the
  // original bytes and not what an earlier attempt left behind.
  EXPECT_EQ(board.count(events, sum), 3);
  EXPECT_EQ(board.sim.waitExit(kEventMs), 0);
}
