// The system view: shown on a document's address it connects at once and lists what the
// controller told (the simulated Halda controller behind the communication server on a pty); with
// nobody there it lists the disconnected state and opens no message box.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "controller_fakes.h"
#include "haldacomm/com_sub.h"
#include "haldacomm/mod_proj.h"
#include "haldacomm/module.h"
#include "haldacomm/vekapt_sub.h"
#include "haldaui/system_views.h"
#include "module_fakes.h"
#include "test_support.h"
#include "testkit/line_simulator.h"
#include "ui_fixture.h"

using namespace vek::halda;
using vek::halda::testing::FixtureCore;
using vek::halda::testing::NumberedTexts;
using vek::halda::testing::RecordingHost;
using vek::testkit::LineSimulator;

namespace {

// Writes under a temporary name and renames afterwards, so a reader never meets a half-written
// file. The stream is a temporary that closes at the end of its statement, before the rename.
void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path + ".new", std::ios::binary) << text;
  std::rename((path + ".new").c_str(), path.c_str());
}

// Collects the request bytes from the simulator's log in the order they were logged. A log that
// can't be opened gives an empty list.
std::vector<std::string> requestsIn(const std::string& log) {
  std::vector<std::string> out;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find("# request ");
    // The marker is 10 characters long. A line such as "# request 0c 07 08 14 04 for x" yields "0c
    // 07 08 14 04"; without " for " the rest of the line is kept.
    if (at == std::string::npos) continue;
    std::string hex = line.substr(at + 10);
    const size_t end = hex.find(" for ");
    if (end != std::string::npos) hex.resize(end);
    out.push_back(hex);
  }
  return out;
}

/// The overview's value of the row with that caption.
std::string row(SystemView& view, const std::string& caption) {
  PropListCtrl* list = view.Overview();
  for (int i = 1; i <= list->Items().Count(); ++i)
    if (list->At(i)->Caption() == caption) return list->At(i)->Value();
  // Tells a missing row from one with an empty value, a difference the disconnected test relies on
  // for the serial number.
  return "(none)";
}

// Initialises the system view but does not show it. Showing is what starts the connect, so each
// test first prepares the line or a failing client.
struct SystemViewTest : ::testing::Test {
  SystemViewTest() {
    view = std::make_shared<SystemView>(*host.chrome, host.pages[0]);
    host.chrome->SetView(0, view);
    host.chrome->InitViews();
  }
  // The communication manager is shared by all tests, so it is reset here while the members, comm
  // among them, still exist.
  ~SystemViewTest() override { CommMgr::Reset(); }
  NumberedTexts texts;
  // Address 12, 7. In the logged requests these are the leading bytes 0c 07.
  RecordingHost comm{12, 7};
  uitest::ViewHost host;
  std::shared_ptr<SystemView> view;
};

TEST_F(SystemViewTest, ShownOnADocumentItConnectsAtOnceAndListsTheController) {
  if (!LineSimulator::available()) GTEST_SKIP() << "no simulator";
  const char* root = std::getenv("VEK_TEST_ROOT");
  const char* machine = std::getenv("VEK_MACHINE_FOLDER");
  ASSERT_NE(machine, nullptr);
  const std::string log = std::string(root ? root : "/tmp") + "/halda.log";
  // Removes the log of an earlier run, whose requests would otherwise be compared too.
  std::remove(log.c_str());
  LineSimulator sim({"serial", "--model", "halda", "--halda-table", VEK_HALDA_LIBRARY_TABLE, "--log", log, "--address",
                     "12:7", "--cell", "241:43=17001.0", "--time-limit", "120"});
  // The device name Lines ties the two files together. The routing entry covers address 12 and
  // leads to the simulator's pty, whose path is known only once the simulator is running.
  writeFile(std::string(machine) + "/VEKcom.ini", "[Device]\nName=Lines\nPort=COM1\n");
  writeFile(std::string(machine) + "/VEKcomRouting.ini",
            "[Routing Entry]\nDevice=Lines\nMinPLA=1\nMaxPLA=255\nAddress=" + sim.ptyPath() + "\n");
  ::setenv("VEK_COMSERVER_IDLE", "20", 1);
  FixtureCore core;
  // The project keeps a pointer to this local object, so it is set back to null at the end of the
  // test, before core goes away.
  ModProj::SetCore(&core);
  VEKaptSub::InitWorkFolder("HaldaProgram");
  ASSERT_TRUE(ModProj::Open("System.rtc", 12, 7));
  TheModule() = Module{};
  CommMgr::Reset();

  host.chrome->ShowActiveView();
  // The connect of the controller object, in order: identification, versions, serial, model.
  const std::vector<std::string> expected{"0c 07 08 14 04", "0c 07 08 14 08", "0c 07 08 14 06",
                                          "0c 07 08 14 08", "0c 07 08 14 06", "0c 07 08 14 0a",
                                          "0c 07 08 14 0c", "0c 07 89 f1 2b", "0c 07 08 f1 24"};
  // The order and the repeated requests both count. In "0c 07 89 f1 2b" the last two bytes are 241
  // and 43, the cell given to the simulator as 17001.0, which the view shows as serial number
  // 17001.
  EXPECT_EQ(requestsIn(log), expected);
  EXPECT_EQ(row(*view, "Connection"), "T276");
  EXPECT_EQ(row(*view, "Model"), vek::toolcommon::toAnsi(vek::toolcommon::VEKlibDLL::ModelNumberToName(u"6811")));
  EXPECT_EQ(row(*view, "Serial number"), "17001");
  EXPECT_TRUE(texts.shown.empty());
  host.screenshot("system_view_connected");
  ModProj::Close();
  ModProj::SetCore(nullptr);
}

TEST_F(SystemViewTest, WithNobodyThereItListsTheDisconnectedStateWithoutAMessage) {
  vek::halda::testing::FakeClient client;
  // Each request fails, which plays a line without a controller.
  client.answer = [](const auto&, auto&) { return false; };
  client.failComErr = 4;  // no answer
  client.failModErr = 0;
  CommMgr::Reset();
  host.chrome->ShowActiveView();
  EXPECT_FALSE(CommMgr::IsConnected());
  EXPECT_EQ(row(*view, "Connection"), "T275");
  EXPECT_EQ(row(*view, "Serial number"), "");
  // The connect made by showing the view fails silently; the state appears only in the rows.
  EXPECT_TRUE(texts.shown.empty());
  EXPECT_TRUE(comm.infos.empty());
  // Command 3 refreshes with messages: the failure is reported then.
  EXPECT_EQ(host.chrome->DoCmd(3), 0);
  EXPECT_EQ(texts.shown, std::vector<std::string>{"T830"});
  EXPECT_EQ(host.chrome->DoCmd(4), 0);
  // A nonzero answer to command 6 means the view accepts validation, even when disconnected.
  EXPECT_NE(host.chrome->DoCmd(6), 0);
}

}  // namespace
