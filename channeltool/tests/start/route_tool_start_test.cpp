// "&Routings..." of a read-only ChannelTool starts "Prod:\System\RouteTool.Exe" with "ReadOnly=Yes"
// and the window of ChannelTool: the product folder of this test program (given by its
// environment) holds a RouteTool that records its arguments.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "channeltool/channel_window.h"
#include "testkit/isolation.h"
#include "testkit/scripted_message_box.h"
#include "toolcommon/gensub1.h"
#include "toolcommon/wrappers.h"
#include "vekglib/host_path.h"
#include "vekglib/message_box.h"

using namespace vek;
namespace fs = std::filesystem;

namespace {

int argc = 1;
char arg0[] = "channeltool_start_tests";
char* argv[] = {arg0, nullptr};

}  // namespace

TEST(ChannelToolStart, RoutingsStartsTheRouteToolReadOnlyWithTheWindowOfTheChannelTool) {
  // The product folder: the build's, with a RouteTool of the test's own.
  const std::string record = std::string(std::getenv("VEK_TEST_ROOT")) + "/argv.txt";
  ASSERT_TRUE(testkit::makeRecordingStandIn("RouteTool", record));

  QApplication app(argc, argv);
  testkit::ScriptedMessageBox box{kIdOk};
  const std::string file =
      files::toHostPath(toolcommon::toAnsi(toolcommon::VEKlibDLL::TransVirtDrive(u"AllLocalUsers:\\VEKcom.Ini", 0)));
  fs::create_directories(fs::path(file).parent_path());
  std::ofstream(file) << "[VEKcom]\nAutoCheck=5\n[Device]\nName=Serial1\nType=*WinPort\n";
  toolcommon::GenSub1::ReadCommandLine(u"ReadOnly=Yes /SwitchToApp=No");
  channeltool::FormMain w;
  w.start();
  w.show();
  w.view->handle = 4321;
  w.routings->click();
  // The stand-in ends at once; its record appears when it has run.
  for (int i = 0; i < 3000 && !fs::exists(record); ++i) QTest::qWait(10);
  ASSERT_TRUE(fs::exists(record));
  EXPECT_EQ(testkit::readFile(record), "RouteTool\nReadOnly=Yes\n/W=4321\n");
  w.editor->Modified = false;
  w.close();
}
