// Typed value messages byte by byte, their exchange and the clock-setting fields.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "comclient/synch_seam.h"
#include "vekglib/value_messages.h"

using namespace vek::com;

namespace {

using Bytes = std::vector<uint8_t>;

VEKVarAddress var(int32_t kind, int32_t type, int16_t index, uint8_t segment = 3) {
  return VEKVarAddress{1, 2, segment, kind, type, index};
}

Bytes readMsg(const VEKVarAddress& a) {
  uint8_t* out = nullptr;
  const int16_t n = VEKlineReadMsg(&a, &out);
  return n > 0 ? Bytes(out, out + n) : Bytes{};
}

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
const void* valueOf(int32_t type) {
  switch (type) {
    case 1: return &kLogic;
    case 2: return &kByte;
    case 3: return &kInt16;
    case 4: return &kReal;
    default: return kText;
  }
}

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

TEST(ValueMessages, RefusedRecordsLeaveTheOutPointer) {
  const VEKVarAddress refused[] = {
      var(0, 1, 1), var(5, 1, 1), var(2, 0, 1), var(2, 6, 1),
      var(2, 1, 15360), var(2, 1, 15599), var(2, 3, 32767),  // their page would wrap onto another variable
      var(2, 1, -60),
  };
  for (const VEKVarAddress& a : refused) {
    uint8_t marker = 0;
    uint8_t* out = &marker;
    EXPECT_EQ(VEKlineReadMsg(&a, &out), 0) << a.kind << " " << a.type << " " << a.index;
    EXPECT_EQ(out, &marker);
    EXPECT_EQ(VEKlineSendMsg(&a, valueOf(a.type >= 1 && a.type <= 5 ? a.type : 1), &out), 0);
    EXPECT_EQ(out, &marker);
  }
}

TEST(ValueMessages, TextsUpTo120Characters) {
  const std::string longest(120, 'x');
  const std::string tooLong(121, 'x');
  const Bytes ok = sendMsg(var(2, 5, 130), longest.c_str());
  ASSERT_EQ(ok.size(), 126u);
  EXPECT_EQ(ok[2], 47);
  EXPECT_EQ(Bytes(ok.begin() + 6, ok.end()), Bytes(longest.begin(), longest.end()));
  EXPECT_TRUE(sendMsg(var(2, 5, 130), tooLong.c_str()).empty());
  int32_t combined = 7;
  EXPECT_EQ(VEKcomSetValue(nullptr, tooLong.c_str(), 0, &combined, nullptr), VEK_FALSE);
  const VEKVarAddress a = var(2, 5, 130);
  EXPECT_EQ(VEKcomSetValue(&a, tooLong.c_str(), 0, &combined, nullptr), VEK_FALSE);
  EXPECT_EQ(combined, 0);
}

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

// The controller's side of a typed request, as the stand-in exchange sees it.
struct Exchange {
  Bytes request;
  uint32_t flags = 0;
  int32_t port = 0;
  Bytes answer;
  uint16_t communication = 0;
  uint16_t module = 0;
  bool echoKey = false;  // answer the envelope's key item
};
Exchange* g_exchange = nullptr;

int32_t standIn(const uint8_t* request, int32_t requestLength, int32_t port, uint8_t* answer, uint16_t* answerLength,
                uint16_t* communicationError, uint16_t* moduleError, uint32_t requestFlags, int32_t*, const char*) {
  Exchange& e = *g_exchange;
  e.request.assign(request, request + requestLength);
  e.flags = requestFlags;
  e.port = port;
  Bytes a = e.answer;
  if (e.echoKey) {
    Bytes key{5, 74, request[5], request[6], request[7], request[8]};
    a.insert(a.begin(), key.begin(), key.end());
  }
  std::copy(a.begin(), a.end(), answer);
  *answerLength = uint16_t(a.size());
  *communicationError = e.communication;
  *moduleError = e.module;
  return e.communication == 0 && e.module == 0 ? -1 : 0;
}

class ValueExchange : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = setSynchExchangeForTesting(standIn); g_exchange = &exchange_; }
  void TearDown() override { setSynchExchangeForTesting(previous_); g_exchange = nullptr; }
  Exchange exchange_;
  SynchExchange previous_ = nullptr;
};

TEST_F(ValueExchange, ReadsStoreTheirValueByType) {
  const struct {
    int32_t type;
    Bytes answer;
    uint32_t expected;  // the stored 16 or 32 bits
  } cases[] = {
      {1, {0x05, 0x05}, 1}, {1, {0x00, 0x00}, 0}, {2, {0xFE, 0xFE}, 0xFE},
      {3, {0x34, 0x12, 0x26}, 0x1234}, {4, {0x00, 0x00, 0xC0, 0x3F, 0xFF}, 0x3FC00000},
  };
  for (const auto& c : cases) {
    exchange_.answer = c.answer;
    const VEKVarAddress a = var(2, c.type, 130);
    uint32_t value = c.type == 4 ? 0 : 0xAAAA0000;
    int32_t combined = -1;
    EXPECT_EQ(VEKcomGetValueOnPort(9, &a, &value, 0, &combined, "ctl"), VEK_TRUE);
    EXPECT_EQ(combined, 0);
    EXPECT_EQ(exchange_.port, 9);
    EXPECT_EQ(exchange_.request, readMsg(a));
    EXPECT_EQ(c.type == 4 ? value : value & 0xFFFF, c.expected);
  }
}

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
    exchange_.echoKey = c.echoKey;
    exchange_.answer = c.inner;
    const VEKVarAddress a = var(2, 2, 5);
    uint16_t value = 0;
    int32_t combined = -1;
    EXPECT_EQ(VEKcomGetValue(&a, &value, VEK_REQ_ENVELOPE, &combined, nullptr), c.result);
    EXPECT_EQ(combined, c.combined);
    EXPECT_EQ(exchange_.request.size(), 14u);
    EXPECT_EQ(exchange_.flags & VEK_REQ_ENVELOPE, VEK_REQ_ENVELOPE);
    if (c.result == VEK_TRUE) {
      EXPECT_EQ(value, c.value);
    }
  }
}

TEST_F(ValueExchange, TextReads) {
  const VEKVarAddress a = var(4, 5, 0);
  const char* text = nullptr;
  exchange_.answer = {'h', 'i'};
  EXPECT_EQ(VEKcomGetValue(&a, &text, 0, nullptr, nullptr), VEK_TRUE);
  EXPECT_STREQ(text, "hi");
  EXPECT_EQ(exchange_.request, (Bytes{1, 2, 138, 3}));
  // A controller that holds no text answers module error 21.
  exchange_.answer = {};
  exchange_.communication = 32;
  exchange_.module = 21;
  int32_t combined = 0;
  EXPECT_EQ(VEKcomGetValue(&a, &text, 0, &combined, nullptr), VEK_TRUE);
  EXPECT_STREQ(text, "");
  exchange_.module = 22;
  EXPECT_EQ(VEKcomGetValue(&a, &text, 0, &combined, nullptr), VEK_FALSE);
  EXPECT_EQ(combined, (22 << 8) | 32);
}

TEST_F(ValueExchange, WritesNeverUseTheEnvelope) {
  const VEKVarAddress a = var(2, 3, 130);
  const int16_t v = -2;
  int32_t combined = -1;
  EXPECT_EQ(VEKcomSetValueOnPort(4, &a, &v, VEK_REQ_ENVELOPE | 0x10, &combined, nullptr), VEK_TRUE);
  EXPECT_EQ(exchange_.request, (Bytes{1, 2, 49, 3, 2, 10, 0xFE, 0xFF}));
  EXPECT_EQ(exchange_.flags, 0x10u);
  exchange_.communication = 0x0105;
  exchange_.module = 3;
  EXPECT_EQ(VEKcomSetValueOnPort(4, &a, &v, 0, &combined, nullptr), VEK_FALSE);
  EXPECT_EQ(combined, (((0x0100 | 3) << 8) | 0x05));
}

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
