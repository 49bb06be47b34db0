// The controller commands against a scripted controller, dialogs, clock and upgrade command:
// loading the program with its questions and checks, the upgrade offer, the clock, the search,
// the address and the model; and the other commands: timer, options, manuals, signal tree,
// chart, note and printout.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core_fixture.h"
#include "haldacore/access_mgr.h"
#include "haldacore/tes_tool.h"
#include "haldacore/ver_mgr.h"
#include "job_fakes.h"
#include "testkit/scripted_message_box.h"
#include "vekglib/host_path.h"
#include "vekglib/message_box.h"

namespace {

using namespace vek::halda;
namespace Access = vek::halda::AccessMgr;
namespace fs = std::filesystem;

/// One log of everything the scripted parts are asked, in order.
using Log = std::vector<std::string>;

// Plays the controller: queries are answered from the public fields, which a test sets beforehand,
// and actions are written to the log with their arguments. The scripted dialogs, upgrade, document
// and views write to the same log, so one comparison checks which steps a command took and in what
// order.
class ScriptedModule : public ControllerModuleIf {
 public:
  explicit ScriptedModule(Log& log) : log_(log) {}
  bool GetTesSw(int16_t& tesSw, uint32_t inFlags) override {
    tesSw = 4;
    // Succeeds for exactly this flag value; with other flags the caller is told that there is no
    // program.
    return program && inFlags == 0x80000000u;
  }
  bool GetTesVer(VersionRecord& v) override {
    // The version is filled in even when the call fails, so a caller has to go by the returned
    // value.
    v = version;
    return program;
  }
  bool Poll() override { return answers; }
  bool SetDateTime(const std::tm& date, const std::tm& time) override {
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0, so year 127 and month 0 are logged as 2027-01.
    std::snprintf(text, sizeof text, "clock %04d-%02d-%02d %02d:%02d:%02d", date.tm_year + 1900, date.tm_mon + 1,
                  date.tm_mday, time.tm_hour, time.tm_min, time.tm_sec);
    log_.push_back(text);
    return true;
  }
  // This address and the one below appear as "5:7" in the expected address dialog.
  int16_t GetPla() override { return 5; }
  int16_t GetEla() override { return 7; }
  bool ChangeModuleAddr(int32_t cp, int32_t ce, int32_t np, int32_t ne) override {
    log_.push_back("address " + std::to_string(cp) + ":" + std::to_string(ce) + " to " + std::to_string(np) + ":" +
                   std::to_string(ne));
    return true;
  }
  int16_t GetCommPath() override { return path; }
  int16_t GetReqTesSw() override { return 6; }
  void ClearConnectedModel() override { log_.push_back("forget model"); }
  std::string GetModuleDir() override { return dir; }
  bool StartModule(const std::string& folder, bool setClock) override {
    // Logged before the result is returned, so a start that fails still shows in the log.
    log_.push_back("start " + folder + (setClock ? " clock" : ""));
    return starts;
  }
  // The folder is left out of the log line, so the tests check the file name and the clean flag
  // but not where the load is pointed.
  void LoadModule(const std::string& folder, const std::string& file, bool clean) override {
    log_.push_back("load " + file + (clean ? " clean" : ""));
  }
  void RenewFinder() override { log_.push_back("finder"); }

  // The defaults describe a controller that answers and has a program at 1.4-0-0, the version the
  // fixture gives the configuration. With them a load asks no version question, and path 2 brings
  // no upgrade offer.
  bool program = true, answers = true, starts = true;
  VersionRecord version{1, 4, 0, 0};
  int16_t path = 2;
  std::string dir;

 private:
  Log& log_;
};

// Answers the command dialogs and the access dialogs from one object. The result is the current
// value of ok, except that changing the password is always refused. Output arguments are filled in
// even when ok is false, so the tests of a cancelled dialog also show that the caller ignores
// them.
class ScriptedDialogs : public CommandDialogsIf, public Access::AccessDialogs {
 public:
  explicit ScriptedDialogs(Log& log) : log_(log) {}
  bool ShowSetModuleDateTime() override { return said("clock dialog"); }
  bool ShowReloadModule(bool& synchBefore, bool& loadAfter) override {
    synchBefore = reloadSynch;
    loadAfter = reloadLoad;
    return said("reload dialog");
  }
  void ShowSearchModules(int16_t reqTesSw) override { log_.push_back("search " + std::to_string(reqTesSw)); }
  bool ShowChangeAddr(int16_t& pla, int16_t& ela, int16_t& newPla, int16_t& newEla) override {
    // Taken before the edit below, so the log shows the address the caller passed in and not the
    // one typed by the user.
    const std::string shown = std::to_string(pla) + ":" + std::to_string(ela);
    if (editedPla) pla = editedPla;
    newPla = 9;
    newEla = 10;
    return said("address dialog " + shown);
  }
  bool ShowSelModel(EnumIf& models, std::string& selected) override {
    // Logs the selection on entry; the next line overwrites it.
    log_.push_back("models " + std::to_string(models.GetIdCount()) + " at " + selected);
    selected = chosenModel;
    return ok;
  }
  bool ShowEdit(const std::string& caption, std::string& text) override {
    log_.push_back("edit " + caption + ": " + text);
    text = edited;
    return ok;
  }
  bool ShowOptions(OptionValues& v) override {
    log_.push_back("options " + std::to_string(v.logOnTimeout) + " " + std::to_string(v.autoRefreshPeriod));
    v = options;
    return ok;
  }
  void OpenAsAbout() override { log_.push_back("about"); }
  bool ShowLogOn(int32_t& rights, std::string& psw) override {
    // The same value the fixture stores in the controller, which is why an accepted log-on gives
    // the rights.
    psw = "4711";
    return said("log on " + std::to_string(rights));
  }
  bool ShowChangePsw(int32_t, std::string&, std::string&) override { return false; }

  bool ok = true;
  /// The current PLA as the user edits it in the address dialog (0: kept).
  int16_t editedPla = 0;
  bool reloadSynch = false, reloadLoad = false;
  std::string chosenModel, edited;
  OptionValues options;

 private:
  // Reads ok at the time of the call, so a test can accept a dialog, change ok and cancel the next
  // one.
  bool said(const std::string& what) {
    log_.push_back(what);
    return ok;
  }
  Log& log_;
};

class ScriptedUpgrade : public OsUpgradeIf {
 public:
  // The revisions are copied here, so a test has to set them before the command that creates the
  // object.
  ScriptedUpgrade(Log& log, std::string module, std::string image, bool info)
      : log_(log), module_(std::move(module)), image_(std::move(image)), info_(info) {}
  void SetModule(const std::string& folder) override { log_.push_back("upgrade module " + folder); }
  bool GetInfo(bool visible, int32_t flags) override {
    log_.push_back(std::string("upgrade info ") + (visible ? "shown " : "quiet ") + std::to_string(flags));
    return info_;
  }
  std::string GetModuleRevision() override { return module_; }
  std::string GetUpgradeRevision() override { return image_; }
  bool UpgradeNow(bool visible, int32_t flags) override {
    log_.push_back(std::string("upgrade now ") + (visible ? "shown " : "quiet ") + std::to_string(flags));
    return true;
  }

 private:
  Log& log_;
  std::string module_, image_;
  bool info_;
};

/// The document as the version manager sees it.
class ScriptedDocument : public VersionHost {
 public:
  explicit ScriptedDocument(Log& log) : log_(log) {}
  bool ShowModuleOlder(int16_t, int16_t, bool&) override { return false; }
  void LoadModuleProgram() override {}
  bool AskYesNoDefaultNo(const std::string&) override { return false; }
  std::string DocumentPath() override { return path; }
  bool DocumentReadOnly() override { return false; }
  bool SaveDocument(const std::string& p) override {
    // Logs the version in force while saving, which lets a test see that it was raised before the
    // document was written.
    log_.push_back("save " + p + " at " + VerMgr::GetVersionText(VerMgr::GetVersion()));
    return true;
  }
  bool ReopenDocument(const std::string& p, bool) override {
    log_.push_back("reopen " + p);
    return true;
  }
  void MakeUntitledWritable() override {}
  std::string NewScratchFile() override { return {}; }
  void RemoveFile(const std::string&) override {}
  std::string path = "/plant/room.rtc";

 private:
  Log& log_;
};

// Records the commands sent to the views. The field valid is the answer to the validation request,
// and setting it to false makes a model change stop before the configuration is closed.
class Views : public TesToolViewIf {
 public:
  explicit Views(Log& log) : log_(log) {}
  bool IsIdle() override { return true; }
  bool ValidateActiveView() override { return valid; }
  void UpdateView(int16_t command) override { log_.push_back("update " + std::to_string(command)); }
  void DoViewCmd(int16_t command) override { log_.push_back("view command " + std::to_string(command)); }
  bool valid = true;

 private:
  Log& log_;
};

// Connects the tool to the scripted parts for one test. Most parts write to log, while the
// controller behind the jobs keeps a log of its own, so a test of a connection looks at
// controller.log. A test that needs another service fetches the services, changes one and sets
// them again.
class Commands : public halda_test::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    dir_ = halda_test::testFolder("module01");
    module.dir = dir_.string();
    Access::SetDialogs(&dialogs);
    Access::Init();
    // Matches the password typed by the scripted log-on dialog.
    controller.stored = Variant(int16_t(4711));
    VerMgr::SetVersion({1, 4, 0, 0});
    tool.SetViews(&views);
    CommandServices s;
    s.module = &module;
    s.dialogs = &dialogs;
    s.document = &document;
    // Stands in for the synchronise and load jobs and reports success, so a load test sees "job 1
    // ui" or "job 0" without any parameter being transferred.
    s.RunModelJob = [this](int16_t op, bool ui) {
      log.push_back("job " + std::to_string(op) + (ui ? " ui" : ""));
      return true;
    };
    s.NewOsUpgrade = [this]() -> std::unique_ptr<OsUpgradeIf> {
      // Made anew at each call from the current revisions, so a test can change them between two
      // offers.
      return std::make_unique<ScriptedUpgrade>(log, moduleRevision, imageRevision, upgradeInfo);
    };
    s.LocalTime = [this]() {
      std::tm t = clock.front();
      // The last reading is never removed. The queue therefore stays filled, front() stays valid,
      // and further calls repeat that reading.
      if (clock.size() > 1) clock.pop_front();
      return t;
    };
    tool.SetCommandServices(s);
  }
  void TearDown() override {
    // The access rights and the version are not held by the fixture, so they are put back here;
    // otherwise they would carry over to the next test in the same process.
    Access::SetDialogs(nullptr);
    Access::Init();
    VerMgr::SetVersion({1, 4, 0, 0});
    tool.SetViews(nullptr);
    CoreTest::TearDown();
  }
  // Logs on directly, without the dialog, and empties the log so that the expected steps begin
  // with the command under test. A failed assertion leaves this helper but not the test that
  // called it.
  void logOn(int32_t level) {
    Access::LogOn(level);
    ASSERT_EQ(Access::GetAccessRights(), level);
    log.clear();
  }
  std::string text(int n, std::vector<std::string> tags = {}) { return tool.ReplaceTags(tool.GetText(n), tags); }
  /// The texts of the boxes shown.
  std::vector<std::string> boxes() const {
    std::vector<std::string> out;
    for (const vek::MessageBoxRequest& r : box.shown()) out.push_back(r.text);
    return out;
  }
  // Writes the file anew each time. An empty argument leaves the entry out but keeps the section,
  // which is the case of a missing key. Binary mode keeps the line ends exactly as written.
  void existsMod(const std::string& registers) {
    std::ofstream(dir_ / "Exists.Mod", std::ios::binary)
        << "[Module]\r\n"
        << (registers.empty() ? "" : "RegistersInLibrary = \"" + registers + "\"\r\n");
  }
  static std::tm at(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
  }
  // The start gets the module folder with a closing backslash, while the upgrade gets it without
  // one.
  std::string folder() const { return dir_.string() + "\\"; }

  // Declared before the scripted parts because they keep a reference to it: members are built in
  // this order and destroyed in reverse, so the log outlives them.
  Log log;
  ScriptedModule module{log};
  ScriptedDialogs dialogs{log};
  ScriptedDocument document{log};
  Views views{log};
  halda_test::RecordingView jobView;
  halda_test::ScriptedController controller;
  halda_test::JobServicesInstalled installed{jobView, controller};
  // A box for which the test scripted no answer is answered with No.
  vek::testkit::ScriptedMessageBox box{vek::kIdNo};
  std::string moduleRevision = "3.9-0-0", imageRevision = "3.9-0-0";
  bool upgradeInfo = true;
  std::deque<std::tm> clock{at(2026, 12, 31, 12, 30, 0)};
  fs::path dir_;
};

// ---- 1. loading the controller program

TEST_F(Commands, AProgramNewerThanTheConfigurationLoadsOnlyOnYes) {
  // Program 1.5-0-2 is newer than configuration 1.4-0-0. The unanswered box counts as No and
  // nothing is logged; after Yes the module is started with its clock set and the program loaded.
  logOn(Access::kLevelCommissioning);
  module.version = {1, 5, 0, 2};
  tool.LoadModuleProgram(false, false);
  EXPECT_EQ(boxes(), std::vector<std::string>{text(351, {"@MREV", "1.5-0-2", "@NREV", "1.4-0-0"})});
  EXPECT_EQ(log, Log{});

  box.answer({vek::kIdYes});
  tool.LoadModuleProgram(false, false);
  EXPECT_EQ(log, (Log{"start " + folder() + " clock", "load Mlib:Load.Mdl clean"}));
}

TEST_F(Commands, RightsAtLevelOneAreCheckedBeforeAnyLoad) {
  logOn(Access::kLevelService);
  tool.LoadModuleProgram(true, true);
  // The log-on is offered (text 617) and refused: nothing synchronised, started or loaded.
  EXPECT_EQ(boxes(), std::vector<std::string>{text(617, {"@AR", tool.GetText(601)})});
  EXPECT_EQ(log, Log{});

  box.answer({vek::kIdYes});
  tool.LoadModuleProgram(true, true);
  // The order matters here: rights first, then the synchronising job while the old program still
  // runs, then start and load, and the parameters last, into the new program.
  EXPECT_EQ(log, (Log{"log on 1", "job 1 ui", "start " + folder() + " clock", "load Mlib:Load.Mdl clean", "job 0"}));
}

// Controller and configuration both stand at 1.3 while the tool knows 1.4. Yes raises, saves and
// reopens the document before the load, No loads with the version unchanged, and Cancel loads
// nothing.
TEST_F(Commands, AnOlderConfigurationIsOfferedTheNewestVersion) {
  const struct {
    int answer;
    const char* version;
    Log expected;
  } cases[] = {
      {vek::kIdYes, "1.4-0-0", {"save /plant/room.rtc at 1.4-0-0", "reopen /plant/room.rtc", "start", "load"}},
      {vek::kIdNo, "1.3-0-0", {"start", "load"}},
      {vek::kIdCancel, "1.3-0-0", {}},
  };
  logOn(Access::kLevelCommissioning);
  module.version = {1, 3, 0, 0};
  for (const auto& c : cases) {
    // Set again in each round because the Yes case leaves the version at 1.4.
    VerMgr::SetVersion({1, 3, 0, 0});
    box.clear();
    log.clear();
    box.answer({c.answer});
    tool.LoadModuleProgram(false, false);
    EXPECT_EQ(boxes(), std::vector<std::string>{text(827, {"@NREV", "1.4", "@MREV", "1.3"})}) << c.answer;
    Log shortLog;
    // Cuts the start and load lines to their first word, since this test is about whether they
    // come after the save. The other lines stay whole.
    for (const std::string& line : log)
      shortLog.push_back(line.rfind("start", 0) == 0 ? "start" : line.rfind("load", 0) == 0 ? "load" : line);
    EXPECT_EQ(shortLog, c.expected) << c.answer;
    EXPECT_EQ(VerMgr::GetVersionText(VerMgr::GetVersion()), c.version) << c.answer;
  }
}

TEST_F(Commands, TheLoadFileFollowsRegistersInLibraryExactly) {
  // The value is compared with its case: "No" selects the local file, while "no", "Yes" and a
  // missing entry select the one in the library.
  const struct {
    const char* registers;
    const char* file;
  } cases[] = {{"No", "Load.Mdl"}, {"no", "Mlib:Load.Mdl"}, {"Yes", "Mlib:Load.Mdl"}, {"", "Mlib:Load.Mdl"}};
  for (const auto& c : cases) {
    existsMod(c.registers);
    EXPECT_EQ(tool.GetLoadFileName(), c.file) << c.registers;
  }
  // A missing file gives the same name as a missing entry.
  fs::remove(dir_ / "Exists.Mod");
  EXPECT_EQ(tool.GetLoadFileName(), "Mlib:Load.Mdl");
  // The load itself takes the name.
  logOn(Access::kLevelCommissioning);
  existsMod("No");
  tool.LoadModuleProgram(false, false);
  EXPECT_EQ(log.back(), "load Load.Mdl clean");
}

// With neither a program nor an answer to the poll, the command ends at one message, even though
// synchronising and loading parameters were both requested.
TEST_F(Commands, NoProgramAndNoAnswerShows830) {
  module.program = false;
  module.answers = false;
  tool.LoadModuleProgram(true, true);
  EXPECT_EQ(boxes(), std::vector<std::string>{text(830)});
  EXPECT_EQ(log, Log{});
}

TEST_F(Commands, NoProgramButAnAnswerLoadsOnYesWithoutSynchronisingOrLoadingParameters) {
  module.program = false;
  // The box is answered with No here, so the offer to load ends without a start.
  tool.LoadModuleProgram(true, true);
  EXPECT_EQ(boxes(), std::vector<std::string>{text(352)});
  EXPECT_EQ(log, Log{});

  box.clear();
  box.answer({vek::kIdYes});
  tool.LoadModuleProgram(true, true);
  // Nobody is logged on, and no log-on is asked for.
  EXPECT_EQ(boxes(), std::vector<std::string>{text(352)});
  // Both flags were true, yet no job line appears before the start or after the load.
  EXPECT_EQ(log, (Log{"start " + folder() + " clock", "load Mlib:Load.Mdl clean"}));
}

TEST_F(Commands, TheSerialLineIsOfferedTheUpgradeBeforeTheColdStart) {
  logOn(Access::kLevelCommissioning);
  module.path = 1;
  // Path 1 is the one that brings the upgrade offer. The controller's 3.8 is older than the
  // image's 3.9, so the upgrade runs, and it does so before the start. As the start is then
  // reported as failed, neither the load nor the parameter job follows.
  module.starts = false;
  moduleRevision = "3.8-0-0";
  tool.LoadModuleProgram(false, true);
  EXPECT_EQ(log, (Log{"upgrade module " + dir_.string(), "upgrade info quiet 0", "upgrade now shown 0",
                      "start " + folder() + " clock"}));
}

TEST_F(Commands, ReloadAsksHowAndLoads) {
  logOn(Access::kLevelCommissioning);
  // Ticks only the synchronising choice, so job 1 runs before the start and no job 0 follows the
  // load.
  dialogs.reloadSynch = true;
  tool.ReloadModule();
  EXPECT_EQ(log, (Log{"reload dialog", "job 1 ui", "start " + folder() + " clock", "load Mlib:Load.Mdl clean"}));
  log.clear();
  dialogs.ok = false;
  tool.ReloadModule();
  EXPECT_EQ(log, Log{"reload dialog"});
}

/// A model object with one parameter in every job.
class SynchedObject : public SynchableIf {
 public:
  explicit SynchedObject(std::shared_ptr<TesParam> p) : p_(std::move(p)) {}
  void SynchCfg(SynchCfgMgr& mgr, const std::string& filter) override {
    // An empty filter means the whole model. A job with a filter gets nothing from this object.
    if (filter.empty()) mgr.Add(p_);
  }

 private:
  std::shared_ptr<TesParam> p_;
};

TEST_F(Commands, TheWholeModelJobsCollectEverySynchronisableObject) {
  CommandServices s = tool.GetCommandServices();
  s.RunModelJob = nullptr;
  tool.SetCommandServices(s);
  const std::shared_ptr<TesParam> p = tool.GetParam(1);
  tool.GetModelCollection().Add(std::make_shared<SynchedObject>(p), "Synched");
  EXPECT_TRUE(tool.LoadAllParams(false));
  // Loading connects with 3 and writes the one parameter straight away. Synchronising, checked
  // below, connects with 5 and passes the parameter on as an entry for the dialog.
  EXPECT_EQ(controller.log, (Log{"connect 3", "write " + p->GetName()}));
  controller.log.clear();
  tool.SynchAllParams();
  EXPECT_EQ(controller.log, (Log{"clear list", "connect 5", "dialog /plant", "closed", "labels"}));
  EXPECT_EQ(controller.entries.size(), 1u);
}

// ---- 2. the upgrade offer

TEST_F(Commands, TheUpgradeComparesRevisionsAsNumbers) {
  // The pairs are chosen so that comparing text would go wrong: as text "3.10" comes before "3.9",
  // and "10.0" before "9.1". Later parts count as well: 3.9-0-1 is older than 3.9-0-2, and 3.2.5
  // is older than 3.3. An empty or unreadable image revision brings no upgrade.
  const struct {
    const char* inController;
    const char* inImage;
    bool upgrades;
  } cases[] = {
      {"3.10-0-0", "3.9-0-0", false}, {"3.9-0-0", "3.10-0-0", true}, {"", "", false},
      {"10.0-0-0", "9.1-0-0", false}, {"9.1-0-0", "10.0-0-0", true}, {"3.9-0-0", "3.9-0-0", false},
      {"3.9-1-0", "3.9-0-9", false},  {"3.9-0-1", "3.9-0-2", true},  {"3.2.5-0-0", "3.3-0-0", true},
      {"3.9-0-0", "3.x-0-0", false},  {"3.9-0-0", "", false},
  };
  for (const auto& c : cases) {
    log.clear();
    moduleRevision = c.inController;
    imageRevision = c.inImage;
    tool.OfferOsUpgrade();
    // Tests for an empty log first, because back() on an empty vector is undefined.
    EXPECT_EQ(!log.empty() && log.back() == "upgrade now shown 0", c.upgrades) << c.inController << " " << c.inImage;
  }
  log.clear();
  // When the information cannot be read, the offer stops after the two steps expected below.
  upgradeInfo = false;
  moduleRevision = "1.0-0-0";
  tool.OfferOsUpgrade();
  EXPECT_EQ(log, (Log{"upgrade module " + dir_.string(), "upgrade info quiet 0"}));
}

TEST_F(Commands, WithoutTheComponentNothingIsUpgraded) {
  CommandServices s = tool.GetCommandServices();
  s.NewOsUpgrade = nullptr;
  tool.SetCommandServices(s);
  // The component is not registered in the test's machine: the offer ends quietly.
  tool.OfferOsUpgrade();
  EXPECT_EQ(log, Log{});
}

// ---- 3. the clock

TEST_F(Commands, TheClockWaitsPastSecond59AndWritesOneReading) {
  // The two readings in second 59 are passed over and the third is written. Date and time must
  // come from one reading: the old date with the new time would give 2026-12-31 00:00:00, a whole
  // day behind.
  clock = {at(2026, 12, 31, 23, 59, 59), at(2026, 12, 31, 23, 59, 59), at(2027, 1, 1, 0, 0, 0)};
  tool.SetModuleDateTime();
  EXPECT_EQ(log, (Log{"clock dialog", "clock 2027-01-01 00:00:00"}));
  EXPECT_EQ(controller.log, Log{"connect 3"});
}

TEST_F(Commands, TheClockIsNotWrittenWithoutTheDialogOrTheConnection) {
  dialogs.ok = false;
  tool.SetModuleDateTime();
  EXPECT_EQ(log, Log{"clock dialog"});
  EXPECT_TRUE(controller.log.empty());
  dialogs.ok = true;
  // The dialog is accepted this time, but the failed connection still keeps the clock from being
  // written.
  controller.connects = false;
  log.clear();
  tool.SetModuleDateTime();
  EXPECT_EQ(log, Log{"clock dialog"});
}

// ---- search, address, model

TEST_F(Commands, SearchAddressAndModel) {
  tool.SearchModules();
  tool.ChangeModuleAddress();
  // The search gets the version number the module asks for, 6. The address dialog opens at the
  // module's own 5:7, and the change goes to the 9:10 filled in by the dialog.
  EXPECT_EQ(log, (Log{"search 6", "address dialog 5:7", "address 5:7 to 9:10"}));
  log.clear();
  dialogs.ok = false;
  tool.ChangeModuleAddress();
  EXPECT_EQ(log, Log{"address dialog 5:7"});
  // The current address edited in the dialog is the one the controller is moved from.
  log.clear();
  dialogs.ok = true;
  // The dialog still opens at 5:7, but the change is made from 6:7.
  dialogs.editedPla = 6;
  tool.ChangeModuleAddress();
  EXPECT_EQ(log, (Log{"address dialog 5:7", "address 6:7 to 9:10"}));
}

TEST_F(Commands, ChangingTheModelClosesTheConfigurationOnlyWhenTheViewAccepts) {
  Log closed;
  CommandServices s = tool.GetCommandServices();
  // Takes the place of closing the configuration: it notes the call and puts the tool's current
  // model into parameter 340.
  s.CloseSequence = [&]() {
    closed.push_back("close");
    tool.GetParam(340)->Value = Variant(int32_t(tool.GetCurrentModel()));
  };
  tool.SetCommandServices(s);
  tool.GetParam(340)->Value = Variant(int32_t(6804));
  // The model dialog takes its choices as an EnumIf, so the type of this parameter has to provide
  // that interface.
  auto* models = dynamic_cast<EnumIf*>(tool.GetParam(340)->GetLogType());
  ASSERT_NE(models, nullptr);
  // The dialog returns the shown text and not the number, so the choice is prepared as the text of
  // model 6201.
  const std::string other = tool.GetParam(340)->GetLogType()->GetValAsStr(Variant(int32_t(6201)), 1);
  dialogs.chosenModel = other;

  // With the view refusing, the choice itself has already been made: GetModelChanged() is true and
  // module mode is switched off, but the model stays 6804 and nothing is closed.
  views.valid = false;
  tool.SetModuleMode(true);
  tool.ChangeModel();
  EXPECT_TRUE(closed.empty());
  EXPECT_EQ(tool.GetCurrentModel(), 6804);
  EXPECT_TRUE(tool.GetModelChanged());
  EXPECT_FALSE(tool.GetModuleMode());

  views.valid = true;
  log.clear();
  tool.ChangeModel();
  EXPECT_EQ(closed, Log{"close"});
  EXPECT_EQ(tool.GetCurrentModel(), 6201);
  // Renewing the finder comes as the last logged step, after the choice of the model, which is the
  // first.
  EXPECT_EQ(log.back(), "finder");
  EXPECT_EQ(log.front().rfind("models ", 0), 0u);

  dialogs.ok = false;
  // A cancelled choice returns the current model and resets the changed flag left by the call
  // before.
  EXPECT_EQ(tool.SelectModel(), 6201);
  EXPECT_FALSE(tool.GetModelChanged());
}

// ---- 5. timer, options, manuals

TEST_F(Commands, TheAutomaticRefreshComesEveryPeriodPlusOneConnectedTicks) {
  tool.SetAutoRefresh(true);
  // With period 10 the first ten ticks stay silent and the eleventh sends the command.
  tool.SetAutoRefreshPeriod(10);
  for (int tick = 1; tick <= 10; ++tick) tool.OnTimer();
  EXPECT_TRUE(log.empty());
  tool.OnTimer();
  EXPECT_EQ(log, Log{"view command 3"});
  // The connection drops: the count starts again.
  for (int tick = 1; tick <= 5; ++tick) tool.OnTimer();
  // One tick without a connection clears the five counted so far. Had they been kept, the command
  // would come within the next ten ticks, which are expected to be silent.
  controller.connected = false;
  tool.OnTimer();
  controller.connected = true;
  log.clear();
  for (int tick = 1; tick <= 10; ++tick) tool.OnTimer();
  EXPECT_TRUE(log.empty());
  tool.OnTimer();
  EXPECT_EQ(log, Log{"view command 3"});
  tool.SetAutoRefresh(false);
}

TEST_F(Commands, OptionsKeepTheOldTimeoutAndPeriodForNegativeAndZero) {
  Access::SetLogOnTimeout(15);
  tool.SetAutoRefreshPeriod(10);
  // The values checked below are timeout -1, three decimals, automatic refresh on and period 0.
  // The timeout and the period are refused and keep 15 and 10, while the other two are taken over.
  dialogs.options = {-1, 3, false, true, 0};
  tool.ShowOptions();
  EXPECT_EQ(log, (Log{"options 15 10", "update 4"}));
  EXPECT_EQ(Access::GetLogOnTimeout(), 15);
  EXPECT_EQ(tool.GetAutoRefreshPeriod(), 10);
  EXPECT_EQ(tool.GetNoOfDecimals(), 3);
  EXPECT_TRUE(tool.GetAutoRefresh());
  dialogs.options = {20, 2, false, false, 30};
  tool.ShowOptions();
  EXPECT_EQ(Access::GetLogOnTimeout(), 20);
  EXPECT_EQ(tool.GetAutoRefreshPeriod(), 30);
  // The log-on timeout belongs to the access manager and outlives this test, so the usual value is
  // put back.
  Access::SetLogOnTimeout(15);
  tool.SetAutoRefreshPeriod(10);
  tool.SetNoOfDecimals(2);
  tool.SetAutoRefresh(false);
}

TEST_F(Commands, TheManualFolderIsSwedishOnlyForSveInThoseCases) {
  const struct {
    // Two spellings give the Swedish folder; lower-case "sve" falls back to English like any other
    // language in the list.
    const char* language;
    const char* folder;
  } cases[] = {{"Sve", "\\Svenska\\"}, {"SVE", "\\Svenska\\"}, {"sve", "\\English\\"}, {"Enu", "\\English\\"}};
  for (const auto& c : cases) {
    tool.SetLanguage(c.language);
    EXPECT_EQ(tool.GetManualFolder(), tool.GetDocumentationFolder() + c.folder) << c.language;
  }
}

// ---- note, about, printout

TEST_F(Commands, TheNoteIsEditedAndTheDocumentMarkedChanged) {
  tool.SetNote("old");
  dialogs.edited = "new";
  tool.EditNote();
  EXPECT_EQ(tool.GetNote(), "new");
  EXPECT_EQ(log, Log{"edit " + tool.GetText(280) + ": old"});
  EXPECT_TRUE(jobView.saw("modified"));
  // The dialog fills in "lost" but is cancelled, so the note must stay as it was.
  dialogs.ok = false;
  dialogs.edited = "lost";
  tool.EditNote();
  EXPECT_EQ(tool.GetNote(), "new");
  tool.ShowAbout();
  EXPECT_EQ(log.back(), "about");
}

/// A model object that prints one line.
class PrintedObject : public PrintableIf {
 public:
  explicit PrintedObject(std::string name) : name_(std::move(name)) {}
  // The quotes make an empty aspect visible in the line, as aspect ''.
  void PrintCfg(PrintGroup& grp, const std::string& aspect) override { grp.AddItem(name_, "aspect '" + aspect + "'"); }

 private:
  std::string name_;
};

TEST_F(Commands, ThePrintoutHasTheNoteFirstThenEveryPrintableObject) {
  tool.GetModelCollection().Add(std::make_shared<PrintedObject>("first"), "First");
  tool.GetModelCollection().Add(std::make_shared<PrintedObject>("second"), "Second");
  tool.SetNote("the note");
  halda_test::RecordingPrintGroup root;
  tool.FillPrintout(root);
  const Log lines = root.lines();
  // The first two and the last two lines are compared below, so with fewer than four the ranges
  // would overlap or run out of the list.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(Log(lines.begin(), lines.begin() + 2), (Log{"group " + tool.GetText(280), "   = \nthe note"}));
  // The model's own objects print between, in the collection's order.
  EXPECT_EQ(Log(lines.end() - 2, lines.end()), (Log{"first = aspect ''", "second = aspect ''"}));
}

// ---- 6. the signal tree and the chart

class RecordingTree : public SignalTreeIf {
 public:
  void AddItem(const std::string& text, int16_t image, int16_t level, const std::string& kind,
               std::shared_ptr<ModelObject> object) override {
    // An image other than 900 leaves a mark in the text, so a wrong image makes the comparison of
    // the items fail.
    items.push_back(std::to_string(level) + " " + kind + " " + text + (image == 900 ? "" : " image?"));
    // Added together with the text above, so items[i] and objects[i] belong to the same entry of
    // the tree.
    objects.push_back(std::move(object));
  }
  Log items;
  std::vector<std::shared_ptr<ModelObject>> objects;
};

// Supplies the tree builder with lists set by the test. A metric that is looked up is made on the
// spot and labelled with the number or key asked for, so the labels in the tree show which lookup
// was made for each signal.
class ScriptedSignals : public SignalModelIf {
 public:
  std::vector<std::shared_ptr<TesVar>> GetControllerSetMetrics() override { return setMetrics; }
  std::vector<std::shared_ptr<TesParam>> GetControllerSetParams() override { return setParams; }
  std::vector<Controller> GetControllers() override { return controllers; }
  // The kind is used directly as an index, so the array needs a place for each kind: here 0 is Ai,
  // 1 Di, 2 Ui, 4 Do and 5 Uo.
  std::vector<std::shared_ptr<TesParam>> GetIo(IoKind kind) override { return io[int(kind)]; }
  std::shared_ptr<TesVar> GetMetric(int n) override { return metric("metric " + std::to_string(n)); }
  std::shared_ptr<TesVar> GetIoMetric(const std::string& key) override { return metric("io " + key); }

  std::shared_ptr<TesVar> metric(const std::string& label) {
    auto m = std::make_shared<TesVar>();
    m->Init(label, label, "", 0);
    // Kept as well in the list of metrics made, so a metric lives as long as the script even if
    // the tree drops it.
    made.push_back(m);
    return m;
  }
  static std::shared_ptr<TesParam> param(const std::string& label, int value, bool supported = true) {
    auto p = std::make_shared<TesParam>();
    p->Init("Var" + label, "", nullptr, label);
    p->SetSupported(supported);
    p->Value = Variant(int16_t(value));
    return p;
  }

  std::vector<std::shared_ptr<TesVar>> setMetrics;
  std::vector<std::shared_ptr<TesParam>> setParams;
  std::vector<Controller> controllers;
  std::vector<std::shared_ptr<TesParam>> io[6];
  std::vector<std::shared_ptr<TesVar>> made;
};

/// A controller object that is applicable or not.
class FakeController : public ApplicIf {
 public:
  explicit FakeController(bool applicable) : applicable_(applicable) {}
  bool IsApplicable() override { return applicable_; }

 private:
  bool applicable_;
};

TEST_F(Commands, TheSignalTreeShowsWhatIsApplicableAndUsed) {
  ScriptedSignals signals;
  signals.setMetrics = {signals.metric("Room temperature"), signals.metric("Hidden")};
  // An unsupported metric gets no item, and the same holds for the unsupported parameter in the
  // next line.
  signals.setMetrics[1]->SetSupported(false);
  signals.setParams = {ScriptedSignals::param("Setpoint", 21), ScriptedSignals::param("Unused", 0, false)};
  SignalModelIf::Controller room{
      "ROOM", std::make_shared<FakeController>(true), {signals.metric("Output")}, {ScriptedSignals::param("Gain", 2)}};
  // This controller is not applicable, so neither its folder nor its metric may appear.
  SignalModelIf::Controller off{"OFF", std::make_shared<FakeController>(false), {signals.metric("Never")}, {}};
  signals.controllers = {room, off};
  // The value of an input or output decides whether it is shown: AI1 at 3 gets an item, AI2 at 0
  // does not.
  signals.io[int(IoKind::Ai)] = {ScriptedSignals::param("AI1", 3), ScriptedSignals::param("AI2", 0)};
  signals.io[int(IoKind::Di)] = {ScriptedSignals::param("DI1", 0), ScriptedSignals::param("DI2", 1)};
  signals.io[int(IoKind::Ui)] = {ScriptedSignals::param("UI1", 1), ScriptedSignals::param("UI2", 4)};
  signals.io[int(IoKind::Do)] = {ScriptedSignals::param("DO1", 2)};
  // No analogue outputs configured, and no universal outputs on this model.
  CommandServices s = tool.GetCommandServices();
  s.signalModel = &signals;
  tool.SetCommandServices(s);

  RecordingTree tree;
  tool.BuildSignalTree(tree);
  // Builds the expected text of an input or output from its label and its formatted value, as in
  // "AI1 - 3".
  auto item = [](const std::shared_ptr<TesParam>& p) { return p->GetLabel(0) + " - " + p->GetValAsStr(1); };
  const auto& io = signals.io;
  // The folder with text 723 is there although nothing lies beneath it, whereas the folder for
  // universal outputs, text 728, is left out when its list is empty. The universal inputs come
  // between the digital inputs and the outputs.
  EXPECT_EQ(tree.items,
            (Log{"0 FOLDER " + tool.GetText(283), "1 FOLDER " + tool.GetText(282), "2 SIGNAL Room temperature",
                 "2 SIGNAL Setpoint", "2 FOLDER ROOM", "3 SIGNAL Output", "3 SIGNAL Gain",
                 "1 FOLDER " + tool.GetText(720), "2 FOLDER " + tool.GetText(721), "3 SIGNAL " + item(io[0][0]),
                 "2 FOLDER " + tool.GetText(722), "3 SIGNAL " + item(io[1][1]), "2 FOLDER " + tool.GetText(727),
                 "3 SIGNAL " + item(io[2][0]), "3 SIGNAL " + item(io[2][1]), "2 FOLDER " + tool.GetText(723),
                 "2 FOLDER " + tool.GetText(724), "3 SIGNAL " + item(io[4][0])}));
  EXPECT_EQ(item(io[0][0]), "AI1 - 3");
  // The signals stand for their metrics: the measurement of value - 1, else the I/O metric.
  Log standsFor;
  // Folders and set parameters are not metrics, so the cast gives null for them and they are
  // passed over.
  for (size_t i = 0; i < tree.items.size(); ++i)
    if (auto* m = dynamic_cast<TesVar*>(tree.objects[i].get())) standsFor.push_back(m->GetLabel());
  // AI1 has value 3 and so stands for metric 2, and UI2 with value 4 for metric 3. The others use
  // a key that begins with the position in the list: DI2 gives 2DI, UI1 with value 1 gives 1UDI,
  // and DO1 gives 1DO.
  EXPECT_EQ(standsFor, (Log{"Room temperature", "Output", "metric 2", "io 2DI", "io 1UDI", "metric 3", "io 1DO"}));
  // The folder of a controller carries the controller object itself, while the top folder carries
  // none.
  EXPECT_EQ(tree.objects[4], room.object);
  EXPECT_EQ(tree.objects[0], nullptr);

  // A universal output set to 0 has no item; one above 2 stands for the analogue metric.
  signals.io[int(IoKind::Uo)] = {ScriptedSignals::param("UO1", 0), ScriptedSignals::param("UO2", 3)};
  RecordingTree withOutputs;
  tool.BuildSignalTree(withOutputs);
  EXPECT_EQ(Log(withOutputs.items.end() - 2, withOutputs.items.end()),
            (Log{"2 FOLDER " + tool.GetText(728), "3 SIGNAL " + item(signals.io[5][1])}));
  auto* last = dynamic_cast<TesVar*>(withOutputs.objects.back().get());
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->GetLabel(), "io 2UAO");
}

class RecordingChart : public RealTimeChartIf {
 public:
  explicit RecordingChart(Log& log) : log_(log) {}
  void SetNoOfDecimals(int16_t d) override { log_.push_back("decimals " + std::to_string(d)); }
  void SetLeftScale(double lo, double hi) override { log_.push_back("left " + number(lo) + " " + number(hi)); }
  void SetRightScale(double lo, double hi) override { log_.push_back("right " + number(lo) + " " + number(hi)); }
  void OpenChart() override { log_.push_back("open"); }

 private:
  // Cuts off the decimals, so the log shows the limits of the scales as whole numbers.
  static std::string number(double v) { return std::to_string(int(v)); }
  Log& log_;
};

TEST_F(Commands, TheChartOpensOnlyAfterTheConnection) {
  CommandServices s = tool.GetCommandServices();
  s.NewChart = [this]() { return std::make_unique<RecordingChart>(log); };
  tool.SetCommandServices(s);
  // The refused connection is still logged by the controller, but the chart is neither set up nor
  // opened.
  controller.connects = false;
  tool.OpenRealTimeChart();
  EXPECT_EQ(controller.log, Log{"connect 5"});
  EXPECT_TRUE(log.empty());
  controller.connects = true;
  tool.OpenRealTimeChart();
  // The decimals and both scales are set before the chart opens.
  EXPECT_EQ(log, (Log{"decimals 2", "left -5 40", "right -5 105", "open"}));
}

}  // namespace
