// Task files: the sections a selection reads, the declared names with their comments, the
// locals moved by the procedure's locals file, the syntax errors and the fixture's task.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vekglib/virtual_drives.h"
#include "vekl_fixture.h"

namespace {

// Reads task texts through VEKintpReadVEKLTaskStringEx and checks the sections, declarations and
// cells that come back; -1 means success and 0 failure. The fixture binds a context to a module
// folder, locals() writes P1.Lib into it, and read() passes text, context and sink_ to the reader.
// The name in the Proc section leads to the file that moves the local cells, so a test that
// selects the locals and expects success must write that file first. The last test does the same
// with a task file on disk and its own context.
const char* const kTask =
    "{ TASK\r\n  Cycle = 1 s\r\n}\r\n{ VPAC\r\n  A B C ; inputs\r\n}\r\n{ PROC\r\n  P1\r\n}\r\n"
    "{ LOCALS\r\n  L x\r\n  I y\r\n}\r\n{ CODE }\r\n{ Const\r\n  R k = 1.5\r\n}\r\n";

// A module folder of the test's own with a locals file, and its context.
class TaskFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::string(std::getenv("VEK_TEST_ROOT")) + "/Project/Module";
    std::filesystem::create_directories(folder_);
    // A fatal failure here skips the test body, but gtest still runs TearDown, so context_ needs
    // its null initial value.
    ASSERT_EQ(VEKSetVirtContextDomain(2, folder_.c_str(), &context_, 0, nullptr), -1);
  }
  void TearDown() override { VEKReleaseVirtContextDomain(context_); }
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // next read. Opening truncates, so a later call replaces the earlier line; binary mode keeps
  // \r\n as written.
  void locals(const std::string& firstLine) const { std::ofstream(folder_ + "/P1.Lib", std::ios::binary) << firstLine; }
  // The handle in out can be filled even when the result is 0, so tests may look at what was kept.
  // "the task" is the name that later messages give to this text.
  int32_t read(const char* text, uint32_t flags, HandleGuard& out, uint32_t* status = nullptr) {
    return VEKintpReadVEKLTaskStringEx(text, &out.handle, context_, flags, status, "the task", &sink_);
  }
  // "name@cell" of every variable of a section.
  std::vector<std::string> cells(VEKINTPHANDLE handle, const char* section) {
    // Stays empty when the section is missing, because the loop tests s before it asks for a
    // variable.
    std::vector<std::string> out;
    VEKINTPHANDLE s = VEKintpGetVEKLSectionByName(handle, section, nullptr, 0x80000000u);
    const char* name = nullptr;
    int32_t cell = 0;
    VEKINTPPOS position = nullptr;
    while (s && VEKintpGetNextVEKLVarDef(s, &name, nullptr, nullptr, nullptr, &cell, nullptr, &position))
      out.push_back(std::string(name) + "@" + std::to_string(cell));
    return out;
  }

  std::string folder_;
  VEKVirtContext context_ = nullptr;
  RecordingSink sink_;
};

TEST_F(TaskFiles, SelectionsReadTheirSections) {
  locals("P1 100 7\r\n");
  // The flags add up: 0x100 picks Task, 0x400 VPac, 0x2000 Proc, 0x4000 Const, 0x8000 Local and
  // 0x10000 Code. So 0x8100 gives Task and Local. Zero reads every section of kTask but Code.
  // Names come back in one fixed spelling, "Task" for "TASK".
  const struct {
    uint32_t flags;
    std::vector<std::string> sections;
  } cases[] = {
      {0, {"Task", "VPac", "Proc", "Local", "Const"}},
      {0x8100, {"Task", "Local"}},
      {0x10000, {"Code"}},
      {0x4000, {"Const"}},
      {0x2400, {"VPac", "Proc"}},
  };
  for (const auto& c : cases) {
    HandleGuard task;
    EXPECT_EQ(read(kTask, c.flags, task), -1) << std::hex << c.flags;
    EXPECT_EQ(sectionNames(task.handle), c.sections) << std::hex << c.flags;
  }
  EXPECT_TRUE(sink_.reports.empty()) << sink_.reports[0].first;
}

TEST_F(TaskFiles, TheLocalsFileMovesEveryLocal) {
  // The first field may be empty, blanks or tabs separate the fields, and text after the third
  // field or on later lines is ignored. All three lines therefore add 100: x goes from 0 to 100
  // and y from 1 to 101. Proc is not selected here, yet its procedure name still finds the file.
  for (const char* line : {"P1 100 7\r\n", " 100 7", "P1\t100\t7 more\r\nnext line"}) {
    locals(line);
    HandleGuard task;
    ASSERT_EQ(read(kTask, 0x8000, task), -1) << line;
    EXPECT_EQ(cells(task.handle, "Local"), (std::vector<std::string>{"x@100", "y@101"})) << line;
  }
  // The Const section before the locals continues the count; the locals start again at 0.
  locals("P1 60 1");
  HandleGuard task;
  // 0xC000 is Const plus Local. x starts again at 0 and moves to 60; had it followed the two
  // constants it would land on 62.
  ASSERT_EQ(read("{ Const\r\n L a\r\n L b\r\n}\r\n{ Proc\r\n P1\r\n}\r\n{ Local\r\n I x\r\n}\r\n", 0xC000, task), -1);
  EXPECT_EQ(cells(task.handle, "Const"), (std::vector<std::string>{"a@0", "b@1"}));
  EXPECT_EQ(cells(task.handle, "Local"), (std::vector<std::string>{"x@60"}));
}

TEST_F(TaskFiles, ALocalsFileWithoutACellChangesNothing) {
  // A third field that is no number, missing fields and an empty file all leave the cells alone
  // without failing the read. The readable 100 in the first line is not applied by itself.
  for (const char* line : {"P1 100 x\r\n", "P1\r\n", ""}) {
    locals(line);
    HandleGuard task;
    ASSERT_EQ(read(kTask, 0x8000, task), -1) << line;
    EXPECT_EQ(cells(task.handle, "Local"), (std::vector<std::string>{"x@0", "y@1"})) << line;
  }
}

TEST_F(TaskFiles, AMissingLocalsFileFailsTheReading) {
  // No P1.Lib is written here, so the folder must not hold one left by another test.
  HandleGuard task;
  uint32_t status = 0;
  EXPECT_EQ(read(kTask, 0x8000, task, &status), 0);
  // The section read before the failure stays in the handle.
  EXPECT_EQ(sectionNames(task.handle), std::vector<std::string>{"Local"});
  ASSERT_EQ(sink_.reports.size(), 1u);
  EXPECT_EQ(sink_.reports[0].first,
            "Can not read the procedure locals in file '" + folder_ + "\\P1.Lib'. Probably the file does not exist.");
  // This 0x8000 is an error bit of the status, unrelated to the selection flag of the same value.
  EXPECT_TRUE(status & 0x8000);
}

TEST_F(TaskFiles, AProcedureNameReachesNoOtherFolder) {
  // The file one folder up exists and has the usual form, so following "..\" would make the read
  // succeed. Result 0 and a message naming Evil.Lib inside the module folder show that the folder
  // part of the name was dropped.
  std::ofstream(std::string(std::getenv("VEK_TEST_ROOT")) + "/Project/Evil.Lib", std::ios::binary) << "E 500 1\r\n";
  locals("P1 100 7\r\n");
  HandleGuard task;
  EXPECT_EQ(read("{ Proc\r\n ..\\Evil\r\n}\r\n{ Local\r\n L x\r\n}\r\n", 0x8000, task), 0);
  ASSERT_EQ(sink_.reports.size(), 1u);
  EXPECT_NE(sink_.reports[0].first.find(folder_ + "\\Evil.Lib'"), std::string::npos) << sink_.reports[0].first;
}

TEST_F(TaskFiles, DeclaredNamesKeepTheCommentOfTheirLine) {
  locals("P1 0 0");
  HandleGuard task;
  ASSERT_EQ(read(kTask, 0x400, task), -1);
  VEKINTPHANDLE vpac = VEKintpGetVEKLSectionByName(task.handle, "VPac", nullptr, 0);
  std::vector<std::string> names;
  const char *name, *comment;
  VEKINTPPOS position = nullptr;
  while (VEKintpGetNextVEKLDecl(vpac, &name, &comment, &position)) names.push_back(std::string(name) + ";" + comment);
  // One comment at the end of the line is given to each name on it.
  EXPECT_EQ(names, (std::vector<std::string>{"A;inputs", "B;inputs", "C;inputs"}));
  EXPECT_NE(VEKintpGetVEKLDeclByName(vpac, "b", &comment, nullptr, 0), nullptr);
  // A failed lookup returns null and sets the comment to the undefined text, replacing "inputs"
  // from the lookup before. That one found B by "b", so case does not matter.
  EXPECT_EQ(VEKintpGetVEKLDeclByName(vpac, "D", &comment, nullptr, 0), nullptr);
  EXPECT_STREQ(comment, VEKintpGetUndefinedAttr());
  EXPECT_EQ(reportTexts(sink_), std::vector<std::string>{"Can not find the VEKL declaration 'D in the task."});
  // Writing gives each name its own line and repeats the shared comment.
  EXPECT_STREQ(VEKintpWriteToString(vpac), "{ VPac\r\n  A ; inputs\r\n  B ; inputs\r\n  C ; inputs\r\n}\r\n\r\n");
}

TEST_F(TaskFiles, ABareSectionAndItsMisuses) {
  HandleGuard one;
  EXPECT_EQ(read("{ Const\r\n  I a = 2\r\n}\r\n", 0x44000, one), -1);
  EXPECT_EQ(sectionNames(one.handle), std::vector<std::string>{"Const"});
  HandleGuard bare;
  EXPECT_EQ(read("  L a\r\n  L b\r\n", 0x24000, bare), -1);
  EXPECT_EQ(cells(bare.handle, "Const"), (std::vector<std::string>{"a@0", "b@1"}));
  // Text without braces does not name its section, so 0x20000 needs exactly one section bit beside
  // it. 0x24000 above works; here 0x20000 has none and 0x2C000 has two (Const and Local), and both
  // leave an empty handle.
  for (uint32_t flags : {0x20000u, 0x2C000u}) {
    HandleGuard misuse;
    EXPECT_EQ(read("L a\r\n", flags, misuse), 0);
    EXPECT_EQ(VEKintpGetIntpHandleSize(misuse.handle), 0);
  }
}

TEST_F(TaskFiles, SyntaxErrors) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {{"{ Stuff\r\n}\r\n", "a legal Task section"},
               {"word\r\n", "'{'"},
               {"{ Const\r\n L a\r\n", "'}'"},
               {"{ VPac\r\n A = B\r\n}\r\n", "'}'"}};
  for (const auto& c : cases) {
    // A fresh sink for each case, so that the count of one report holds for that case alone.
    RecordingSink sink;
    HandleGuard task;
    uint32_t status = 0;
    EXPECT_EQ(VEKintpReadVEKLTaskStringEx(c.text, &task.handle, context_, 0x4400, &status, nullptr, &sink), 0);
    ASSERT_EQ(sink.reports.size(), 1u) << c.text;
    EXPECT_NE(sink.reports[0].first.find(std::string("\r\nExpected ") + c.expected), std::string::npos)
        << sink.reports[0].first;
    EXPECT_TRUE(status & 0x8000);
  }
}

TEST(TaskFixture, TheTaskOfAhu1ReadsWithItsLocalsFile) {
  VEKVirtContext context = nullptr;
  ASSERT_EQ(VEKSetVirtContextDomain(2, projectFile("Ahu1").c_str(), &context, 0, nullptr), -1);
  RecordingSink sink;
  HandleGuard task;
  ASSERT_EQ(VEKintpOpenReadVEKLTaskFileEx(projectFile("Ahu1/Control.Tse").c_str(), &task.handle, context, 0, nullptr,
                                          nullptr, &sink),
            -1)
      << (sink.reports.empty() ? "" : sink.reports[0].first);
  EXPECT_EQ(sectionNames(task.handle), (std::vector<std::string>{"Task", "VPac", "Proc", "Local", "Const"}));
  const char* value = nullptr;
  VEKINTPHANDLE head = VEKintpGetVEKLSectionByName(task.handle, "Task", nullptr, 0);
  VEKintpGetVEKLHeadParamByName(head, "Cycle", &value, nullptr, 0);
  EXPECT_STREQ(value, "500ms");
  VEKintpGetVEKLHeadParamByName(head, "Ln", &value, nullptr, 0);
  EXPECT_STREQ(value, "12");
  VEKintpGetVEKLHeadParamByName(head, "SWITCHES", &value, nullptr, 0);
  EXPECT_STREQ(value, "/Debug ");
  VEKINTPHANDLE locals = VEKintpGetVEKLSectionByName(task.handle, "Local", nullptr, 0);
  int32_t cell = -1;
  // Mixed case and OEM text: "Z\x84hler" in the file is "Z\xE4hler" here; the cells moved by 100.
  EXPECT_NE(VEKintpGetVEKLVarDefByName(locals, "z\xC4hler", nullptr, nullptr, nullptr, &cell, nullptr, nullptr, 0),
            nullptr);
  EXPECT_EQ(cell, 101);
  VEKintpGetVEKLVarDefByName(locals, "Sollwert(2)", &value, nullptr, nullptr, &cell, nullptr, nullptr, 0);
  EXPECT_STREQ(value, "22");
  EXPECT_EQ(cell, 109);
  EXPECT_EQ(VEKReleaseVirtContextDomain(context), -1);
}

}  // namespace
