// TarnCom against first-generation boards of the simulator on 127.0.0.2: the list, the record's
// fields and names, and the commit with its echo check and its verification.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "firstgen/tests/firstgen_support.h"
#include "testkit/scripted_message_box.h"

using namespace vek;
using namespace vek::tn471x;
using namespace vek::tn471x::test;

namespace {

/// An echo socket of the test's making: it records what is sent and answers every request, from
/// the address asked, when `answers` is set.
class FakeEcho : public EchoSocket {
 public:
  // Static because the code under test makes the socket through the opener and the test never
  // holds the object. The values outlive each socket, so WithFakeEcho resets them.
  static inline int sent = 0;
  static inline bool answers = false;
  // Must agree with send(), which puts a 20-byte IP header before each reply.
  bool withIpHeader() const override { return true; }
  bool send(uint32_t address, const uint8_t* data, size_t length) override {
    ++sent;
    if (answers) {
      uint8_t reply[1100] = {0x45};  // an IP header, then the request made a reply (type 0)
      // Leaves room for the header: at most 1080 bytes of the request are copied.
      length = std::min(length, sizeof reply - 20);
      std::memcpy(reply + 20, data, length);
      reply[20] = 0;
      replies.push_back({address, std::vector<uint8_t>(reply, reply + 20 + length)});
    }
    return true;
  }
  // Gives out replies oldest first, cut to the caller's capacity, and returns false at once when
  // there is none; it does not wait.
  bool receive(uint8_t* data, size_t capacity, size_t& got, uint32_t& from) override {
    if (replies.empty()) return false;
    got = std::min(capacity, replies.front().second.size());
    std::memcpy(data, replies.front().second.data(), got);
    from = replies.front().first;
    replies.erase(replies.begin());
    return true;
  }
  // Only moves the fake clock that ticks() reads, so waiting for an echo costs the test no real
  // time.
  void pause(int ms) override { now += uint32_t(ms); }
  uint32_t ticks() override { return now; }
  uint16_t identifier() override { return 0x4321; }

 private:
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> replies;
  uint32_t now = 1000;
};

// Resets the counter, chooses whether echoes are answered, and installs the opener; the destructor
// takes the opener out again. It must exist before CommitChange is called.
struct WithFakeEcho {
  explicit WithFakeEcho(bool answer) {
    FakeEcho::sent = 0;
    FakeEcho::answers = answer;
    setEchoSocketOpener([]() -> EchoSocket* { return new FakeEcho; });
  }
  ~WithFakeEcho() { setEchoSocketOpener(nullptr); }
};

int32_t count(CTarnCom* t) {
  // Starts at -1, which no list length can equal, so a getter that writes nothing is noticed.
  int32_t n = -1;
  EXPECT_EQ(t->get_nObjects(&n), VEK_S_OK);
  return n;
}

/// The change requests the simulator saw, as payload hex.
std::vector<std::string> changeRequests(Boards& boards) {
  std::vector<std::string> seen;
  for (const std::string& r : boards.requests())
    if (r.rfind("board 0002", 0) == 0) seen.push_back(r.substr(6));
  return seen;
}

// Builds a reply payload in hex: 36 fixed bytes, then a name of the letter a and, if asked, its
// zero byte. The fixed part is type 2, Ethernet address 6, IP address 4, mask 4, 8 zeros, PLA,
// ELA, 2 zeros, serial 4 and 4 zeros. A name of 259 therefore gives 295 bytes.
std::string recordHex(const std::string& mac, size_t nameLength, bool zero) {
  std::string hex = "0001" + mac + "7f000002ff000000000000000000000003040000" + "0000a044" + "00000000";
  for (size_t i = 0; i < nameLength; ++i) hex += "61";
  if (zero) hex += "00";
  return hex;
}

}  // namespace

TEST(TarnCom, ABoardAnsweringBothRequestsIsListedOnce) {
  NEED_SIMULATOR();
  FakeHost host;
  Boards boards(firstGenBoard("00A0B1C2D3E4", 1234, "a.b.c"));
  TarnCom t;
  ASSERT_EQ(t->EnumerateByBroadcast(), VEK_S_OK);
  ASSERT_EQ(count(t.object), 1);
  const std::vector<std::string> requests = boards.requests();
  // The broadcast search asks twice and the board answers both times, so a count of 1 above shows
  // that the second reply was not added again.
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "board 0000"), 2);

  EXPECT_EQ(getTextAt(t.object, &CTarnCom::get_EthernetAddress, 0), u"00a0b1c2d3e4");
  EXPECT_EQ(getTextAt(t.object, &CTarnCom::get_InetAddr, 0), u"127.0.0.2");
  EXPECT_EQ(getTextAt(t.object, &CTarnCom::get_NetMask, 0), u"255.0.0.0");
  // The name splits at its first dot: a.b.c gives host a and domain b.c.
  EXPECT_EQ(getTextAt(t.object, &CTarnCom::get_HostName, 0), u"a");
  EXPECT_EQ(getTextAt(t.object, &CTarnCom::get_Domain, 0), u"b.c");
  int16_t pla = 0, ela = 0;
  EXPECT_EQ(t->get_PLA(0, &pla), VEK_S_OK);
  EXPECT_EQ(t->get_ELA(0, &ela), VEK_S_OK);
  EXPECT_EQ(pla, 3);
  EXPECT_EQ(ela, 4);
  float serial = 0;
  EXPECT_EQ(t->get_Serial(0, &serial), VEK_S_OK);
  EXPECT_EQ(serial, 1234.0f);
  const TarnRecord* r = t->record(0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ((*r)[1], 0);
  // The last four bytes of the record hold the address, first byte first. They begin at 296, after
  // 36 fixed bytes and 260 for a name of 259 with its zero.
  EXPECT_EQ(std::vector<uint8_t>(r->begin() + 296, r->end()), (std::vector<uint8_t>{127, 0, 0, 2}));

  // A second search keeps the list; an object beyond it is none.
  ASSERT_EQ(putText(t.object, &CTarnCom::SearchAt, u"127.0.0.2"), VEK_S_OK);
  EXPECT_EQ(count(t.object), 1);
  BSTR none = nullptr;
  // With one object in the list, 0 is the only valid index; 1 and -1 are refused alike by getters,
  // setters and CommitChange.
  EXPECT_EQ(t->get_EthernetAddress(1, &none), kEUnexpected);
  EXPECT_EQ(t->put_PLA(-1, 1), kEUnexpected);
  int32_t result = 7;
  EXPECT_EQ(t->CommitChange(1, &result), kEUnexpected);
}

TEST(TarnCom, RepliesOutsideTheirLengthsAreIgnored) {
  NEED_SIMULATOR();
  FakeHost host;
  // Payloads of 35 and 296 bytes are not replies; 36 (an empty name without its zero) and 295
  // (a name of 259 characters that ends at the payload's end) are.
  Boards boards("{\"generation\": 1, \"record\": \"" + recordHex("000000000001", 0, false).substr(0, 70) + "\"}, " +
                "{\"generation\": 1, \"record\": \"" + recordHex("000000000002", 260, false) + "\"}, " +
                "{\"generation\": 1, \"record\": \"" + recordHex("000000000003", 0, false) + "\"}, " +
                "{\"generation\": 1, \"record\": \"" + recordHex("000000000004", 259, false) + "\"}");
  TarnCom t;
  ASSERT_EQ(t->EnumerateByBroadcast(), VEK_S_OK);
  ASSERT_EQ(count(t.object), 2);
  EXPECT_EQ(getTextAt(t.object, &CTarnCom::get_EthernetAddress, 0), u"000000000003");
  EXPECT_EQ(getTextAt(t.object, &CTarnCom::get_HostName, 0), u"");
  EXPECT_EQ(getTextAt(t.object, &CTarnCom::get_EthernetAddress, 1), u"000000000004");
  // This name has no zero byte after it, so it must end where the payload ends. Having no dot, it
  // is all host name.
  EXPECT_EQ(getTextAt(t.object, &CTarnCom::get_HostName, 1), std::u16string(259, u'a'));
}

TEST(TarnCom, NamesChangeInTheirParts) {
  NEED_SIMULATOR();
  FakeHost host;
  Boards boards(firstGenBoard("000000000001", 1, "a.b.c") + ", " + firstGenBoard("000000000002", 2, "a") + ", " +
                firstGenBoard("000000000003", 3, ""));
  TarnCom t;
  ASSERT_EQ(t->EnumerateByBroadcast(), VEK_S_OK);
  ASSERT_EQ(count(t.object), 3);
  // Fetches the record anew on each call, so every check sees the latest change.
  const auto name = [&](int32_t n) { return TarnRecordName(*t->record(n)); };

  EXPECT_EQ(putTextAt(t.object, &CTarnCom::put_HostName, 0, u"newname"), VEK_S_OK);
  EXPECT_EQ(name(0), "newname.b.c");
  EXPECT_EQ(putTextAt(t.object, &CTarnCom::put_Domain, 0, u"x"), VEK_S_OK);
  EXPECT_EQ(name(0), "newname.x");
  EXPECT_EQ(putTextAt(t.object, &CTarnCom::put_HostName, 0, u""), VEK_S_OK);
  // An empty host name is replaced by this pattern, and the domain stays.
  EXPECT_EQ(name(0), "VEK_%PLA%_%ELA%.x");

  EXPECT_EQ(getTextAt(t.object, &CTarnCom::get_Domain, 1), u"");
  EXPECT_EQ(putTextAt(t.object, &CTarnCom::put_Domain, 1, u"x"), VEK_S_OK);
  EXPECT_EQ(name(1), "a.x");
  EXPECT_EQ(putTextAt(t.object, &CTarnCom::put_Domain, 2, u"x"), VEK_S_OK);
  // With no host name before it, the domain stands alone, without a leading dot.
  EXPECT_EQ(name(2), "x");

  // A name that would not fit the record is refused, the record unchanged.
  const TarnRecord before = *t->record(1);
  // The limit is 259 characters for the whole name. The record holds a.x, so a host of 258 would
  // make 258 + 2 = 260. Likewise a. with a domain of 258 makes 260, while 257 gives exactly 259
  // and is accepted below.
  EXPECT_EQ(putTextAt(t.object, &CTarnCom::put_HostName, 1, std::u16string(258, u'h')), component::kEInvalidArg);
  EXPECT_EQ(putTextAt(t.object, &CTarnCom::put_Domain, 1, std::u16string(258, u'd')), component::kEInvalidArg);
  EXPECT_EQ(*t->record(1), before);
  EXPECT_EQ(putTextAt(t.object, &CTarnCom::put_Domain, 1, std::u16string(257, u'd')), VEK_S_OK);
  EXPECT_EQ(name(1).size(), 259u);
}

TEST(TarnCom, ACommitCarriesTheNewAddressAndIsVerified) {
  NEED_SIMULATOR();
  FakeHost host;
  // No echo is answered, so the new address counts as free and the commit may go on.
  WithFakeEcho echo(false);
  vek::testkit::ScriptedMessageBox boxes;
  Boards boards(firstGenBoard("00A0B1C2D3E4", 77, "old.site"));
  TarnCom t;
  ASSERT_EQ(t->EnumerateByBroadcast(), VEK_S_OK);
  ASSERT_EQ(count(t.object), 1);
  ASSERT_EQ(putTextAt(t.object, &CTarnCom::put_InetAddr, 0, u"127.0.0.5"), VEK_S_OK);
  // The getter keeps showing the address the board has now; the new one is held apart until the
  // commit.
  EXPECT_EQ(getTextAt(t.object, &CTarnCom::get_InetAddr, 0), u"127.0.0.2");
  ASSERT_EQ(putTextAt(t.object, &CTarnCom::put_HostName, 0, u""), VEK_S_OK);
  ASSERT_EQ(t->put_PLA(0, 0x10C), VEK_S_OK);  // the low 8 bits: 12
  int32_t result = 9;
  ASSERT_EQ(t->CommitChange(0, &result), VEK_S_OK);
  EXPECT_EQ(result, 1);
  EXPECT_GT(FakeEcho::sent, 0);  // the new address was asked
  EXPECT_TRUE(boxes.shown().empty());

  const std::vector<std::string> changes = changeRequests(boards);
  ASSERT_FALSE(changes.empty());
  const std::string& c = changes[0];
  // Offsets are in hex digits: type and Ethernet address fill the first 16, the IP address follows
  // at 16, and PLA and ELA stand at 48, which is byte 24.
  EXPECT_EQ(c.substr(0, 16), "000200a0b1c2d3e4");
  EXPECT_EQ(c.substr(16, 8), "7f000005");
  EXPECT_EQ(c.substr(48, 4), "0c04");
  // The request ends with the name's zero byte: 37 + its length.
  EXPECT_EQ(c.size(), 2 * (37 + std::string("VEK_%PLA%_%ELA%.site").size()));
}

TEST(TarnCom, ACommitThatKeepsTheAddressSendsNoEcho) {
  NEED_SIMULATOR();
  FakeHost host;
  // Echoes would be answered here, so asking about the board's own address would wrongly report a
  // conflict and stop the commit.
  WithFakeEcho echo(true);
  vek::testkit::ScriptedMessageBox boxes;
  Boards boards(firstGenBoard("00A0B1C2D3E4", 77, "old.site"));
  TarnCom t;
  ASSERT_EQ(t->EnumerateByBroadcast(), VEK_S_OK);
  ASSERT_EQ(putTextAt(t.object, &CTarnCom::put_HostName, 0, u"new"), VEK_S_OK);
  int32_t result = 9;
  ASSERT_EQ(t->CommitChange(0, &result), VEK_S_OK);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(FakeEcho::sent, 0);
  EXPECT_TRUE(boxes.shown().empty());
  EXPECT_FALSE(changeRequests(boards).empty());
}

TEST(TarnCom, ANewAddressThatAnswersAnEchoSendsNothing) {
  NEED_SIMULATOR();
  FakeHost host;
  WithFakeEcho echo(true);
  vek::testkit::ScriptedMessageBox boxes;
  Boards boards(firstGenBoard("00A0B1C2D3E4", 77, "old.site"));
  TarnCom t;
  ASSERT_EQ(t->EnumerateByBroadcast(), VEK_S_OK);
  ASSERT_EQ(putTextAt(t.object, &CTarnCom::put_InetAddr, 0, u"10.0.0.9"), VEK_S_OK);
  int32_t result = 9;
  ASSERT_EQ(t->CommitChange(0, &result), VEK_S_OK);
  // The conflict is reported through result and the box, while the call itself returns VEK_S_OK.
  EXPECT_EQ(result, 0);
  EXPECT_GT(FakeEcho::sent, 0);
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_TRUE(boxes.sawText(
      "There is allready a device on the network with the address 10.0.0.9. This does not have to be an TN4710, or "
      "any other VEK related equipment. Change the configured IP address or change the address of the conflicting "
      "device."));
  // The check comes before the change request, so the board keeps its old settings.
  EXPECT_TRUE(changeRequests(boards).empty());
}

TEST(TarnCom, ABoardThatDoesNotComeBackAsChangedIsNotVerified) {
  NEED_SIMULATOR();
  // In the first round the board returns with its old name, in the second it stays silent after
  // the change. Both must end in the same message.
  for (const char* fault : {"\"keep_name\": true", "\"silent_after_change\": true"}) {
    SCOPED_TRACE(fault);
    FakeHost host;
    WithFakeEcho echo(false);
    vek::testkit::ScriptedMessageBox boxes;
    Boards boards(firstGenBoard("00A0B1C2D3E4", 77, "old.site", fault));
    TarnCom t;
    ASSERT_EQ(t->EnumerateByBroadcast(), VEK_S_OK);
    ASSERT_EQ(putTextAt(t.object, &CTarnCom::put_HostName, 0, u"new"), VEK_S_OK);
    int32_t result = 9;
    ASSERT_EQ(t->CommitChange(0, &result), VEK_S_OK);
    EXPECT_EQ(result, 0);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(boxes.sawText("Could not verify the new settings for the TARN. Try Setup again."));
    // The request did go out, so what failed is the verification and not the sending.
    EXPECT_FALSE(changeRequests(boards).empty());
  }
}
