// Typed value messages byte by byte, their exchange and the clock-setting fields.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "comclient/value_message_format.h"
#include "vekglib/comclient.h"
#include "vekglib/ports.h"

using namespace vek::com;

namespace {

using Bytes = std::vector<uint8_t>;
// TextReads passes this bit with module error 21 and gets success with an empty text.
constexpr uint32_t kKeepModuleError = 0x1000000;

// Address bytes 1 and 2 and segment 3 stay fixed, so an expected message starts 1, 2, code, 3 and
// a test varies just kind, type and index.
VEKVarAddress var(int32_t kind, int32_t type, int16_t index, uint8_t segment = 3) {
  return VEKVarAddress{1, 2, segment, kind, type, index};
}

// A refused record comes back as an empty vector, so tests compare messages without handling the
// length. The bytes are copied out at once, which keeps a result independent of later calls.
Bytes readMsg(const VEKVarAddress& a) {
  uint8_t* out = nullptr;
  const int16_t n = VEKlineReadMsg(&a, &out);
  return n > 0 ? Bytes(out, out + n) : Bytes{};
}

// Counterpart of readMsg for writes. What value points to must match the address's type, as
// valueOf arranges.
Bytes sendMsg(const VEKVarAddress& a, const void* value) {
  uint8_t* out = nullptr;
  const int16_t n = VEKlineSendMsg(&a, value, &out);
  return n > 0 ? Bytes(out, out + n) : Bytes{};
}

// A value of each type to write.
const int16_t kLogic = 5;
const uint8_t kByte = 0x7B;
const int16_t kInt16 = 0x1234;
const float kReal = 1.5f;
const char* const kText = "ab";
// Types 1 to 4 yield the address of a number, but a text is passed as its characters, not as the
// address of a pointer. A text read differs: there the caller hands over the address of a pointer.
const void* valueOf(int32_t type) {
  switch (type) {
    case 1: return &kLogic;
    case 2: return &kByte;
    case 3: return &kInt16;
    case 4: return &kReal;
    default: return kText;
  }
}

// Kind 2 splits its index by 60: 130 becomes page 2 and rest 10, the bytes 02 0A. Logic 5 travels
// as 1, and kind 4 carries no index at all.
TEST(ValueMessages, TheIssueExamples) {
  const int16_t five = 5;
  EXPECT_EQ(sendMsg(var(2, 1, 10), &five), (Bytes{0x01, 0x02, 0x01, 0x03, 0x0A, 0x01}));
  EXPECT_EQ(readMsg(var(2, 3, 130)), (Bytes{0x01, 0x02, 0xB5, 0x03, 0x02, 0x0A}));
  EXPECT_EQ(readMsg(var(4, 1, 0)), (Bytes{0x01, 0x02, 0x8A, 0x03}));
  EXPECT_EQ(readMsg(var(4, 2, 0)), (Bytes{0x01, 0x02, 0x8A, 0x03}));
}

// Codes of writes and reads of logic, byte, int16, real and text; 0: refused.
TEST(ValueMessages, TheWholeCodeTable) {
  const struct {
    const char* form;
    int32_t kind;
    int16_t index;
    // Both code arrays are indexed by type - 1, so their order must follow the type numbers 1 to
    // 5.
    uint8_t write[5];
    uint8_t read[5];
  } rows[] = {
      {"kind 1", 1, 10, {167, 168, 41, 42, 167}, {171, 44, 173, 174, 171}},
      {"kind 2 short", 2, 10, {1, 2, 131, 4, 1}, {134, 7, 8, 137, 134}},
      {"kind 2 long", 2, 130, {47, 176, 49, 50, 47}, {179, 52, 181, 182, 179}},
      {"kind 3", 3, 300, {56, 185, 186, 59, 56}, {188, 61, 62, 191, 188}},
      {"kind 4", 4, 0, {133, 0, 0, 0, 133}, {138, 138, 0, 0, 138}},
  };
  for (const auto& row : rows) {
    for (int32_t type = 1; type <= 5; ++type) {
      const VEKVarAddress a = var(row.kind, type, row.index);
      const Bytes w = sendMsg(a, valueOf(type));
      const Bytes r = readMsg(a);
      const std::string where = std::string(row.form) + " type " + std::to_string(type);
      if (row.write[type - 1] == 0) {
        EXPECT_TRUE(w.empty()) << where;
      } else {
        // The code is the third byte, after the two address bytes. The assertion ends the test
        // before a short message could be indexed out of bounds.
        ASSERT_GT(w.size(), 2u) << where;
        EXPECT_EQ(w[2], row.write[type - 1]) << where;
      }
      if (row.read[type - 1] == 0) {
        EXPECT_TRUE(r.empty()) << where;
      } else {
        ASSERT_GT(r.size(), 2u) << where;
        EXPECT_EQ(r[2], row.read[type - 1]) << where;
      }
    }
  }
}

// Worked layouts: index 15359 is 255 * 60 + 59, the last one whose page fits a byte, and index 60
// is the first long form, page 1 and rest 0. Kind 3 sends its index low byte first, so 0x0102
// becomes 02 01. Real 1.5 is 0x3FC00000, also sent low byte first, and a text goes without its
// terminator. Address parts wider than a byte are cut, 0x1FF to 0xFF.
TEST(ValueMessages, HeadersAndValues) {
  const struct {
    const char* what;
    VEKVarAddress address;
    bool write;
    Bytes expected;
  } cases[] = {
      {"kind 1 byte write", var(1, 2, 200), true, {1, 2, 168, 3, 200, 0x7B}},
      {"kind 2 page 255", var(2, 3, 15359), false, {1, 2, 181, 3, 255, 59}},
      {"kind 2 index 60", var(2, 1, 60), false, {1, 2, 179, 3, 1, 0}},
      {"kind 3 int16 write", var(3, 3, 0x0102), true, {1, 2, 186, 3, 0x02, 0x01, 0x34, 0x12}},
      {"kind 2 real write", var(2, 4, 7), true, {1, 2, 4, 3, 7, 0x00, 0x00, 0xC0, 0x3F}},
      {"kind 4 text write", var(4, 5, 0), true, {1, 2, 133, 3, 'a', 'b'}},
      {"kind 4 logic write", var(4, 1, 0), true, {1, 2, 133, 3, 1}},
      {"segment low byte", VEKVarAddress{0x101, 0x202, 0x1FF, 1, 1, 1}, false, {1, 2, 171, 0xFF, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.write ? sendMsg(c.address, valueOf(c.address.type)) : readMsg(c.address), c.expected) << c.what;
  }
}

// A refusal returns 0 and must not touch the caller's pointer, which the address of marker makes
// visible. Index 15360 is 256 * 60, so its page would be cut to 0 and address index 0 instead. For
// kind 1, 256 no longer fits the single index byte.
TEST(ValueMessages, RefusedRecordsLeaveTheOutPointer) {
  const VEKVarAddress refused[] = {
      var(0, 1, 1),     var(5, 1, 1),     var(2, 0, 1),     var(2, 6, 1),
      var(2, 1, 15360), var(2, 1, 15599), var(2, 3, 32767),  // their page would wrap onto another variable
      var(2, 1, -60),   var(2, 1, -1),    var(1, 1, 256),   var(1, 2, -1),
  };
  for (const VEKVarAddress& a : refused) {
    uint8_t marker = 0;
    uint8_t* out = &marker;
    EXPECT_EQ(VEKlineReadMsg(&a, &out), 0) << a.kind << " " << a.type << " " << a.index;
    EXPECT_EQ(out, &marker);
    // Types 0 and 6 have no sample value, so they borrow the logic one; the refusal then comes
    // from the record and not from a missing value.
    EXPECT_EQ(VEKlineSendMsg(&a, valueOf(a.type >= 1 && a.type <= 5 ? a.type : 1), &out), 0);
    EXPECT_EQ(out, &marker);
  }
}

// With index 130 the header takes six bytes: two address bytes, code 47, segment, page and rest.
// 120 characters therefore give 126 bytes.
TEST(ValueMessages, TextsUpTo120Characters) {
  const std::string longest(120, 'x');
  const std::string tooLong(121, 'x');
  const Bytes ok = sendMsg(var(2, 5, 130), longest.c_str());
  ASSERT_EQ(ok.size(), 126u);
  EXPECT_EQ(ok[2], 47);
  EXPECT_EQ(Bytes(ok.begin() + 6, ok.end()), Bytes(longest.begin(), longest.end()));
  EXPECT_TRUE(sendMsg(var(2, 5, 130), tooLong.c_str()).empty());
  // Starting at 7 shows that the error code is reset. A refused text leaves it 0, so a caller must
  // look at the return value to notice the failure.
  int32_t combined = 7;
  EXPECT_EQ(VEKcomSetValue(nullptr, tooLong.c_str(), 0, &combined, nullptr), VEK_FALSE);
  const VEKVarAddress a = var(2, 5, 130);
  EXPECT_EQ(VEKcomSetValue(&a, tooLong.c_str(), 0, &combined, nullptr), VEK_FALSE);
  EXPECT_EQ(combined, 0);
}

// An enveloped read is 14 bytes long: the transaction id lies in bytes 5 to 8, byte 9 holds 4, and
// the four bytes from commandAt (10) to the end are the inner command. That command uses the long
// code 52 with page 0 and rest 5, although index 5 alone would take the short form.
TEST(ValueMessages, EnvelopeRead) {
  uint8_t buffer[kValueMessageCapacity] = {};
  const ValueMessage m = buildReadMessage(var(2, 2, 5), VEK_REQ_ENVELOPE, buffer);
  ASSERT_EQ(m.length, 14u);
  EXPECT_TRUE(m.envelope);
  EXPECT_EQ(m.commandAt, 10u);
  EXPECT_EQ(Bytes(buffer + 2, buffer + 5), (Bytes{200, 5, 74}));
  EXPECT_EQ(buffer[9], 4);
  EXPECT_EQ(buffer[10], 52);
  EXPECT_EQ(Bytes(buffer + 11, buffer + 14), (Bytes{3, 0, 5}));
  // Each envelope takes another transaction id.
  uint8_t second[kValueMessageCapacity] = {};
  buildReadMessage(var(2, 2, 5), VEK_REQ_ENVELOPE, second);
  EXPECT_NE(0, std::memcmp(buffer + 5, second + 5, 4));
  // Other kinds never use it.
  EXPECT_EQ(buildReadMessage(var(3, 2, 5), VEK_REQ_ENVELOPE, buffer).length, 6u);
}

// This process plays the server: a thread takes the queued items and completes each with what
// `serve` makes of it, until the test ends.
class ServerThread {
 public:
  using Serve = std::function<void(const GLibComReq& item, VEKcrtb& finished)>;
  // The thread starts in the constructor body, when all members, including those declared after
  // serve_, are already initialized.
  explicit ServerThread(Serve serve) : serve_(std::move(serve)) {
    VEKcom32_AddRefExistence();
    thread_ = std::thread([this] {
      while (!stop_) {
        if (VEKcom32_GLibComReqIsEmpty(VEKcom32_GetRequestList())) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          continue;
        }
        GLibComReq item;
        VEKcom32_GLibComReqRemoveHead(VEKcom32_GetRequestList(), &item);
        // The result starts as a copy of the request, so serve can still read what was sent, such
        // as an envelope's transaction id, before it writes the answer over it. The recorded item
        // keeps the request unchanged.
        VEKcrtb finished;
        std::memcpy(&finished, item.block, VEKcrtbTravelSize);
        {
          std::lock_guard<std::mutex> g(lock_);
          items_.push_back(item);
          serve_(item, finished);
        }
        // The lock is released before the requester is told, so it can call items() without
        // waiting for this callback to end.
        VEKcom32_StrategyCallback(item.lParam, &finished);
      }
    });
  }
  // The thread must be joined before the existence reference is released, because its loop keeps
  // using the request list until it sees stop_.
  ~ServerThread() {
    stop_ = true;
    thread_.join();
    VEKcom32_ReleaseExistence();
  }
  // Returns a copy, since the thread may append to the list while the caller walks through it.
  std::vector<GLibComReq> items() {
    std::lock_guard<std::mutex> g(lock_);
    return items_;
  }

 private:
  Serve serve_;
  std::mutex lock_;
  std::vector<GLibComReq> items_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A controller's answer as the server hands it back: the bytes, a check byte, the error codes.
void answerWith(VEKcrtb& finished, const Bytes& answer, uint16_t communication = 0, uint16_t module = 0) {
  std::copy(answer.begin(), answer.end(), finished.Data);
  finished.AnswLen = int16_t(answer.size() + 1);
  finished.ComErr = communication;
  finished.ModErr = module;
}

// Takes the request bytes from the recorded block, which still shows them as queued because
// serving works on a copy.
Bytes requestOf(const GLibComReq& item) {
  VEKcrtb b;
  std::memcpy(&b, item.block, VEKcrtbTravelSize);
  return Bytes(b.Data, b.Data + b.ReqLen);
}
uint32_t flagsOf(const GLibComReq& item) {
  VEKcrtb b;
  std::memcpy(&b, item.block, VEKcrtbTravelSize);
  return b.Flags;
}

// The controller of the typed requests below answers with `answer` (and its codes); the port
// requests count references.
struct Controller {
  Bytes answer;
  uint16_t communication = 0;
  uint16_t module = 0;
  bool echoKey = false;  // answer an envelope's key item first
  // One count serves all ports, whatever the handle. It starts at 1, so a first reference reports
  // 2 and the matching release reports 1.
  int32_t references = 1;
};

class ValueExchange : public ::testing::Test {
 protected:
  // Must be declared before server_: the server's thread uses it through the lambda, so it has to
  // exist before that thread starts and outlive the join in the server's destructor.
  Controller controller_;
  ServerThread server_{[this](const GLibComReq& item, VEKcrtb& finished) {
    // Code 6 adds a reference and code 7 drops one; the new count goes back in the first four data
    // bytes.
    if (item.code == 6 || item.code == 7) {
      controller_.references += item.code == 6 ? 1 : -1;
      std::memcpy(finished.Data, &controller_.references, 4);
      return;
    }
    if (item.code == 5) {  // creating ports is refused
      finished.ComErr = 1;
      return;
    }
    Bytes a = controller_.answer;
    if (controller_.echoKey) {
      // Bytes 5 to 8 still hold the request's transaction id here. The key must be built before
      // answerWith overwrites Data.
      const Bytes key{5, 74, finished.Data[5], finished.Data[6], finished.Data[7], finished.Data[8]};
      a.insert(a.begin(), key.begin(), key.end());
    }
    answerWith(finished, a, controller_.communication, controller_.module);
  }};
  // The typed requests the server saw (without the port requests).
  std::vector<GLibComReq> typed() {
    std::vector<GLibComReq> out;
    for (const GLibComReq& i : server_.items())
      if (i.code == 1) out.push_back(i);
    return out;
  }
};

// Logic 5 is stored as 1, and byte 0xFE fills 16 bits as 0x00FE without sign extension. Numbers
// arrive low byte first, so 34 12 gives 0x1234. The last byte of each answer is the XOR of those
// before it, for example 0x34 ^ 0x12 = 0x26.
TEST_F(ValueExchange, ReadsStoreTheirValueByType) {
  const struct {
    int32_t type;
    Bytes answer;
    uint32_t expected;  // the stored 16 or 32 bits
  } cases[] = {
      {1, {0x05, 0x05}, 1},
      {1, {0x00, 0x00}, 0},
      {2, {0xFE, 0xFE}, 0xFE},
      {3, {0x34, 0x12, 0x26}, 0x1234},
      {4, {0x00, 0x00, 0xC0, 0x3F, 0xFF}, 0x3FC00000},
  };
  for (const auto& c : cases) {
    controller_.answer = c.answer;
    const VEKVarAddress a = var(2, c.type, 130);
    // The upper half is preset to a pattern and masked off below, as types 1 to 3 are checked in
    // their low 16 bits and a real in all 32.
    uint32_t value = c.type == 4 ? 0 : 0xAAAA0000;
    int32_t combined = -1;
    EXPECT_EQ(VEKcomGetValueOnPort(9, &a, &value, 0, &combined, "ctl"), VEK_TRUE);
    EXPECT_EQ(combined, 0);
    ASSERT_FALSE(typed().empty());
    EXPECT_EQ(typed().back().handle, 9u);
    // The exchanged request must be byte for byte what VEKlineReadMsg builds for the same address.
    EXPECT_EQ(requestOf(typed().back()), readMsg(a));
    EXPECT_EQ(c.type == 4 ? value : value & 0xFFFF, c.expected);
  }
}

// After the six-byte key item comes the inner item: 02 00 2A delivers 0x2A, while 01 07 reports
// error 7, which appears above the low byte as (7 << 8) | 32 = 1824. Without the key item the read
// fails with code 4.
TEST_F(ValueExchange, EnvelopeAnswersAreUnwrapped) {
  const struct {
    bool echoKey;
    Bytes inner;  // after the key item
    int32_t result;
    uint16_t value;
    int32_t combined;
  } cases[] = {
      {true, {0x02, 0x00, 0x2A}, VEK_TRUE, 0x2A, 0},
      {true, {0x01, 0x07}, VEK_FALSE, 0, (7 << 8) | 32},
      {false, {0x02, 0x00, 0x2A}, VEK_FALSE, 0, 4},  // no room for the inner item
  };
  for (const auto& c : cases) {
    controller_.echoKey = c.echoKey;
    controller_.answer = c.inner;
    const VEKVarAddress a = var(2, 2, 5);
    uint16_t value = 0;
    int32_t combined = -1;
    EXPECT_EQ(VEKcomGetValue(&a, &value, VEK_REQ_ENVELOPE, &combined, nullptr), c.result);
    EXPECT_EQ(combined, c.combined);
    ASSERT_FALSE(typed().empty());
    EXPECT_EQ(requestOf(typed().back()).size(), 14u);
    EXPECT_EQ(flagsOf(typed().back()) & VEK_REQ_ENVELOPE, VEK_REQ_ENVELOPE);
    if (c.result == VEK_TRUE) {
      EXPECT_EQ(value, c.value);
    }
  }
}

// The read stores a pointer to a terminated string, though the answer "hi" carries no terminator.
// Module error 22 without the keep bit fails, giving (22 << 8) | 32 = 5664.
TEST_F(ValueExchange, TextReads) {
  const VEKVarAddress a = var(4, 5, 0);
  const char* text = nullptr;
  controller_.answer = {'h', 'i'};
  EXPECT_EQ(VEKcomGetValue(&a, &text, 0, nullptr, nullptr), VEK_TRUE);
  EXPECT_STREQ(text, "hi");
  EXPECT_EQ(requestOf(typed().back()), (Bytes{1, 2, 138, 3}));
  // A controller that holds no text answers module error 21.
  controller_.answer = {};
  controller_.communication = 32;
  controller_.module = 21;
  int32_t combined = 0;
  EXPECT_EQ(VEKcomGetValue(&a, &text, 0x80000000u | kKeepModuleError, &combined, nullptr), VEK_TRUE);
  EXPECT_STREQ(text, "");
  controller_.module = 22;
  EXPECT_EQ(VEKcomGetValue(&a, &text, 0x80000000u, &combined, nullptr), VEK_FALSE);
  EXPECT_EQ(combined, (22 << 8) | 32);
}

// The envelope bit is dropped from both the message and the queued flags, while the low bits, here
// 0x10, pass through. The value -2 travels as FE FF.
TEST_F(ValueExchange, WritesNeverUseTheEnvelope) {
  const VEKVarAddress a = var(2, 3, 130);
  const int16_t v = -2;
  int32_t combined = -1;
  EXPECT_EQ(VEKcomSetValueOnPort(4, &a, &v, VEK_REQ_ENVELOPE | 0x10, &combined, nullptr), VEK_TRUE);
  EXPECT_EQ(requestOf(typed().back()), (Bytes{1, 2, 49, 3, 2, 10, 0xFE, 0xFF}));
  EXPECT_EQ(flagsOf(typed().back()) & 0xFFFF, 0x10u);
  EXPECT_EQ(flagsOf(typed().back()) & VEK_REQ_ENVELOPE, 0u);
  controller_.communication = 0x0105;
  controller_.module = 3;
  EXPECT_EQ(VEKcomSetValueOnPort(4, &a, &v, 0x80000000u, &combined, nullptr), VEK_FALSE);
  // The low communication byte stays lowest, and its high byte joins the module error above it:
  // 0x0105 with module 3 gives 0x010305.
  EXPECT_EQ(combined, (((0x0100 | 3) << 8) | 0x05));
}

// A bound port is referenced while the request runs and released with its block.
TEST_F(ValueExchange, ARequestOnAPortHoldsAReferenceOnlyWhileItRuns) {
  const VEKVarAddress a = var(2, 1, 1);
  int16_t v = 0;
  controller_.answer = {1};
  EXPECT_EQ(VEKcomGetValueOnPort(7, &a, &v, 0, nullptr, nullptr), VEK_TRUE);
  EXPECT_EQ(controller_.references, 1);
  std::vector<int32_t> codes;
  for (const GLibComReq& i : server_.items()) codes.push_back(i.code);
  // Reference, request, release, in this order. The later read on port 0 adds just its own item,
  // which makes four.
  EXPECT_EQ(codes, (std::vector<int32_t>{6, 1, 7}));
  EXPECT_EQ(VEKcomGetValue(&a, &v, 0, nullptr, nullptr), VEK_TRUE);  // port 0: no port requests
  EXPECT_EQ(server_.items().size(), 4u);
}

TEST_F(ValueExchange, PortRequests) {
  EXPECT_EQ(VEKcomAddRefPort(0), 0);
  EXPECT_EQ(VEKcomReleasePort(0), 0);
  const std::string sixty(60, 'a'), fiftyNine(59, 'b'), fiftyEight(58, 'b');
  // Both texts share 120 bytes including their terminators: 60 + 1 + 59 + 1 = 121 is refused
  // locally, while 60 + 1 + 58 + 1 = 120 just fits. The terminators then sit at bytes 60 and 119.
  EXPECT_EQ(VEKcomCreatePort(sixty.c_str(), fiftyNine.c_str(), 0, 0, 0), 0u);
  EXPECT_TRUE(server_.items().empty());  // none of them asked the server
  EXPECT_EQ(VEKcomAddRefPort(5), 2);
  EXPECT_EQ(VEKcomReleasePort(5), 1);
  EXPECT_EQ(VEKcomCreatePort(sixty.c_str(), fiftyEight.c_str(), 0, 0, 0), 0u);  // asked, refused
  const std::vector<GLibComReq> items = server_.items();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].code, 6);
  EXPECT_EQ(items[0].handle, 5u);
  EXPECT_EQ(items[2].code, 5);
  const Bytes texts = requestOf(items[2]);
  ASSERT_EQ(texts.size(), 120u);
  EXPECT_EQ(texts[60], 0);
  EXPECT_EQ(texts[119], 0);
  uint32_t tag[2] = {9, 9};
  EXPECT_EQ(VEKcomVEKcomPortToTag(42, tag), VEK_TRUE);
  EXPECT_EQ(tag[0], 42u);
  EXPECT_EQ(tag[1], 0u);
  uint32_t port = 0;
  EXPECT_EQ(VEKcomTagToVEKcomPort(42, 0, &port), VEK_TRUE);
  EXPECT_EQ(port, 42u);
}

// Changing from port 5 to 6 releases the old port before referencing the new one, and binding port
// 0 merely releases. References and releases pair up, so the count ends at its starting value of
// 1.
TEST_F(ValueExchange, SetPortTakesOneReferencePerPort) {
  const uint32_t crtb = VEKcomAllocateCrtb(168);
  ASSERT_NE(crtb, 0u);
  EXPECT_EQ(VEKcomSetPort(crtb, 5), VEK_TRUE);
  EXPECT_EQ(VEKcomSetPort(crtb, 5), VEK_TRUE);  // already bound: nothing asked
  EXPECT_EQ(controller_.references, 2);
  EXPECT_EQ(VEKcomSetPort(crtb, 6), VEK_TRUE);  // the old one released, the new one referenced
  EXPECT_EQ(VEKcomSetPort(crtb, 0), VEK_TRUE);
  EXPECT_EQ(VEKcomSetPort(crtb, 8), VEK_TRUE);
  VEKcomDeallocCrtb(crtb, 168);  // freeing the block releases its port
  std::vector<std::pair<int32_t, uint32_t>> asked;
  for (const GLibComReq& i : server_.items()) asked.emplace_back(i.code, i.handle);
  EXPECT_EQ(asked, (std::vector<std::pair<int32_t, uint32_t>>{{6, 5}, {7, 5}, {6, 6}, {7, 6}, {6, 8}, {7, 8}}));
  EXPECT_EQ(controller_.references, 1);
}

TEST_F(ValueExchange, TheClockRequestTravelsWithItsFieldsAndItsPort) {
  EXPECT_EQ(VEKcomSetClock(7, 8, 9, -30, 0, 11, 12, 0x80000000u), 1);
  EXPECT_EQ(VEKcomSetClockPort(5, 7, 8, 9, 3600, 0, 11, 12, 0x80000000u), VEK_TRUE);
  std::vector<GLibComReq> clocks;
  // The clock calls do not wait for their exchange, so the test polls for both items, for at most
  // 5000 rounds of at least a millisecond each. The list is rebuilt each round because items()
  // returns everything seen so far.
  for (int i = 0; i < 5000 && clocks.size() < 2; ++i) {
    clocks.clear();
    for (const GLibComReq& item : server_.items()) {
      if (item.code == 1) clocks.push_back(item);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(clocks.size(), 2u);
  EXPECT_EQ(clocks[0].handle, 0u);
  EXPECT_EQ(clocks[1].handle, 5u);  // routed by the port, which takes no reference of its own
  EXPECT_EQ(controller_.references, 1);
  for (const GLibComReq& item : clocks) {
    const uint8_t* b = item.block;
    EXPECT_EQ(b[0], 6);  // clock setting
    EXPECT_EQ(Bytes(b + 104, b + 108), (Bytes{7, 8, 9, 0}));
    EXPECT_EQ(Bytes(b + 40, b + 45), (Bytes{7, 8, 2, 9, 8}));
    // These fields come from the running clock, so the test compares the two copies of the week
    // and checks the weekday's range instead of fixed values.
    EXPECT_EQ(b[45], b[127]);  // the week number
    EXPECT_GE(b[126], 1);
    EXPECT_LE(b[126], 7);
    EXPECT_EQ(b[24], 0);  // queued: no attempt made yet
  }
}

// The reading is passed in, so results do not depend on the day of the run. The offset counts
// seconds: 23:59:50 plus 20 is 00:00:10 on January 1, a Friday (5) still in ISO week 53. December
// 29, 1980 keeps year 80 although its week is already week 1 of 1981.
TEST(ClockRequest, FieldsHoldTheShiftedLocalTime) {
  const struct {
    const char* what;
    ClockReading now;
    int32_t offset;
    uint8_t fields[8];  // year % 100, month, day, hour, minute, second, weekday, week
  } cases[] = {
      {"no offset", {2026, 12, 27, 22, 30, 15, 500}, 0, {26, 12, 27, 22, 30, 15, 7, 52}},
      {"into the next year", {2026, 12, 31, 23, 59, 50, 0}, 20, {27, 1, 1, 0, 0, 10, 5, 53}},
      {"back a day", {2024, 3, 1, 0, 0, 5, 999}, -10, {24, 2, 29, 23, 59, 55, 4, 9}},
      {"first ISO week of the next year", {1980, 12, 29, 12, 0, 0, 0}, 0, {80, 12, 29, 12, 0, 0, 1, 1}},
  };
  for (const auto& c : cases) {
    uint8_t block[172];
    // The 0xEE pattern exposes bytes that must stay untouched, such as byte 27 and the first byte
    // of the port at 168.
    std::memset(block, 0xEE, sizeof(block));
    const ClockRequest request{7, 8, 9, c.offset, 0x1111, 0x2222, 0x3333, 0x44};
    fillClockRequest(block, request, c.now);
    EXPECT_EQ(Bytes(block + 104, block + 108), (Bytes{7, 8, 9, 0})) << c.what;
    int32_t offset;
    uint32_t reference, zero;
    std::memcpy(&offset, block + 108, 4);
    std::memcpy(&reference, block + 112, 4);
    std::memcpy(&zero, block + 116, 4);
    EXPECT_EQ(offset, c.offset);
    // Milliseconds become counts at 1193182 per second, rounded down: 500 gives 596591 and 999
    // gives 1191988. The offset has no influence on them.
    EXPECT_EQ(reference, uint32_t(uint64_t(c.now.milliseconds) * 1193182 / 1000)) << c.what;
    EXPECT_EQ(zero, 0u);
    EXPECT_EQ(Bytes(block + 120, block + 128), Bytes(c.fields, c.fields + 8)) << c.what;
    EXPECT_EQ(Bytes(block + 40, block + 46), (Bytes{7, 8, 2, 9, 8, c.fields[7]})) << c.what;
    EXPECT_EQ(Bytes(block + 24, block + 28), (Bytes{1, 2, 1, 0xEE})) << c.what;
    EXPECT_EQ(Bytes(block + 32, block + 40), (Bytes{6, 0, 120, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Bytes(block + 0, block + 4), (Bytes{6, 0, 1, 0}));
    EXPECT_EQ(block[168], 0xEE);  // the port stays
  }
}

}  // namespace
