// The message-service bridge: clients of "VEKmsgServiceBridge" get one packet per message routed
// to buffers 1, 2 and 3, information messages included, and a second client gets the same.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "loops/tests/loops_test_support.h"
#include "msgsystem/message_buffers.h"
#include "vekglib/codepages.h"
#include "vekglib/messages.h"
#include "vekglib/named_pipes.h"

using vek::loops::testing::pumpUntil;

namespace {

// Its reference counts are fixed numbers because the sink lives on the test's stack and is never
// deleted through Release. The notices do nothing, as `receiveAll` asks the client for packets
// itself.
struct Sink : VEKlib::INamedPipesClientSink {
  virtual ~Sink() = default;
  HRESULT QueryInterface(const GUID&, void** object) override {
    *object = nullptr;
    return VEK_E_NOINTERFACE;
  }
  uint32_t AddRef() override { return 2; }
  uint32_t Release() override { return 1; }
  void Disconnected() override {}
  void DataArrived() override {}
};

struct Packet {
  double time = 0;
  uint16_t buffer = 0, category = 0, code = 0;
  std::u16string text, thread, client, from;
  size_t size = 0;
};

// Reads the low byte first and moves `at` past both: bytes 0x34 0x12 give 0x1234. The casts to
// uint8_t keep a byte of 0x80 or more from being widened as a negative number.
uint16_t word(const std::string& p, size_t& at) {
  const uint16_t w = uint16_t(uint8_t(p[at]) | (uint8_t(p[at + 1]) << 8));
  at += 2;
  return w;
}

// The leading word counts 16-bit units, not bytes, and no terminator follows. An empty text
// therefore takes two bytes.
std::u16string text(const std::string& p, size_t& at) {
  const uint16_t n = word(p, at);
  std::u16string t;
  for (uint16_t i = 0; i < n; ++i) t += char16_t(word(p, at));
  return t;
}

// The time fills bytes 0 to 7, three words follow at 8, 10 and 12, and four texts start at 14.
// Each read moves `at`, so the order of these statements is the packet's layout.
Packet parse(const std::string& p) {
  Packet out;
  out.size = p.size();
  // Copied bytewise because the string's data need not be aligned for a double.
  std::memcpy(&out.time, p.data(), 8);
  size_t at = 8;
  out.buffer = word(p, at);
  out.category = word(p, at);
  out.code = word(p, at);
  out.text = text(p, at);
  out.thread = text(p, at);
  out.client = text(p, at);
  out.from = text(p, at);
  // Nothing may be left over: a field too many or too few shows up here.
  EXPECT_EQ(at, p.size());
  return out;
}

// Pumps between attempts and takes every packet that is ready. When the time runs out it returns
// what came, so the caller has to check the size.
std::vector<Packet> receiveAll(VEKlib::INamedPipesClient* client, size_t count) {
  std::vector<Packet> got;
  pumpUntil([&] {
    char buffer[4096];
    uint32_t n = sizeof buffer;
    while (client->Receive(&n, buffer) == VEK_S_OK) {
      got.push_back(parse(std::string(buffer, n)));
      // `n` carries the buffer's size in and the packet's size out, so it is set again before each
      // Receive.
      n = sizeof buffer;
    }
    return got.size() >= count;
  });
  return got;
}

}  // namespace

TEST(MessageBridge, EveryMessageOfTheFirstThreeBuffersArrivesAtEachClient) {
  for (int b = 1; b <= 3; ++b) vek::msgsystem::msgbuf::setForceInteractivity(b, false);
  ASSERT_EQ(VEKserviceStartVEKmsgBridge(), 1);
  Sink sink;
  VEKlib::INamedPipesClient* first = VEKlibCreateNamedPipeClient(u"VEKmsgServiceBridge", &sink);
  // The two clients name the pipe without and with the prefix, and both must reach the bridge.
  VEKlib::INamedPipesClient* second = VEKlibCreateNamedPipeClient(u"\\\\.\\pipe\\VEKmsgServiceBridge", &sink);
  ASSERT_EQ(first->Connect(), VEK_S_OK);
  ASSERT_EQ(second->Connect(), VEK_S_OK);
  vek::loops::testing::pumpFor(100);  // both clients are accepted

  VEKmsgPut("runtime error", MsgAttrRoute | 0x10 | 0);
  VEKmsgPut("debug note", MsgAttrRoute | 0x20 | 2);
  VEKmsgPut("default information", MsgAttrRoute | 0x30 | 2);
  // Posted last and expected to be missing: a fourth packet found in the final round would make
  // the size check fail.
  VEKmsgPut("not bridged", MsgAttrRoute | 0x40 | 2);
  for (VEKlib::INamedPipesClient* client : {first, second}) {
    const std::vector<Packet> got = receiveAll(client, 3);
    ASSERT_EQ(got.size(), 3u);
    const struct {
      const char16_t* text;
      uint16_t buffer, category;
    } expected[] = {{u"runtime error", 0x10, 0}, {u"debug note", 0x20, 2}, {u"default information", 0x30, 2}};
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(got[i].text, expected[i].text);
      EXPECT_EQ(got[i].buffer, expected[i].buffer);
      EXPECT_EQ(got[i].category, expected[i].category);
      EXPECT_GT(got[i].time, 40000.0);
      EXPECT_TRUE(got[i].thread.empty());
      EXPECT_TRUE(got[i].from.empty());
      EXPECT_FALSE(got[i].client.empty());
      // The fixed 22 bytes are 8 for the time, 6 for three words and 8 for four text lengths. Each
      // character adds two, so "debug note" adds 20; thread and from are empty and add none.
      EXPECT_EQ(got[i].size, 22 + 2 * (got[i].text.size() + got[i].client.size()));
    }
  }
  first->Release();
  second->Release();
  EXPECT_EQ(VEKserviceStopVEKmsgBridge(), 1);
  // A stop with nothing running answers 0 instead of 1.
  EXPECT_EQ(VEKserviceStopVEKmsgBridge(), 0);
}
