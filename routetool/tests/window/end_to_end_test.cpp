// Both tools as a new user drives them, on a machine whose server runs: ChannelTool adds a serial
// channel to the simulator's pty and RouteTool a route to it, each with its fields, Enter and
// Ctrl+S; the running server sends the next request for that address there. A second RouteTool
// with the same caption brings the first forward and ends. Both windows are saved for review.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "channeltool/channel_window.h"
#include "platform/process.h"
#include "routetool/route_window.h"
#include "testkit/child_lines.h"
#include "testkit/host_process.h"
#include "testkit/isolation.h"
#include "testkit/line_simulator.h"
#include "testkit/scripted_message_box.h"
#include "toolcommon/gensub1.h"
#include "toolcommon/wrappers.h"
#include "vekglib/comsynch.h"
#include "vekglib/host_path.h"
#include "vekglib/loops.h"
#include "vekglib/message_box.h"
#include "vekglib/qt/qt_companion.h"
#include "vekglib/qt/qt_windows.h"
#include "vekglib/shared_heap.h"

using namespace vek;
using namespace vek::toolcommon;
using namespace vek::toolcommon::editor;
namespace fs = std::filesystem;

namespace {

int argc = 1;
char arg0[] = "routetool_window_tests";
char* argv[] = {arg0, nullptr};

QApplication& app() {
  static QApplication* instance = new QApplication(argc, argv);
  return *instance;
}

std::string hostPath(const std::u16string& path) {
  return files::toHostPath(toAnsi(VEKlibDLL::TransVirtDrive(path, 0x80000000u)));
}

template <class Pred>
bool pumpUntil(Pred done, int ms = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done() && std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    VEKlibDoMsgQueue();
  }
  return done();
}

void click(QListWidget* list, int row) {
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
}

void type(QLineEdit* edit, const QString& text) {
  edit->setFocus();
  edit->selectAll();
  QTest::keyClicks(edit, text);
}

constexpr char kIdent[] = "SIMA 43-2  ";

}  // namespace

TEST(ComToolsEndToEnd, ChannelAndRouteMadeInTheWindowsCarryTheNextRequestToTheSimulator) {
  if (!testkit::LineSimulator::available()) GTEST_SKIP() << "no simulator";
  app();
  VEKlibUseSharedMemory();
  qt::installWaitBackend();
  testkit::ScriptedMessageBox box{kIdOk};
  testkit::LineSimulator sim({"serial", "--address", "1:2", "--ident", kIdent, "--time-limit", "120"});
  // The machine as its set-up left it: the default channel leads nowhere, no route yet.
  const std::string channels = hostPath(u"AllLocalUsers:\\VEKcom.Ini");
  fs::create_directories(fs::path(channels).parent_path());
  std::ofstream(channels) << "[VEKcom]\nDefault=Other\nAutoCheck=5\n"
                             "[Device]\nName=Other\nType=*TCP/IP\nHost=127.0.0.1\nPort=9\n";
  platform::ChildProcess server;
  std::string pending, line;
  {
    const std::string host = testkit::testHostPath();
    platform::ChildProcess::Options options;
    options.setEnvironment = {{"VEK_COMSERVER_IDLE", "120"},
                              {"VEK_DEBUG_PAGE_PORT", "1"},
                              {"VEK_SERIAL_MAP", "COM5=" + sim.ptyPath()},
                              // A viewer the server starts for its messages ends by itself.
                              {"VEK_VIEWER_LIFETIME", "3"}};
    options.pipeStdout = true;
    ASSERT_FALSE(
        platform::ChildProcess::start({host.substr(0, host.rfind('/')) + "/VEKcom32", "--verbose"}, options, server));
    while (testkit::readChildLine(server, pending, 15000, line) && line != "VEKcom32: ready") {
    }
    ASSERT_EQ(line, "VEKcom32: ready");
  }
  GenSub1::ReadCommandLine(u"");

  // ChannelTool: New, the type, the name and the port, Enter, Ctrl+S.
  channeltool::FormMain c;
  c.start();
  c.show();
  c.view->handle = qt::enterInWindowDirectory(&c, "VEKtoolMainWindow");
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&c));
  ASSERT_EQ(c.editor->ObjectCount, 1);
  click(c.list, 0);
  c.enter->click();
  ASSERT_EQ(c.enter->text(), QStringLiteral("Add"));
  c.types->setCurrentIndex(0);
  emit c.types->activated(0);
  type(c.name, QStringLiteral("Sim"));
  QComboBox* port = c.spread->dropDown(1);
  ASSERT_NE(port, nullptr);
  port->setFocus();
  port->lineEdit()->selectAll();
  QTest::keyClicks(port->lineEdit(), QStringLiteral("COM5"));
  c.enter->click();
  ASSERT_EQ(c.editor->ObjectCount, 2) << (box.shown().empty() ? "" : box.shown().back().text);
  c.activateWindow();
  QTest::keyClick(&c, Qt::Key_S, Qt::ControlModifier);
  EXPECT_FALSE(c.editor->Modified);
  const std::string channelText = testkit::readFile(channels);
  EXPECT_NE(channelText.find("Name = \"Sim\""), std::string::npos) << channelText;
  EXPECT_NE(channelText.find("Port = \"Com5\""), std::string::npos) << channelText;

  // The running server takes the new channel, as a user sees in its output, before the route is
  // made.
  bool applied = false;
  while (!applied && testkit::readChildLine(server, pending, 20000, line))
    applied = line.find("Settings applied: 2 channels") != std::string::npos;
  EXPECT_TRUE(applied);

  // RouteTool: New, Min PLA, Min ELA, the channel, Enter, Ctrl+S.
  routetool::FormMain r;
  r.start();
  r.show();
  r.view->handle = qt::enterInWindowDirectory(&r, "VEKtoolMainWindow");
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&r));
  click(r.list, 0);
  r.enter->click();
  ASSERT_EQ(r.enter->text(), QStringLiteral("Add"));
  type(r.minPla, QStringLiteral("1"));
  type(r.minEla, QStringLiteral("2"));
  r.channel->setFocus();
  r.channel->lineEdit()->selectAll();
  QTest::keyClicks(r.channel->lineEdit(), QStringLiteral("Sim"));
  r.enter->click();
  ASSERT_EQ(r.editor->ObjectCount, 1) << (box.shown().empty() ? "" : box.shown().back().text);
  r.activateWindow();
  QTest::keyClick(&r, Qt::Key_S, Qt::ControlModifier);
  EXPECT_FALSE(r.editor->Modified);
  const std::string routes = testkit::readFile(hostPath(u"AllLocalUsers:\\VEKcomRouting.Ini"));
  EXPECT_NE(routes.find("Device = \"Sim\""), std::string::npos) << routes;

  // The server reads the files again when told of the change: the next requests reach 1:2.
  const uint8_t identify[3] = {1, 2, 0x19};
  uint8_t answer[128] = {};
  uint16_t length = 0, com = 99, mod = 0;
  int32_t combined = 0;
  std::string got;
  EXPECT_TRUE(pumpUntil(
      [&] {
        length = sizeof answer;
        VEKcomSynch(identify, 3, 1, answer, &length, &com, &mod, 0x80000000u, &combined, "");
        got.assign(reinterpret_cast<const char*>(answer), com == 0 ? length : 0);
        return got.find(kIdent) != std::string::npos;
      },
      30000))
      << "communication error " << com;

  const std::string folder = VEK_SCREENSHOT_DIR;
  fs::create_directories(folder);
  EXPECT_TRUE(c.grab().save(QString::fromStdString(folder + "/channeltool_window.png")));
  EXPECT_TRUE(r.grab().save(QString::fromStdString(folder + "/routetool_window.png")));

  // A second RouteTool of the same caption brings this one forward and ends.
  r.hide();
  platform::ChildProcess second;
  const std::string program = std::string(std::getenv("VEK_PRODUCT_DIR")) + "/System/RouteTool";
  ASSERT_FALSE(platform::ChildProcess::start({program}, {}, second));
  int code = -1;
  EXPECT_TRUE(pumpUntil([&] { return second.wait(0, code); }, 30000));
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(pumpUntil([&] { return r.isVisible(); }, 10000));

  // The same for ChannelTool, whose caption follows the channel file's read-only state.
  c.hide();
  platform::ChildProcess third;
  ASSERT_FALSE(
      platform::ChildProcess::start({std::string(std::getenv("VEK_PRODUCT_DIR")) + "/System/ChannelTool"}, {}, third));
  code = -1;
  EXPECT_TRUE(pumpUntil([&] { return third.wait(0, code); }, 30000));
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(pumpUntil([&] { return c.isVisible(); }, 10000));

  c.editor->Modified = r.editor->Modified = false;
  c.close();
  r.close();
  server.kill(15);
  while (testkit::readChildLine(server, pending, 15000, line)) std::fprintf(stderr, "server: %s\n", line.c_str());
  if (!server.wait(15000, code)) server.kill(9);
  qt::removeWaitBackend();
  VEKlibUnUseSharedMemory();
}
