// Dial-up connection windows opened with VEKcomOpenDialWindow against the server program: a
// caption already open comes forward, the default caption always makes a new window, and a
// window calls a station through the server's modem group on a simulated modem, routes the
// station's controllers over the call and ends it. The connected window is saved for review.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "platform/filesystem.h"
#include "platform/process.h"
#include "qt/dial_window.h"
#include "qt/dialup_dialog.h"
#include "qt/tests/qt_test_app.h"
#include "testkit/child_lines.h"
#include "testkit/host_process.h"
#include "testkit/line_simulator.h"
#include "vekglib/comsynch.h"
#include "vekglib/loops.h"
#include "vekglib/qt/qt_companion.h"
#include "vekglib/session_link.h"
#include "vekglib/shared_heap.h"

using namespace vek;
using vek::qt::testing::app;

namespace {

/// Handles the GUI thread's events and the library's messages, as a window program's main loop
/// does, until `done` holds (at most `ms`).
template <class Pred>
bool pumpUntil(Pred done, int ms = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done() && std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    VEKlibDoMsgQueue();
  }
  return done();
}

/// The all-local-users folder of this test's machine.
std::string machineFolder() {
  const char* folder = std::getenv("VEK_MACHINE_FOLDER");
  return folder ? std::string(folder) : std::string();
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path + ".new", std::ios::binary) << text;
  std::rename((path + ".new").c_str(), path.c_str());
}

std::string scratchFolder() {
  const char* root = std::getenv("VEK_TEST_ROOT");
  return std::string(root ? root : "/tmp") + "/dial-window";
}

/// The server program of this test's machine, started by the test with the channel file
/// `channels` and stopped at the end. With a modem, its modems' port COM9 is a simulated
/// modem (at a hundredth of its times) and its properties file "Test" dials with ATDT.
class ServerProgram {
 public:
  ServerProgram(const std::string& channels, bool modem) {
    const std::string folder = scratchFolder();
    EXPECT_FALSE(platform::makeDirectories(folder + "/product/SLib/modems", 0755));
    EXPECT_FALSE(platform::makeDirectories(machineFolder(), 0755));
    writeFile(machineFolder() + "/VEKcom.ini", channels);
    const std::string host = testkit::testHostPath();
    const std::string bin = host.substr(0, host.rfind('/'));
    platform::ChildProcess::Options options;
    options.setEnvironment = {{"VEK_COMSERVER_IDLE", "60"}, {"VEK_DEBUG_PAGE_PORT", "1"}};
    if (modem) {
      const std::string socket = folder + "/modem.sock";
      sim_ = std::make_unique<testkit::LineSimulator>(std::vector<std::string>{
          "modem", "--socket", socket, "--address", "3:1", "--time-scale", "0.01", "--sessions", "1"});
      // A product folder of the test's own: the programs of the build and the modem's properties.
      (void)platform::makeSymbolicLink(bin, folder + "/product/System");
      writeFile(folder + "/product/SLib/modems/Test.VekModemProperties",
                "[VEK Modem Properties]\nDialPrefixString=ATDT\nInitString=ATE0\n");
      options.setEnvironment.insert(options.setEnvironment.end(), {{"VEK_SERIAL_MAP", "COM9=" + socket},
                                                                   {"VEK_MODEM_TIME_SCALE", "0.01"},
                                                                   {"VEK_PRODUCT_DIR", folder + "/product"}});
    }
    options.pipeStdout = true;
    EXPECT_FALSE(platform::ChildProcess::start({bin + "/VEKcom32", "--verbose"}, options, server_));
    // Tools find it once it is ready; what it says afterwards is little and stays in the pipe.
    std::string line;
    while (testkit::readChildLine(server_, pending_, 15000, line) && line != "VEKcom32: ready") {
    }
    EXPECT_EQ(line, "VEKcom32: ready");
  }
  ~ServerProgram() {
    server_.kill(15);
    std::string line;
    while (testkit::readChildLine(server_, pending_, 15000, line)) std::printf("server: %s\n", line.c_str());
    int code = 0;
    if (!server_.wait(15000, code)) server_.kill(9);
  }

 private:
  std::unique_ptr<testkit::LineSimulator> sim_;
  platform::ChildProcess server_;
  std::string pending_;
};

constexpr char kPlainChannels[] = "[VEKcom]\nDefault=Lines\n[Device]\nName=Lines\nPort=COM1\n";
constexpr char kModemChannels[] =
    "[VEKcom]\nDefault=Lines\n[Device]\nName=Lines\nPort=COM1\n"
    "[Device]\nName=mGroup1\nType=*DialUpGroup\n"
    "[Device]\nName=m1\nType=*DialUpModem\nPort=COM9\nDialUpGroup=mGroup1\nPropertiesFile=Test\n";

class QtDialWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    VEKlibUseSharedMemory();
    qt::installWaitBackend();
    qt::installMessageBoxProvider();
  }
  void TearDown() override {
    // Every window closes and its link ends.
    for (qt::DialUpDialog* d : qt::dialWindows()) d->close();
    EXPECT_TRUE(pumpUntil([] { return qt::dialWindowCount() == 0; }));
    qt::removeMessageBoxProvider();
    qt::removeWaitBackend();
    VEKlibUnUseSharedMemory();
  }
};

}  // namespace

TEST_F(QtDialWindow, AnOpenCaptionComesForwardAndTheDefaultCaptionAlwaysMakesANewWindow) {
  ServerProgram server(kPlainChannels, false);
  uint32_t found = 99;
  EXPECT_EQ(VEKcomOpenDialWindow(0, "Dial-Up Connect", "", 0, &found, ""), 1);
  EXPECT_EQ(found, 0u);
  ASSERT_TRUE(pumpUntil([] { return qt::dialWindows().size() == 1; }));
  qt::DialUpDialog* first = qt::dialWindows().front();
  EXPECT_EQ(first->windowTitle(), "Dial-Up Connect");
  first->hide();
  EXPECT_EQ(VEKcomOpenDialWindow(0, "Dial-Up Connect", "", 0, &found, ""), 1);
  EXPECT_EQ(found, 1u);
  // The request to come forward reaches the window's thread and shows it again.
  EXPECT_TRUE(pumpUntil([&] { return first->isVisible(); }, 5000));
  EXPECT_EQ(qt::dialWindowCount(), 1u);

  EXPECT_EQ(VEKcomOpenDialWindow(0, " ", "", 0, &found, ""), 1);
  EXPECT_EQ(found, 0u);
  ASSERT_TRUE(pumpUntil([] { return qt::dialWindows().size() == 2; }));
  EXPECT_EQ(VEKcomOpenDialWindow(0, "", "", 0, nullptr, ""), 1);
  ASSERT_TRUE(pumpUntil([] { return qt::dialWindows().size() == 3; }));
  int defaults = 0;
  for (qt::DialUpDialog* d : qt::dialWindows()) defaults += d->windowTitle() == "Dial-Up Service Connection";
  EXPECT_EQ(defaults, 2);
  // Without modem groups the list is empty and a call is refused.
  EXPECT_EQ(first->form().groups().size(), 0u);
}

TEST_F(QtDialWindow, CallsTheStationThroughTheServersModemGroupAndRoutesItsControllers) {
  if (!testkit::LineSimulator::available()) GTEST_SKIP() << "no simulator";
  ServerProgram server(kModemChannels, true);
  uint32_t found = 99;
  VEKcomOpenDialWindow(0, "Dial-Up Station 3", "/ModemGroup=mGroup1 /PhoneNo=0123 /PLA=3 /ELA=1 /NoOfCtrl=1", 0, &found,
                       "Boiler house");
  EXPECT_EQ(found, 0u);
  ASSERT_TRUE(pumpUntil([] { return qt::dialWindows().size() == 1; }));
  qt::DialUpDialog* d = qt::dialWindows().front();
  auto* group = d->findChild<QComboBox*>("ModemGroup");
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->count(), 1);
  EXPECT_EQ(group->currentText(), "mGroup1");
  // Number and PLA given: the reduced window.
  EXPECT_TRUE(d->isReduced());

  d->findChild<QPushButton*>("Connect")->click();
  EXPECT_EQ(d->form().state(), com::DialUpForm::State::Calling);
  ASSERT_TRUE(pumpUntil([&] { return d->form().state() != com::DialUpForm::State::Calling; }, 30000))
      << d->form().log();
  ASSERT_EQ(d->form().state(), com::DialUpForm::State::Connected) << d->form().log();
  EXPECT_NE(d->form().port(), 0u);
  EXPECT_FALSE(d->findChild<QPushButton*>("Connect")->isEnabled());
  EXPECT_TRUE(d->findChild<QPushButton*>("Disconnect")->isEnabled());
  // The station's controller is routed over the call: a poll reaches it.
  const uint8_t poll[3] = {3, 1, 152};
  uint8_t answer[128] = {};
  uint16_t length = sizeof answer, com = 99, mod = 0;
  int32_t combined = 0;
  bool answered = false;
  for (int i = 0; i < 50 && !answered; ++i) {
    pumpUntil([] { return false; }, 50);
    length = sizeof answer;
    VEKcomSynch(poll, 3, 1, answer, &length, &com, &mod, 0x80000000u, &combined, "");
    answered = com == 0;
  }
  EXPECT_TRUE(answered) << "communication error " << com;
  const std::string folder = VEK_SCREENSHOT_DIR;
  ASSERT_FALSE(platform::makeDirectories(folder, 0755));
  EXPECT_TRUE(d->grab().save(QString::fromStdString(folder + "/dial-window-connected.png")));

  d->findChild<QPushButton*>("Disconnect")->click();
  EXPECT_EQ(d->form().state(), com::DialUpForm::State::Idle);
  EXPECT_EQ(d->form().log(), "");
  // Without the call the station is out of reach again.
  EXPECT_TRUE(pumpUntil(
      [&] {
        length = sizeof answer;
        VEKcomSynch(poll, 3, 1, answer, &length, &com, &mod, 0x80000000u, &combined, "");
        return com != 0;
      },
      20000));
}
