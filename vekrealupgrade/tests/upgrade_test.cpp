// The upgrade command against a controller played by a fake communication client: GetInfo's
// identity, file and header checks, UpgradeNow's requests, progress and endings.
#include "vekrealupgrade/upgrade.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "toolcommon/vekcom.h"
#include "upgrade_fakes.h"

namespace {

using namespace vek::vekrealupgrade;
using namespace vek::vekrealupgrade::testing;
namespace VEKCOM = vek::toolcommon::VEKCOM;
namespace fs = std::filesystem;

// Checks the upgrade command and its image helpers without a line or a window, in simulated time.
// The fixture gives a test a model number, a definition file and an image path; readyFor fills
// them in and runs GetInfo, after which UpgradeNow can be called. Requests pass to the
// FakeController, which records writes, blocks and cool starts, while messages, questions and
// progress collect in the TestSite. A test sets the fake's answers first, runs the command, and
// then compares both records. Tests that need to act during a transfer do so from onBlock.
std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

/// A module folder at 1:2, the model's definition file and an image file, in a folder of the test.
class Upgrade : public ::testing::Test {
 public:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = fs::path(VEKREALUPGRADE_PRODUCT) / "work" / (std::string(info->test_suite_name()) + "." + info->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "Module");
    // The 1 and 2 on this line become pla and ela, which is the address the fake requests carry.
    std::ofstream(dir / "Module" / "Exists.Mod") << "[Module]\r\n1              2\r\n";
    command.Module = u16((dir / "Module").string());
    image = (dir / "image.vri").string();
    // Each test names its own model, so that the tests' definition files never meet.
    static int next = 0;
    // The fake answers a cell with two bytes, so the model has to stay below 65536. The counter
    // separates names whose hashes give the same remainder within one run.
    model = 7000 + int(std::hash<std::string>{}(info->name()) % 2000) + next++;
    controller.cells[36] = model;
  }
  void TearDown() override { fs::remove(mddPath()); }
  fs::path mddPath() const { return fs::path(VEKREALUPGRADE_PRODUCT) / "SLib" / (std::to_string(model) + ".Mdd"); }
  void writeMdd(const std::string& key, const std::string& value) {
    // Opening the stream truncates the file, so it holds a single key at a time and a test can't
    // succeed through a key written earlier.
    std::ofstream(mddPath()) << "[VEKreal]\r\n" << key << "=" << value << "\r\n";
  }
  static std::vector<uint8_t> header(uint32_t imageLength) {
    std::vector<uint8_t> h(64, 0);
    h[0] = 'V', h[1] = 'R', h[2] = 'U', h[3] = 'I', h[4] = 1;
    h[8] = 3, h[9] = 2, h[10] = 1, h[11] = 9;
    // The length is stored in four bytes, low byte first: 25600 is 0x6400 and gives 0x00, 0x64, 0,
    // 0.
    for (int i = 0; i < 4; ++i) h[16 + i] = uint8_t(imageLength >> (8 * i));
    return h;
  }
  void writeImage(std::vector<uint8_t> bytes) {
    std::ofstream(image, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  /// A valid file of `imageLength` image bytes, byte n of the file holding n mod 251.
  std::vector<uint8_t> validFile(uint32_t imageLength) {
    std::vector<uint8_t> f = header(imageLength);
    // 251 is not a multiple or a divisor of 64, so the pattern shifts from block to block, and a
    // block sent twice or out of order would show.
    for (uint32_t i = 0; i < imageLength; ++i) f.push_back(uint8_t((64 + i) % 251));
    return f;
  }
  bool getInfo(bool visible = false, int32_t flags = 0) { return command.GetInfo(visible, flags); }
  bool upgradeNow(bool visible = true, int32_t flags = 0) { return command.UpgradeNow(visible, flags); }
  void readyFor(uint32_t imageLength) {
    writeMdd("UpgradeFile2", image);
    writeImage(validFile(imageLength));
    ASSERT_TRUE(getInfo());
    // Drops the requests of GetInfo, so that log[0] is the first request of UpgradeNow.
    controller.log.clear();
  }

  fs::path dir;
  std::string image;
  int model = 0;
  FakeController controller;
  TestSite site;
  // The command is built on site, so site has to stay declared above it.
  UpgradeCommand command{site};
};

TEST(UpgradeImage, BlockCountCoversEveryByte) {
  const struct {
    uint64_t length;
    // A length of 64 * 1000 + 10 tells rounding up from rounding to nearest: the nearest count
    // would be 1000 and would lose the last 10 bytes.
    uint32_t blocks;
  } cases[] = {{0, 0}, {1, 1}, {64, 1}, {65, 2}, {128, 2}, {64 * 1000 + 10, 1001}, {64 * 1000 + 40, 1001}};
  for (const auto& c : cases) EXPECT_EQ(ImageBlockCount(c.length), c.blocks) << c.length;
}

TEST(UpgradeImage, BlockNumbersGoLowByteFirst) {
  uint8_t low = 0, high = 0;
  BlockNumberBytes(256, low, high);
  EXPECT_EQ(low, 0x00);
  EXPECT_EQ(high, 0x01);
  // 16383 is 0x3FFF, which splits into 0xFF and 0x3F.
  BlockNumberBytes(16383, low, high);  // the last block of 16,384
  EXPECT_EQ(low, 0xFF);
  EXPECT_EQ(high, 0x3F);
}

TEST(UpgradeImage, RoundingTakesHalvesToEven) {
  // 2.5 and 3.5 lie halfway, and the even neighbours are 2 and 4; ordinary rounding would give 3
  // for the first.
  EXPECT_EQ(RoundHalfEven(2.5), 2);
  EXPECT_EQ(RoundHalfEven(3.5), 4);
  EXPECT_EQ(RoundHalfEven(0.618), 1);
}

TEST(UpgradeImage, HeaderChecksInOrder) {
  std::vector<uint8_t> good(64, 0);
  // The three arguments are the bytes read, their count and the length of the file. With 128 at
  // byte 16, a matching file is 64 + 128 = 192 bytes long.
  good[0] = 'V', good[1] = 'R', good[2] = 'U', good[3] = 'I', good[4] = 1, good[16] = 128;
  auto with = [&](int at, uint8_t value) {
    auto h = good;
    h[size_t(at)] = value;
    return h;
  };
  EXPECT_EQ(CheckHeader(good.data(), 64, 192), HeaderCheck::Ok);
  EXPECT_EQ(CheckHeader(with(3, 'X').data(), 64, 192), HeaderCheck::BadSignature);
  EXPECT_EQ(CheckHeader(good.data(), 63, 63), HeaderCheck::BadSignature);  // shorter than a header
  EXPECT_EQ(CheckHeader(with(4, 2).data(), 64, 192), HeaderCheck::BadVersion);
  // One byte too many is refused, so the file length has to match exactly.
  EXPECT_EQ(CheckHeader(good.data(), 64, 193), HeaderCheck::BadLength);
  // An image longer than the block counter reaches before the header's number.
  auto longImage = good;
  const uint64_t tooLong = kMaxImageLength + 64;
  for (int i = 0; i < 4; ++i) longImage[size_t(16 + i)] = uint8_t(tooLong >> (8 * i));
  // The file length agrees with the header here, so the limit on the image is the one thing that
  // can fail.
  EXPECT_EQ(CheckHeader(longImage.data(), 64, tooLong + 64), HeaderCheck::BadLength);
}

TEST_F(Upgrade, GetInfoReadsIdentityRevisionsAndAsks) {
  writeMdd("UpgradeFile2", image);
  writeImage(validFile(128));
  // With visible true the command asks the user before it reports success.
  EXPECT_TRUE(getInfo(true));
  EXPECT_EQ(command.Model, u16(std::to_string(model)));
  EXPECT_EQ(command.ModelVariant, u"2");
  EXPECT_EQ(command.ModuleRevison, u"3.2.5-1-7");
  EXPECT_EQ(command.UpgradeRevision, u"3.2-1-9");
  EXPECT_EQ(command.pla(), 1);
  EXPECT_EQ(command.ela(), 2);
  EXPECT_EQ(command.imageLength(), 128u);
  ASSERT_EQ(site.questions.size(), 1u);
  EXPECT_EQ(site.questions[0].rfind(u"Do you wish to upgrade VEKreal in this controller?", 0), 0u);
  EXPECT_NE(site.questions[0].find(u"Revision to upgrade to: 3.2-1-9"), std::u16string::npos);
  site.answerYes = false;
  // A no makes GetInfo return false, but it isn't an error, so no message is shown.
  EXPECT_FALSE(getInfo(true));
  EXPECT_TRUE(site.messages.empty());
}

TEST_F(Upgrade, VariantChoosesTheKeyAndMinorTwentyIsShort) {
  const struct {
    // Variant 1 uses the key without a number, while 0 and 2 append theirs.
    int variant;
    const char* key;
  } cases[] = {{1, "UpgradeFile"}, {0, "UpgradeFile0"}, {2, "UpgradeFile2"}};
  writeImage(validFile(64));
  // 20 is written as 2 without a second digit, giving 3.2-1-7, where 25 would give 3.2.5-1-7.
  controller.cells[16] = 20;
  for (const auto& c : cases) {
    controller.cells[38] = c.variant;
    writeMdd(c.key, image);
    EXPECT_TRUE(getInfo()) << c.key;
    EXPECT_EQ(command.ModuleRevison, u"3.2-1-7");
  }
  EXPECT_TRUE(site.questions.empty());
}

TEST_F(Upgrade, GetInfoFailuresShowTheirTextAndLeaveTheRevisionEmpty) {
  const std::u16string path = u16(image);
  const struct {
    const char* name;
    // Prepares one fault in the fixture's files or controller before the fresh command runs.
    std::function<void(Upgrade&)> arrange;
    // Compared as the beginning of the text shown, so the rest of a message may vary.
    std::u16string message;
  } cases[] = {
      {"silent controller", [](Upgrade& t) { t.controller.alive = false; },
       u"Can not upgrade VEKreal in the controller. "},
      {"no key", [](Upgrade& t) { t.writeMdd("UpgradeFile7", t.image); },
       u"Can not upgrade VEKreal in the controller: It is not supported by "},
      {"missing file", [](Upgrade& t) { t.writeMdd("UpgradeFile2", t.image + ".gone"); },
       u"Can not open the VEKreal file " + path + u".gone. It does not exist."},
      {"signature",
       [](Upgrade& t) {
         auto f = t.validFile(64);
         f[3] = 'X';
         t.writeMdd("UpgradeFile2", t.image);
         t.writeImage(f);
       },
       u"The VEKreal file " + path + u" is incorrect.\r\nPlease download a new one."},
      {"short file",
       [](Upgrade& t) {
         t.writeMdd("UpgradeFile2", t.image);
         // Six bytes with a correct signature: a file too short for a header is reported like one
         // with a wrong signature.
         t.writeImage({'V', 'R', 'U', 'I', 1, 0});
       },
       u"The VEKreal file " + path + u" is incorrect.\r\nPlease download a new one."},
      {"version 2",
       [](Upgrade& t) {
         auto f = t.validFile(64);
         f[4] = 2;
         t.writeMdd("UpgradeFile2", t.image);
         t.writeImage(f);
       },
       u"This VEKreal file isn't supported by this version."},
      {"length field",
       [](Upgrade& t) {
         auto f = t.validFile(64);
         // The file becomes 129 bytes long while the header still accounts for 64 + 64 = 128.
         f.push_back(0);
         t.writeMdd("UpgradeFile2", t.image);
         t.writeImage(f);
       },
       u"Length of VEKreal file " + path + u" is incorrect.\r\nPlease download a new one."},
  };
  for (const auto& c : cases) {
    // Building this makes it the receiver of the client's calls in place of the fixture's
    // controller, so it needs the same model, and alive is copied to it after arrange has run.
    FakeController fresh;
    fresh.cells[36] = model;
    TestSite freshSite;
    UpgradeCommand fresh_command{freshSite};
    fresh_command.Module = command.Module;
    // Removes what the previous case wrote, so a case sees nothing but its own files.
    fs::remove(mddPath());
    fs::remove(image);
    controller.alive = true;
    c.arrange(*this);
    fresh.alive = controller.alive;
    bool visible = true;
    int32_t flags = 0;
    EXPECT_FALSE(fresh_command.GetInfo(visible, flags)) << c.name;
    ASSERT_EQ(freshSite.messages.size(), 1u) << c.name;
    EXPECT_EQ(freshSite.messages[0].substr(0, c.message.size()), c.message) << c.name;
    // Callers can take an empty revision as the sign that there is nothing to upgrade to.
    EXPECT_TRUE(fresh_command.UpgradeRevision.empty()) << c.name;
    EXPECT_TRUE(freshSite.questions.empty()) << c.name;
  }
}

TEST_F(Upgrade, TransfersHeaderAndBlocksAndReportsProgress) {
  readyFor(128);
  EXPECT_TRUE(upgradeNow());
  ASSERT_GE(controller.log.size(), 1u);
  // The cool start at address 1:2 comes before every other request.
  EXPECT_EQ(controller.log[0], (VEKCOM::Bytes{1, 2, 69, 186}));
  // Cell 58 is set once before cell 26 receives the commands 1, 2 and 3 in that order.
  const std::vector<std::pair<int, int>> writes{{58, 1}, {26, 1}, {26, 2}, {26, 3}};
  EXPECT_EQ(controller.writes, writes);
  ASSERT_EQ(controller.blocks.size(), 3u);
  const auto file = validFile(128);
  // The header is sent as number 0xFFFF, so the image blocks count from 0.
  const uint8_t numbers[3][2] = {{0xFF, 0xFF}, {0, 0}, {1, 0}};
  for (size_t b = 0; b < 3; ++b) {
    EXPECT_EQ(controller.blocks[b][3], numbers[b][0]);
    EXPECT_EQ(controller.blocks[b][4], numbers[b][1]);
    EXPECT_TRUE(
        std::equal(file.begin() + long(64 * b), file.begin() + long(64 * b + 64), controller.blocks[b].begin() + 5))
        << b;
  }
  EXPECT_EQ(controller.coolStarts, 1);
  ASSERT_GE(site.progress.size(), 6u);
  EXPECT_EQ(std::vector<int>(site.progress.begin(), site.progress.begin() + 6), (std::vector<int>{0, 1, 1, 1, 3, 4}));
  EXPECT_EQ(site.progress.back(), 100);
  EXPECT_EQ(site.texts.back(), u"VEKreal has been upgraded successfully!");
  // The last report is left out of the loop because it is the 100 that stands for success.
  for (size_t i = 1; i + 1 < site.progress.size(); ++i) EXPECT_LE(site.progress[i], 99);
  ASSERT_NE(command.form(), nullptr);
  EXPECT_EQ(site.last->caption, u"Close");
  EXPECT_TRUE(site.last->enabled);
  EXPECT_TRUE(site.last->visible);
  EXPECT_TRUE(site.messages.empty());
  EXPECT_EQ(site.pointers, 0);
  // The same click that cancels during a transfer closes the window once the upgrade is over.
  site.last->clickClose();  // after success the click closes the window
  EXPECT_TRUE(site.last->closed());
}

TEST_F(Upgrade, PartialLastBlockIsSentPaddedWithZeros) {
  // 74 bytes need two image blocks, and the header makes three requests.
  readyFor(64 + 10);
  EXPECT_TRUE(upgradeNow());
  ASSERT_EQ(controller.blocks.size(), 3u);
  const auto& last = controller.blocks[2];
  EXPECT_EQ(last[3], 1);
  // This is the last real byte, number 137 of the file. The next position is the first of the
  // padding.
  EXPECT_EQ(last[5 + 9], uint8_t((64 + 64 + 9) % 251));
  EXPECT_EQ(last[5 + 10], 0);
}

TEST_F(Upgrade, FeedbackAndFinalCodesEndTheUpgrade) {
  const struct {
    const char* name;
    int answerTo1;
    int finalCode;
    int32_t flags;
    bool result;
    std::u16string message;
  } cases[] = {
      {"106 after command 1", 106, 0, 0, false, u"The controller doesn't support upgrading of VEKreal!"},
      {"102", 1, 102, 0, false, FeedbackText(102)},
      {"103", 1, 103, 0, false, FeedbackText(102)},
      {"104", 1, 104, 0, false, u"File signature failed!"},
      {"104 quiet", 1, 104, kQuiet, true, u""},
  };
  // GetInfo runs once for all the cases, so the command must be able to start again after a failed
  // upgrade.
  readyFor(128);
  for (const auto& c : cases) {
    controller.answerTo1 = c.answerTo1;
    controller.finalCode = c.finalCode;
    // The counts are reset because the controller and the site are shared by the cases.
    controller.coolStarts = 0;
    controller.blocks.clear();
    site.messages.clear();
    EXPECT_EQ(upgradeNow(true, c.flags), c.result) << c.name;
    if (c.message.empty()) {
      EXPECT_TRUE(site.messages.empty()) << c.name;
      EXPECT_EQ(controller.coolStarts, 1) << c.name;
    } else {
      ASSERT_EQ(site.messages.size(), 1u) << c.name;
      EXPECT_EQ(site.messages[0].substr(0, c.message.size()), c.message) << c.name;
      EXPECT_EQ(controller.coolStarts, 2) << c.name;  // cool started again after the failure
      EXPECT_EQ(command.form(), nullptr) << c.name;   // the window is unloaded
    }
    if (c.answerTo1 == 106) {
      // The answer to command 1 is checked before the transfer, so not even the header goes out.
      EXPECT_TRUE(controller.blocks.empty());
    }
  }
}

TEST_F(Upgrade, SilenceAfterTheLastBlockIsFatalAfterTwoMinutes) {
  readyFor(128);
  // The reads fail from command 3 on, for far longer than the test waits. The transfer before it
  // isn't disturbed.
  controller.busyReads = 1 << 30;
  const int64_t start = site.clock;
  EXPECT_FALSE(upgradeNow());
  ASSERT_EQ(site.messages.size(), 1u);
  EXPECT_EQ(site.messages[0].rfind(u"Fatal error!\r\nThe controller isn't responding after 2 minutes.", 0), 0u);
  // The bound lies 2 seconds under the full 120000 ms and leaves room for how the waiting steps
  // fall.
  EXPECT_GT(site.clock - start, 118000);
  // one waiting step per new value of e, the bar never past 99 before success
  for (int p : site.progress) EXPECT_LE(p, 99);
}

TEST_F(Upgrade, QuietWaitsStillEndAfterTenMinutes) {
  readyFor(128);
  controller.busyReads = 1 << 30;
  const int64_t start = site.clock;
  EXPECT_FALSE(upgradeNow(true, kQuiet));
  // Quiet mode stretches the limit from two minutes to ten, but the failure is still reported as a
  // message.
  EXPECT_GT(site.clock - start, 600000);
  ASSERT_EQ(site.messages.size(), 1u);
  EXPECT_EQ(site.messages[0].rfind(u"Fatal error!", 0), 0u);
}

TEST_F(Upgrade, CancelStopsBeforeTheNextBlockAndCoolStarts) {
  readyFor(64 * 20);
  controller.onBlock = [this] {
    // The click comes while the third request, image block 1, is being answered. The command has
    // to notice it before it sends the next of the 21.
    if (controller.blocks.size() == 3) site.last->clickClose();
  };
  EXPECT_FALSE(upgradeNow());
  EXPECT_EQ(controller.blocks.size(), 3u);
  ASSERT_EQ(site.information.size(), 1u);
  EXPECT_EQ(site.information[0], u"Transfer of VEKreal image cancelled.");
  EXPECT_EQ(controller.coolStarts, 2);
  EXPECT_EQ(command.form(), nullptr);
}

TEST_F(Upgrade, RefusedBlockShowsTheCommunicationError) {
  readyFor(128);
  controller.refuseBlocks = true;
  EXPECT_FALSE(upgradeNow());
  ASSERT_EQ(site.messages.size(), 1u);
  EXPECT_EQ(site.messages[0].rfind(u"Could not load VEKreal into the controller: ", 0), 0u);
  // The fake records a block before it refuses it, so 1 means that the header was tried once and
  // nothing followed.
  EXPECT_EQ(controller.blocks.size(), 1u);
  EXPECT_EQ(controller.coolStarts, 2);
}

TEST_F(Upgrade, FileGoneSinceGetInfoFailsWithCoolStart) {
  readyFor(128);
  fs::remove(image);
  EXPECT_FALSE(upgradeNow());
  ASSERT_EQ(site.messages.size(), 1u);
  EXPECT_EQ(site.messages[0], u"Could not find the VEKreal file " + u16(image));
  EXPECT_TRUE(controller.blocks.empty());
  // The file is missed after the first cool start, so the controller has to be started again
  // although no block was sent.
  EXPECT_EQ(controller.coolStarts, 2);
}

TEST_F(Upgrade, ProgressStepsFollowTheEstimate) {
  // 25600 bytes are 400 image blocks, and the header makes 401.
  readyFor(64 * 400);
  EXPECT_TRUE(upgradeNow());
  EXPECT_EQ(controller.blocks.size(), 401u);
  // transfer steps after the re-estimate go up by 3 and stay below 100 until success
  int previous = 0;
  for (size_t i = 0; i + 1 < site.progress.size(); ++i) {
    // The bar may stand still but must not move back, even where the estimate is corrected during
    // the transfer.
    EXPECT_GE(site.progress[i], previous);
    EXPECT_LE(site.progress[i], 99);
    previous = site.progress[i];
  }
  EXPECT_GT(site.progress.size(), 8u);
}

}  // namespace
