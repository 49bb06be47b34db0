// A chart of the room temperature read through the controller object from the communication
// server and the simulated Halda room controller on a pty, and what it plots once the
// controller has gone.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "../chart_fixture.h"
#include "haldacomm/com_sub.h"
#include "haldacomm/mod_proj.h"
#include "haldacomm/module.h"
#include "haldacomm/vekapt_sub.h"
#include "module_fakes.h"
#include "test_support.h"
#include "testkit/line_simulator.h"

using namespace vek::halda;
using vek::halda::testing::FixtureCore;
using vek::halda::testing::NumberedTexts;
using vek::halda::testing::RecordingHost;
using vek::testkit::LineSimulator;

namespace {

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path + ".new", std::ios::binary) << text;
  std::rename((path + ".new").c_str(), path.c_str());
}

TEST(ChartLine, PlotsTheControllersValuesAndThenTheMarkOfALostOne) {
  if (!LineSimulator::available()) GTEST_SKIP() << "no simulator";
  chart::testing::app();
  const char* machine = std::getenv("VEK_MACHINE_FOLDER");
  ASSERT_NE(machine, nullptr);
  // The room temperature starts at the table's 21.5. The poll (0x98) ends the simulator: the controller is gone from
  // then on.
  auto sim = std::make_unique<LineSimulator>(std::vector<std::string>{"serial", "--model", "halda", "--halda-table",
                                                                      VEK_HALDA_LIBRARY_TABLE, "--address", "12:7",
                                                                      "--fault", "0x98:close", "--time-limit", "120"});
  writeFile(std::string(machine) + "/VEKcom.ini", "[Device]\nName=Lines\nPort=COM1\n");
  writeFile(std::string(machine) + "/VEKcomRouting.ini",
            "[Routing Entry]\nDevice=Lines\nMinPLA=1\nMaxPLA=255\nAddress=" + sim->ptyPath() + "\n");
  ::setenv("VEK_COMSERVER_IDLE", "20", 1);  // outlasts a slow step under the thread checker
  FixtureCore core;
  NumberedTexts texts;
  RecordingHost host{12, 7};
  ModProj::SetCore(&core);
  VEKaptSub::InitWorkFolder("HaldaProgram");
  ASSERT_TRUE(ModProj::Open("Chart.rtc", 12, 7));
  TheModule() = Module{};
  CommMgr::Reset();
  ASSERT_TRUE(CommMgr::Connect(5, 0));

  chart::testing::ScriptedHost chartHost;
  chart::SetChartHost(&chartHost);
  {
    chart::FormRealTimeChart rtc;
    ASSERT_TRUE(rtc.AddSignal(chart::TesRTCMgr::NewSignal("Room temperature", "HaldaRoomTemp", "C"), 0));
    for (int i = 0; i < 3; ++i) rtc.HandleTimerTick();
    chart::PlotCurve& dpc = *rtc.Plot().Find("Room temperature");
    EXPECT_EQ(dpc.MaskedCount(), chart::kCurvePointCount - 3);
    // The simulated room warms by 0.1 at every read.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(dpc.Y(chart::kCurvePointCount - 3 + i), 21.5 + 0.1 * i, 1e-4) << i;
    EXPECT_TRUE(CommMgr::IsConnected());

    host.hints.clear();
    EXPECT_FALSE(TheModule().Poll());
    EXPECT_EQ(sim->waitExit(30000), 0);
    for (int i = 0; i < 2; ++i) rtc.HandleTimerTick();
    EXPECT_EQ(dpc.Y(chart::kCurvePointCount - 1), chart::kBadSample);
    EXPECT_EQ(dpc.Y(chart::kCurvePointCount - 2), chart::kBadSample);
    // The connection pane shows the loss once; no message box.
    EXPECT_FALSE(CommMgr::IsConnected());
    EXPECT_EQ(std::count(host.hints.begin(), host.hints.end(), 2), 1);
    EXPECT_TRUE(texts.shown.empty());
    EXPECT_TRUE(chartHost.errors.empty());
    rtc.CloseChart();
  }
  chart::SetChartHost(nullptr);
  ModProj::Close();
  ModProj::SetCore(nullptr);
  CommMgr::Reset();
}

}  // namespace
