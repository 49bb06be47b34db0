// Read Module Configuration against the communication server and the simulated Halda room
// controller on a pty: the name service resolves the document's variables in the module
// project, the passes read and write them, and the controller's frame log shows the writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "haldacomm/com_sub.h"
#include "haldacomm/mod_proj.h"
#include "haldacomm/read_mod_conf.h"
#include "haldacomm/vekapt_sub.h"
#include "line_support.h"
#include "module_fakes.h"
#include "test_support.h"
#include "testkit/line_simulator.h"

using namespace vek::halda;
using vek::halda::testing::FixtureCore;
using vek::halda::testing::NumberedTexts;
using vek::halda::testing::requestsIn;
using vek::halda::testing::writeFile;
using vek::testkit::LineSimulator;

namespace {

/// A tool that converts nothing and agrees to everything, and an editor flag.
class AgreeingHost : public ReadModConfHost {
 public:
  std::string GetText(int number) override { return "T" + std::to_string(number); }
  bool Callback(int16_t code, const std::string&) override {
    calls.push_back(code);
    return true;
  }
  bool EditorReadOnly() override { return false; }
  void SetEditEnabled(bool) override {}
  void SetModified() override {}
  // Handing back the given default keeps a run independent of settings stored on the machine.
  std::string GetSetting(const std::string&, const std::string&, const std::string& def) override { return def; }
  void SetSetting(const std::string&, const std::string&, const std::string&) override {}
  // ShowMessage and ShowInfo share one list, so the test's check for an empty list covers both
  // kinds of box.
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  void ShowInfo(const std::string& text) override { messages.push_back(text); }
  bool AskYesNo(const std::string&) override { return true; }
  void Beep() override {}
  void WaitPointer(bool) override {}
  std::vector<int16_t> calls;
  std::vector<std::string> messages;
};

// Runs a real dialog object against the simulator. Member order matters: sub is built with host,
// so host has to be declared before it and is destroyed after it.
class ReadModConfOnALine : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip returns from SetUp but TearDown still runs, so ModProj::Close is then called with no
    // project open.
    if (!LineSimulator::available()) GTEST_SKIP() << "no simulator";
    const char* root = std::getenv("VEK_TEST_ROOT");
    const char* machine = std::getenv("VEK_MACHINE_FOLDER");
    log = std::string(root ? root : "/tmp") + "/halda_rmc.log";
    // The tests count requests in this log, so entries left by an earlier run would spoil the
    // counts.
    std::remove(log.c_str());
    // The simulator answers as 12:7, the same address that ModProj::Open gets below; the two have
    // to be changed together.
    sim = std::make_unique<LineSimulator>(std::vector<std::string>{"serial", "--model", "halda", "--halda-table",
                                                                   VEK_HALDA_LIBRARY_TABLE, "--address", "12:7",
                                                                   "--log", log, "--time-limit", "120"});
    // Two files lead the server to the simulator: the first names the device Lines, the second
    // routes numbers 1 to 255 on that device to the pty. The pty path exists only once the
    // simulator has been created, so this has to follow it.
    writeFile(std::string(machine) + "/VEKcom.ini", "[Device]\nName=Lines\nPort=COM1\n");
    writeFile(std::string(machine) + "/VEKcomRouting.ini",
              "[Routing Entry]\nDevice=Lines\nMinPLA=1\nMaxPLA=255\nAddress=" + sim->ptyPath() + "\n");
    ::setenv("VEK_COMSERVER_IDLE", "20", 1);
    ModProj::SetCore(&core);
    VEKaptSub::InitWorkFolder("HaldaProgram");
    ASSERT_TRUE(ModProj::Open("Synch.rtc", 12, 7));
    sub.Port = ComSub::VEKcomPort;
  }
  // The project is closed while its core is still set, and the pointer is cleared before the
  // fixture, which owns the core, is destroyed.
  void TearDown() override {
    ModProj::Close();
    ModProj::SetCore(nullptr);
  }
  // The new entry's first argument is the current EntryCount, so the order of the calls numbers
  // the entries. The document's value is passed twice, and the variable goes in both bare and
  // qualified with the module name.
  void entry(const std::string& variable, const std::string& document) {
    sub.AddParam(int16_t(sub.EntryCount), 3, variable, document, document, {}, ModProj::QualifiedName(variable), 0);
  }

  FixtureCore core;
  NumberedTexts texts;
  AgreeingHost host;
  ReadModConfSub sub{host, LibraryReadModConfLine()};
  std::string log;
  std::unique_ptr<LineSimulator> sim;
};

}  // namespace

TEST_F(ReadModConfOnALine, ThreeDifferencesAreListedWrittenAndThenEqual) {
  entry("HaldaHardware", "1");            // equal integer
  entry("HaldaInternalTempComp", "1.5");  // real, 0 in the controller
  entry("HaldaAi1Comp", "0.00");          // equal real
  entry("HaldaAi1", "3");                 // integer, 0 in the controller
  entry("HaldaFrostGuard", "1");          // logic, 0 in the controller
  // The first pass resolves and reads all five entries and keeps a row only where document and
  // controller differ.
  sub.ShowDlg(ModProj::ProjectDir, nullptr);
  ASSERT_EQ(sub.GetState(), ReadModConfSub::State::Ready) << (host.messages.empty() ? "" : host.messages[0]);
  ASSERT_EQ(sub.Rows().size(), 3u);
  // Entries count from 1 in the order they were added. The first and third are equal, which leaves
  // 2, 4 and 5 as rows.
  const int expected[] = {2, 4, 5};
  for (size_t r = 0; r < 3; ++r) {
    EXPECT_EQ(sub.Rows()[r].Entry, expected[r]);
    EXPECT_TRUE(sub.Rows()[r].Checked);
  }
  EXPECT_EQ(sub.Entries[2].CtrlValue, "0");
  EXPECT_EQ(sub.Entries[5].CtrlValue, "0") << sub.Entries[5].CtrlText;
  // One request per entry makes five. The count is also the baseline that separates the writes
  // below from these reads.
  const size_t reads = requestsIn(log).size();
  EXPECT_EQ(reads, 5u);

  sub.UpdateController();
  EXPECT_FALSE(sub.DialogOpen);
  // The streamed text is evaluated only when the check fails, and then the list has a first
  // element to index.
  EXPECT_TRUE(host.messages.empty()) << host.messages[0];
  const std::vector<std::string> sent = requestsIn(log);
  // One request for each checked row and no more: the equal entries are not written.
  ASSERT_EQ(sent.size(), reads + 3);
  // Each logged request begins with the address in hex, so 12 and 7 give "0c 07 ", six characters
  // with the blanks.
  for (size_t i = reads; i < sent.size(); ++i) EXPECT_EQ(sent[i].substr(0, 6), "0c 07 ") << sent[i];

  // A second pass reads the controller again, so the values below are what it now holds and not
  // what the dialog remembered from writing.
  sub.ShowDlg(ModProj::ProjectDir, nullptr);
  EXPECT_EQ(sub.GetState(), ReadModConfSub::State::Empty) << sub.Rows()[0].Text;
  EXPECT_EQ(sub.Entries[2].CtrlValue, "1.5");
  EXPECT_EQ(sub.Entries[4].CtrlValue, "3");
  EXPECT_EQ(sub.Entries[5].CtrlValue, "1");
}

TEST_F(ReadModConfOnALine, ARecordFieldResolvesInEveryPass) {
  entry("timedp.posts(0).T1", "0");  // 7 in the controller
  entry("HaldaAi1", "3");            // 0 in the controller
  // Nothing is written between the passes, so both have to find the same two differences. The
  // second shows that resolving the record field does not depend on state that the first dialog
  // left behind or used up.
  for (int pass = 0; pass < 2; ++pass) {
    sub.ShowDlg(ModProj::ProjectDir, nullptr);
    ASSERT_EQ(sub.Rows().size(), 2u) << pass;
    for (const ReadModConfSub::Row& row : sub.Rows()) EXPECT_TRUE(row.Checked) << pass << " " << row.Text;
    EXPECT_EQ(sub.Entries[1].CtrlValue, "7") << pass << " " << sub.Entries[1].CtrlText;
    // Closing without UpdateController leaves 7 and 0 in the controller for the next pass.
    sub.CloseDlg();
  }
}
