// The upgrade through the real communication client, VEKcom32 and a simulated controller on a
// pty: what the controller saw, in order, and what the command reported.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "testkit/line_simulator.h"
#include "vekrealupgrade/upgrade.h"

using namespace vek::vekrealupgrade;
using vek::testkit::LineSimulator;
namespace fs = std::filesystem;

namespace {

// Drives an UpgradeCommand over a simulated serial line and compares two records of the run.
// start() sets the scene: it launches the simulator, writes the configuration that routes to its
// pty, and creates the module folder, the image and the definition file that names the image. It
// also sets command.Module, so it has to come before GetInfo, which in turn comes before
// UpgradeNow. Afterwards the site holds what the user would have been told, and upgradeLog picks
// the upgrade's steps out of the controller's log in the order they happened. Files are written
// under a second name and then renamed, so a reader meets the old content or the whole new one.
void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path + ".new", std::ios::binary) << text;
  std::rename((path + ".new").c_str(), path.c_str());
}

/// The site of a host on the steady clock, with the user's part recorded.
class RecordingSite : public DefaultSite {
 public:
  void showMessage(const std::u16string& text) override { messages.push_back(text); }
  void showInformation(const std::u16string& text) override { messages.push_back(text); }
  // Answers yes, so that a question can't stop a run that has no user.
  bool askYesNoDefaultNo(const std::u16string&) override { return true; }
  void progressInfo(int16_t percent, const std::u16string&) override { progress.push_back(percent); }
  std::vector<std::u16string> messages;
  std::vector<int> progress;
};

/// What the controller logged of the upgrade: the cool starts, the commands, the blocks.
std::vector<std::string> upgradeLog(const std::string& log) {
  // A line may carry other text before the phrase, so the entry starts where the phrase is found.
  // A line without any of the three phrases is dropped.
  std::vector<std::string> out;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    for (const char* what : {"cool start", "upgrade command ", "upgrade block "}) {
      const size_t at = line.find(what);
      // A block entry is cut to 19 characters, the 14 of the phrase and the 5 of its number, as in
      // "upgrade block ff ff". What follows the number on the line is left out of the comparison.
      if (at != std::string::npos) out.push_back(line.substr(at, std::string(what) == "upgrade block " ? 19 : 40));
    }
  }
  return out;
}

class UpgradeLine : public ::testing::Test {
 protected:
  /// Each test names its own model, so that the tests' definition files never meet.
  void start(const std::string& model, const std::vector<std::string>& extra) {
    if (!LineSimulator::available()) GTEST_SKIP() << "no simulator";
    const char* root = std::getenv("VEK_TEST_ROOT");
    const char* machine = std::getenv("VEK_MACHINE_FOLDER");
    dir = std::string(root ? root : "/tmp");
    log = dir + "/controller.log";
    // The tests under one root share this path, so a log left by an earlier run is removed before
    // the simulator starts.
    std::remove(log.c_str());
    std::vector<std::string> args{"serial",       "--address", "1:2",      "--log",           log,
                                  "--time-limit", "90",        "--cell",   "241:36=" + model, "--cell",
                                  "241:38=2",     "--cell",    "241:17=3", "--cell",          "241:16=25",
                                  "--cell",       "241:40=1",  "--cell",   "241:41=7"};
    args.insert(args.end(), extra.begin(), extra.end());
    // The simulator must be running before the routing file is written, because the path of its
    // pty goes into that file.
    sim = std::make_unique<LineSimulator>(args);
    writeFile(std::string(machine) + "/VEKcom.ini", "[Device]\nName=Lines\nPort=COM1\n");
    // The range from 1 to 1 covers the first number of the address 1:2, under which the simulator
    // was started.
    writeFile(std::string(machine) + "/VEKcomRouting.ini",
              "[Routing Entry]\nDevice=Lines\nMinPLA=1\nMaxPLA=1\nAddress=" + sim->ptyPath() + "\n");
    ::setenv("VEK_COMSERVER_IDLE", "20", 1);  // outlasts a slow step under the thread checker
    fs::create_directories(dir + "/Module");
    writeFile(dir + "/Module/Exists.Mod", "[Module]\r\n1              2\r\n");
    image = dir + "/image.vri";
    // The header of 64 bytes is followed by two full blocks. Byte 16 of the header gives their
    // length, 128, and the rest of that field stays zero.
    std::string file(64 + 128, '\0');
    const char head[] = {'V', 'R', 'U', 'I', 1, 0, 0, 0, 3, 2, 1, 9, 0, 0, 0, 0, char(128)};
    std::copy(std::begin(head), std::end(head), file.begin());
    // The data bytes run from 64 to 191 without a repeat, so the two blocks differ from each
    // other.
    for (size_t i = 64; i < file.size(); ++i) file[i] = char(i);
    writeFile(image, file);
    mdd = fs::path(VEKREALUPGRADE_PRODUCT) / "SLib" / (model + ".Mdd");
    writeFile(mdd.string(), "[VEKreal]\r\nUpgradeFile2=" + image + "\r\n");
    command.Module = std::u16string(dir.begin(), dir.end()) + u"/Module";
  }
  // The definition file lies in the product's SLib folder, outside the test's own folder, and has
  // to be removed separately.
  void TearDown() override { fs::remove(mdd); }

  std::string dir, log, image;
  fs::path mdd;
  std::unique_ptr<LineSimulator> sim;
  RecordingSite site;
  // Declared after site, so the command is built when the site exists and is destroyed before it.
  UpgradeCommand command{site};
};

TEST_F(UpgradeLine, GetInfoThenUpgradeNowMoveTheImageIntoTheController) {
  start("9401", {"--upgrade-busy", "2"});
  bool visible = false;
  int32_t flags = 0;
  ASSERT_TRUE(command.GetInfo(visible, flags));
  EXPECT_EQ(command.Model, u"9401");
  // Cell 17 gives the 3, cell 16 the 2.5 from its 25, and cells 40 and 41 the 1 and 7. The
  // upgrade's own revision comes from header bytes 8 to 11, which are 3, 2, 1 and 9.
  EXPECT_EQ(command.ModuleRevison, u"3.2.5-1-7");
  EXPECT_EQ(command.UpgradeRevision, u"3.2-1-9");
  visible = false;
  EXPECT_TRUE(command.UpgradeNow(visible, flags));
  EXPECT_TRUE(site.messages.empty());
  ASSERT_FALSE(site.progress.empty());
  EXPECT_EQ(site.progress.front(), 0);
  EXPECT_EQ(site.progress.back(), 100);
  // The header travels as block ff ff ahead of image blocks 0 and 1, whose numbers go low byte
  // first. Command 3 follows the last block, and a successful run has a single cool start.
  const std::vector<std::string> expected{"cool start",          "upgrade command 1",   "upgrade command 2",
                                          "upgrade block ff ff", "upgrade block 00 00", "upgrade block 01 00",
                                          "upgrade command 3"};
  EXPECT_EQ(upgradeLog(log), expected);
}

TEST_F(UpgradeLine, AControllerWithoutUpgradingSaysSoAndIsCoolStartedAgain) {
  start("9402", {"--upgrade-answer", "106"});
  bool visible = false;
  int32_t flags = 0;
  ASSERT_TRUE(command.GetInfo(visible, flags));
  EXPECT_FALSE(command.UpgradeNow(visible, flags));
  ASSERT_EQ(site.messages.size(), 1u);
  EXPECT_EQ(site.messages[0], u"The controller doesn't support upgrading of VEKreal!");
  // The answer 106 ends the upgrade after command 1: neither command 2 nor a block is sent, and a
  // second cool start follows.
  const std::vector<std::string> expected{"cool start", "upgrade command 1", "cool start"};
  EXPECT_EQ(upgradeLog(log), expected);
}

}  // namespace
