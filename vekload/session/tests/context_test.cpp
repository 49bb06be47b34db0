// The session context: the module folder (exists.mod and the register of its files), register
// paths and load numbers, display names, the data-file cache and the handler chain's question.
#include <gtest/gtest.h>

#include "catalogue.h"
#include "session_fixture.h"
#include "testkit/scripted_message_box.h"

using namespace vek;
using namespace vek::load;
using namespace vek::load::testing;

namespace {

// A context of its own, reporting into lists.
class TestContext : public CClientContext {
 public:
  void ReportStillRunning(int, int, int) override {}
  void CancelSession() override { Cancelled = true; }
  void PutError(const std::string& text, uint32_t attribute) override {
    errors.push_back(text + "|" + std::to_string(attribute));
  }
  void PutInfo(const std::string& text) override { infos.push_back(text); }
  std::vector<std::string> errors, infos;
};

class ModuleData : public ModuleFolder {
 protected:
  void SetUp() override {
    // The base comes first, because it makes the context_ that is handed on in the next line.
    ModuleFolder::SetUp();
    context.VirtualContext = context_;
    CClientContext::SetThreadContextSlot(&context);
  }
  void TearDown() override {
    // Cleared while the context still exists, so that the thread's slot never points to a
    // destroyed one.
    CClientContext::SetThreadContextSlot(nullptr);
    ModuleFolder::TearDown();
  }
  TestContext context;
};

TEST_F(ModuleData, WithoutMarkerFileTheModuleIsZeroZero) {
  // Values that differ from the expected ones, to show that reading a folder without exists.mod
  // resets them instead of leaving them alone.
  context.ModulePla = 3;
  context.DebugMode = true;
  context.ReadModuleFolder();
  EXPECT_EQ(context.ModulePla, 0);
  EXPECT_EQ(context.ModuleEla, 0);
  EXPECT_FALSE(context.DebugMode);
  EXPECT_EQ(context.registerListPath(), "Mod:Load.mdl");
  EXPECT_EQ(context.registerSize(), 0u);
}

// The address is two numbers on the second line, with spaces and tabs allowed around them. Each is
// kept as a byte, so 300 becomes 300 - 256 = 44. A missing address, or a section in its place,
// means 0:0 without an error. With "12 x" the whole address is dropped, the readable 12 included,
// and one error is reported.
TEST_F(ModuleData, TheMarkerFilesAddressAndModuleSection) {
  const struct {
    const char* text;
    int pla, ela;
    bool debug;
    const char* listPath;
    size_t errors;
  } cases[] = {
      {"Mod1\r\n12 7\r\n", 12, 7, false, "Mod:Load.mdl", 0},
      {"Mod1\r\n  300\t7  \r\n", 300 & 0xFF, 7, false, "Mod:Load.mdl", 0},
      {"Mod1", 0, 0, false, "Mod:Load.mdl", 0},
      {"Mod1\r\n[Module]\r\nDebugMode=Yes\r\n", 0, 0, true, "Mod:Load.mdl", 0},
      {"Mod1\r\n1 2\r\n[Module]\r\nRegistersInLibrary=Yes\r\nRegisterFiles=Lib.mdl\r\n", 1, 2, false, "MLib:Lib.mdl",
       0},
      {"Mod1\r\n1 2\r\n[Module]\r\nRegisterFiles=Other.mdl\r\n", 1, 2, false, "Mod:Other.mdl", 0},
      {"Mod1\r\n12 x\r\n", 0, 0, false, "Mod:Load.mdl", 1},
  };
  for (const auto& c : cases) {
    writeFile(inModule("exists.mod"), c.text);
    // The same context reads all rows, so a row also shows that the debug mode and list path of
    // the row before are gone. Only the errors have to be emptied by hand.
    context.errors.clear();
    context.ReadModuleFolder();
    EXPECT_EQ(context.ModulePla, c.pla) << c.text;
    EXPECT_EQ(context.ModuleEla, c.ela) << c.text;
    EXPECT_EQ(context.DebugMode, c.debug) << c.text;
    EXPECT_EQ(context.registerListPath(), c.listPath) << c.text;
    EXPECT_EQ(context.errors.size(), c.errors) << c.text;
    EXPECT_EQ(readFile(inModule("exists.mod")), c.text);  // read, never written
  }
  // The list was last emptied at the start of the final row, so it holds the error of "12 x".
  ASSERT_EQ(context.errors.size(), 1u);
  EXPECT_NE(context.errors[0].find("line 2"), std::string::npos) << context.errors[0];
  EXPECT_NE(context.errors[0].find("exists.mod"), std::string::npos) << context.errors[0];
  EXPECT_NE(context.errors[0].find("'12 x'"), std::string::npos) << context.errors[0];
}

// A load number may be decimal or hexadecimal, so 0x1F and 31 are the same. 256 does not fit a
// byte and is refused, as are a negative number, trailing letters, an empty value and a missing
// switch. A refusal leaves the caller's number as it was, which the preset -5 shows.
TEST_F(ModuleData, RegisteredFilesAndTheirLoadNumbers) {
  writeFile(inModule("exists.mod"), "Mod1\r\n1 2\r\n");
  writeFile(inModule("Load.mdl"),
            "{ Task\r\n Main /Ln=0x1F\r\n Dec /Ln=31\r\n Big /Ln=256\r\n Mixed /Ln=12a\r\n Neg /Ln=-1\r\n"
            " Empty /Ln=\r\n None /X\r\n}\r\n{ DPac\r\n Heat /Ln=4\r\n}\r\n");
  context.ReadModuleFolder();
  // The lookup ignores case and gives back the path in the register's spelling.
  EXPECT_EQ(context.registeredPath("main.TSE"), translated("Mod:Main.Tse"));
  const struct {
    const char* file;
    bool ok;
    int number;
  } cases[] = {{"Main.Tse", true, 31},  {"Dec.Tse", true, 31}, {"Big.Tse", false, 0},
               {"Mixed.Tse", false, 0}, {"Neg.Tse", false, 0}, {"Empty.Tse", false, 0},
               {"None.Tse", false, 0},  {"Heat.Dpe", true, 4}, {"Unknown.Tse", false, 0}};
  for (const auto& c : cases) {
    int number = -5;
    EXPECT_EQ(context.GetRegisteredLn(translated(std::string("Mod:") + c.file), number), c.ok) << c.file;
    EXPECT_EQ(number, c.ok ? c.number : -5) << c.file;
  }
  // Only the registered path itself has the number.
  int number = -5;
  EXPECT_FALSE(context.GetRegisteredLn(testRoot() + "/Elsewhere/Main.Tse", number));
  EXPECT_EQ(number, -5);
}

// The prefix reg: is replaced in any case of letters. A file in the register gets its full
// translated path, another only Mod: in place of the prefix. Other paths stay as they are and
// still give true; "re" checks a text shorter than the prefix.
TEST_F(ModuleData, RegisterPaths) {
  writeFile(inModule("exists.mod"), "Mod1\r\n1 2\r\n");
  writeFile(inModule("Load.mdl"), "{ Task\r\n Known\r\n}\r\n");
  context.ReadModuleFolder();
  const struct {
    std::string in, out;
  } cases[] = {{"reg:Main.tse", "Mod:Main.tse"},
               {"REG:x\\Main.tse", "Mod:x\\Main.tse"},
               {"reg:Known.tse", translated("Mod:Known.Tse")},
               {"Mod:Other.tse", "Mod:Other.tse"},
               {"re", "re"}};
  for (const auto& c : cases) {
    std::string path = c.in;
    EXPECT_TRUE(context.ResolveRegisterPath(path));
    EXPECT_EQ(path, c.out) << c.in;
  }
}

TEST_F(ModuleData, DisplayNames) {
  // Only the folder is made. The test never writes x.dpe, so a display name does not depend on the
  // file being there.
  platform::makeDirectories(project_ + "/Other", 0700);
  EXPECT_EQ(context.DisplayName(inModule("Heat.dpe")), "Heat.dpe");
  EXPECT_EQ(context.DisplayName(translated("Mod:Heat.dpe")), "Heat.dpe");
  const std::string elsewhere = context.DisplayName(project_ + "/Other/x.dpe");
  EXPECT_EQ(elsewhere.find("Mod:"), std::string::npos) << elsewhere;
  EXPECT_NE(elsewhere.find(':'), std::string::npos) << elsewhere;  // keeps its drive
  EXPECT_NE(elsewhere.find("x.dpe"), std::string::npos) << elsewhere;
}

TEST_F(ModuleData, TheDataFileCacheReadsAFileOnce) {
  const std::string path = inModule("Vars.dpe");
  writeFile(path, "{ VPac\r\n  VLn = 20\r\n}\r\n{ Variables\r\n  L a\r\n}\r\n");
  VEKINTPHANDLE first = nullptr, second = nullptr;
  uint32_t status = 0;
  ASSERT_TRUE(context.OpenDataFileCached(path, &first, 0, &status));
  ASSERT_TRUE(context.OpenDataFileCached(path, &second, 0, nullptr));
  // The same handle shows that the second call was answered from the cache. That call also passes
  // null for the status, which is allowed.
  EXPECT_EQ(first, second);
  // Preset to a value that is not null, so that the clearing of the handle on failure can be seen.
  VEKINTPHANDLE missing = reinterpret_cast<VEKINTPHANDLE>(1);
  EXPECT_FALSE(context.OpenDataFileCached(inModule("Missing.dpe"), &missing, 0, nullptr));
  EXPECT_EQ(missing, nullptr);
  context.ClearDataFileCache();
  // The new handle is not compared with the first, because a fresh one may happen to get the same
  // address.
  ASSERT_TRUE(context.OpenDataFileCached(path, &second, 0, nullptr));
}

TEST_F(ModuleData, AQuestionWithoutHandlerGoesToTheMessageBox) {
  testkit::ScriptedMessageBox box;
  box.answer({kIdNo});
  EXPECT_EQ(context.AskUser("Load anyway?", "VEKload", kMbYesNo | kMbIconExclamation | kMbDefButton2), kIdNo);
  ASSERT_EQ(box.shown().size(), 1u);
  EXPECT_EQ(box.shown()[0].text, "Load anyway?");
  // The flags reach the box unchanged: 0x4 for yes and no, 0x30 for the exclamation icon and 0x100
  // for the second default button make 0x134.
  EXPECT_EQ(box.shown()[0].type, 0x134u);
}

TEST_F(ModuleData, SetFileKeepsTheHeadersOfTheGlobalFiles) {
  // A line is set first, to show that a change of file empties it; otherwise the next message
  // would carry a line of the file before.
  context.SetLine("12: x = 1");
  context.SetFile(inModule("Heat.dpe"), nullptr);
  EXPECT_EQ(context.CurrentFile, inModule("Heat.dpe"));
  EXPECT_EQ(context.globalFiles().displayFile, "Heat.dpe");
  EXPECT_EQ(context.globalFiles().currentLine, "");
  // This changes only the name used in the message headers. The current file keeps the full path
  // set above.
  context.SetDisplayFile("Other.txe", nullptr);
  EXPECT_EQ(context.CurrentFile, inModule("Heat.dpe"));
  EXPECT_EQ(context.globalFiles().displayFile, "Other.txe");
}

}  // namespace
