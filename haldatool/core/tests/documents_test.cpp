// Configuration documents: the command line, new, open, save and close with the note, the
// General section, the document lock against other processes, versions and the tool's events.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core_fixture.h"
#include "haldacore/hal_tool_sub.h"
#include "haldacore/ver_mgr.h"
#include "haldamodel/param_cls.h"
#include "platform/process.h"
#include "testkit/child_lines.h"

namespace halda_test {
namespace {

namespace fs = std::filesystem;

/// The editor module's document state.
class FakeDocument : public SharedDocumentIf {
 public:
  std::string GetDocumentPath() override { return path; }
  void SetDocumentPath(const std::string& p) override { path = p; }
  bool GetReadOnly() override { return readOnly; }
  void SetReadOnly(bool ro, const std::string& p) override {
    readOnly = ro;
    // An empty path becomes "...", the mark the tests read as an untitled document.
    path = p.empty() ? "..." : p;
  }
  std::string path = "...";
  bool readOnly = false;
};

/// An object of the model with a section of its own holding some parameters.
class SectionObject : public ConfigurableIf, public StorableIf {
 public:
  // The list points to the tool's own parameters, so what a section reads shows up at once in
  // tool.GetParam.
  SectionObject(std::string name, TesSub::ParamList params) : name_(std::move(name)), params_(std::move(params)) {}
  /// The address and the model stay, as the system category keeps them.
  void ClearConfig(bool) override {
    for (auto& p : params_)
      if (p->GetId() != 343 && p->GetId() != 344) p->Value = p->DefValue;
  }
  void ReadConfig(VEKINTPHANDLE doc) override { TesSub::ReadOwnSection(doc, name_, params_, {}); }
  void SaveConfig(VEKINTPHANDLE doc) override { TesSub::SaveOwnSection(doc, name_, params_, {}); }

 private:
  std::string name_;
  TesSub::ParamList params_;
};

/// The parameters each object of the model holds in these tests.
const std::pair<const char*, std::vector<int>> kObjects[] = {
    {"ControllerSet", {1, 2}}, {"TimegroupSet", {550, 551}},
    {"HolidaySet", {646}},     {"CfgCatSet", {343, 344, 346, 511, 100}},
    {"AlarmSet", {686, 704}},
};

/// Tables of a document test: a section object per model key, the document steps recorded.
class DocumentTables : public RecordingTables {
 public:
  // The number is the position in kObjects, so a change of order there has to be followed in these
  // five overrides.
  void BuildControllers(TesTool& t) override { add(t, 0); }
  void BuildTimegroups(TesTool& t) override { add(t, 1); }
  void BuildHolidays(TesTool& t) override { add(t, 2); }
  void BuildCategories(TesTool& t) override { add(t, 3); }
  void BuildAlarms(TesTool& t) override { add(t, 4); }
  void SetSupport(TesTool& t) override {
    steps.push_back("support");
    for (const auto& [key, numbers] : kObjects)
      for (int n : numbers) t.GetParam(n)->SetSupported(true);
    // The model is kept in the General section and belongs to no object of kObjects, so the loop
    // above does not reach it.
    for (int n : {340}) t.GetParam(n)->SetSupported(true);
  }
  // Only the step is recorded; no value is set here, so the values a test sees after a new
  // document come from elsewhere.
  void LoadDefaults(TesTool&) override { steps.push_back("defaults"); }
  void ApplyVersionLabels(TesTool&) override { steps.push_back("labels of the version"); }

 private:
  void add(TesTool& t, int index) {
    TesSub::ParamList params;
    for (int n : kObjects[index].second) params.push_back(t.GetParam(n));
    // The key in the collection and the section name in the file are the same text, which lets a
    // test compare section names with kObjects.
    t.GetModelCollection().Add(std::make_shared<SectionObject>(kObjects[index].first, params), kObjects[index].first);
  }
};

/// The views' switches as the lock sets them.
class RecordingViews : public TesToolViewIf {
 public:
  bool IsIdle() override { return true; }
  bool ValidateActiveView() override { return true; }
  void UpdateView(int16_t) override { ++updates; }
  void EnableTab(int index, bool on) override { enabled["tab " + std::to_string(index)] = on; }
  void EnableMenuItem(const std::string& menu, const std::string& key, bool on) override {
    // Menu and key are joined by a slash, as in "TOOLS/CHANGE_ADDR", and a later call for the same
    // entry replaces the earlier state.
    enabled[menu + "/" + key] = on;
  }
  std::map<std::string, bool> enabled;
  int updates = 0;
};

class Documents : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("LC_ALL", "en_US.UTF-8", 1);
    SetModelServices({&tool, &messages, &names, nullptr});
    tool.LoadToolSettings(tables);
    for (int n = 0; n < TesTool::kParamCount; ++n) {
      const std::string& name = tool.GetParam(n)->GetName();
      // Parameters without a name have no variable to resolve and are left out. The model, the two
      // addresses and the two parameters whose default follows Ela share one type code, the others
      // get the second. The tests store int16_t in 343 and 344 but doubles in 1, 550 and 704, so
      // codes and stored types have to change together.
      if (!name.empty()) names.add(name, n == 340 || n == 343 || n == 344 || n == 346 || n == 511 ? 3 : 4);
    }
    tool.SetViews(&views);
    // Process id and test name together keep tests that run at the same time out of each other's
    // folder.
    dir = fs::path(::testing::TempDir()) / ("halda_docs_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that broke off may have left files under the same name, and a leftover document would
    // change what a test finds.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    // The lock is given up first, so that the folder is not removed while a document in it is
    // still held.
    sub.ReleaseLock();
    fs::remove_all(dir);
    SetModelServices({});
  }
  // Without a text no file is made and only the path comes back, which is how a test names a
  // document that a save will create.
  std::string file(const std::string& name, const std::string& text = {}) {
    const std::string path = (dir / name).string();
    // Binary mode keeps each "\r\n" as written, so a test can compare the file byte for byte.
    if (!text.empty()) std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // OpenFile takes both arguments by reference and can change the mode, so it works on copies. The
  // document state is set only after success; a refused file leaves the earlier path and mode in
  // place.
  bool open(std::string path, bool readOnly = false) {
    bool ro = readOnly;
    const bool ok = sub.OpenFile(path, ro);
    if (ok) doc.SetReadOnly(ro, path);
    return ok;
  }
  // Saving goes through the same event the editor uses, not through a direct call. Event code and
  // path are passed by reference, hence the local copy of each.
  bool save(std::string path) {
    int16_t code = HalToolSub::kEventSave;
    return sub.CuiCallback(code, path);
  }
  std::string value(int n) { return tool.GetParam(n)->GetValAsStr(kFmtPlain); }
  // The default is read apart from the value because opening a document also moves the defaults of
  // 346 and 511 to its Ela.
  std::string def(int n) { return tool.GetParam(n)->GetDefValAsStr(kFmtPlain); }
  void newDocument() {
    int16_t code = HalToolSub::kEventNewDocument;
    std::string text;
    EXPECT_TRUE(sub.CuiCallback(code, text));
  }
  // The Type line is what makes a document acceptable. Each line in `keys` has to end with its own
  // line break, since callers append further sections directly behind it.
  static std::string general(const std::string& keys) { return "[General]\r\nType = \"HaldaTool\"\r\n" + keys; }

  TesTool tool;
  FakeMessages messages;
  FakeNames names;
  DocumentTables tables;
  RecordingViews views;
  FakeDocument doc;
  ToolSubHooks hooks;
  // Members are constructed in the order they are declared, so this one has to stay below tool,
  // doc and hooks, which it is built from.
  HalToolSub sub{tool, doc, hooks};
  fs::path dir;
};

/// The tool's host process with its answer lines.
class Host {
 public:
  // start returns an error value, so false means that the process is running. Both pipes are
  // needed: commands go in by one and answers come back by the other.
  Host() {
    vek::platform::ChildProcess::Options options;
    options.pipeStdin = true;
    options.pipeStdout = true;
    EXPECT_FALSE(vek::platform::ChildProcess::start({VEK_HALDA_HOST}, options, host_));
  }
  // The end of its input is what tells the host to finish. It then has 20 seconds to leave with
  // code 0, so a crash at the end also fails the test that used it.
  ~Host() {
    host_.closeStdin();
    int code = -1;
    EXPECT_TRUE(host_.wait(20000, code));
    EXPECT_EQ(code, 0);
  }
  /// The answer to `line`, message boxes skipped.
  std::string ask(const std::string& line) {
    EXPECT_FALSE(host_.writeStdin(line + "\n"));
    std::string answer;
    // rfind with position 0 tests only the start of the line, so "MSG " further inside an answer
    // does not make it a message box.
    do {
      EXPECT_TRUE(vek::testkit::readChildLine(host_, pending_, 20000, answer)) << "no answer to " << line;
    } while (answer.rfind("MSG ", 0) == 0);
    return answer;
  }

 private:
  vek::platform::ChildProcess host_;
  std::string pending_;
};

// Model 6201 is parsed but not taken over, and the result stays at 6804, the same value a line
// without a model gives. A path may stand alone, with or without quotes, and "..." means that the
// line named none.
TEST_F(Documents, CommandLineChoosesDocumentModelAndMode) {
  const struct {
    const char* line;
    const char* path;
    int32_t model;
    bool moduleMode;
  } cases[] = {
      {"/Path=\"/tmp/a b.rtc\"", "/tmp/a b.rtc", 6804, false},
      {"/Model=6811 /VEKMode=Yes", "...", 6811, true},
      {"/Model=6201", "...", 6804, false},
      {"/VEKMode=no", "...", 6804, false},
      {"\"/tmp/with blanks/c.rtc\"", "/tmp/with blanks/c.rtc", 6804, false},
      {"/tmp/plain/d.rtc", "/tmp/plain/d.rtc", 6804, false},
      {"", "...", 6804, false},
  };
  for (const auto& c : cases) {
    const CommandLineResult r = HalToolSub::ReadCommandLine(c.line);
    EXPECT_TRUE(r.parsed) << c.line;
    EXPECT_EQ(r.path, c.path) << c.line;
    EXPECT_EQ(r.model, c.model) << c.line;
    EXPECT_EQ(r.moduleMode, c.moduleMode) << c.line;
  }
  // A line the library cannot read is ignored: the document path keeps its value.
  doc.path = "kept";
  // The same path is read in the first case above, where quotes enclose its blank; without them
  // the blank splits the line and the whole line counts as unreadable.
  EXPECT_FALSE(HalToolSub::ReadCommandLine("/Path=/tmp/a b.rtc").parsed);
  sub.StartTool("/Path=/tmp/a b.rtc");
  EXPECT_EQ(doc.path, "kept");
  EXPECT_FALSE(tool.GetModuleMode());
}

TEST_F(Documents, StartWithAPathOpensItQuotedOrPlain) {
  newDocument();
  std::string first = file("first.rtc");
  save(first);
  fs::create_directories(dir / "with blanks");
  std::string second = file("with blanks/second.rtc");
  save(second);
  // The saves above left a lock behind, while the instances below have to get the documents for
  // writing.
  sub.ReleaseLock();
  // The model of this test is built already.
  ToolSubHooks builtAlready;
  builtAlready.LoadToolSettings = [](TesTool&) {};
  for (const std::string& line : {"/Path=\"" + first + "\"", "\"" + second + "\"", first}) {
    // Each line gets a fresh document state and a fresh HalToolSub, so a path found by one round
    // cannot make the next one pass.
    FakeDocument started;
    HalToolSub starting(tool, started, builtAlready);
    starting.StartTool(line);
    ASSERT_NE(started.path, "...") << line;
    bool ro = false;
    std::string path = started.path;
    // StartTool only puts the path into the document state; opening is a separate call, made here
    // as the editor would make it.
    EXPECT_TRUE(starting.OpenFile(path, ro)) << line;
    EXPECT_FALSE(ro);
  }
  FakeDocument started;
  HalToolSub starting(tool, started, builtAlready);
  // Without a path the document stays untitled, but mode and model still reach the tool.
  starting.StartTool("/Model=6811 /VEKMode=Yes");
  EXPECT_EQ(started.path, "...");
  EXPECT_TRUE(tool.GetModuleMode());
  EXPECT_EQ(tool.GetCurrentModel(), 6811);
}

TEST_F(Documents, NewDocumentHasTheDefaultAddressAndVersion) {
  // Note and model are set beforehand to show what a new document does with each: the note is
  // emptied, while model 6812 is kept and does not fall back to 6804.
  tool.SetNote("left over");
  tool.SetCurrentModel(6812);
  newDocument();
  EXPECT_EQ(value(343), "254");
  EXPECT_EQ(value(344), "30");
  // 346 and 511 take the Ela address as their default, so both follow the 30 of parameter 344.
  EXPECT_EQ(def(346), "30");
  EXPECT_EQ(def(511), "30");
  EXPECT_EQ(value(340), "6812");
  EXPECT_EQ(tool.GetNote(), "");
  EXPECT_EQ(VerMgr::GetVersionText(VerMgr::GetVersion()), "1.4-0-0");
  EXPECT_EQ(views.updates, 1);
  // The steps of building the tool in SetUp stand earlier in the same list, so only the last three
  // belong to the new document.
  const std::vector<std::string> tail(tables.steps.end() - 3, tables.steps.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"support", "defaults", "labels of the version"}));
}

TEST_F(Documents, SaveAndReopenKeepEveryValueInTheFramesOrder) {
  newDocument();
  // Values unlike those of a new document, so that reading them back later proves they went
  // through the file.
  tool.GetParam(343)->Value = Variant(int16_t(17));
  tool.GetParam(344)->Value = Variant(int16_t(12));
  tool.GetParam(1)->Value = Variant(2.5);
  tool.GetParam(550)->Value = Variant(7.25);
  tool.GetParam(704)->Value = Variant(3.0);
  tool.SetNote("one line");
  const std::string path = file("kept.rtc");
  ASSERT_TRUE(save(path));

  // Python's own profile reader sees the sections in the frame's order.
  const std::string script = file("sections.py",
                                  "import configparser, sys\n"
                                  "c = configparser.ConfigParser(interpolation=None)\n"
                                  "c.optionxform = str\n"
                                  "c.read(sys.argv[1], encoding='latin-1')\n"
                                  "print(' '.join(c.sections()))\n"
                                  "print(' '.join(c['General'].keys()))\n");
  vek::platform::ChildProcess python;
  vek::platform::ChildProcess::Options options;
  options.pipeStdout = true;
  ASSERT_FALSE(vek::platform::ChildProcess::start({"python3", script, path}, options, python));
  // The script prints two lines, sections first and keys second, and both readings share
  // `pending`, so their order must match the script.
  std::string pending, sections, keys;
  ASSERT_TRUE(vek::testkit::readChildLine(python, pending, 20000, sections));
  ASSERT_TRUE(vek::testkit::readChildLine(python, pending, 20000, keys));
  int code = -1;
  ASSERT_TRUE(python.wait(20000, code));
  // General and Note come first, then the objects in the order of kObjects. The plain containers
  // under IoSet and RunObjSet leave no section.
  EXPECT_EQ(sections, "General Note ControllerSet TimegroupSet HolidaySet CfgCatSet AlarmSet");
  EXPECT_EQ(keys, "Type Pla Ela VerMajor VerMinor VerBranch VerNumber HaldaHardware");
  // The round trip uses a note of two lines with a line break at its end, which has to come back
  // unchanged.
  tool.SetNote("first line\r\nsecond line\r\n");
  ASSERT_TRUE(save(path));
  // The texts are taken before the close, because closing resets the model that they are compared
  // with.
  std::map<int, std::string> before;
  for (const auto& [key, numbers] : kObjects)
    for (int n : numbers) before[n] = value(n);

  int16_t close = HalToolSub::kEventClose;
  std::string none;
  sub.CuiCallback(close, none);
  // With the old note gone, the note found after the opening can only come from the file.
  EXPECT_EQ(tool.GetNote(), "");
  ASSERT_TRUE(open(path));
  EXPECT_EQ(value(343), "17");
  EXPECT_EQ(value(344), "12");
  EXPECT_EQ(def(346), "12");
  EXPECT_EQ(def(511), "12");
  for (const auto& [n, text] : before) EXPECT_EQ(value(n), text) << n;
  // Parameter 550 was set to 7.25. This guards the loop above, which would also pass if every
  // value had been lost before it was noted.
  EXPECT_NE(before[550], "0");
  EXPECT_EQ(tool.GetNote(), "first line\r\nsecond line\r\n");
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(Documents, ForeignSectionsAreDroppedAndAMissingNoteIsEmpty) {
  // The file below has no Note section, so a note that survived the opening would be this one and
  // would then be saved into the wrong document.
  tool.SetNote("of the document before");
  const std::string path = file("foreign.rtc", general("Ela = \"12\"\r\n") + "[Foreign]\r\nX = \"1\"\r\n");
  ASSERT_TRUE(open(path));
  EXPECT_EQ(tool.GetNote(), "");
  EXPECT_EQ(def(346), "12");
  // The save writes what the model holds and does not patch the old text: the section no object
  // knows disappears, and Note appears although the file had none.
  ASSERT_TRUE(save(path));
  const std::string text = read(path);
  EXPECT_EQ(text.find("[Foreign]"), std::string::npos);
  EXPECT_NE(text.find("[Note]"), std::string::npos);
}

TEST_F(Documents, DocumentsOfAnotherKindAreRefused) {
  // The type is compared with its case, so "haldatool" is refused, and so is a document without a
  // General section. The addresses must be whole numbers that fit an int16_t: 254.5 has a
  // fraction, and 70000 is above 32767. One bad address refuses the whole document.
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"other.rtc", "[General]\r\nType = \"Other\"\r\n"},  {"case.rtc", "[General]\r\nType = \"haldatool\"\r\n"},
      {"nogeneral.rtc", "[Note]\r\nNoteText = \"x\"\r\n"}, {"pla.rtc", general("Pla = \"254.5\"\r\n")},
      {"ela.rtc", general("Ela = \"70000\"\r\n")},
  };
  for (const auto& c : cases) {
    messages.shown.clear();
    const std::string path = file(c.name, c.text);
    EXPECT_FALSE(open(path)) << c.name;
    ASSERT_EQ(messages.shown.size(), 1u) << c.name;
    EXPECT_EQ(messages.shown[0], TextWith(348, {"@FILE", path})) << c.name;
    // The expected text above comes from the same helper, so this separate check makes sure that
    // the path really appears in the message.
    EXPECT_NE(messages.shown[0].find(path), std::string::npos);
    EXPECT_FALSE(sub.HoldsDocumentLock());
    sub.ReleaseLock();
  }
}

TEST_F(Documents, AFileThatDoesNotParseIsRefusedAndLeftAlone) {
  // Neither the bracket nor the quote is closed. The file must keep exactly these bytes after the
  // refusal.
  const std::string bad = "[General\r\nType = \"HaldaTool\r\n";
  const std::string path = file("bad.rtc", bad);
  EXPECT_FALSE(open(path));
  EXPECT_EQ(read(path), bad);
}

TEST_F(Documents, GeneralSectionReadsItsKeysWithTheirDefaults) {
  // Missing keys give address 254 and 30, model 6804 and version 1.4-1-0; the branch is 1 here,
  // while a new document has 0. Fractions are rounded, 4.6 to 5 but 4.5 to 4. Of "12abc" the
  // leading 12 is taken, and a branch of "x" counts as 0, not as the missing key's 1. Each key
  // falls back by itself, so VerMajor 2 alone gives 2.4-1-0.
  const struct {
    std::string keys;
    const char* pla;
    const char* ela;
    const char* model;
    const char* version;
  } cases[] = {
      {"", "254", "30", "6804", "1.4-1-0"},
      {"VerMinor = \"4.6\"\r\n", "254", "30", "6804", "1.5-1-0"},
      {"VerMinor = \"4.5\"\r\nVerNumber = \"12abc\"\r\nVerBranch = \"x\"\r\n", "254", "30", "6804", "1.4-0-12"},
      {"Pla = \"9\"\r\nEla = \"8\"\r\nHaldaHardware = \"6821\"\r\nVerMajor = \"2\"\r\n", "9", "8", "6821", "2.4-1-0"},
  };
  for (const auto& c : cases) {
    VEKINTPHANDLE h = nullptr;
    uint32_t status = 0;
    // The reader reports success as -1, not as 0.
    ASSERT_EQ(VEKintpReadProfileString(general(c.keys).c_str(), &h, nullptr, 0, &status, "t"), -1);
    int16_t pla = 0, ela = 0;
    VersionRecord v;
    // Addresses and version come back through the arguments, but the model is written straight
    // into parameter 340, which is why it is checked on the tool.
    ASSERT_TRUE(HalTool::ReadGeneral(tool, h, pla, ela, v)) << c.keys;
    EXPECT_EQ(std::to_string(pla), c.pla);
    EXPECT_EQ(std::to_string(ela), c.ela);
    EXPECT_EQ(tool.GetParam(340)->GetValAsStr(kFmtPlain), c.model);
    EXPECT_EQ(VerMgr::GetVersionText(v), c.version) << c.keys;
    // Each round reads a new handle, so it has to be given back before the next one.
    VEKintpDeleteIntpHandle(&h);
  }
}

TEST_F(Documents, ModuleModeTakesAddressAndModelFromTheControllerProperties) {
  // The properties lie in the document's own folder. Their blank and leading zeros fall away, "
  // 005" giving 5 and "06812" giving 6812, and they win over the 1, 2 and 6801 in the document
  // itself.
  file("ControllerProperties.Vek", "[Controller]\r\nPla = \" 005\"\r\nEla = \"7\"\r\nModel = \"06812\"\r\n");
  const std::string path =
      file("module.rtc", general("Pla = \"1\"\r\nEla = \"2\"\r\nHaldaHardware = \"6801\"\r\nVerMinor = \"4\"\r\n"));
  tool.SetModuleMode(true);
  ASSERT_TRUE(open(path));
  EXPECT_EQ(value(343), "5");
  EXPECT_EQ(value(344), "7");
  EXPECT_EQ(value(340), "6812");
  // Opened for writing, the document was written back at once with those values.
  const std::string text = read(path);
  EXPECT_NE(text.find("Pla = \"5\""), std::string::npos) << text;
  EXPECT_NE(text.find("Ela = \"7\""), std::string::npos);
  EXPECT_NE(text.find("HaldaHardware = \"6812\""), std::string::npos);
}

TEST_F(Documents, ModuleModeWithoutPropertiesRefusesAndWritesNothing) {
  const std::string original = general("Pla = \"1\"\r\n");
  const std::string path = file("module.rtc", original);
  tool.SetModuleMode(true);
  // Tried twice: first with no properties file at all, then with one that lacks the Controller
  // section. Since a successful opening in this mode writes the document back, the unchanged text
  // shows that the refusal comes before any writing.
  EXPECT_FALSE(open(path));
  file("ControllerProperties.Vek", "[Other]\r\n");
  EXPECT_FALSE(open(path));
  EXPECT_EQ(read(path), original);
}

TEST_F(Documents, TheLockKeepsOtherProcessesFromWriting) {
  const std::string path = file("locked.rtc");
  newDocument();
  ASSERT_TRUE(save(path));
  ASSERT_TRUE(sub.HoldsDocumentLock());
  {
    // The inner block ends this host before the lock is released, so the later answers come from a
    // process that starts afterwards.
    Host other;
    // The other process is offered the document read-only only.
    EXPECT_EQ(other.ask("open " + path), "OPEN 1 ro");
  }
  sub.ReleaseLock();
  // Opening read-only takes no lock, so this document can stay open here while the other process
  // gets it for writing.
  ASSERT_TRUE(open(path, true));
  EXPECT_TRUE(doc.readOnly);
  EXPECT_FALSE(sub.HoldsDocumentLock());
  Host other;
  EXPECT_EQ(other.ask("open " + path), "OPEN 1");
  // The doubled backslash sends the two characters "\n", not a line break, as a command has to fit
  // on one line. The host answers in the same form.
  EXPECT_EQ(other.ask("note written by the other\\nprocess\\n"), "NOTE written by the other\\nprocess\\n");
  EXPECT_EQ(other.ask("save " + path), "SAVE 1");
  EXPECT_EQ(read(path).find("[TcpCfg]"), std::string::npos);
  // Closing and starting a new document both empty the note, and opening in between brings the
  // saved one back, so it was kept in the file and not in the process.
  EXPECT_EQ(other.ask("close"), "CLOSED");
  EXPECT_EQ(other.ask("note"), "NOTE ");
  EXPECT_EQ(other.ask("open " + path), "OPEN 1");
  EXPECT_EQ(other.ask("note"), "NOTE written by the other\\nprocess\\n");
  EXPECT_EQ(other.ask("new 6811"), "NEW 1");
  EXPECT_EQ(other.ask("note"), "NOTE ");
}

TEST_F(Documents, AFailedSaveKeepsTheLockOnTheFileAsItIs) {
  const std::string path = file("kept.rtc");
  newDocument();
  ASSERT_TRUE(save(path));
  const std::string before = read(path);
  tool.GetParam(343)->Value = Variant(int16_t(99));
  // The parent folder does not exist, so the target cannot be created. The changed address 99 must
  // not reach the earlier file either.
  std::string nowhere = (dir / "missing folder" / "x.rtc").string();
  EXPECT_FALSE(save(nowhere));
  EXPECT_TRUE(sub.HoldsDocumentLock());
  EXPECT_EQ(read(path), before);
  // The second process shows that the lock is still effective on the first file, beyond what
  // HoldsDocumentLock reports.
  Host other;
  EXPECT_EQ(other.ask("open " + path), "OPEN 1 ro");
}

TEST_F(Documents, EventsReleaseTheLockAndSaveTheAlarmAttributesInModuleMode) {
  std::vector<std::string> attributes;
  ToolSubHooks h;
  // The hooks are filled before the object is built from them, and the list they write to is
  // declared first so that it outlives the object.
  h.WriteAlarmAttributes = [&](const std::string& p) { attributes.push_back(p); };
  HalToolSub module(tool, doc, h);
  newDocument();
  const std::string path = file("events.rtc");
  int16_t code = HalToolSub::kEventSave;
  std::string text = path;
  EXPECT_TRUE(module.CuiCallback(code, text));
  // Outside module mode a save leaves the alarm attributes alone; the same event in module mode
  // calls the hook once with the document's path.
  EXPECT_TRUE(attributes.empty());
  tool.SetModuleMode(true);
  EXPECT_TRUE(module.CuiCallback(code, text));
  EXPECT_EQ(attributes, std::vector<std::string>{path});
  EXPECT_TRUE(module.HoldsDocumentLock());
  // Switching to read-only gives the lock up, so other processes can write again.
  code = HalToolSub::kEventReadOnly;
  EXPECT_TRUE(module.CuiCallback(code, text));
  EXPECT_FALSE(module.HoldsDocumentLock());
  EXPECT_TRUE(module.CanChangeObject(1) == false && module.GetObjectText(1).empty());
}

TEST_F(Documents, ARowReadFromTheControllerShowsInDisplayForm) {
  newDocument();
  std::vector<ModuleConfigRow> rows(3);
  // The digits behind the point are minutes, not a part of an hour: "7.3" is read as 7.30 and
  // shows 07:30, where a fraction would give 07:18.
  rows[1].paramNumber = 550;  // a time of day
  rows[1].controllerValue = "7.3";
  rows[2].paramNumber = 1;
  rows[2].controllerValue = "0.125";
  sub.SetModuleConfigRows(&rows);
  // The event's text counts rows from 1, so "2" and "3" mean rows[1] and rows[2].
  for (const char* row : {"2", "3"}) {
    int16_t code = HalToolSub::kEventRowRead;
    std::string text = row;
    EXPECT_TRUE(sub.CuiCallback(code, text));
  }
  EXPECT_EQ(rows[1].displayText, "07:30");
  bool ok = true;
  const std::shared_ptr<TesParam> p = tool.GetParam(1);
  EXPECT_EQ(rows[2].displayText,
            TesParamCls::ValToStr(TesParamCls::StrToVal(p->GetDataType(), "0.125", kFmtPlain, p->GetLogType(), ok),
                                  kFmtDisplay, p->GetLogType()));
  int16_t code = HalToolSub::kEventRowsApplied;
  std::string text;
  // The new document has already counted an update, so the check is for one more and not for a
  // fixed number.
  const int updates = views.updates;
  EXPECT_TRUE(sub.CuiCallback(code, text));
  EXPECT_EQ(views.updates, updates + 1);
}

TEST_F(Documents, ARowReadOutsideTheParametersEnumerationIsRefused) {
  newDocument();
  // Parameter 91 counts one, two or three fan speeds as 0, 1 and 2.
  const struct {
    const char* read;
    bool taken;
  } cases[] = {{"2", true}, {"0", true}, {"3", false}, {"-1", false}};
  // Only 0 to 2 are entries, so 3 and -1 fall just outside on either side and the event answers
  // false.
  for (const auto& c : cases) {
    std::vector<ModuleConfigRow> rows(1);
    rows[0].paramNumber = 91;
    rows[0].controllerValue = c.read;
    sub.SetModuleConfigRows(&rows);
    int16_t code = HalToolSub::kEventRowRead;
    std::string text = "1";
    EXPECT_EQ(sub.CuiCallback(code, text), c.taken) << c.read;
    if (c.taken) {
      const std::shared_ptr<TesParam> p = tool.GetParam(91);
      // The shown text must also be accepted as input in display form, since that is how an
      // applied row gets back into the parameter.
      EXPECT_TRUE(p->SetValAsStr(rows[0].displayText, kFmtDisplay)) << c.read << " " << rows[0].displayText;
    }
  }
  // The rows of the last round are gone by now, so the pointer to them is withdrawn.
  sub.SetModuleConfigRows(nullptr);
}

TEST_F(Documents, VersionsCompareByMajorMinorAndNumber) {
  // Major and minor are compared as major * 10 + minor, so 1.10 and 2.0 both give 20 and count as
  // equal. With the number, 13 against 14 gives -1 despite the higher number 9. In the version
  // number, 40.4 gives the leading 404, and branch 1 with number 3 the 53 behind it.
  EXPECT_EQ(VerMgr::CompareMajorMinor({1, 10, 0, 0}, {2, 0, 0, 0}), 0);
  EXPECT_EQ(VerMgr::CompareWithNumber({1, 5, 0, 0}, {1, 4, 0, 10}), -10);
  EXPECT_EQ(VerMgr::CompareWithNumber({1, 3, 0, 9}, {1, 4, 0, 0}), -1);
  EXPECT_EQ(VerMgr::GetVersionNumber({40, 4, 1, 3}), 40453);
  EXPECT_EQ(VerMgr::GetVersionText({1, 4, 2, 7}), "1.4-2-7");
  VerMgr::SetVersion({1, 4, 2, 7});
  // Branch and number do not matter here: a program of 1.4-0-0 matches the configuration's
  // 1.4-2-7, while 1.5 does not.
  EXPECT_TRUE(VerMgr::CheckModuleVersion({1, 4, 0, 0}, false, sub));
  EXPECT_FALSE(VerMgr::CheckModuleVersion({1, 5, 0, 0}, true, sub));
}

TEST_F(Documents, OlderProgramMakesAnUntitledDocumentCompatible) {
  const fs::path work = dir / "HaldaProgram";
  ToolSubHooks h;
  h.ShowModuleOlder = [](int16_t major, int16_t minor, bool& downgrade) {
    // Version 1.3 arrives as two separate numbers and is checked as one, 1 * 10 + 3.
    EXPECT_EQ(major * 10 + minor, 13);
    downgrade = true;
    return true;
  };
  h.WorkFolder = [&] { return work.string(); };
  HalToolSub withForm(tool, doc, h);
  newDocument();
  EXPECT_TRUE(VerMgr::CheckModuleVersion({1, 3, 0, 0}, false, withForm));
  EXPECT_EQ(VerMgr::GetVersionText(VerMgr::GetVersion()), "1.3-0-0");
  EXPECT_EQ(doc.path, "...");
  EXPECT_FALSE(doc.readOnly);
  // The work folder exists afterwards but holds nothing, so no intermediate document stays behind,
  // and the untitled document keeps its "..." path.
  EXPECT_TRUE(fs::is_empty(work));
  EXPECT_FALSE(fs::exists(fs::path(tool.GetProgramFolder()) / "Untitled Ventilation.Vtc"));
}

TEST_F(Documents, OlderProgramCancelledReloadedOrWithATitledDocument) {
  const std::string path = file("titled.rtc");
  newDocument();
  ASSERT_TRUE(save(path));
  doc.SetReadOnly(false, path);
  // The tool's own hooks with the form below hold the document from here on.
  sub.ReleaseLock();
  // All three rounds end with false. A cancelled form changes nothing even though its downgrade
  // flag is set, a confirmed one without the flag reloads the program once, and one with the flag
  // lowers the version to 1.3 without a reload. The downgrade has to stay last, because the checks
  // after the loop look at the file it wrote.
  const struct {
    bool confirmed, downgrade;
    int reloads;
    const char* version;
  } cases[] = {{false, true, 0, "1.4-0-0"}, {true, false, 1, "1.4-0-0"}, {true, true, 0, "1.3-0-0"}};
  for (const auto& c : cases) {
    int reloads = 0;
    ToolSubHooks h;
    h.ShowModuleOlder = [&](int16_t, int16_t, bool& downgrade) {
      downgrade = c.downgrade;
      return c.confirmed;
    };
    h.LoadModuleProgram = [&] { ++reloads; };
    HalToolSub withForm(tool, doc, h);
    // VerMgr holds one version for the whole process, so every round has to set its own starting
    // point.
    VerMgr::SetVersion({1, 4, 0, 0});
    EXPECT_FALSE(VerMgr::CheckModuleVersion({1, 3, 0, 0}, false, withForm));
    EXPECT_EQ(reloads, c.reloads);
    EXPECT_EQ(VerMgr::GetVersionText(VerMgr::GetVersion()), c.version);
  }
  // The titled document was written with the program's version and opened again, writable.
  EXPECT_NE(read(path).find("VerMinor = \"3\""), std::string::npos);
  EXPECT_EQ(doc.path, path);
  EXPECT_FALSE(doc.readOnly);
}

TEST_F(Documents, NewerProgramTakesItsVersionButTheAttemptEnds) {
  ToolSubHooks h;
  std::vector<std::string> asked;
  h.AskYesNoDefaultNo = [&](const std::string& text) {
    asked.push_back(text);
    return true;
  };
  HalToolSub withQuestion(tool, doc, h);
  newDocument();
  // Branch 2 and number 7 are set to show that only major and minor are taken from the program:
  // 1.3-2-7 becomes 1.4-2-7. The check still answers false after the yes.
  VerMgr::SetVersion({1, 3, 2, 7});
  EXPECT_FALSE(VerMgr::CheckModuleVersion({1, 4, 0, 0}, false, withQuestion));
  EXPECT_EQ(VerMgr::GetVersionText(VerMgr::GetVersion()), "1.4-2-7");
  ASSERT_EQ(asked.size(), 1u);
  // The question names the program's 1.4 and the configuration's 1.3, the version held before the
  // answer changed it.
  EXPECT_EQ(asked[0], TextWith(821, {"@PMAJ", "1", "@PMIN", "4", "@CMAJ", "1", "@CMIN", "3"}));
}

TEST_F(Documents, ReadModuleConfigurationRowsAndTheirRights) {
  std::vector<int32_t> checked;
  ToolSubHooks h;
  h.CheckAccessRights = [&](int32_t level) {
    checked.push_back(level);
    return true;
  };
  HalToolSub dialog(tool, doc, h);
  newDocument();
  std::vector<ModuleConfigRow> rows(TesTool::kParamCount);
  // Row numbers start at 1 and parameters at 0, so parameter 343 is on row 344.
  for (size_t i = 0; i < rows.size(); ++i) rows[i].paramNumber = int16_t(i);
  rows[343].controllerValue = "17";
  rows[343].displayText = "17";
  dialog.SetModuleConfigRows(&rows);
  for (int row = 1; row <= TesTool::kParamCount; ++row) {
    int16_t code = HalToolSub::kEventRowApply;
    std::string text = std::to_string(row);
    // The event answers false for every row, also for the one it applies, so the result does not
    // tell whether a value was taken; the check below does.
    EXPECT_FALSE(dialog.CuiCallback(code, text)) << row;
  }
  EXPECT_EQ(value(343), "17");

  // The hook gets the lowest level among the selected rows, but no more than 3: of 4 and 5 the
  // lowest is 4, which becomes 3, while 4 and 1 give 1.
  const struct {
    std::vector<int16_t> levels;
    int32_t checkedLevel;
  } cases[] = {{{4, 5}, 3}, {{4, 1}, 1}};
  for (const auto& c : cases) {
    // Rows selected for the case before would otherwise count towards the lowest level.
    for (auto& r : rows) r.selected = false;
    for (size_t i = 0; i < c.levels.size(); ++i) {
      rows[i].selected = true;
      rows[i].requiredLevel = c.levels[i];
    }
    checked.clear();
    int16_t code = HalToolSub::kEventMayWriteRows;
    std::string text;
    EXPECT_TRUE(dialog.CuiCallback(code, text));
    // Comparing the whole list also shows that the rights are asked for once, not once for each
    // selected row.
    EXPECT_EQ(checked, std::vector<int32_t>{c.checkedLevel});
  }
}

TEST_F(Documents, TheConfigurationLockSwitchesTabAndTools) {
  for (bool locked : {true, false}) {
    tool.SetLockCfg(locked);
    HalTool::UpdateLockCfg(tool);
    // The whole map is compared, so a switch beyond these four would fail the test. The second
    // round has to turn all of them on again.
    EXPECT_EQ(views.enabled, (std::map<std::string, bool>{{"tab 7", !locked},
                                                          {"TOOLS/SET_DEF_VAL", !locked},
                                                          {"TOOLS/CHANGE_ADDR", !locked},
                                                          {"TOOLS/RELOAD_MODULE", !locked}}));
  }
}

}  // namespace
}  // namespace halda_test
