// The port's upgrade and site load against the board simulator on 127.0.0.2: the transfer
// messages in order, the port's refusal, the wrong kind of file, the progress of large messages
// and the temporary sessions restored afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "port/firmware_progress.h"
#include "port/image_file.h"
#include "port/pelmar.h"
#include "port/tests/image_writer.h"
#include "search/tests/search_support.h"
#include "search/tests/vekcom_support.h"
#include "testkit/scripted_message_box.h"
#include "tn471xnet/net_utils.h"

using namespace vek::tn471x;
using namespace vek::tn471x::test;

namespace {

/// A board whose configured address lies off the host's subnets: a commit keeps it reachable
/// through its running address as the temporary one.
std::string board(const std::string& codes = "") {
  return R"({"mac": "001122334455", "items": "0106001122334455230210004004)"
         R"(7f0000024104ff00000060040a0300076104ffff0000", "tcp": {"codes": {)" +
         codes + "}}}";
}

/// An image object loaded from the bytes.
struct Loaded {
  CImageFile* file = new CImageFile(tn471xModule(), nullptr);
  explicit Loaded(const std::string& bytes) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("transfer_" + std::to_string(std::random_device()()))).string();
    std::ofstream(path, std::ios::binary) << bytes;
    EXPECT_TRUE(file->Load(path));
    std::filesystem::remove(path);
  }
  ~Loaded() { file->Release(); }
};

/// A field of one JSON event line, without its quotes.
std::string field(const std::string& e, const std::string& name) {
  const size_t at = e.find("\"" + name + "\": ");
  if (at == std::string::npos) return "";
  size_t from = at + name.size() + 4;
  if (e[from] == '"') ++from;
  return e.substr(from, e.find_first_of(",}\"", from) - from);
}

std::string crcHex(const std::string& data) {
  char t[9];
  std::snprintf(t, sizeof t, "%08x", frameCrc(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
  return t;
}

/// The board found by a search, with the simulator's TCP events collected through its requests.
struct Port {
  FakeHost host;
  Boards boards;
  Finder finder;
  CPelmar* port = nullptr;
  explicit Port(const std::string& codes = "") : boards(board(codes), {"--time-limit", "120"}) {
    EXPECT_EQ(finder.call(&CFindPelmar::AlsoSearchIP, u"127.0.0.2"), VEK_S_OK);
    EXPECT_EQ(finder->Search(), VEK_S_OK);
    int32_t count = 0;
    finder->get_NoOfFound(&count);
    if (count == 1) port = finder.found(0);
  }
  ~Port() {
    if (port) port->Release();
  }
  /// The TCP messages so far, as "code length" (and the sessions they came in).
  std::vector<std::string> tcp(std::vector<std::string>* sessions = nullptr, std::vector<std::string>* plains = nullptr,
                               std::vector<std::string>* sums = nullptr) {
    std::vector<std::string> out;
    sendMarker();
    for (const std::string& e : boards.sim.readEventsUntil("0004eeeeeeeeeeee", kEventMs)) {
      if (e.find("\"event\": \"tcp\"") == std::string::npos) continue;
      out.push_back(field(e, "code") + " " + field(e, "data_length"));
      if (sessions) sessions->push_back(field(e, "session"));
      if (plains) plains->push_back(field(e, "plain"));
      if (sums) sums->push_back(field(e, "sum"));
    }
    return out;
  }
  void sendMarker() {
    vek::platform::UdpSocket s;
    vek::platform::UdpSocket::create(s);
    uint8_t header[kLongHeaderLength] = {};
    uint8_t payload[8] = {0x00, 0x04, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    PortFrame frame{kLongHeaderLength, header, sizeof payload, payload};
    EncodePortFrame(frame, BoardKeyText());
    std::string datagram(reinterpret_cast<char*>(header), frame.headerLength);
    datagram.append(reinterpret_cast<char*>(payload), sizeof payload);
    size_t sent = 0;
    s.sendTo({kSimulatorAddress, uint16_t(boards.sim.port())}, datagram, sent);
  }
};

}  // namespace

TEST(PelmarTransfer, TheBarIsHalfWayAtTheEstimateAndCreepsOnAfterIt) {
  EXPECT_EQ(ProgressPosition(0, 2000), 0);
  EXPECT_EQ(ProgressPosition(1000, 2000), 500000);
  EXPECT_EQ(ProgressPosition(2000, 2000), 1000000);
  EXPECT_EQ(ProgressPosition(4000, 2000), 1500000);
  EXPECT_LT(ProgressPosition(1e9, 2000), kProgressRange);
}

TEST(PelmarTransfer, AnUpgradeSendsItsFourMessagesWithTheImagesParts) {
  NEED_SIMULATOR();
  vek::testkit::ScriptedMessageBox boxes;
  Port p;
  ASSERT_NE(p.port, nullptr);
  Loaded image(WriteFirmwareImage({}));
  VARIANT_BOOL ok = 0;
  EXPECT_EQ(p.port->Upgrade(image.file, &ok), VEK_S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  std::vector<std::string> sums;
  EXPECT_EQ(p.tcp(nullptr, nullptr, &sums), (std::vector<std::string>{"4736 0", "6784 32", "10880 100", "12928 0"}));
  ASSERT_EQ(sums.size(), 4u);
  EXPECT_EQ(sums[1], crcHex(image.file->infoBlock()));
  EXPECT_EQ(sums[2], crcHex(image.file->imageData()));
  ASSERT_NE(p.port->lastProgress(), nullptr);
  EXPECT_EQ(p.port->lastProgress()->begun(), 0);  // nothing above 20000 bytes
  BSTR running = nullptr;
  EXPECT_EQ(p.port->get_RunningIP(&running), VEK_S_OK);  // found again
  EXPECT_EQ(take(running), u"127.0.0.2");
  EXPECT_TRUE(boxes.shown().empty());
}

TEST(PelmarTransfer, ARefusedInfoBlockShowsThePortsTextAndSendsNoImage) {
  NEED_SIMULATOR();
  vek::testkit::ScriptedMessageBox boxes;
  Port p(R"("6784": {"status": 1, "text": "bad block"})");
  ASSERT_NE(p.port, nullptr);
  Loaded image(WriteFirmwareImage({}));
  VARIANT_BOOL ok = VARIANT_TRUE;
  EXPECT_EQ(p.port->Upgrade(image.file, &ok), VEK_S_FALSE);
  EXPECT_EQ(ok, VARIANT_FALSE);
  EXPECT_EQ(p.tcp(), (std::vector<std::string>{"4736 0", "6784 32"}));
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, "bad block");
  EXPECT_EQ(boxes.shown()[0].caption, "TN4710");
}

TEST(PelmarTransfer, TheWrongKindOfFileSendsNothingButFindsThePortAgain) {
  NEED_SIMULATOR();
  Port p;
  ASSERT_NE(p.port, nullptr);
  p.boards.requests();
  Loaded site(WriteSiteArchive("<html/>"));
  Loaded firmware(WriteFirmwareImage({}));
  VARIANT_BOOL ok = VARIANT_TRUE;
  EXPECT_EQ(p.port->Upgrade(site.file, &ok), VEK_S_FALSE);
  EXPECT_EQ(ok, VARIANT_FALSE);
  ok = VARIANT_TRUE;
  EXPECT_EQ(p.port->LoadFiles(firmware.file, &ok), VEK_S_FALSE);
  EXPECT_EQ(ok, VARIANT_FALSE);
  const std::vector<std::string> seen = p.boards.requests();
  EXPECT_TRUE(std::find(seen.begin(), seen.end(), "board 0000") != seen.end());  // the re-finds
  EXPECT_TRUE(p.tcp().empty());
}

TEST(PelmarTransfer, OnlyAMessageAbove20000BytesShowsItsProgress) {
  NEED_SIMULATOR();
  Port p;
  ASSERT_NE(p.port, nullptr);
  for (const uint32_t length : {20000u, 20001u}) {
    SCOPED_TRACE(length);
    FirmwareImage f;
    f.imageLength = length;
    Loaded image(WriteFirmwareImage(f));
    VARIANT_BOOL ok = 0;
    EXPECT_EQ(p.port->Upgrade(image.file, &ok), VEK_S_OK);
    const CFirmwareProgress* progress = p.port->lastProgress();
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->mode(), TransferMode::OperatingSystem);
    EXPECT_EQ(progress->begun(), length > 20000 ? 1 : 0);
    if (length > 20000) {
      EXPECT_DOUBLE_EQ(progress->estimateMs(), 2000.1);
      EXPECT_EQ(progress->position(), kProgressRange);
      EXPECT_FALSE(progress->active());
    }
  }
}

TEST(PelmarTransfer, ASiteLoadStartsWithTheContentsLengthMostSignificantFirst) {
  NEED_SIMULATOR();
  Port p;
  ASSERT_NE(p.port, nullptr);
  Loaded site(WriteSiteArchive(std::string(70000, 's')));
  VARIANT_BOOL ok = 0;
  EXPECT_EQ(p.port->LoadFiles(site.file, &ok), VEK_S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  std::vector<std::string> plains;
  EXPECT_EQ(p.tcp(nullptr, &plains), (std::vector<std::string>{"4762 4", "8858 70000", "12954 0"}));
  ASSERT_FALSE(plains.empty());
  EXPECT_EQ(plains[0].substr(plains[0].size() - 12), "9a1200011170");
  EXPECT_EQ(p.port->lastProgress()->mode(), TransferMode::Site);
  EXPECT_DOUBLE_EQ(p.port->lastProgress()->estimateMs(), 7000.0);
}

TEST(PelmarTransfer, AnUpgradeOverTheTemporarySessionRestoresItThroughACommit) {
  NEED_SIMULATOR();
  writeSettings("[Device]\nName=Lines\nPort=COM9\n", "");
  StopsServer stops;
  Port p;
  ASSERT_NE(p.port, nullptr);
  ASSERT_EQ(p.port->Commit(VARIANT_FALSE), VEK_S_OK);
  ASSERT_TRUE(p.port->hasTempStream());
  p.tcp();
  Loaded image(WriteFirmwareImage({}));
  VARIANT_BOOL ok = 0;
  EXPECT_EQ(p.port->Upgrade(image.file, &ok), VEK_S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  EXPECT_TRUE(p.port->hasTempStream());
  std::vector<std::string> sessions;
  EXPECT_EQ(p.tcp(&sessions), (std::vector<std::string>{"4736 0", "6784 32", "10880 100", "12928 0"}));
  // The transfer went over the session the commit had opened.
  EXPECT_EQ(sessions, std::vector<std::string>(4, "0"));
}
