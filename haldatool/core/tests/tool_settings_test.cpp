// The tool's settings file, its folders and numbered texts, the model accessors and the order in
// which the start-up reads the settings and builds the model.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core_fixture.h"
#include "testkit/scripted_message_box.h"
#include "vekglib/host_path.h"
#include "vekglib/intp_api.h"

namespace halda_test {
namespace {

// Exercises TesTool through its public calls: settings kept in a profile file, tag replacement,
// folder translation, message texts, parameter lookup and the start-up sequence. The fixture hands
// the tool and two fakes to the model as its services for the length of a test. The settings tests
// compare three views of the same state: the tool's getters, the raw file, and a second tool that
// started() builds from that file. Message boxes are scripted before the call that raises them, so
// a warning is answered at once and its text can be searched afterwards.
class HaldaToolSettings : public ::testing::Test {
 protected:
  // The services are plain pointers to fixture members, so TearDown clears them while those
  // members still exist.
  void SetUp() override { SetModelServices({&tool, &messages, &names, nullptr}); }
  void TearDown() override { SetModelServices({}); }

  // TranslatePath resolves the library's folder name, and toHostPath then turns the result into a
  // path the standard file classes can open.
  static std::string settingsPath() {
    return vek::files::toHostPath(TesTool::TranslatePath(std::string("CurrentUser:\\") + TesTool::kSettingsFile));
  }
  // Binary mode keeps the bytes as stored, so two snapshots can be compared exactly. A file that
  // cannot be opened gives an empty text.
  static std::string settingsText() {
    std::ifstream in(settingsPath(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Plants raw text past the setters, which lets a test store values a setter would ignore. The
  // ASSERT returns only from this helper, so a failed write marks the test as failed but does not
  // stop it.
  static void write(const char* key, const char* value) {
    ASSERT_EQ(
        VEKintpSetProfileString(TesTool::kSettingsFile, TesTool::kSettingsSection, key, value, VEKINTP_SET_NO_TEST),
        -1);
  }
  /// A tool that has read the settings as they now stand.
  static std::unique_ptr<TesTool> started() {
    auto t = std::make_unique<TesTool>();
    DefinitionTables none;
    t->LoadToolSettings(none);
    return t;
  }

  TesTool tool;
  FakeMessages messages;
  FakeNames names;
};

TEST_F(HaldaToolSettings, NoFileGivesTheDefaults) {
  // The defaults below prove something only if no earlier settings are lying there, hence an
  // ASSERT and not an EXPECT.
  ASSERT_FALSE(std::filesystem::exists(settingsPath()));
  DefinitionTables none;
  tool.LoadToolSettings(none);
  EXPECT_EQ(tool.GetNoOfDecimals(), 2);
  EXPECT_FALSE(tool.GetLockCfg());
  EXPECT_FALSE(tool.GetAutoRefresh());
  EXPECT_EQ(tool.GetAutoRefreshPeriod(), 10);
  EXPECT_EQ(tool.GetOEMApplication(), 0);
  // Reading writes nothing.
  EXPECT_FALSE(std::filesystem::exists(settingsPath()));
}

TEST_F(HaldaToolSettings, IgnoredValuesChangeNeitherMemoryNorFile) {
  // Both values are refused while no file exists yet, so a refused call must not create one
  // either.
  tool.SetAutoRefreshPeriod(0);
  tool.SetNoOfDecimals(-1);
  EXPECT_EQ(tool.GetAutoRefreshPeriod(), 10);
  EXPECT_EQ(tool.GetNoOfDecimals(), 2);
  EXPECT_FALSE(std::filesystem::exists(settingsPath()));

  // An accepted value brings the file into being; the refused calls after it are then compared
  // against the whole text, which would also reveal a write to another key.
  tool.SetAutoRefreshPeriod(30);
  const std::string before = settingsText();
  tool.SetAutoRefreshPeriod(-5);
  tool.SetNoOfDecimals(-1);
  EXPECT_EQ(tool.GetAutoRefreshPeriod(), 30);
  EXPECT_EQ(settingsText(), before);
}

TEST_F(HaldaToolSettings, SettersWriteAtOnce) {
  tool.SetLockCfg(true);
  EXPECT_TRUE(tool.GetLockCfg());
  // True is stored as -1 and false as 0.
  EXPECT_EQ(TesTool::GetPrivateSetting("LockCfg", ""), "-1");
  tool.SetAutoRefresh(false);
  EXPECT_EQ(TesTool::GetPrivateSetting("AutoRefresh", ""), "0");
  tool.SetNoOfDecimals(3);
  tool.SetAutoRefreshPeriod(25);
  tool.SetOEMApplication(7);

  // The second tool knows only what the file holds, so matching values show that each setter wrote
  // without a separate save.
  const auto again = started();
  EXPECT_TRUE(again->GetLockCfg());
  EXPECT_FALSE(again->GetAutoRefresh());
  EXPECT_EQ(again->GetNoOfDecimals(), 3);
  EXPECT_EQ(again->GetAutoRefreshPeriod(), 25);
  EXPECT_EQ(again->GetOEMApplication(), 7);
}

TEST_F(HaldaToolSettings, ValuesReadAsNumbers) {
  // Each text is stored under both keys, so one row shows the numeric and the Boolean reading.
  // Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4. Reading skips a leading blank and
  // stops at the first foreign character, so " 4x" gives 4. Text without a number, and empty text,
  // give 0 and not the default of 2. A stored -1 is accepted although SetNoOfDecimals ignores it.
  const struct {
    const char* text;
    int16_t decimals;
    bool lock;
  } cases[] = {
      {"3", 3, true},   {"2.5", 2, true}, {"3.5", 4, true}, {"abc", 0, false},
      {" 4x", 4, true}, {"0", 0, false},  {"-1", -1, true}, {"", 0, false},
  };
  for (const auto& c : cases) {
    write("NoOfDecimals", c.text);
    write("LockCfg", c.text);
    const auto t = started();
    EXPECT_EQ(t->GetNoOfDecimals(), c.decimals) << "\"" << c.text << "\"";
    EXPECT_EQ(t->GetLockCfg(), c.lock) << "\"" << c.text << "\"";
  }
}

TEST_F(HaldaToolSettings, AValueBeyondSixteenBitsTakesTheDefaultWithAWarning) {
  vek::testkit::ScriptedMessageBox boxes(vek::kIdOk);
  // 40000 lies above 32767 and -99999 below -32768, so both fall back to their defaults. 32767 is
  // the largest value that fits and passes without a warning.
  write("AutoRefreshPeriod", "40000");
  write("NoOfDecimals", "-99999");
  write("OEMApplication", "32767");
  const auto t = started();
  EXPECT_EQ(t->GetAutoRefreshPeriod(), 10);
  EXPECT_EQ(t->GetNoOfDecimals(), 2);
  EXPECT_EQ(t->GetOEMApplication(), 32767);
  EXPECT_TRUE(boxes.sawText("AutoRefreshPeriod"));
  EXPECT_TRUE(boxes.sawText("NoOfDecimals"));
  EXPECT_FALSE(boxes.sawText("OEMApplication"));
}

TEST_F(HaldaToolSettings, ReplaceTagsReplacesPlainSubstringsInOrder) {
  // The pairs are a flat list of tag and replacement. In the first row "@P" also matches the start
  // of "@PMAJ" and "@PMIN", so a short tag consumes longer ones that begin with it. An odd count
  // leaves the text untouched, even where the first pair is complete.
  const struct {
    const char* text;
    std::vector<std::string> pairs;
    const char* result;
  } cases[] = {
      {"Version @PMAJ.@PMIN", {"@P", "7"}, "Version 7MAJ.7MIN"},
      {"@FILE is open", {"@FILE", "a.rtc", "@X"}, "@FILE is open"},  // odd count
      {"@A @B", {"@A", "@B", "@B", "x"}, "x x"},                     // later tags see replacements
      {"@A", {"@A", "@A@A"}, "@A@A"},                                // not scanned again
      {"@a @A", {"@A", "1"}, "@a 1"},                                // case counts
      {"none", {}, "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(tool.ReplaceTags(c.text, c.pairs), c.result) << c.text;
}

TEST_F(HaldaToolSettings, ProgramLibraryFolderFollowsTheModel) {
  tool.SetLibRoot("Alib:\\Halda");
  // 6799 and 6800 stand on either side of the boundary between the two library folders.
  tool.SetCurrentModel(6799);
  EXPECT_EQ(tool.GetProgramLibPath(), "Alib:\\Halda\\Rc1");
  tool.SetCurrentModel(6800);
  EXPECT_EQ(tool.GetProgramLibPath(), "Alib:\\Halda\\Rcp1");
  EXPECT_EQ(tool.GetLibRoot(), "Alib:\\Halda");
  // GetProgramLibPath and GetLibRoot keep the "Alib:" form, while GetProgramLibFolder and
  // GetLibRootPath return it translated.
  EXPECT_EQ(tool.GetProgramLibFolder(), TesTool::TranslatePath("Alib:\\Halda\\Rcp1"));
  EXPECT_EQ(tool.GetLibRootPath(), TesTool::TranslatePath("Alib:\\Halda"));
  EXPECT_NE(tool.GetLibRootPath(), "Alib:\\Halda");
}

TEST_F(HaldaToolSettings, FoldersLieInTheProductFolder) {
  const std::string images = tool.GetImagesFolder();
  EXPECT_EQ(images, TesTool::TranslatePath("Prod:\\Images"));
  EXPECT_EQ(tool.GetInvalidRefPicture(), images + "\\Invalid ref.bmp");
  EXPECT_EQ(tool.GetProgramFolder(), TesTool::TranslatePath("Prod:\\Program"));
  EXPECT_EQ(tool.GetDocumentationFolder(), TesTool::TranslatePath("Prod:\\Documentation"));
  // Guards the comparisons above, which would also hold if TranslatePath handed its input back
  // unchanged.
  EXPECT_EQ(images.find("Prod:"), std::string::npos);
}

TEST_F(HaldaToolSettings, TextsComeFromTheMessageFile) {
  std::string text;
  EXPECT_TRUE(tool.GetTextEx(211, text));
  EXPECT_EQ(text, "Yes\\No");
  EXPECT_FALSE(tool.GetTextEx(9999, text));
  // What the message layer says for a number it lacks.
  EXPECT_NE(tool.GetText(9999).find("9999"), std::string::npos);
  // The model's texts keep their placeholders.
  EXPECT_NE(tool.GetText(340).find("@Expected"), std::string::npos);
  EXPECT_NE(tool.GetText(344).find("@Start"), std::string::npos);
}

TEST_F(HaldaToolSettings, ANumberOutsideTheCatalogueIsReportedAndGivesNoParameter) {
  DefinitionTables none;
  tool.LoadToolSettings(none);
  // Created after the load, so the box records only what GetParam reports.
  vek::testkit::ScriptedMessageBox boxes(vek::kIdIgnore);
  EXPECT_EQ(tool.GetParam(713), nullptr);
  EXPECT_EQ(tool.GetParam(-1), nullptr);
  EXPECT_TRUE(boxes.sawText("713"));
  ASSERT_TRUE(tool.GetParam(712));
  EXPECT_EQ(tool.GetParam(712)->GetId(), 712);
}

TEST_F(HaldaToolSettings, StartUpRunsItsStepsInOrder) {
  // The tables and the hooks append to the same list, so it shows how their steps interleave.
  RecordingTables tables;
  std::vector<std::string>& steps = tables.steps;
  ToolHooks hooks;
  hooks.InitLatestVersion = [&] { steps.push_back("version"); };
  hooks.InitWorkFolder = [&](const std::string& name) { steps.push_back("work folder " + name); };
  hooks.InitAccess = [&] { steps.push_back("access"); };
  hooks.LoadFormatTexts = [&] { steps.push_back("formats"); };
  auto module = std::make_shared<TesContainer>();
  hooks.CreateModule = [&] {
    steps.push_back("module");
    return module;
  };
  hooks.EnableTimer = [&] { steps.push_back("timer"); };
  // Set before the load, which makes it the current model.
  tool.SetStartupModel(6201);
  tool.LoadToolSettings(tables, hooks);

  // The module is created between HolidaySet and CfgCatSet, and the timer starts only after the
  // last model object is built.
  const std::vector<std::string> expected = {"version",      "work folder HaldaProgram",
                                             "access",       "formats",
                                             "labels",       "policies",
                                             "metrics",      "ControllerSet",
                                             "TimegroupSet", "HolidaySet",
                                             "module",       "CfgCatSet",
                                             "IoSet",        "AlarmSet",
                                             "RunObjSet",    "timer"};
  EXPECT_EQ(steps, expected);
  EXPECT_EQ(tool.GetCurrentModel(), 6201);
  EXPECT_EQ(tool.GetChartTextFile(), "Prod:\\Texts\\RealTimeChart");
  EXPECT_EQ(tool.GetModule(), module);

  // The model collection in the builders' order, reached by its keys.
  const char* keys[] = {"ControllerSet", "TimegroupSet", "HolidaySet", "CfgCatSet", "AlarmSet", "RunObjSet"};
  // IoSet is built too but is not in the collection, so six keys remain; GetIoSet still finds it.
  ASSERT_EQ(tool.GetModelCollection().Count(), 6u);
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(tool.GetModelCollection().Key(i), keys[i]);
  EXPECT_TRUE(tool.GetCfgCatSet());
  EXPECT_TRUE(tool.GetRunObjSet());
  EXPECT_TRUE(tool.GetControllerSet());
  EXPECT_TRUE(tool.GetTimegroupSet());
  EXPECT_TRUE(tool.GetHolidaySet());
  EXPECT_TRUE(tool.GetAlarmSet());
  EXPECT_TRUE(tool.GetIoSet());
}

TEST_F(HaldaToolSettings, AMissingModelObjectIsReported) {
  // No load has run, so there is no alarm set to return.
  vek::testkit::ScriptedMessageBox boxes(vek::kIdIgnore);
  EXPECT_EQ(tool.GetAlarmSet(), nullptr);
  EXPECT_TRUE(boxes.sawText("AlarmSet"));
}

TEST_F(HaldaToolSettings, MayCloseOnlyWhenTheViewsAreIdleAndValid) {
  struct Views : TesToolViewIf {
    bool idle = true, valid = true;
    bool IsIdle() override { return idle; }
    bool ValidateActiveView() override { return valid; }
  } views;
  // Without views there is nothing to wait for, and the answer is true.
  EXPECT_TRUE(tool.IsIdleAndValid());
  // The tool keeps a pointer, so the flags changed below take effect without another SetViews.
  tool.SetViews(&views);
  EXPECT_TRUE(tool.IsIdleAndValid());
  views.valid = false;
  EXPECT_FALSE(tool.IsIdleAndValid());
  views.valid = true;
  views.idle = false;
  EXPECT_FALSE(tool.IsIdleAndValid());
}

}  // namespace
}  // namespace halda_test
