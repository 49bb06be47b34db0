// The module folder's alarm attribute file after a save, read back with Python's own profile
// reader: the mapping of the alarm classes, the sections left alone, module mode and the lock.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core_fixture.h"
#include "haldacore/hal_tool_sub.h"
#include "platform/process.h"
#include "testkit/child_lines.h"

namespace {

using namespace vek::halda;
namespace fs = std::filesystem;

// Puts the attribute file Alarms.Atr beside the document room.rtc in a test folder and starts in
// module mode. Tests either call WriteAlarmAttributes directly or go through save().
class AlarmAttributes : public halda_test::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    dir_ = halda_test::testFolder("module01");
    document_ = (dir_ / "room.rtc").string();
    tool.SetModuleMode(true);
  }
  void TearDown() override {
    // A save in module mode leaves the document locked, so the lock is given up before the base
    // class cleans up.
    sub.ReleaseLock();
    CoreTest::TearDown();
  }
  // Sets parameter 458, which alarms are active, and for each pair the class of a point at 703
  // plus its number, so point 1 is 704 and point 9 is 712. Points not listed keep their value.
  void classes(int active, std::initializer_list<std::pair<int, int>> points) {
    tool.GetParam(458)->Value = Variant(int16_t(active));
    for (const auto& [point, c] : points) tool.GetParam(703 + point)->Value = Variant(int16_t(c));
  }
  // Replaces the whole file. Binary mode keeps the \r\n line ends as written, and the temporary
  // stream closes the file before the next statement runs.
  void attributes(const std::string& text) { std::ofstream(dir_ / "Alarms.Atr", std::ios::binary) << text; }
  std::string attributesText() const {
    std::ifstream in(dir_ / "Alarms.Atr", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Sends the save event through the callback, so the module mode check and the locking take part,
  // unlike in a direct call of WriteAlarmAttributes.
  bool save() {
    int16_t code = HalToolSub::kEventSave;
    std::string path = document_;
    return sub.CuiCallback(code, path);
  }
  /// "section: key=value key=value" for every section, as Python's reader sees the file.
  std::vector<std::string> readBack() {
    const std::string script = (dir_ / "read.py").string();
    // Python's reader lower-cases keys by default, and setting optionxform to str keeps their
    // case. Interpolation is off so that a percent sign is plain text, and the quotes around
    // values are stripped. The final "end" line tells the reading loop to stop.
    std::ofstream(script) << "import configparser, sys\n"
                             "c = configparser.ConfigParser(interpolation=None)\n"
                             "c.optionxform = str\n"
                             "c.read(sys.argv[1], encoding='latin-1')\n"
                             "for s in c.sections():\n"
                             "    print(s + ': ' + ' '.join(k + '=' + v.strip('\"') for k, v in c[s].items()))\n"
                             "print('end')\n";
    vek::platform::ChildProcess python;
    vek::platform::ChildProcess::Options options;
    options.pipeStdout = true;
    EXPECT_FALSE(
        vek::platform::ChildProcess::start({"python3", script, (dir_ / "Alarms.Atr").string()}, options, python));
    std::vector<std::string> lines;
    std::string pending, line;
    while (vek::testkit::readChildLine(python, pending, 20000, line) && line != "end") lines.push_back(line);
    // Starts at -1 so that a wait that sets no exit code cannot pass for success.
    int code = -1;
    EXPECT_TRUE(python.wait(20000, code));
    EXPECT_EQ(code, 0);
    return lines;
  }

  halda_test::FakeDocument doc;
  HalToolSub sub{tool, doc};
  fs::path dir_;
  std::string document_;
};

// Begins as class A with both flags Yes, so a changed category, class or flag shows in the result.
constexpr const char* kOnePoint =
    "[AlarmPoint]\r\nPoint = \"1\"\r\nCategory = \"AlarmsClassA\"\r\nCall = \"Yes\"\r\nShowInComp = \"Yes\"\r\n"
    "Class = \"A\"\r\n";

// Classes 0 to 3 become the letters A to D, and class 3 takes the category EventPoints. The flags
// depend on both numbers: class 3 gives Call=No with active 3, Yes with active 2, and No again
// with active 0.
TEST_F(AlarmAttributes, EachAlarmClassMapsToItsCategoryClassAndFlags) {
  const struct {
    int active, c;
    const char* expected;
  } cases[] = {
      {3, 3, "AlarmPoint: Point=1 Category=EventPoints Call=No ShowInComp=Yes Class=D"},
      {2, 1, "AlarmPoint: Point=1 Category=AlarmsClassB Call=No ShowInComp=No Class=B"},
      {1, 0, "AlarmPoint: Point=1 Category=AlarmsClassA Call=Yes ShowInComp=Yes Class=A"},
      {3, 2, "AlarmPoint: Point=1 Category=AlarmsClassC Call=Yes ShowInComp=Yes Class=C"},
      {2, 3, "AlarmPoint: Point=1 Category=EventPoints Call=Yes ShowInComp=Yes Class=D"},
      {0, 3, "AlarmPoint: Point=1 Category=EventPoints Call=No ShowInComp=No Class=D"},
  };
  for (const auto& c : cases) {
    // Written anew for each case, since the previous case has already changed the section.
    attributes(kOnePoint);
    classes(c.active, {{1, c.c}});
    tool.WriteAlarmAttributes(document_);
    EXPECT_EQ(readBack(), std::vector<std::string>{c.expected}) << c.active << " " << c.c;
  }
}

// A category that is no alarm class, such as Heating, stays while the flags and class change. A
// missing Class is added, but missing flags are not. Sections without a point or with a negative
// one are skipped and the walk goes on; point 9 is still updated and is the last.
TEST_F(AlarmAttributes, OnlyPointsOneToNineChangeAndTheWalkEndsAtNine) {
  attributes(
      "[Foreign]\r\nPoint = \"2\"\r\nCategory = \"Heating\"\r\nCall = \"No\"\r\nShowInComp = \"No\"\r\nClass = "
      "\"A\"\r\n"
      "[NoClass]\r\nPoint = \"3\"\r\nCategory = \"AlarmsClassC\"\r\nCall = \"No\"\r\nNote = \"kept\"\r\n"
      "[Spare]\r\nCategory = \"AlarmsClassB\"\r\nClass = \"B\"\r\n"
      "[Beyond]\r\nPoint = \"-4\"\r\nCategory = \"AlarmsClassB\"\r\nClass = \"B\"\r\n"
      "[Nine]\r\nPoint = \"9\"\r\nCategory = \"AlarmsClassA\"\r\nClass = \"A\"\r\n"
      "[After]\r\nPoint = \"4\"\r\nCategory = \"AlarmsClassA\"\r\nCall = \"No\"\r\nClass = \"A\"\r\n");
  // Point 4 is given class 3, so its section would turn to class D if the walk went past point 9.
  classes(1, {{2, 1}, {3, 0}, {4, 3}, {9, 2}});
  tool.WriteAlarmAttributes(document_);
  EXPECT_EQ(readBack(), (std::vector<std::string>{
                            "Foreign: Point=2 Category=Heating Call=Yes ShowInComp=Yes Class=B",
                            "NoClass: Point=3 Category=AlarmsClassA Call=Yes Note=kept Class=A",
                            "Spare: Category=AlarmsClassB Class=B",
                            "Beyond: Point=-4 Category=AlarmsClassB Class=B",
                            "Nine: Point=9 Category=AlarmsClassC Class=C",
                            "After: Point=4 Category=AlarmsClassA Call=No Class=A",
                        }));
}

TEST_F(AlarmAttributes, APointOfTenOrMoreEndsTheWalkWithoutChangingItsSection) {
  attributes(
      "[Ten]\r\nPoint = \"10\"\r\nCategory = \"AlarmsClassA\"\r\nClass = \"A\"\r\n"
      "[One]\r\nPoint = \"1\"\r\nCategory = \"AlarmsClassA\"\r\nClass = \"A\"\r\n");
  // Point 1 would become class D if its section were reached, so an unchanged A proves that the 10
  // before it stopped the walk.
  classes(1, {{1, 3}});
  tool.WriteAlarmAttributes(document_);
  EXPECT_EQ(readBack(), (std::vector<std::string>{"Ten: Point=10 Category=AlarmsClassA Class=A",
                                                  "One: Point=1 Category=AlarmsClassA Class=A"}));
}

// The raw bytes are compared because the unclosed bracket and quote make the text no valid
// profile. A missing file is not created either.
TEST_F(AlarmAttributes, AFileThatDoesNotReadIsLeftAsItIs) {
  const std::string broken = "[Open\r\nPoint = \"1\r\n";
  attributes(broken);
  classes(1, {{1, 3}});
  tool.WriteAlarmAttributes(document_);
  EXPECT_EQ(attributesText(), broken);
  fs::remove(dir_ / "Alarms.Atr");
  tool.WriteAlarmAttributes(document_);
  EXPECT_FALSE(fs::exists(dir_ / "Alarms.Atr"));
}

// The first save succeeds with module mode off and leaves the file byte for byte the same. The
// same save in module mode rewrites it and still holds the lock afterwards.
TEST_F(AlarmAttributes, ASaveInModuleModeUpdatesTheFileAndKeepsTheDocumentLocked) {
  attributes(kOnePoint);
  classes(3, {{1, 3}});
  tool.SetModuleMode(false);
  ASSERT_TRUE(save());
  EXPECT_EQ(attributesText(), kOnePoint);

  tool.SetModuleMode(true);
  ASSERT_TRUE(save());
  EXPECT_TRUE(sub.HoldsDocumentLock());
  EXPECT_EQ(readBack(),
            std::vector<std::string>{"AlarmPoint: Point=1 Category=EventPoints Call=No ShowInComp=Yes Class=D"});
}

}  // namespace
