// Variable declarations and head parameters: cells packed into blocks of 60, arrays and their
// elements, values and lengths, the written forms, the head rules and the syntax errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vekl_fixture.h"

namespace {

// Reads variable declarations and head parameters from strings and compares them as short flat
// texts. declarations() and head() each read a braceless body, walk its section and return copied
// strings, so the parameterized tests can hold their cases as plain tables of input and expected
// output. Errors go to the RecordingSink of the test, and the reader's result is -1 for success or
// 0 for failure. The remaining tests cover block limits, written forms, lookups by name and
// objects built in memory.
constexpr uint32_t kBodyOnly = 0x20000;
// A braceless body does not say what it is, so kBodyOnly is combined with one of these two bits.
constexpr uint32_t kDecls = 0x200;
constexpr uint32_t kHead = 0x100;

// "name@cell=value;comment" for every declaration of a braceless Variables body ("-" undefined).
std::vector<std::string> declarations(const std::string& text, RecordingSink& sink, int32_t* result = nullptr,
                                      uint32_t flags = 0) {
  // The guard deletes the handle on return, so the results are copied into std::string before
  // that.
  HandleGuard file;
  const int32_t ok =
      VEKintpReadVEKLVarDefStringEx(text.c_str(), &file.handle, kBodyOnly | kDecls | flags, nullptr, "the test", &sink);
  if (result) *result = ok;
  std::vector<std::string> out;
  VEKINTPHANDLE section = VEKintpGetVEKLSectionByName(file.handle, "Variables", nullptr, 0x80000000u);
  // An unreadable text may leave no section; the caller then gets an empty list and judges by
  // result and sink.
  if (!section) return out;
  const std::string undefined = VEKintpGetUndefinedAttr();
  // Compares by content and shows an undefined value or comment as "-". A case whose real value is
  // a lone "-" would look the same.
  auto shown = [&](const char* t) { return undefined == t ? std::string("-") : std::string(t); };
  const char *name, *value, *comment, *type;
  int32_t cell = 0, length = 0;
  VEKINTPPOS position = nullptr;
  // The type stands in front of the name, as in "X arr(0)@0=5;-". A length is appended only when
  // it is not negative, as in "$ s@0=two words;greeting:20"; -1 means that none was declared.
  while (VEKintpGetNextVEKLVarDef(section, &name, &value, &comment, &type, &cell, &length, &position))
    out.push_back(std::string(type) + " " + name + "@" + std::to_string(cell) + "=" + shown(value) + ";" +
                  shown(comment) + (length >= 0 ? ":" + std::to_string(length) : ""));
  return out;
}

// One text to read and the flat form of each variable expected from it.
struct DeclCase {
  std::string text;
  std::vector<std::string> expected;
};

class Declarations : public ::testing::TestWithParam<DeclCase> {};

TEST_P(Declarations, PackCellsAndKeepValues) {
  RecordingSink sink;
  int32_t ok = 0;
  EXPECT_EQ(declarations(GetParam().text, sink, &ok), GetParam().expected);
  EXPECT_EQ(ok, -1);
  EXPECT_TRUE(sink.reports.empty()) << sink.reports[0].first;
}

// Numbers the names from 0, so lines("L a", 59) declares a0 to a58. With a type of one cell they
// fill cells 0 to 58.
std::string lines(const std::string& line, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += line + std::to_string(i) + "\r\n";
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Declarations,
    ::testing::Values(DeclCase{"L a\r\nI b\r\nR c\r\n", {"L a@0=-;-", "I b@1=-;-", "R c@3=-;-"}},
                      DeclCase{"x a\r\ndp b\r\nt c\r\n", {"X a@0=-;-", "DP b@1=-;-", "T c@2=-;-"}},
                      DeclCase{"X arr[2]\r\n", {"X arr(0)@0=-;-", "X arr(1)@1=-;-", "X arr(2)@2=-;-"}},
                      DeclCase{"X one(0)\r\n", {"X one(0)@0=-;-"}},
                      DeclCase{"$ s:20 = \"two words\" ; greeting\r\n", {"$ s@0=two words;greeting:20"}},
                      DeclCase{"$ t[1]:8 = 'a', \"b\"\r\n", {"$ t(0)@0=a;-:8", "$ t(1)@1=b;-:8"}},
                      DeclCase{"R r = (5)\r\nI v[1] = (1, 2)\r\n", {"R r@0=(5);-", "I v(0)@3=(1;-", "I v(1)@5=2);-"}},
                      DeclCase{"; only a comment\r\n\r\nL a ; one\r\nL b = 1.5 -3 ; two words\r\n",
                               {"L a@0=-;one", "L b@1=1.5 -3;two words"}}));

// The 59 L variables fill cells 0 to 58. The two cells of b would be 59 and 60, on both sides of
// the limit, so b starts at 60 and cell 59 stays free.
TEST(DeclarationCells, NoVariableLiesAcrossABlockOf60) {
  RecordingSink sink;
  const std::vector<std::string> read = declarations(lines("L a", 59) + "I b\r\n", sink);
  ASSERT_EQ(read.size(), 60u);
  EXPECT_EQ(read[58], "L a58@58=-;-");
  EXPECT_EQ(read[59], "I b@60=-;-");
}

// Cells 0 to 56 are taken and the array needs ten, so from 57 it would cross 60. It moves only to
// the next multiple of its two-cell width, 58, not to 60. Its elements then lie at 58, 60, 62, 64
// and 66, none of them across the limit, and the next variable gets 68.
TEST(DeclarationCells, AnArrayThatDoesNotFitMovesToTheTypesBoundary) {
  RecordingSink sink;
  const std::vector<std::string> read = declarations(lines("L a", 57) + "I arr(4)\r\nL after\r\n", sink);
  ASSERT_EQ(read.size(), 57u + 5 + 1);
  EXPECT_EQ(read[57], "I arr(0)@58=-;-");
  EXPECT_EQ(read[58], "I arr(1)@60=-;-");
  EXPECT_EQ(read[61], "I arr(4)@66=-;-");
  EXPECT_EQ(read[62], "L after@68=-;-");
}

struct ErrorCase {
  std::string text;
  // What the handle still holds after the failure, in the flat form of declarations().
  std::vector<std::string> kept;
  std::string expected;  // the end of the one error text
};

class DeclarationErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(DeclarationErrors, AreReportedAndKeepWhatWasRead) {
  RecordingSink sink;
  // Starts as success, so the 0 checked below must come from the reader.
  int32_t ok = -1;
  EXPECT_EQ(declarations(GetParam().text, sink, &ok), GetParam().kept);
  EXPECT_EQ(ok, 0);
  ASSERT_EQ(sink.reports.size(), 1u);
  const std::string& text = sink.reports[0].first;
  // Compares only the end of the message. The min keeps the start position from wrapping below
  // zero when the message is shorter than the expected end; substr would throw on such a position.
  EXPECT_EQ(text.substr(text.size() - std::min(text.size(), GetParam().expected.size())), GetParam().expected) << text;
}

// Reading stops at the first error, but what was complete before it stays. With three values for
// arr[1], 5 and 6 are kept and 7 is dropped; "X a[2" has its three elements although the bracket
// is missing. An L without a name keeps nothing, and the L b after it is not reached. An array
// size must be a plain number, neither negative nor above 65534. A length such as :4 is accepted
// after a $ variable but not after an L.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeclarationErrors,
    ::testing::Values(ErrorCase{"X arr[1] = 5, 6, 7\r\n",
                                {"X arr(0)@0=5;-", "X arr(1)@1=6;-"},
                                "Too many array initiation values at line 1 in the file the test. Ignoring the rest!"},
                      ErrorCase{"L a\r\nW b\r\n", {"L a@0=-;-"}, "Expected Data type, Comment or new line"},
                      ErrorCase{"L\r\nL b\r\n", {}, "Expected Identifier"},
                      ErrorCase{"X big[65535]\r\n", {}, "Expected an array size"},
                      ErrorCase{"X neg[-1]\r\n", {}, "Expected an array size"},
                      ErrorCase{"X name[SIZE]\r\n", {}, "Expected an array size"},
                      ErrorCase{"X a[2\r\n", {"X a(0)@0=-;-", "X a(1)@1=-;-", "X a(2)@2=-;-"}, "Expected ']' or ')'"},
                      ErrorCase{"L a b\r\n", {"L a@0=-;-"}, "Expected Comment or new line"},
                      ErrorCase{"L a = \r\n", {"L a@0=-;-"}, "Expected Identifier (Initiation value)"},
                      ErrorCase{"L a = 1,\r\n", {"L a@0=1;-"}, "Expected ',' Identifier"},
                      ErrorCase{"L a:4\r\n", {"L a@0=-;-"}, "Expected Comment or new line"}));

// 65534 is the highest index, and counting from 0 gives 65535 elements. One more, as in the error
// case with 65535, is refused.
TEST(DeclarationErrors, TheLargestArrayHas65535Elements) {
  RecordingSink sink;
  const std::vector<std::string> read = declarations("L big[65534]\r\n", sink);
  ASSERT_EQ(read.size(), 65535u);
  EXPECT_EQ(read.back(), "L big(65534)@65534=-;-");
  EXPECT_TRUE(sink.reports.empty());
}

// With 0x40000 an error costs only the rest of its line. "L a b" still yields a, because the error
// comes after the name, while "W d" yields nothing and uses no cell, so e follows c at 2. The
// result is -1 despite two reports, so a caller who wants to know of errors must look at the sink.
TEST(DeclarationErrors, ReadingGoesOnWithTheNextLineWhenAsked) {
  RecordingSink sink;
  int32_t ok = 0;
  EXPECT_EQ(declarations("L a b\r\nL c\r\nW d\r\nL e\r\n", sink, &ok, 0x40000),
            (std::vector<std::string>{"L a@0=-;-", "L c@1=-;-", "L e@2=-;-"}));
  EXPECT_EQ(ok, -1);
  ASSERT_EQ(sink.reports.size(), 2u);
  EXPECT_NE(sink.reports[1].first.find("on line 3 in the test"), std::string::npos) << sink.reports[1].first;
}

TEST(DeclarationWrite, WritesArraysWholeOrEveryCell) {
  RecordingSink sink;
  HandleGuard file;
  // The arrays take cells 0 to 2 and 3 to 4, and x takes cell 5. The value c has no quotes here
  // but is written with them.
  ASSERT_EQ(VEKintpReadVEKLVarDefStringEx("X arr[2]\r\n$ s[1]:4 = \"a b\", c ; text\r\nL x = 1 ; one\r\n", &file.handle,
                                          kBodyOnly | kDecls, nullptr, nullptr, &sink),
            -1);
  VEKINTPHANDLE section = VEKintpGetVEKLSectionByName(file.handle, "Variables", nullptr, 0);
  ASSERT_NE(section, nullptr);
  auto* handle = static_cast<vek::CIntpHandle2D*>(section);
  EXPECT_EQ(handle->WriteToString(vek::kIntpWriteNoBraces),
            "  X arr[2]\r\n  $ s[1]:4 = \"a b\", \"c\" ; text\r\n  L x = 1 ; one\r\n");
  // With cell numbers each array element gets its own line with its own value. The comment of the
  // array appears on its first element only.
  EXPECT_EQ(handle->WriteToString(vek::kIntpWriteNoBraces | vek::kIntpWriteCells),
            "  0:\tX arr(0)\r\n  1:\tX arr(1)\r\n  2:\tX arr(2)\r\n  3:\t$ s(0):4 = \"a b\" ; text\r\n"
            "  4:\t$ s(1):4 = \"c\"\r\n  5:\tL x = 1 ; one\r\n");
}

TEST(DeclarationLookUp, ByNameAndTheMessageOfAMissingOne) {
  // Declared before the handle and so destroyed after it. The lookups below are given no sink, yet
  // their reports arrive in this one, which was passed when the text was read.
  RecordingSink sink;
  HandleGuard file;
  ASSERT_EQ(VEKintpReadVEKLVarDefStringEx("{ VPac\r\n}\r\n{ Variables\r\n  I Temp ; inside\r\n}\r\n", &file.handle, 0,
                                          nullptr, "the package", &sink),
            -1);
  VEKINTPHANDLE section = VEKintpGetVEKLSectionByName(file.handle, "Variables", nullptr, 0);
  const char *value, *comment, *type;
  int32_t cell = -1, length = 0;
  EXPECT_NE(VEKintpGetVEKLVarDefByName(section, "temp", &value, &comment, &type, &cell, &length, nullptr, 0), nullptr);
  EXPECT_STREQ(type, "I");
  EXPECT_STREQ(comment, "inside");
  EXPECT_EQ(cell, 0);
  EXPECT_EQ(length, -1);
  // A failed lookup also resets its outputs: the type becomes the undefined text and the cell -1,
  // so nothing of Temp remains in them.
  EXPECT_EQ(VEKintpGetVEKLVarDefByName(section, "Nope", &value, &comment, &type, &cell, &length, nullptr, 0), nullptr);
  EXPECT_STREQ(type, VEKintpGetUndefinedAttr());
  EXPECT_EQ(cell, -1);
  EXPECT_EQ(reportTexts(sink),
            std::vector<std::string>{"Can not find the definition of the variable 'Nope in the package."});
  EXPECT_EQ(VEKintpGetVEKLVarDefSize(section), 1);
  // Built in memory: the cell stays undefined and reads as 0 with an internal-error report.
  VEKINTPOBJECT built = VEKintpNewVEKLVarDef("n", nullptr, nullptr, "$", 12);
  VEKintpInsertIntpObjectLast(section, built);
  EXPECT_NE(VEKintpGetVEKLVarDefByName(section, "n", &value, &comment, &type, &cell, &length, nullptr, 0), nullptr);
  EXPECT_EQ(cell, 0);
  EXPECT_EQ(length, 12);
}

// ---- head parameters

// "name=value" of every parameter of a braceless head.
std::vector<std::string> head(const std::string& text, RecordingSink& sink, int32_t* result = nullptr) {
  HandleGuard file;
  const int32_t ok =
      VEKintpReadVEKLVarDefStringEx(text.c_str(), &file.handle, kBodyOnly | kHead, nullptr, "the head", &sink);
  if (result) *result = ok;
  std::vector<std::string> out;
  // Takes the first section by position, so the helper needs no section name.
  VEKINTPHANDLE section = VEKintpGetNextVEKLSection(file.handle, nullptr, nullptr);
  const char *name, *value;
  VEKINTPPOS position = nullptr;
  while (section && VEKintpGetNextVEKLHeadParam(section, &name, &value, &position))
    out.push_back(std::string(name) + "=" + value);
  return out;
}

struct HeadCase {
  std::string text;
  std::vector<std::string> expected;
  std::string error;  // the end of the one error text, empty for none
};

class HeadParams : public ::testing::TestWithParam<HeadCase> {};

TEST_P(HeadParams, FollowTheirRules) {
  RecordingSink sink;
  int32_t ok = 0;
  EXPECT_EQ(head(GetParam().text, sink, &ok), GetParam().expected);
  // An empty error means that the text must read without any report; otherwise exactly one report
  // must end with it.
  if (GetParam().error.empty()) {
    EXPECT_EQ(ok, -1);
    EXPECT_TRUE(sink.reports.empty()) << sink.reports[0].first;
  } else {
    EXPECT_EQ(ok, 0);
    ASSERT_EQ(sink.reports.size(), 1u);
    const std::string& text = sink.reports[0].first;
    EXPECT_EQ(text.substr(text.size() - std::min(text.size(), GetParam().error.size())), GetParam().error) << text;
  }
}

// A number and its unit are joined and the unit keeps its case. TLn and vln both become Ln, and
// one line may hold several parameters. Names before one letter range share it, and the "=" may be
// left out there, though not after Ln. The order read back is not that of the text: Def_I comes
// before Def_R, and SWITCHES follows Ln although the switches came first. The value of SWITCHES
// keeps the blank before the comment and loses the comment itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeadParams,
    ::testing::Values(
        HeadCase{"Cycle = 100 ms\r\n", {"Cycle=100ms"}, ""}, HeadCase{"Cycle = 2 S\r\n", {"Cycle=2S"}, ""},
        HeadCase{"Cycle = 100\r\n", {"Cycle=100"}, ""}, HeadCase{"TLn = 12\r\n", {"Ln=12"}, ""},
        HeadCase{"vln = 3 Pri = 2\r\n", {"Ln=3", "Pri=2"}, ""},
        HeadCase{"Def_L Def_X = A-C\r\n", {"Def_L=A-C", "Def_X=A-C"}, ""},
        HeadCase{"Def_R Def_I = a-z\r\n", {"Def_I=a-z", "Def_R=a-z"}, ""}, HeadCase{"def_r a-z\r\n", {"Def_R=a-z"}, ""},
        HeadCase{"/Debug /Fast ; two\r\nLn = 1\r\n", {"Ln=1", "SWITCHES=/Debug /Fast "}, ""},
        HeadCase{"Ln 5\r\n", {}, "Expected '='"}, HeadCase{"Ln =\r\n", {}, "Expected Identifier (Initiation value)"},
        HeadCase{"Def_L =\r\n", {}, "Expected Identifier"}, HeadCase{"/ \r\n", {}, "Expected Identifier"}));

TEST(HeadWrite, NamesAndTheSwitches) {
  HandleGuard section;
  section.handle = VEKintpNewVEKLSectionIntpHandle("VPac", 0, 0, nullptr);
  VEKintpInsertIntpObjectLast(section.handle, VEKintpNewVEKLHeadParam("Ln", "12"));
  // SWITCHES is written as its bare value without a name or "=", and reading that line back yields
  // the parameter again, trailing blank included.
  VEKintpInsertIntpObjectLast(section.handle, VEKintpNewVEKLHeadParam("SWITCHES", "/Debug "));
  EXPECT_STREQ(VEKintpWriteToString(section.handle), "{ VPac\r\n  Ln = 12\r\n  /Debug \r\n}\r\n\r\n");
  RecordingSink sink;
  HandleGuard read;
  // This reader returns the head section itself, so the lookups below use the handle directly
  // without asking for a section.
  ASSERT_EQ(VEKintpReadVEKLHeadStringEx(VEKintpWriteToString(section.handle), &read.handle, nullptr, 0, nullptr,
                                        nullptr, &sink),
            -1);
  const char* value = nullptr;
  EXPECT_NE(VEKintpGetVEKLHeadParamByName(read.handle, "switches", &value, nullptr, 0), nullptr);
  EXPECT_STREQ(value, "/Debug ");
  EXPECT_EQ(VEKintpGetVEKLHeadParamByName(read.handle, "Cycle", &value, nullptr, 0), nullptr);
  EXPECT_STREQ(value, VEKintpGetUndefinedAttr());
  EXPECT_EQ(reportTexts(sink),
            std::vector<std::string>{"Can not find the header parameter 'Cycle in the section 'VPac'."});
}

}  // namespace
