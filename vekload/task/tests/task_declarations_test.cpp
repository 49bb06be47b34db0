// The declaration sections of a task: local variables with their initial values and list lines,
// constants, the data packages and texts it refers to and the procedure library it imports.
#include <gtest/gtest.h>

#include <cstdio>

#include "task_fixture.h"
#include "vekl/builtins.h"
#include "vekl/symbols.h"
#include "vekl/tokens.h"

using namespace vek;
using namespace vek::load;
using namespace vek::load::testing;

namespace {

// Two digits per byte with a space before each but the first, so n bytes give 3n - 1 characters.
// The buffer just holds a space, two digits and the terminating zero.
std::string hexBytes(const uint8_t* p, size_t n) {
  std::string out;
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%s%02X", i ? " " : "", p[i]);
    out += b;
  }
  return out;
}

// The running index is appended to each line to keep the names distinct: " L a" with count 2 gives
// " L a0" and " L a1".
std::string repeated(const std::string& line, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += line + std::to_string(i) + "\r\n";
  return text;
}

// Each test compiles a small task text and then looks at the kept record, the reports or the list
// file, so the helpers that read results are only meaningful after compile().
class Declarations : public TaskSession {
 protected:
  /// A task of the head, the declaration sections and the code.
  static std::string source(const std::string& sections, const std::string& code = "") {
    return "{ TASK\r\n" + head() + "}\r\n" + sections + "{ CODE\r\n" + code + "}\r\n";
  }
  static std::string locals(const std::string& lines) { return "{ Locals\r\n" + lines + "}\r\n"; }
  // `from` and `n` count bytes, not cells. A cell is two bytes, so cell 58 starts at byte 116.
  std::string table(size_t from, size_t n) const { return hexBytes(lastCompiled().image.localTable.data() + from, n); }
  /// The lines of the task's list file.
  std::vector<std::string> listLines() const {
    std::vector<std::string> out;
    const std::string text = readFile(inModule("Demo.tsl"));
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find("\r\n", at);
      // A last line without a line end is kept too; stepping past it by two then ends the loop.
      if (end == std::string::npos) end = text.size();
      out.push_back(text.substr(at, end - at));
      at = end + 2;
    }
    return out;
  }
  // The lines of `run` must follow one another directly and in order, not merely all occur.
  static bool contains(const std::vector<std::string>& lines, const std::vector<std::string>& run) {
    return std::search(lines.begin(), lines.end(), run.begin(), run.end()) != lines.end();
  }
  // Only these numbers are looked for, so any other error goes unseen here. The result follows the
  // order of the reports and repeats a number reported twice, which is why comparing it with a
  // one-element vector also proves that nothing else from the list was reported.
  std::vector<uint32_t> declarationErrors() const {
    return errors({10003, 10004, 10005, 10006, 10007, 10008, 10013, 10014, 10501, 10542});
  }
};

// `bytes` is compared only when `errors` is empty; a refused declaration leaves it "".
struct LocalCase {
  const char* declaration;
  const char* bytes;  ///< the table from cell 0
  std::vector<uint32_t> errors;
};

class LocalValues : public Declarations, public ::testing::WithParamInterface<LocalCase> {};

TEST_P(LocalValues, FillTheInitialValueTable) {
  const LocalCase& c = GetParam();
  const Compiled& kept = compile(source(locals(c.declaration)));
  ASSERT_TRUE(kept.ran);
  const std::vector<uint32_t> found = declarationErrors();
  // Each expected number must be among those found, but further ones are tolerated.
  for (uint32_t n : c.errors) EXPECT_NE(std::find(found.begin(), found.end(), n), found.end()) << c.declaration << n;
  if (c.errors.empty()) {
    EXPECT_TRUE(found.empty()) << c.declaration << " " << (found.empty() ? 0 : found[0]);
    const std::string expected = c.bytes;
    // The byte count is taken back from the text: "C5 00" has 5 characters, and (5 + 1) / 3 is 2.
    // The table's length is checked against the same count, so surplus cells fail as well.
    EXPECT_EQ(table(0, (expected.size() + 1) / 3), expected) << c.declaration;
    EXPECT_EQ(kept.image.localTableLength, uint32_t((expected.size() + 1) / 3));
  }
  EXPECT_EQ(kept.image.error, !c.errors.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Types, LocalValues,
    ::testing::Values(LocalCase{" L a = 1\r\n", "C5 00", {}}, LocalCase{" L a\r\n", "C4 00", {}},
                      LocalCase{" X a = 0x1F\r\n", "A4 1F", {}}, LocalCase{" X a = 255\r\n", "A4 FF", {}},
                      LocalCase{" X a = 256\r\n", "", {10007}}, LocalCase{" X a = 12b\r\n", "", {10006}},
                      LocalCase{" I a = -5\r\n", "8C FB FF 00", {}}, LocalCase{" I a = 0xFFFF\r\n", "8C FF FF 00", {}},
                      LocalCase{" I a = 40000\r\n", "", {10007}}, LocalCase{" I a = -32768\r\n", "", {10007}},
                      LocalCase{" I a = 0x10000\r\n", "", {10007}},
                      LocalCase{" R a = 1.5\r\n", "94 00 00 C0 3F 00", {}},
                      LocalCase{" R a = -2\r\n", "94 00 00 00 C0 00", {}}, LocalCase{" R a = 1e39\r\n", "", {10006}},
                      LocalCase{" L a = On\r\n", "", {10004}}, LocalCase{" $ s:10\r\n", "", {10013}}),
    [](const auto& param) { return "case" + std::to_string(param.index); });

// The full text is compared because errors() matches a placeholder with any text and would not
// notice a wrong name, type or value.
TEST_F(Declarations, AnUnknownLogicalConstantIsNamedWithTheTypeAndTheValue) {
  compile(source(locals(" L a = On\r\n")));
  std::string expected = ReplaceText(GetCatalogueMessage(10004), "@ValSym", "On");
  expected = ReplaceText(ReplaceText(expected, "@type", "L"), "@Name", "a");
  EXPECT_TRUE(reportedText(expected)) << expected;
}

// A known local used as a value gives 10003, unlike the unknown word On, which gives 10004.
TEST_F(Declarations, ALocalThatNamesALocalIsNotAConstant) {
  compile(source(locals(" L a\r\n L b = a\r\n")));
  EXPECT_EQ(declarationErrors(), std::vector<uint32_t>{10003});
}

TEST_F(Declarations, TheLastCellsOfTheTableTakeAnIntegerButNothingPassesThem) {
  // 58 logicals, then an integer at 58: the table is full.
  const Compiled& kept = compile(source(locals(repeated(" L a", 58) + " I b = 0x1234\r\n")));
  EXPECT_TRUE(declarationErrors().empty());
  // The logicals fill bytes 0 to 115 and the integer bytes 116 to 119, which makes 60 cells of two
  // bytes.
  EXPECT_EQ(kept.image.localTableLength, 120u);
  EXPECT_EQ(table(116, 4), "8C 34 12 00");
}

TEST_F(Declarations, ARealThatWouldPassTheTableRefusesTheSection) {
  // The real moves to cell 60, where no local lies.
  const Compiled& refused = compile(source(locals(repeated(" L a", 58) + " R b = 1.5\r\n")));
  EXPECT_EQ(errors({10008}), std::vector<uint32_t>{10008});
  EXPECT_TRUE(refused.image.error);
  // The whole table is dropped, including the 58 logicals that did fit.
  EXPECT_EQ(refused.image.localTableLength, 0u);
}

// Cells run from 0 to 59, so the logical with index 60 is the first without a place.
TEST_F(Declarations, ASixtyFirstCellRefusesTheSection) {
  const Compiled& refused = compile(source(locals(repeated(" L a", 61))));
  EXPECT_EQ(errors({10008}), std::vector<uint32_t>{10008});
  EXPECT_TRUE(refused.image.error);
  EXPECT_EQ(refused.image.localTableLength, 0u);
}

TEST_F(Declarations, ASecondLocalsSectionIsRefused) {
  const Compiled& kept = compile(source(locals(" X a = 1\r\n") + locals(" X b = 2\r\n")));
  EXPECT_EQ(declarationErrors(), std::vector<uint32_t>{10542});
  // The two bytes are the single cell of the first section; the second adds nothing.
  EXPECT_EQ(kept.image.localTableLength, 2u);
}

TEST_F(Declarations, AnArrayDeclaresItsNameOnceAndEveryElementItsCell) {
  // The start values are the opposite of what is expected, so the test also fails if the hook is
  // never called. The symbols have to be examined in the hook, while the tables still hold them.
  bool array = false, element = true;
  KeptTaskConv::afterDeclarations() = [&](CTaskConv& converter) {
    const vekl::CSymbol* a = converter.TaskTables().declarations.Find("A");
    array = a && a->hasArgs == 1 && a->IsType(vekl::kTypeX);
    element = converter.TaskTables().declarations.Find("A(1)") != nullptr;
  };
  const Compiled& kept = compile(source(locals(" X A[1] = 3\r\n I n = 7\r\n"), "A(1) = A(0)\r\n"));
  EXPECT_TRUE(declarationErrors().empty());
  EXPECT_TRUE(array);
  EXPECT_FALSE(element);
  // A[1] has the elements 0 and 1. The initial value goes to the first only, giving A4 03 and A4
  // 00, and n follows at cell 2.
  EXPECT_EQ(table(0, 8), "A4 03 A4 00 8C 07 00 00");
  // One character for each element or plain local, not for each cell: n fills two cells but adds a
  // single "2".
  EXPECT_EQ(std::string(kept.image.localTypes.data()), "112");
  EXPECT_FALSE(kept.image.error);
}

TEST_F(Declarations, TheConstantsAreWrittenToTheListFileUntilAnError) {
  compile(source("{ Const\r\n I k = -5 ; a constant\r\n}\r\n" + locals(" L a = 1\r\n X b = k2\r\n")), "/C /F");
  const std::vector<std::string> lines = listLines();
  EXPECT_TRUE(contains(lines, {"{ Const", "  I k = -5 ; a constant", "} ; Const"}));
  // k2 is not known: nothing after the error is listed.
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "} ; Locals"), lines.end());
}

TEST_F(Declarations, TheLocalsAreWrittenToTheListFileWithTheConstantsTheyName) {
  compile(source("{ Const\r\n X k2 = 7\r\n}\r\n" + locals(" L a = 1\r\n X b = k2 ; from k2\r\n")), "/C /F");
  EXPECT_TRUE(declarationErrors().empty());
  // Each local is listed after its cell number, with the constant's name replaced by its value and
  // the source comment kept.
  EXPECT_TRUE(contains(listLines(), {"{ Locals", " 0: L a = 1", " 1: X b = 7 ; from k2", "} ; Locals"}));
  EXPECT_EQ(table(2, 2), "A4 07");
}

TEST_F(Declarations, AConstantDeclaredAgainWithItsValueIsSilent) {
  const Compiled& same = compile(source("{ Const\r\n X c = 7\r\n X c = 7\r\n I d = 2\r\n I d = 2\r\n}\r\n"));
  EXPECT_TRUE(declarationErrors().empty());
  EXPECT_FALSE(same.image.error);
}

TEST_F(Declarations, AConstantDeclaredAgainWithAnotherValueIsRefused) {
  compile(source("{ Const\r\n X c = 7\r\n X c = 8\r\n}\r\n"));
  EXPECT_EQ(declarationErrors(), std::vector<uint32_t>{10501});
}

// 300 is 0x12C, so 2C remains. The warning is searched for by hand because errors() skips reports
// whose attribute is not 0.
TEST_F(Declarations, AByteConstantFollowedByAColonKeepsItsLowByteWithAWarning) {
  const Compiled& kept = compile(source("{ Const\r\n X c = 300:\r\n}\r\n" + locals(" X b = c\r\n")));
  const std::string warning = ReplaceText(GetCatalogueMessage(10520), "@Name", "c");
  bool warned = false;
  for (const Report& r : reports) warned |= r.text == warning && r.attribute == 1;
  EXPECT_TRUE(warned) << warning;
  EXPECT_TRUE(declarationErrors().empty());
  EXPECT_EQ(table(0, 2), "A4 2C");
  EXPECT_FALSE(kept.image.error);
}

}  // namespace

namespace {

// The module AHU1 (1:2) in the project's register, with its package Vals (number 30): 125 bytes,
// then the byte x at cell 125.
class KeywordValues : public Declarations {
 protected:
  // The base class has to run first, as it prepares the folders these files are written to. They
  // must all exist before a test compiles.
  void SetUp() override {
    Declarations::SetUp();
    std::string registerHeader(74, '\0');
    registerHeader[10] = 74;
    writeFile(project_ + "/Modules.Dir", registerHeader);
    writeFile(project_ + "/Modules.Vek",
              "[Module]\r\nName=\"AHU1\"\r\nPLA=\"1\"\r\nELA=\"2\"\r\nModel=\"M16\"\r\n\r\n");
    writeFile(inModule("Load.mdl"), "{ DPac\r\n  Vals /LN=30\r\n}\r\n");
    std::string vals = "{ VPac\r\n  Ln = 30\r\n}\r\n{ Variables\r\n";
    for (int i = 0; i < 125; ++i) vals += "  X v" + std::to_string(i) + "\r\n";
    writeFile(inModule("Vals.dpe"), vals + "  X x\r\n}\r\n");
  }
};

TEST_F(KeywordValues, ALocalsValueMayBeAnAddressKeyword) {
  const Compiled& kept = compile(
      source(locals(" X b = ModVarAddrL(Vals.x)\r\n I c = ModVarAddr(Vals.x)\r\n X d = ModVarPage(Vals.x)\r\n")));
  EXPECT_TRUE(declarationErrors().empty());
  // The address 125 is 7D: one byte for b in cell 0, a full integer for c in cells 1 and 2. The
  // page, 2, follows for d in cell 3.
  EXPECT_EQ(table(0, 8), "A4 7D 8C 7D 00 00 A4 02");
  EXPECT_FALSE(kept.image.error);
}

// The number alone would not show which name was meant, so the end of the report is compared with
// the qualified name too.
TEST_F(KeywordValues, AnUnknownNameIsReportedAndTheValueIsNoConstant) {
  const Compiled& kept = compile(source(locals(" X b = ModVarAddrL(Vals.nowhere)\r\n")));
  EXPECT_EQ(declarationErrors(), std::vector<uint32_t>{10004});
  bool named = false;
  for (const Report& r : reports) named |= r.text.size() > 10 && r.text.substr(r.text.size() - 13) == " Vals.nowhere";
  EXPECT_TRUE(named);
  EXPECT_TRUE(kept.image.error);
}

}  // namespace
