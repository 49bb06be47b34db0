// The server's window under the offscreen platform: its controls, what its buttons show (over a
// router whose modem group dials a simulated modem), and that closing it tells the server.
#include <gtest/gtest.h>

#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lines/modem_buttons.h"
#include "routing/router.h"
#include "routing/settings_model.h"
#include "server_test_support.h"
#include "server_window.h"
#include "testkit/isolation.h"
#include "testkit/line_simulator.h"

using vek::server::ServerWindow;

namespace {

// The function statics make one application on the first call and hand the same one to each later
// test, since Qt allows a single QApplication per process. argc and argv are static because
// QApplication keeps references to them. The platform variable has to be set before the
// constructor runs, as that is where Qt picks its platform plugin.
QApplication& application() {
  static int argc = 1;
  static char name[] = "vekcom32_window_tests";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(argc, argv);
  return app;
}

}  // namespace

TEST(QtServerWindow, ShowsItsControlsAndTheirTextsWithoutModems) {
  application();
  // Empty actions stand for a server without modems; the clicks at the end of this test must cope
  // with functions that hold no target.
  ServerWindow window({});
  EXPECT_EQ(window.windowTitle(), "VEKcom 32-bit deamon");
  // The ids are Qt object names, by which findChild finds each control whatever its place in the
  // widget tree.
  const struct {
    const char* id;
    const char* text;
    QRect rect;
  } controls[] = {{"770", "&Dial", {50, 50, 100, 30}},        {"771", "&Hang Up", {160, 50, 100, 30}},
                  {"772", "&Exit", {50, 440, 100, 30}},       {"775", "&Refresh Modems", {50, 140, 130, 30}},
                  {"773", "modem off", {50, 85, 210, 20}},    {"774", "Modems:", {50, 180, 550, 220}},
                  {"777", "Modem Stats:", {270, 35, 200, 90}}};
  for (const auto& c : controls) {
    auto* w = window.findChild<QWidget*>(c.id);
    ASSERT_NE(w, nullptr) << c.id;
    EXPECT_EQ(w->geometry(), c.rect) << c.id;
    if (auto* b = qobject_cast<QPushButton*>(w)) {
      EXPECT_EQ(b->text(), c.text);
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
      EXPECT_EQ(l->text(), c.text);
    }
  }
  // Without a dial routine the window answers with a text of its own.
  window.dialButton()->click();
  EXPECT_EQ(window.modemState()->text(), vek::server::kNoModemToDial);
  window.hangUpButton()->click();
  EXPECT_EQ(window.modemState()->text(), vek::server::kNoModemToHangUp);
  window.refreshButton()->click();
  EXPECT_EQ(window.modemList()->text(), "");
}

TEST(QtServerWindow, ExitAndTheCloseBoxEndTheServer) {
  application();
  // The window's close action counts through a reference, so the counter is declared before the
  // window and outlives it.
  int closed = 0;
  ServerWindow::Actions actions;
  actions.closed = [&] { ++closed; };
  actions.modemList = [] { return std::string("COM3 modem"); };
  ServerWindow window(actions);
  window.show();
  window.refreshButton()->click();
  EXPECT_EQ(window.modemList()->text(), "COM3 modem");
  window.exitButton()->click();
  EXPECT_EQ(closed, 1);
  // Exit left the window object alive, so it is shown again and closed directly. The count going
  // from 1 to 2 shows that each way of closing reports exactly once.
  window.show();
  window.close();
  EXPECT_EQ(closed, 2);
}

namespace {

using namespace vek::server;
using vek::server::test_support::section;

/// Processes the window's events until `done` holds (at most 20 s).
template <class Pred>
bool pumpUntil(Pred done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done() && std::chrono::steady_clock::now() < end) {
    QApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The condition is asked once more, so one that came true during the last sleep still counts. It
  // may therefore run again after it held, and must bear repeating.
  return done();
}

}  // namespace

TEST(QtServerWindow, ModemButtonsDialHangUpAndShowTheFirstModemsStatistics) {
  if (!vek::testkit::LineSimulator::available()) GTEST_SKIP() << "no simulator";
  application();
  vek::testkit::IsolatedMachine machine;
  ::setenv("VEK_MODEM_TIME_SCALE", "0.01", 1);
  // The simulator and the router's device lookup below both use this path; that is how the modem's
  // port reaches the simulated modem.
  const std::string socket = machine.root() + "/modem.sock";
  {
    vek::testkit::LineSimulator sim(
        {"modem", "--socket", socket, "--address", "3:1", "--time-scale", "0.01", "--sessions", "1"});
    // The lookup is asked with the full port text, so the setting COM9 arrives with its device
    // prefix. Any other port gets a path that does not exist.
    CRouter router(
        {}, [&](const std::string& port) { return port == "\\\\.\\COM9" ? socket : std::string("/nonexistent"); });
    const std::vector<SettingsSection> channels = {
        section("Device", {{"Name", "mGroup1"}, {"Type", "*DialUpGroup"}}),
        section("Device", {{"Name", "m1"}, {"Type", "*DialUpModem"}, {"Port", "COM9"}, {"DialUpGroup", "mGroup1"}})};
    router.applySettings(serverSettings(&channels, nullptr));
    // The actions refer to these buttons, and the buttons to the router. Declared in this order,
    // they are destroyed in reverse: the window goes first and the simulator last.
    ModemButtons buttons(router);
    ServerWindow::Actions actions;
    actions.dial = [&] { return buttons.dial(); };
    actions.hangUp = [&] { return buttons.hangUp(); };
    actions.modemState = [&] { return buttons.state(); };
    actions.modemStatistics = [&] { return buttons.statistics(); };
    actions.modemList = [&] { return buttons.list(); };
    ServerWindow window(actions);
    window.show();

    window.refreshButton()->click();
    EXPECT_EQ(window.modemState()->text(), "Idle");
    EXPECT_EQ(window.modemStatistics()->text(), "Tries: 0\n Success: 0\n Errors: 0\nCallCount: 0");
    EXPECT_EQ(window.modemList()->text(), "\nModemGroup: mGroup1>Modem: m1, Port: \\\\.\\COM9, bps: 9600");
    // Dial keeps the state text; the call of 3:1 goes out, connects and logs on.
    window.dialButton()->click();
    EXPECT_EQ(window.modemState()->text(), "Idle");
    // Each poll clicks Refresh Modems, so that the label takes the modem's present state before it
    // is compared.
    EXPECT_TRUE(pumpUntil([&] {
      window.refreshButton()->click();
      return window.modemState()->text() == "Established";
    })) << window.modemState()->text().toStdString();
    // The outgoing call raises Tries and Success from 0 to 1 and leaves CallCount at 0.
    EXPECT_EQ(window.modemStatistics()->text(), "Tries: 1\n Success: 1\n Errors: 0\nCallCount: 0");
    // Hang Up lets go of the last reference: the modem hangs up and is idle again.
    window.hangUpButton()->click();
    EXPECT_FALSE(window.modemState()->text().isEmpty());
    EXPECT_TRUE(pumpUntil([&] {
      window.refreshButton()->click();
      return window.modemState()->text() == "Idle";
    })) << window.modemState()->text().toStdString();
    router.stop();
  }
  ::unsetenv("VEK_MODEM_TIME_SCALE");
}
