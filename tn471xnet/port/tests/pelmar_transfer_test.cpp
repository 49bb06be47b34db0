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

#include "platform/dynamic_library.h"
#include "port/firmware_progress.h"
#include "port/image_file.h"
#include "port/pelmar.h"
#include "port/tests/image_writer.h"
#include "port/tests/transfer_support.h"
#include "search/tests/search_support.h"
#include "search/tests/vekcom_support.h"
#include "testkit/scripted_message_box.h"
#include "tn471xnet/net_utils.h"

using namespace vek::tn471x;
using namespace vek::tn471x::test;

namespace {

/// The progress dialog as a test sees it: what it was made with, where its bar went, how often
/// it was painted, and whether it is gone.
struct SeenDialog {
  std::string caption, mainText, note;
  std::vector<int32_t> positions;
  int repaints = 0;
  bool gone = false;
};
// Global because the window is destroyed when the progress ends, while its record has to be read
// afterwards.
SeenDialog g_seen;

class RecordingWindow : public IProgressWindow {
 public:
  ~RecordingWindow() override { g_seen.gone = true; }
  void setPosition(int32_t position) override { g_seen.positions.push_back(position); }
  void repaint() override { ++g_seen.repaints; }
};

// Starts a fresh record for each dialog, so nothing carries over between cases. The caller owns
// the window, whose destructor sets gone.
IProgressWindow* makeRecording(const ProgressTexts& texts) {
  g_seen = SeenDialog{texts.caption, texts.mainText, texts.note, {}, 0, false};
  return new RecordingWindow;
}

// Eight lower-case digits with leading zeros, the form in which the simulator reports a sum; the
// ninth byte is for the closing zero.
std::string crcHex(const std::string& data) {
  char t[9];
  std::snprintf(t, sizeof t, "%08x", frameCrc(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
  return t;
}

}  // namespace

TEST(PelmarTransfer, TheBarIsHalfWayAtTheEstimateAndCreepsOnAfterIt) {
  EXPECT_EQ(ProgressPosition(0, 2000), 0);
  EXPECT_EQ(ProgressPosition(1000, 2000), 500000);
  EXPECT_EQ(ProgressPosition(2000, 2000), 1000000);
  // The bar is slower after the estimate: at twice the estimate it stands at 1500000, not at
  // 2000000.
  EXPECT_EQ(ProgressPosition(4000, 2000), 1500000);
  EXPECT_LT(ProgressPosition(1e9, 2000), kProgressRange);
}

TEST(PelmarTransfer, AnUpgradeSendsItsFourMessagesWithTheImagesParts) {
  NEED_SIMULATOR();
  vek::testkit::ScriptedMessageBox boxes;
  Port p;
  // The port is null unless the search found exactly one board, so nothing below may run without
  // it.
  ASSERT_NE(p.port, nullptr);
  Loaded image(WriteFirmwareImage({}));
  VARIANT_BOOL ok = 0;
  EXPECT_EQ(p.port->Upgrade(image.file, &ok), VEK_S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  std::vector<std::string> sums;
  // Each entry is a message's code and data length. The sums show what was sent: 6784 carries the
  // info block and 10880 the image data, while the first and last messages have no data.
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
  // The simulator answers code 6784 with status 1. The opening message 4736 is accepted before
  // that, so two messages are seen, and neither the image nor the closing 12928.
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
  // Takes away the requests of the search that found the port, so that a board request seen
  // further down comes from the two uploads.
  p.boards.requests();
  Loaded site(WriteSiteArchive("<html/>"));
  Loaded firmware(WriteFirmwareImage({}));
  VARIANT_BOOL ok = VARIANT_TRUE;
  EXPECT_EQ(p.port->Upgrade(site.file, &ok), VEK_S_FALSE);
  EXPECT_EQ(ok, VARIANT_FALSE);
  // Set back to true, since the refused upgrade left it false and the next check would otherwise
  // prove nothing.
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
    // A large message is counted here even when no window appears: without a Qt application the
    // progress still runs and reaches its full range.
    EXPECT_EQ(progress->begun(), length > 20000 ? 1 : 0);
    EXPECT_EQ(progress->shown(), 0);  // no dialog without a Qt application
    if (length > 20000) {
      // One millisecond for every ten bytes: 20001 bytes give 2000.1.
      EXPECT_DOUBLE_EQ(progress->estimateMs(), 2000.1);
      EXPECT_EQ(progress->position(), kProgressRange);
      EXPECT_FALSE(progress->active());
    }
  }
  // A headless host never loads Qt, nor the component's Qt part.
  EXPECT_FALSE(vek::platform::libraryLoaded("libQt6Core.so.6"));
  EXPECT_FALSE(vek::platform::libraryLoaded("libTN471xNetQt.so"));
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
  // These twelve digits are the code and the data. Code 4762 is 0x129A and travels low byte first
  // as 9a 12; the length 70000 is 0x00011170 and travels high byte first as 00 01 11 70.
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
  // Discards the messages seen up to the commit, so that the list checked below holds only those
  // of the upgrade.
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

TEST(PelmarTransfer, TheProgressDrivesItsDialogFromTheFirstStepToItsClose) {
  struct Case {
    TransferMode mode;
    const char* caption;
    const char* mainText;
  } cases[] = {
      {TransferMode::OperatingSystem, "Upgrade TCP/IP Port OS",
       "Sending the new operating system to the TCP/IP port.\n\nThis operation should not be canceled. \nDO NOT TURN "
       "THE UNIT OFF. \nPlease wait.\n\n"},
      {TransferMode::Site, "Loading site",
       "The website and associated files are uploaded.\n\nDo not cancel this operation"},
  };
  // The old maker has to be put back at the end of the test. The checks in between are all EXPECT,
  // which do not leave the function, so that happens even after a failed one.
  const ProgressWindowMaker before = SetProgressWindowMaker(makeRecording);
  TestClock clock(5000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    // The previous case left the clock at 11000. A start other than zero also shows that time
    // counts from Begin and not from the clock's zero.
    clock.set(5000);
    CFirmwareProgress progress(c.mode);
    progress.Begin(30000);  // an estimate of 3000 ms
    EXPECT_EQ(progress.shown(), 1);
    EXPECT_EQ(g_seen.caption, c.caption);
    EXPECT_EQ(g_seen.mainText, c.mainText);
    EXPECT_EQ(g_seen.note, "");
    clock.advance(3000);
    progress.Step();
    clock.advance(3000);
    progress.Step();
    // 3000 ms after Begin is the estimate itself and 6000 ms is twice the estimate, which gives
    // the same positions as in the test of ProgressPosition.
    EXPECT_EQ(g_seen.positions, (std::vector<int32_t>{1000000, 1500000}));
    EXPECT_FALSE(g_seen.gone);
    // End moves the bar to its full range, however much time has passed, and paints it once before
    // the window goes.
    progress.End();
    EXPECT_EQ(g_seen.positions.back(), kProgressRange);
    EXPECT_EQ(g_seen.repaints, 1);
    EXPECT_TRUE(g_seen.gone);
    // Steps after the end move nothing.
    progress.Step();
    // Two steps and End make three positions; the late Step must not reach for the window, which
    // no longer exists.
    EXPECT_EQ(g_seen.positions.size(), 3u);
  }
  SetProgressWindowMaker(before);
}

TEST(PelmarTransfer, ASiteLoadOverTheTemporarySessionRestoresItThroughACommit) {
  NEED_SIMULATOR();
  writeSettings("[Device]\nName=Lines\nPort=COM9\n", "");
  StopsServer stops;
  Port p;
  ASSERT_NE(p.port, nullptr);
  ASSERT_EQ(p.port->Commit(VARIANT_FALSE), VEK_S_OK);
  ASSERT_TRUE(p.port->hasTempStream());
  // 0 stands for no server session, so the number must be nonzero before the load for the later
  // check to mean anything.
  int32_t server = 0;
  ASSERT_EQ(p.port->get_TempSessionVEKcomPort(&server), VEK_S_OK);
  ASSERT_NE(server, 0);
  p.tcp();
  Loaded site(WriteSiteArchive("<html/>"));
  VARIANT_BOOL ok = 0;
  EXPECT_EQ(p.port->LoadFiles(site.file, &ok), VEK_S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  // Both sessions are back: the TCP session and the server's.
  EXPECT_TRUE(p.port->hasTempStream());
  // Only checked to be nonzero: the test does not ask for the same number as before the load.
  EXPECT_EQ(p.port->get_TempSessionVEKcomPort(&server), VEK_S_OK);
  EXPECT_NE(server, 0);
  std::vector<std::string> sessions;
  EXPECT_EQ(p.tcp(&sessions), (std::vector<std::string>{"4762 4", "8858 7", "12954 0"}));
  // The load went over the session the commit had opened.
  EXPECT_EQ(sessions, std::vector<std::string>(3, "0"));
}

TEST(PelmarTransfer, APortRefusingASiteMessageShowsItsTextAndSendsNoMore) {
  NEED_SIMULATOR();
  // Each case refuses a later message. The refused message is still in the list, since it was
  // sent, and nothing follows it. In the last case the contents have already gone over, yet the
  // load counts as failed.
  struct Case {
    const char* code;
    std::vector<std::string> sent;
  } cases[] = {
      {"4762", {"4762 4"}},
      {"8858", {"4762 4", "8858 7"}},
      {"12954", {"4762 4", "8858 7", "12954 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    vek::testkit::ScriptedMessageBox boxes;
    Port p(std::string("\"") + c.code + R"(": {"status": 1, "text": "site refused"})");
    ASSERT_NE(p.port, nullptr);
    Loaded site(WriteSiteArchive("<html/>"));
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(p.port->LoadFiles(site.file, &ok), VEK_S_FALSE);
    EXPECT_EQ(ok, VARIANT_FALSE);
    EXPECT_EQ(p.tcp(), c.sent);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "site refused");
    EXPECT_EQ(boxes.shown()[0].caption, "TN4710");
    BSTR running = nullptr;
    EXPECT_EQ(p.port->get_RunningIP(&running), VEK_S_OK);  // found again all the same
    EXPECT_EQ(take(running), u"127.0.0.2");
  }
}
