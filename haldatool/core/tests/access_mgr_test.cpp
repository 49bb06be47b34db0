// Access rights against a scripted controller, log-on dialog and message box.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <string>

#include "core_fixture.h"
#include "haldacore/access_mgr.h"
#include "haldamodel/synch_cfg.h"
#include "job_fakes.h"
#include "testkit/scripted_message_box.h"
#include "vekglib/host_path.h"
#include "vekglib/message_box.h"

namespace {

using namespace vek::halda;
namespace Access = vek::halda::AccessMgr;

/// Log-on and password dialogs that answer as told and record the level they were shown with.
class ScriptedDialogs : public Access::AccessDialogs {
 public:
  struct Answer {
    bool ok = true;
    int32_t rights = 3;
    std::string psw, newPsw;
  };
  // The level is recorded before the queue is looked at, so a dialog that finds no answer still
  // counts as shown. An empty queue acts like a cancelled dialog and leaves rights and psw as the
  // caller passed them.
  bool ShowLogOn(int32_t& rights, std::string& psw) override {
    shownWith.push_back(rights);
    if (answers.empty()) return false;
    const Answer a = answers.front();
    answers.pop_front();
    rights = a.rights;
    psw = a.psw;
    return a.ok;
  }
  // Works through the same queue as ShowLogOn, so a test that logs on and then changes the
  // password must queue its answers in that order.
  bool ShowChangePsw(int32_t rights, std::string& oldPsw, std::string& newPsw) override {
    shownWith.push_back(rights);
    if (answers.empty()) return false;
    const Answer a = answers.front();
    answers.pop_front();
    oldPsw = a.psw;
    newPsw = a.newPsw;
    return a.ok;
  }
  std::deque<Answer> answers;
  std::vector<int32_t> shownWith;
};

// Starts each test logged off, which the access functions report as level 5, with 4711 stored as
// the password and a time-out of 15 minutes.
class AccessTest : public halda_test::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    Access::SetDialogs(&dialogs);
    Access::SetLogOnTimeout(15);
    Access::Init();
    controller.stored = Variant(int16_t(4711));
  }
  void TearDown() override {
    // The access functions sit in a namespace and outlive the fixture, while dialogs is a member
    // of it. Taking the pointer back here keeps them from holding the address of a destroyed
    // object.
    Access::SetDialogs(nullptr);
    Access::Init();
    // The time-out written goes with the test.
    std::filesystem::remove(
        vek::files::toHostPath(TesTool::TranslatePath(std::string("CurrentUser:\\") + TesTool::kSettingsFile)));
    CoreTest::TearDown();
  }
  // Queues one accepted answer and asks for the same level. The default password matches the
  // stored 4711, so a plain logOn(3) succeeds while the controller is readable.
  void logOn(int32_t rights, const std::string& psw = "4711") {
    dialogs.answers.push_back({true, rights, psw, {}});
    Access::LogOn(rights);
  }
  // Without ar the text comes back with its @AR tag still in it, which the test of the status
  // texts relies on.
  std::string text(int n, const std::string& ar = {}) {
    return ar.empty() ? tool.GetText(n) : tool.ReplaceTags(tool.GetText(n), {"@AR", ar});
  }

  ScriptedDialogs dialogs;
  halda_test::RecordingView view;
  halda_test::ScriptedController controller;
  // Must stay below view and controller: members are built in declaration order, and this one is
  // handed both.
  halda_test::JobServicesInstalled installed{view, controller};
  // An offered log-on is declined unless the test scripts a Yes first.
  vek::testkit::ScriptedMessageBox box{vek::kIdNo};
};

// A lower number means more rights, so level 3 covers requests for 3 and 5 but not for 1.
// Declining the offer leaves just the one question on the screen and the check fails; accepting it
// opens the log-on dialog at the requested level.
TEST_F(AccessTest, AtLevelThreeChecksForThreeAndFivePassAndOneOffersALogOn) {
  logOn(3);
  ASSERT_EQ(Access::GetAccessRights(), 3);
  box.clear();
  EXPECT_TRUE(Access::CheckAccessRights(3));
  EXPECT_TRUE(Access::CheckAccessRights(5));
  EXPECT_TRUE(box.shown().empty());
  EXPECT_FALSE(Access::CheckAccessRights(1));
  ASSERT_EQ(box.shown().size(), 1u);
  EXPECT_EQ(box.shown()[0].text, text(617, text(601)));
  // Yes, and a log-on at level 1 with the right password.
  box.answer({vek::kIdYes});
  dialogs.answers.push_back({true, 1, "4711", {}});
  EXPECT_TRUE(Access::CheckAccessRights(1));
  EXPECT_EQ(dialogs.shownWith.back(), 1);
  EXPECT_EQ(Access::GetAccessRights(), 1);
}

// The log-on itself succeeds, at level 3 instead of the 1 asked for. The check must compare again
// afterwards: it fails with message 620, yet the level gained is kept.
TEST_F(AccessTest, TheRightsStillTooLowAfterTheOfferedLogOn) {
  box.answer({vek::kIdYes});
  dialogs.answers.push_back({true, 3, "4711", {}});
  EXPECT_FALSE(Access::CheckAccessRights(1));
  EXPECT_EQ(Access::GetAccessRights(), 3);
  EXPECT_TRUE(box.sawText(text(620)));
}

// The index is the level minus one: level 1 reads DiaPasswords(0), level 3 reads DiaPasswords(2).
// Comparing the whole log also shows that a log-on reads one variable once and writes nothing.
TEST_F(AccessTest, EachLevelReadsItsOwnPasswordVariable) {
  logOn(1);
  logOn(3);
  EXPECT_EQ(controller.log, (std::vector<std::string>{"read DiaPasswords(0)", "read DiaPasswords(2)"}));
  EXPECT_TRUE(view.saw("TOOLS.LOG_OFF on"));
  EXPECT_TRUE(view.saw("TOOLS.CHANGE_PSW on"));
  EXPECT_TRUE(view.saw("update 3 0"));
}

TEST_F(AccessTest, TypedPasswordsMustBeWholeNumbers) {
  // With 0 stored, a text that was silently converted to 0, such as "" or "abc", would log on by
  // mistake. The refused 99999 also lies beyond the 16-bit range, and blanks or a plus sign around
  // a whole number are accepted.
  controller.stored = Variant(int16_t(0));
  const struct {
    const char* typed;
    bool logsOn;
  } cases[] = {{"", false},      {"abc", false}, {"0x", false}, {"0.5", false},
               {"99999", false}, {"0", true},    {" 0 ", true}, {"+0", true}};
  for (const auto& c : cases) {
    // A failed log-on keeps the current level, so a level left from an earlier case would hide the
    // expected 5.
    Access::DoLogOff();
    box.clear();
    logOn(3, c.typed);
    EXPECT_EQ(Access::GetAccessRights(), c.logsOn ? 3 : 5) << c.typed;
    EXPECT_EQ(box.sawText(text(611)), !c.logsOn) << c.typed;
  }
  controller.stored = Variant(int16_t(-12));
  logOn(1, "-12");
  EXPECT_EQ(Access::GetAccessRights(), 1);
}

TEST_F(AccessTest, AnUnreadablePasswordVariableOrAWrongPasswordChangesNothing) {
  controller.readable = false;
  logOn(3);
  EXPECT_EQ(Access::GetAccessRights(), 5);
  EXPECT_TRUE(box.sawText(text(612)));
  controller.readable = true;
  logOn(3, "4712");
  EXPECT_EQ(Access::GetAccessRights(), 5);
  EXPECT_TRUE(box.sawText(text(611)));
  // The password is right but the dialog returns false, so the cancel alone has to stop the
  // log-on.
  dialogs.answers.push_back({false, 3, "4711", {}});
  Access::LogOn(3);
  EXPECT_EQ(Access::GetAccessRights(), 5);
  // No message holds a password.
  for (const auto& shown : box.shown()) {
    EXPECT_EQ(shown.text.find("4711"), std::string::npos);
    EXPECT_EQ(shown.text.find("4712"), std::string::npos);
  }
}

// A message of 0 marks the case that succeeds and shows 613. An old or new text that is no whole
// number, or an unreadable variable, gives 616; a well-formed but wrong old password gives 614.
TEST_F(AccessTest, APasswordChangeWritesOnlyAWholeNewNumberAfterTheRightOldOne) {
  logOn(3);
  const struct {
    const char* oldPsw;
    const char* newPsw;
    bool readable;
    int message;
    bool writes;
  } cases[] = {
      {"4711", "1234", true, 0, true},    {"4711", "12ab", true, 616, false},  {"47x", "1234", true, 616, false},
      {"4710", "1234", true, 614, false}, {"4711", "1234", false, 616, false},
  };
  for (const auto& c : cases) {
    controller.log.clear();
    // Emptied for each case, otherwise the 1234 written by the first one would still be found in
    // the later ones.
    controller.written = Variant();
    controller.readable = c.readable;
    box.clear();
    dialogs.answers.push_back({true, 3, c.oldPsw, c.newPsw});
    Access::ChangePassword();
    EXPECT_EQ(dialogs.shownWith.back(), 3);
    EXPECT_EQ(controller.written == Variant(1234.0), c.writes) << c.oldPsw << " " << c.newPsw;
    EXPECT_TRUE(!c.message || box.sawText(text(c.message))) << c.oldPsw << " " << c.newPsw;
    EXPECT_EQ(box.sawText(text(613)), c.writes) << c.oldPsw << " " << c.newPsw;
    const bool wrote =
        std::find(controller.log.begin(), controller.log.end(), "write DiaPasswords(2)") != controller.log.end();
    EXPECT_EQ(wrote, c.writes) << c.oldPsw << " " << c.newPsw;
  }
}

// 15 minutes are 900 ticks. After 600 ticks the restart goes back to 900, so 899 more leave one
// second and the level holds; the next tick logs off. Without the restart the log-off would have
// come during the second loop. Once logged off, a restart leaves the countdown at 0.
TEST_F(AccessTest, TheTimeOutLogsOffAfterItsSecondsUnlessAnEventRestartsIt) {
  logOn(3);
  EXPECT_EQ(Access::GetLogOnCountdown(), 900);
  for (int i = 0; i < 600; ++i) Access::OnTimer();
  Access::RestartLogOnTimeout();
  for (int i = 0; i < 899; ++i) Access::OnTimer();
  EXPECT_EQ(Access::GetAccessRights(), 3);
  Access::OnTimer();
  EXPECT_EQ(Access::GetAccessRights(), 5);
  EXPECT_TRUE(view.saw("TOOLS.LOG_OFF off"));
  Access::RestartLogOnTimeout();
  EXPECT_EQ(Access::GetLogOnCountdown(), 0);
}

// 600 minutes times 60 is 36000, more than a signed 16-bit number can hold, so the countdown needs
// a wider type. The time-out is also kept as a private setting, and it is still 600 after another
// Init.
TEST_F(AccessTest, SixHundredMinutesGiveThirtySixThousandSecondsAndNegativeIsIgnored) {
  Access::SetLogOnTimeout(600);
  EXPECT_EQ(TesTool::GetPrivateSetting("LogOnTimeout", ""), "600");
  Access::SetLogOnTimeout(-1);
  EXPECT_EQ(Access::GetLogOnTimeout(), 600);
  logOn(3);
  EXPECT_EQ(Access::GetLogOnCountdown(), 36000);
  Access::Init();
  EXPECT_EQ(Access::GetLogOnTimeout(), 600);
}

TEST_F(AccessTest, ALostConnectionLogsOffAtTheNextTick) {
  logOn(3);
  controller.connected = false;
  Access::OnTimer();
  EXPECT_EQ(Access::GetAccessRights(), 5);
  // A time-out of 0 switches the countdown off: 2000 ticks, well past the usual 900, leave the
  // level at 3.
  Access::SetLogOnTimeout(0);
  controller.connected = true;
  logOn(3);
  for (int i = 0; i < 2000; ++i) Access::OnTimer();
  EXPECT_EQ(Access::GetAccessRights(), 3);
}

TEST_F(AccessTest, StatusTextsAndLevelNames) {
  EXPECT_EQ(Access::GetAccessRightsText(), text(618));
  EXPECT_EQ(Access::GetAccessRightsName(), "?");
  logOn(1);
  EXPECT_EQ(Access::GetAccessRightsText(), text(619, text(601)));
  EXPECT_EQ(Access::RightsName(3), text(600));
  EXPECT_EQ(Access::RightsName(2), "?");
  // Guards the comparison with text 619 above: if the text had no tag, it would match without
  // naming any level.
  EXPECT_NE(text(619).find("@AR"), std::string::npos);
  box.answer({vek::kIdYes});
  Access::LogOff();
  EXPECT_TRUE(box.sawText(text(610)));
  EXPECT_EQ(Access::GetAccessRights(), 5);
}

TEST_F(AccessTest, ALoadJobNeedingLevelOneOffersALogOnBeforeAnyWrite) {
  logOn(3);
  controller.log.clear();
  box.clear();
  // Stands in for the connection's own check, so the job's required level reaches
  // CheckAccessRights.
  controller.onConnect = [](int16_t rights) { return Access::CheckAccessRights(rights); };
  SynchCfgMgr mgr;
  mgr.Init(SynchCfgMgr::kLoad, false);
  // The call returns the level that was set before. Only 341 is added under level 1, and 342 under
  // the restored one, yet the job connects with 1, the strictest level among its parameters. The
  // declined log-on then ends Synch with no write in the log.
  const int16_t before = mgr.SetReqAccessRights(1);
  mgr.Add(opened(341, kTypeInteger));
  mgr.SetReqAccessRights(before);
  mgr.Add(opened(342, kTypeInteger));
  EXPECT_FALSE(mgr.Synch());
  ASSERT_EQ(box.shown().size(), 1u);
  EXPECT_EQ(box.shown()[0].text, text(617, text(601)));
  EXPECT_EQ(controller.log, std::vector<std::string>{"connect 1"});
}

}  // namespace
