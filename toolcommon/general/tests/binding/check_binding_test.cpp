// The binding check before a run, on the test machine's all-users folder, project folders of the
// test's own and the product folder's HostBind stand-in, which notes every start.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "test_folders.h"
#include "testkit/isolation.h"
#include "testkit/scripted_message_box.h"
#include "toolcommon/check_host_bind.h"
#include "toolcommon/gensub1.h"
#include "toolcommon/wrappers.h"
#include "vekglib/host_path.h"
#include "vekglib/message_box.h"
#include "vekglib/tsa.h"

using namespace vek::toolcommon;
namespace fs = std::filesystem;

namespace {

// Runs the binding check, the copying of the communication settings and the detaching on real
// files, then compares file contents, times, stored settings, message boxes and program starts.
// Workstation owns the settings files and removes them before and after a test, since the tests
// use the same paths. A test sets the binding with bind, writes the workstation's files and after
// them the computer's, whose times are derived from the former, and scripts its box answers before
// the call. HostBind runs as a separate process, so its starts are read from a log and have to be
// waited for.
std::string hostPath(const std::u16string& path) {
  return vek::files::toHostPath(toAnsi(VEKlibDLL::TransVirtDrive(path, 0x80000000u)));
}

void put(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A missing file gives a text that no expected content equals, so the comparison fails with a
// readable value.
std::string read(const std::string& path) { return fs::exists(path) ? vek::testkit::readFile(path) : "(missing)"; }

uint32_t fileTime(const std::string& path) {
  uint32_t tsa = 0;
  VEKGetFileTime(path.c_str(), &tsa);
  return tsa;
}

/// Puts the file's modification time an hour back, so that a copy made now differs in time.
void age(const std::string& path) { fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(1)); }

/// The starts of HostBind that its stand-in noted: one line each, its argument count first.
struct HostBindStarts {
  // VEK_TEST_ROOT must be set, because a std::string can't be built from a null pointer.
  std::string log = std::string(std::getenv("VEK_TEST_ROOT")) + "/HostBind.starts";
  // Starts noted for an earlier test must not count in this one.
  HostBindStarts() { fs::remove(log); }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    // Without a log the stream doesn't open and the loop ends at once, so no start gives an empty
    // list.
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  int withoutArguments() const {
    int n = 0;
    // The space after the count is part of the line, so a start without arguments reads "0 " and
    // the fence reads "1 fence".
    for (const std::string& l : lines()) n += l == "0 " ? 1 : 0;
    return n;
  }
  /// Starts the stand-in once more with the argument "fence" and waits (a bounded while) until
  /// it noted that and `expected` starts without arguments; gives the starts without arguments.
  int settle(int expected) const {
    // The fence is started after the call under test. Once it is in the log, an unwanted earlier
    // start has had time to show up too, which matters when 0 starts are expected.
    EXPECT_TRUE(GenSub1::StartApplication(u"Prod:\\Program\\HostBind.Exe", u"fence"));
    // 2000 rounds of 5 ms give at least 10 seconds. When they run out the count is returned as it
    // stands, and the caller's comparison fails.
    for (int i = 0; i < 2000; ++i) {
      const std::vector<std::string> l = lines();
      bool fenced = false;
      for (const std::string& line : l) fenced = fenced || line == "1 fence";
      // The fence alone isn't enough: the processes run side by side, so it may be noted before a
      // start that came earlier.
      if (fenced && withoutArguments() >= expected) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const int n = withoutArguments();
    fs::remove(log);
    return n;
  }
};

/// The workstation's settings and files, and a project with a logical computer "PC1".
struct Workstation {
  std::string morvane = hostPath(u"AllLocalUsers:\\Morvane.Ini");
  std::string channel = hostPath(u"AllLocalUsers:\\VEKcom.Ini");
  std::string routing = hostPath(u"AllLocalUsers:\\VEKcomRouting.Ini");
  std::string channelManual = hostPath(u"AllLocalUsers:\\VEKcom.Manual.Ini");
  std::string routingManual = hostPath(u"AllLocalUsers:\\VEKcomRouting.Manual.Ini");
  std::string project = tests::folder("Projects/Plant");
  std::string other = tests::folder("Projects/Office");
  std::string computer = project + "/PC1";
  Workstation() {
    // Removing a file that doesn't exist is no error, so this also works on an empty folder.
    for (const std::string& f : {morvane, channel, routing, channelManual, routingManual}) fs::remove(f);
    fs::create_directories(computer);
  }
  ~Workstation() {
    for (const std::string& f : {morvane, channel, routing, channelManual, routingManual}) fs::remove(f);
  }
  // Rewrites Morvane.Ini as a whole. An empty argument leaves its key out instead of writing an
  // empty value, and an empty boundMode leaves out the [VEKcom] section too.
  void bind(const std::string& boundMode, const std::string& thisProject, const std::string& hostBind) const {
    std::string text = "[Morvane]\r\n";
    if (!thisProject.empty()) text += "ThisProject=" + thisProject + "\r\n";
    if (!hostBind.empty()) text += "HostBind=" + hostBind + "\r\n";
    if (!boundMode.empty()) text += "[VEKcom]\r\nBoundMode=" + boundMode + "\r\n";
    put(morvane, text);
  }
  std::string setting(const char16_t* section, const char16_t* key) const {
    // The default tells a missing key, which gives "(none)", from one that is there but empty, as
    // after detaching.
    return toAnsi(GenSub1::GetProfileSetting(u"AllLocalUsers:\\Morvane.Ini", section, key, u"(none)"));
  }
  // The texts AutoCheck=1 and old=1 mark the workstation's own files; the computer's files have
  // AutoCheck=5 and new=1, so a test sees which side it reads.
  void workstationFiles() const {
    put(channel, "[VEKcom]\r\nAutoCheck=1\r\n");
    put(routing, "[Routing]\r\nold=1\r\n");
    age(channel);
    age(routing);
  }
  // Call workstationFiles first: the times are taken from its files, and last_write_time throws
  // when they are missing.
  void computerFiles() const {
    put(computer + "/VEKcom.Vek", "[VEKcom]\r\nAutoCheck=5\r\n");
    put(computer + "/VEKcomRouting.Vek", "[Routing]\r\nnew=1\r\n");
    // The computer's files are made older than the workstation's: the channel file is 1 + 2 = 3
    // hours back and the routing file 1 + 3 = 4. They are still expected to be copied, so a
    // difference in time counts, not the newer file.
    fs::last_write_time(computer + "/VEKcom.Vek", fs::last_write_time(channel) - std::chrono::hours(2));
    fs::last_write_time(computer + "/VEKcomRouting.Vek", fs::last_write_time(routing) - std::chrono::hours(3));
  }
};

std::string upper(std::string s) {
  // The cast is needed because toupper is undefined for negative char values.
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Each row is one state of the workstation and its expected outcome. For example "bound elsewhere,
// OK then No" answers 1 and 7: the run is refused, HostBind starts once, BoundMode becomes "No"
// and HostBind becomes empty. Cancel at either box also refuses the run, but starts nothing and
// leaves the binding as it was.
TEST(CheckBinding, RunsAreAllowedOrRefusedByTheBindingState) {
  enum class Project { Same, SameButCase, Other, Missing };
  const struct Case {
    const char* what;
    const char* boundMode;
    // Missing leaves the ThisProject key out; the other three write a path.
    Project thisProject;
    const char* hostBind;
    const char* commInProject;  ///< CommSettingsInProject, null: no ProjectProperties.Vek
    // Button numbers in the order the boxes appear: 1 is OK, 2 Cancel and 7 No.
    std::vector<int> answers;
    bool allowed;
    int starts;
    bool copied;
    const char* boundModeAfter;
    const char* hostBindAfter;
  } cases[] = {
      {"never bound", "", Project::Missing, "", nullptr, {}, true, 0, false, "(none)", "(none)"},
      {"never bound, project without the key", "", Project::Missing, "", "no", {}, true, 0, false, "(none)", "(none)"},
      {"never bound, settings in the project",
       "",
       Project::Missing,
       "",
       "yes",
       {},
       false,
       1,
       false,
       "(none)",
       "(none)"},
      {"bound in another case", "yes", Project::SameButCase, "PC1", "yes", {}, true, 0, true, "yes", "PC1"},
      {"bound, no computer", "Yes", Project::Other, "", nullptr, {}, true, 0, false, "Yes", "(none)"},
      {"detached", "No", Project::Same, "PC1", nullptr, {}, true, 0, false, "No", "PC1"},
      {"bound elsewhere, OK then No", "Yes", Project::Other, "PC1", nullptr, {1, 7}, false, 1, false, "No", ""},
      {"bound elsewhere, Cancel", "Yes", Project::Other, "PC1", nullptr, {2}, false, 0, false, "Yes", "PC1"},
      {"bound elsewhere, OK then Cancel", "Yes", Project::Other, "PC1", nullptr, {1, 2}, false, 0, false, "Yes", "PC1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew for each row, so the settings files of the row before are gone.
    Workstation w;
    HostBindStarts starts;
    vek::testkit::ScriptedMessageBox boxes(vek::kIdCancel);
    for (int a : c.answers) boxes.answer({a});
    // SameButCase turns the whole path into capitals. The row expects the files to be copied, so
    // the project paths have to compare equal without regard to case.
    const std::string bound = c.thisProject == Project::SameButCase ? upper(w.project)
                              : c.thisProject == Project::Other     ? w.other
                              : c.thisProject == Project::Same      ? w.project
                                                                    : "";
    w.bind(c.boundMode, bound, c.hostBind);
    if (c.commInProject)
      put(w.project + "/ProjectProperties.Vek",
          std::string("[Project]\r\nCommSettingsInProject=") + c.commInProject + "\r\n");
    w.workstationFiles();
    w.computerFiles();

    EXPECT_EQ(CheckHostBindSub::CheckBinding(fromAnsi(w.project)), c.allowed);
    // settle gets the expected count so that it can stop early. It also empties the log for the
    // next row.
    EXPECT_EQ(starts.settle(c.starts), c.starts);
    EXPECT_EQ(read(w.channel), c.copied ? "[VEKcom]\r\nAutoCheck=5\r\n" : "[VEKcom]\r\nAutoCheck=1\r\n");
    EXPECT_EQ(read(w.routing), c.copied ? "[Routing]\r\nnew=1\r\n" : "[Routing]\r\nold=1\r\n");
    EXPECT_EQ(w.setting(u"VEKcom", u"BoundMode"), c.boundModeAfter);
    EXPECT_EQ(w.setting(u"Morvane", u"HostBind"), c.hostBindAfter);
    // An extra box fails here as well as a box that didn't appear.
    EXPECT_EQ(boxes.shown().size(), c.answers.size());
  }
}

TEST(CheckBinding, TheWarningNamesBothProjectsAndDetachingEmptiesTheBinding) {
  Workstation w;
  HostBindStarts starts;
  vek::testkit::ScriptedMessageBox boxes;
  boxes.answer({vek::kIdOk, vek::kIdNo});
  w.bind("Yes", w.other, "PC7");
  // No computer files are written, since this path has to leave the channel file alone.
  w.workstationFiles();
  EXPECT_FALSE(CheckHostBindSub::CheckBinding(fromAnsi(w.project)));
  const std::vector<vek::MessageBoxRequest> shown = boxes.shown();
  // Stops the test here when a box is missing, as both are indexed below.
  ASSERT_EQ(shown.size(), 2u);
  // The low four bits of a message box type choose the buttons; the mask drops flags such as the
  // icon.
  EXPECT_EQ(shown[0].type & 0xF, 1u);  // OK and Cancel
  EXPECT_EQ(shown[1].type & 0xF, 3u);  // Yes, No and Cancel
  const std::string warning = shown[0].text;
  // rfind with start 0 can match just at the beginning, so this is a test for the prefix.
  EXPECT_EQ(
      warning.rfind("This (physical) computer is attached to the following (logical) computer:\r\n* Project: ", 0), 0u)
      << warning;
  // The name is the last folder of the project path, Projects/Office giving Office. The path after
  // the bracket depends on the test root and isn't compared.
  EXPECT_NE(warning.find("* Project: Office ("), std::string::npos) << warning;
  EXPECT_NE(warning.find("\r\n* Computer: PC7\r\n\r\nYou are however running the following project now: Plant ("),
            std::string::npos)
      << warning;
  EXPECT_NE(warning.find("Computers used for designing (and testing) several projects, should NOT be attached to any "
                         "(logical) computer and you should configure the communication settings manually.\r\n\r\n"),
            std::string::npos)
      << warning;
  const std::string last = "Hit 'Ok' to detach this computer (and be able to configure the communication settings).";
  EXPECT_EQ(warning.substr(warning.size() - last.size()), last);
  EXPECT_NE(shown[1].text.find("Do you wish to go back to the previous communication settings (you had when this "
                               "computer was detached) ?"),
            std::string::npos);
  EXPECT_EQ(w.setting(u"VEKcom", u"BoundMode"), "No");
  // The keys are expected to be there and empty; a removed key would read "(none)".
  EXPECT_EQ(w.setting(u"Morvane", u"ThisProject"), "");
  EXPECT_EQ(w.setting(u"Morvane", u"HostBind"), "");
  EXPECT_EQ(starts.settle(1), 1);
  EXPECT_EQ(read(w.channel), "[VEKcom]\r\nAutoCheck=1\r\n");
}

TEST(UpdateCommSettings, CopiesCarryTheirSourcesTimesAndASecondCheckCopiesNothing) {
  Workstation w;
  vek::testkit::ScriptedMessageBox boxes;
  // The path in capitals makes this go through the comparison without case as well.
  w.bind("yes", upper(w.project), "PC1");
  w.workstationFiles();
  w.computerFiles();
  EXPECT_TRUE(CheckHostBindSub::CheckBinding(fromAnsi(w.project)));
  EXPECT_EQ(read(w.channel), "[VEKcom]\r\nAutoCheck=5\r\n");
  EXPECT_EQ(read(w.routing), "[Routing]\r\nnew=1\r\n");
  // Equal times are what lets the second check see that nothing has changed.
  EXPECT_EQ(fileTime(w.channel), fileTime(w.computer + "/VEKcom.Vek"));
  EXPECT_EQ(fileTime(w.routing), fileTime(w.computer + "/VEKcomRouting.Vek"));
  // The link is a second name for the file as it is now. If the second check put a new file in its
  // place, the two names would no longer mean the same file.
  fs::create_hard_link(w.channel, w.channel + ".same");
  fs::create_hard_link(w.routing, w.routing + ".same");
  EXPECT_TRUE(CheckHostBindSub::CheckBinding(fromAnsi(w.project)));
  EXPECT_TRUE(fs::equivalent(w.channel, w.channel + ".same"));
  EXPECT_TRUE(fs::equivalent(w.routing, w.routing + ".same"));
  // Workstation doesn't remove these names, and create_hard_link would throw if one were left for
  // the next run.
  fs::remove(w.channel + ".same");
  fs::remove(w.routing + ".same");
  EXPECT_TRUE(boxes.shown().empty());

  // Only the routing file differs: both are copied again.
  put(w.computer + "/VEKcomRouting.Vek", "[Routing]\r\nnewer=1\r\n");
  EXPECT_TRUE(CheckHostBindSub::UpdateCommSettings(fromAnsi(w.computer)));
  EXPECT_EQ(read(w.routing), "[Routing]\r\nnewer=1\r\n");
}

TEST(UpdateCommSettings, FilesMissingOnBothSidesAreEqual) {
  Workstation w;
  vek::testkit::ScriptedMessageBox boxes;
  // The constructor removed the workstation's files and this test writes none for the computer.
  // Nothing to copy counts as success and creates no file.
  EXPECT_TRUE(CheckHostBindSub::UpdateCommSettings(fromAnsi(w.computer)));
  EXPECT_FALSE(fs::exists(w.channel));
  EXPECT_FALSE(fs::exists(w.routing));
  EXPECT_TRUE(boxes.shown().empty());
}

TEST(UpdateCommSettings, AMissingChannelCopyIsReportedAndTheRunStillStarts) {
  Workstation w;
  vek::testkit::ScriptedMessageBox boxes;
  w.bind("Yes", w.project, "PC1");
  w.workstationFiles();
  w.computerFiles();
  fs::remove(w.computer + "/VEKcom.Vek");
  // The routing file is there and differs, yet it isn't copied either: one missing source keeps
  // both old files.
  EXPECT_FALSE(CheckHostBindSub::UpdateCommSettings(fromAnsi(w.computer)));
  EXPECT_TRUE(boxes.sawText("VEKcom.Vek does not exist."));
  EXPECT_EQ(read(w.channel), "[VEKcom]\r\nAutoCheck=1\r\n");
  EXPECT_EQ(read(w.routing), "[Routing]\r\nold=1\r\n");
  // Cleared so that the message found below can only come from CheckBinding.
  boxes.clear();
  // UpdateCommSettings gives false for the same files, but CheckBinding reports the problem and
  // still allows the run.
  EXPECT_TRUE(CheckHostBindSub::CheckBinding(fromAnsi(w.project)));
  EXPECT_TRUE(boxes.sawText("VEKcom.Vek does not exist."));
  EXPECT_EQ(read(w.routing), "[Routing]\r\nold=1\r\n");
}

TEST(UpdateCommSettings, ACopyThatFailsPartWayLeavesTheOldFile) {
  Workstation w;
  vek::testkit::ScriptedMessageBox boxes;
  w.workstationFiles();
  w.computerFiles();
  // The source has 10 + 200000 + 2 = 200012 bytes, about twice the limit set next, so writing the
  // copy fails after it has begun.
  put(w.computer + "/VEKcom.Vek", "[VEKcom]\r\n" + std::string(200000, ';') + "\r\n");
  ASSERT_FALSE(vek::platform::limitFileSize(100000));
  EXPECT_FALSE(CheckHostBindSub::UpdateCommSettings(fromAnsi(w.computer)));
  // The largest value lifts the limit again. The check before it is an EXPECT, so a failure there
  // doesn't skip this and leave the limit on for later tests.
  ASSERT_FALSE(vek::platform::limitFileSize(uint64_t(-1)));
  EXPECT_EQ(read(w.channel), "[VEKcom]\r\nAutoCheck=1\r\n");
  EXPECT_EQ(read(w.routing), "[Routing]\r\nold=1\r\n");
}

TEST(Detach, YesRestoresTheDetachedSettingsThatExist) {
  Workstation w;
  vek::testkit::ScriptedMessageBox boxes;
  boxes.answer({vek::kIdYes});
  w.bind("Yes", w.project, "PC1");
  w.workstationFiles();
  // Only the channel file has a detached version, so it alone is replaced and the routing file
  // keeps its text.
  put(w.channelManual, "[VEKcom]\r\nManual=1\r\n");
  EXPECT_TRUE(CheckHostBindSub::Detach());
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(read(w.channel), "[VEKcom]\r\nManual=1\r\n");
  EXPECT_EQ(read(w.routing), "[Routing]\r\nold=1\r\n");
  EXPECT_EQ(w.setting(u"VEKcom", u"BoundMode"), "No");
  // Detach called directly with Yes leaves HostBind filled, unlike the detaching through
  // CheckBinding with No, which empties it.
  EXPECT_EQ(w.setting(u"Morvane", u"HostBind"), "PC1");
}

}  // namespace
