// FactoryConfig: the Ethernet address, the timed probe on a link of the test's making, and the
// record read and written against a board of the simulator on 127.0.0.2.
#include <gtest/gtest.h>

#include <cstring>

#include "firstgen/tests/firstgen_support.h"
#include "tn471xnet/net_utils.h"

using namespace vek;
using namespace vek::tn471x;
using namespace vek::tn471x::test;

namespace {

// Tests CFactoryConfig and the probe that decides whether a board is there. The probe's timing
// runs on ScriptedLink, whose clock moves only when the link is told to wait, so limits of a
// single millisecond can be tested without real delays. Reading and writing the record run against
// a simulated board, where SlowProbe stretches the probe's real waits for the read. FakeHost
// supplies the neighbour table, from which GetConfig and SetConfig must remove the rows of the
// board's address.
constexpr uint32_t kBoard = 0x0200007F;  // 127.0.0.2 in network order
constexpr uint32_t kOther = 0x0300007F;

/// A datagram that deciphers under the board key.
std::string boardDatagram() {
  uint8_t header[kLongHeaderLength] = {};
  uint8_t payload[2] = {0x00, 0x01};
  PortFrame frame{kLongHeaderLength, header, sizeof payload, payload};
  EncodePortFrame(frame, BoardKeyText());
  // Header and payload are read back from the buffers after the call, and the header's length from
  // the frame, so the text is what the encoding left there.
  return std::string(reinterpret_cast<char*>(header), frame.headerLength) +
         std::string(reinterpret_cast<char*>(payload), sizeof payload);
}

/// A link on a clock of its own: datagrams arrive a set time after the request they answer.
class ScriptedLink : public ProbeLink {
 public:
  // The delay counts from the sending of the request named, not from the start of the test; an
  // arrival for a request that is never sent never comes.
  struct Arrival {
    int request;  // 0 the first, 1 the second
    int64_t afterMs;
    uint32_t from;
    std::string bytes;
  };
  std::vector<Arrival> script;
  bool opens = true;
  int clockCalls = 0;
  // Index of the clock reading that fails: 0 fails the first, and -1 matches none, so the clock
  // works throughout.
  int clockFailsAt = -1;
  std::vector<int64_t> requests;

  bool open() override { return opens; }
  void sendSearch(uint32_t address) override {
    EXPECT_EQ(address, kBoard);
    // Recorded before the script is searched, so that size() - 1 below is the index of the request
    // being sent.
    requests.push_back(now_);
    for (const Arrival& a : script)
      if (a.request == int(requests.size()) - 1) queue_.push_back({now_ + a.afterMs, a.from, a.bytes});
  }
  // Hands over the first queued datagram due within the wait and moves the clock to its arrival,
  // or lets the whole wait pass. From 5000 a wait of 35 leaves a datagram due at 5036 in the queue
  // and ends at 5035; a later wait can still deliver it.
  bool receive(int waitMs, std::string& datagram, uint32_t& from) override {
    for (size_t i = 0; i < queue_.size(); ++i) {
      if (queue_[i].at > now_ + waitMs) continue;
      // A datagram that was due before this call must not turn the clock back.
      now_ = std::max(now_, queue_[i].at);
      datagram = queue_[i].bytes;
      from = queue_[i].from;
      queue_.erase(queue_.begin() + long(i));
      return true;
    }
    now_ += waitMs;
    return false;
  }
  bool now(int64_t& ms) override {
    if (clockCalls++ == clockFailsAt) return false;
    ms = now_;
    return true;
  }

 private:
  struct Queued {
    int64_t at;
    uint32_t from;
    std::string bytes;
  };
  std::vector<Queued> queue_;
  int64_t now_ = 5000;
};

/// The socket of the probe on a clock 50 times slower, so that a simulator on a busy machine
/// answers within the probe's times; installed for its life.
class SlowClockLink : public ProbeLink {
 public:
  bool open() override { return inner_->open(); }
  void sendSearch(uint32_t address) override { inner_->sendSearch(address); }
  bool receive(int waitMs, std::string& datagram, uint32_t& from) override {
    // The wait is multiplied by the same factor by which now() divides: 35 ms asked become 1750
    // real ones, which the probe again sees as 35. Changing one without the other would break its
    // time limits.
    return inner_->receive(waitMs * kSlower, datagram, from);
  }
  bool now(int64_t& ms) override {
    if (!inner_->now(ms)) return false;
    ms /= kSlower;
    return true;
  }

 private:
  static constexpr int kSlower = 50;
  std::unique_ptr<ProbeLink> inner_ = openProbeLink();
};
// Installs the slow link on construction and clears the maker on destruction, so it does not leak
// into later tests even when an ASSERT leaves the test early.
struct SlowProbe {
  SlowProbe() {
    setProbeLinkMaker([]() -> std::unique_ptr<ProbeLink> { return std::make_unique<SlowClockLink>(); });
  }
  ~SlowProbe() { setProbeLinkMaker(nullptr); }
};

}  // namespace

TEST(FactoryConfig, TheEthernetAddressHasTwelveDigits) {
  Factory f;
  EXPECT_EQ(putText(f.object, &CFactoryConfig::put_EthernetAddr, u"00A0B1C2D3E4"), VEK_S_OK);
  EXPECT_EQ(getText(f.object, &CFactoryConfig::get_EthernetAddr), u"00a0b1c2d3e4");
  // The address sits in bytes 2 to 7 of the record, in the order written, after the two bytes of
  // the model number.
  EXPECT_EQ(std::vector<uint8_t>(f->model() + 2, f->model() + 8),
            (std::vector<uint8_t>{0x00, 0xA0, 0xB1, 0xC2, 0xD3, 0xE4}));
  // One digit short, one too many, a letter that is no hex digit, nothing, and colons. Each is
  // refused whole and leaves the earlier address standing.
  for (const char16_t* bad : {u"00A0B1C2D3E", u"00A0B1C2D3E45", u"00A0B1C2D3EG", u"", u"00:a0:b1:c2"}) {
    EXPECT_EQ(putText(f.object, &CFactoryConfig::put_EthernetAddr, bad), component::kEInvalidArg);
    EXPECT_EQ(getText(f.object, &CFactoryConfig::get_EthernetAddr), u"00a0b1c2d3e4");
  }
  EXPECT_EQ(f->put_Serial(31337.0f), VEK_S_OK);
  float serial = 0;
  EXPECT_EQ(f->get_Serial(&serial), VEK_S_OK);
  // A float holds whole numbers of this size exactly, so comparing for equality is sound.
  EXPECT_EQ(serial, 31337.0f);
  EXPECT_EQ(putText(f.object, &CFactoryConfig::put_IPaddress, u"127.0.0.2"), VEK_S_OK);
  EXPECT_EQ(putText(f.object, &CFactoryConfig::put_IPaddress, u"255.255.255.255"), component::kEInvalidArg);
  EXPECT_EQ(getText(f.object, &CFactoryConfig::get_IPaddress), u"127.0.0.2");
}

// The delays lie one millisecond to either side of the limits: 34 is in time for the first wait,
// 36 is not and costs a second request, 89 is in time for the second wait and 91 is not.
TEST(FactoryConfig, TheProbeWaits35AndThen90Milliseconds) {
  const std::string good = boardDatagram();
  struct Case {
    const char* what;
    std::vector<ScriptedLink::Arrival> script;
    bool answered;
    size_t requests;
  } cases[] = {
      {"an answer within 35 ms", {{0, 34, kBoard, good}}, true, 1},
      {"an answer only to the second request", {{0, 36, kBoard, good}, {1, 89, kBoard, good}}, true, 2},
      {"an answer after 90 ms", {{1, 91, kBoard, good}}, false, 2},
      {"another address", {{0, 1, kOther, good}, {1, 1, kOther, good}}, false, 2},
      {"a datagram that does not decipher", {{0, 1, kBoard, "not a frame at all"}}, false, 2},
      {"nothing", {}, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedLink link;
    link.script = c.script;
    EXPECT_EQ(ProbeBoard(link, kBoard), c.answered);
    // Must be an ASSERT, since the lines below index the second request.
    ASSERT_EQ(link.requests.size(), c.requests);
    if (c.requests == 2) {
      // Holds for the wrong sender and the undecipherable datagram too: they arrive after 1 ms,
      // yet must not cut the first wait short.
      EXPECT_GE(link.requests[1] - link.requests[0], 35);
    }
  }
}

TEST(FactoryConfig, AProbeWithoutItsClockOrSocketCountsTheBoardSilent) {
  vek::testkit::ScriptedMessageBox boxes;
  ScriptedLink link;
  // A good answer is waiting, so only the failing clock can make the probe return false.
  link.script = {{0, 1, kBoard, boardDatagram()}};
  link.clockFailsAt = 0;
  EXPECT_FALSE(ProbeBoard(link, kBoard));
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, "QueryPerformanceCounter doesn't work, swap computer or OS");
  EXPECT_EQ(boxes.shown()[0].caption, "BUG");
  EXPECT_EQ(boxes.shown()[0].type & 0xF, kMbOk);
  // Owner 0 means the box belongs to no window.
  EXPECT_EQ(boxes.shown()[0].owner, 0u);

  ScriptedLink closed;
  closed.opens = false;
  EXPECT_FALSE(ProbeBoard(closed, kBoard));
  // A link that does not open must not be asked to send.
  EXPECT_TRUE(closed.requests.empty());
}

TEST(FactoryConfig, GetConfigReadsTheModelRecordOfAnAnsweringBoard) {
  NEED_SIMULATOR();
  FakeHost host;
  host.info.neighbourRows = {{1, 0x7F000002, {1, 2, 3, 4, 5, 6}}, {1, 0x7F000003, {6, 5, 4, 3, 2, 1}}};
  // The board answers code 712 with the record made by modelHex. The model number goes low byte
  // first: 4710 is 0x1266, sent as 66 12.
  Boards boards(firstGenBoard("00A0B1C2D3E4", 4242, "tarn.site",
                              "\"tcp\": {\"codes\": {\"712\": {\"model\": \"" + modelHex(4710) + "\"}}}"));
  SlowProbe slow;
  Factory f;
  ASSERT_EQ(putText(f.object, &CFactoryConfig::put_IPaddress, u"127.0.0.2"), VEK_S_OK);
  int32_t result = 7;
  ASSERT_EQ(f->GetConfig(&result), VEK_S_OK);
  EXPECT_EQ(result, 1);
  ASSERT_EQ(host.info.deleted.size(), 1u);
  EXPECT_EQ(host.info.deleted[0].address, 0x7F000002u);
  int32_t model = 0;
  EXPECT_EQ(f->get_Modell(&model), VEK_S_OK);
  EXPECT_EQ(model, 4710);
  EXPECT_EQ(getText(f.object, &CFactoryConfig::get_EthernetAddr), u"00a0b1c2d3e4");
  float serial = 0;
  EXPECT_EQ(f->get_Serial(&serial), VEK_S_OK);
  EXPECT_EQ(serial, 4242.0f);
  // Pairs each getter with the byte modelHex put in the record: 02 01 03 07 for the firmware, then
  // 05 for the hardware.
  struct Field {
    HRESULT (CFactoryConfig::*get)(int16_t*);
    int16_t value;
  } fields[] = {{&CFactoryConfig::get_FWGeneration, 2},
                {&CFactoryConfig::get_FWVersion, 1},
                {&CFactoryConfig::get_FWBranch, 3},
                {&CFactoryConfig::get_FWRevision, 7},
                {&CFactoryConfig::get_HWRevision, 5}};
  for (const Field& x : fields) {
    int16_t v = -1;
    EXPECT_EQ((f.object->*x.get)(&v), VEK_S_OK);
    EXPECT_EQ(v, x.value);
  }
  // Answered within the first wait: one search request.
  EXPECT_EQ(boards.requests(), (std::vector<std::string>{"board 0000"}));
}

TEST(FactoryConfig, GetConfigOfASilentBoardReadsNothing) {
  NEED_SIMULATOR();
  FakeHost host;
  Boards boards(firstGenBoard("00A0B1C2D3E4", 4242, "tarn.site"));
  Factory f;
  // No simulated board has this address, so the probe ends in silence.
  ASSERT_EQ(putText(f.object, &CFactoryConfig::put_IPaddress, u"127.0.0.9"), VEK_S_OK);
  int32_t result = 7;
  ASSERT_EQ(f->GetConfig(&result), VEK_S_OK);
  // A silent board is no error of the call: it returns VEK_S_OK and reports through result.
  EXPECT_EQ(result, 0);
  int32_t model = 7;
  EXPECT_EQ(f->get_Modell(&model), VEK_S_OK);
  // The record is still zero, and the 7 put in beforehand shows that the getter wrote it.
  EXPECT_EQ(model, 0);
}

TEST(FactoryConfig, SetConfigWritesTheRecordAndForgetsTheNeighbours) {
  NEED_SIMULATOR();
  struct Case {
    const char* what;
    const char16_t* address;
    uint32_t host;
    int32_t result;
  } cases[] = {{"a board that takes it", u"127.0.0.2", 0x7F000002, 1},
               {"an unreachable board", u"127.0.0.9", 0x7F000009, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeHost host;
    // Two rows carry the board's address and both must go; the third, of another address, must
    // stay.
    host.info.neighbourRows = {{1, c.host, {1, 2, 3, 4, 5, 6}}, {2, c.host, {1, 2, 3, 4, 5, 7}}, {1, 0x7F000004, {}}};
    Boards boards(firstGenBoard("00A0B1C2D3E4", 4242, "tarn.site"));
    vek::testkit::ScriptedMessageBox boxes;
    Factory f;
    ASSERT_EQ(putText(f.object, &CFactoryConfig::put_IPaddress, c.address), VEK_S_OK);
    ASSERT_EQ(putText(f.object, &CFactoryConfig::put_EthernetAddr, u"0011223344AA"), VEK_S_OK);
    int32_t result = 7;
    ASSERT_EQ(f->SetConfig(&result), VEK_S_OK);
    EXPECT_EQ(result, c.result);
    // The rows are deleted for the unreachable board as well, so the removal does not depend on a
    // successful write.
    ASSERT_EQ(host.info.deleted.size(), 2u);
    for (const platform::NeighbourRow& row : host.info.deleted) EXPECT_EQ(row.address, c.host);
    if (c.result) {
      // The record is 20 bytes: 2 of model, 6 of Ethernet address, 4 of serial, 4 of firmware and
      // 4 of hardware revision.
      const std::string record(reinterpret_cast<const char*>(f->model()), 20);
      // Asked only where the write succeeds, because commands() reads until the close 12928, which
      // an unreachable board never produces.
      EXPECT_EQ(commands(boards), (std::vector<std::string>{"200:20:" + crcText(record), "12928:0:00000000"}));
    }
  }
}
