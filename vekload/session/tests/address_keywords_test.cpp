// Address keywords and compound variables looked up in a project's name database: the keyword
// families and their values, the argument up to the last parenthesis, the errors named by their
// subject, and the moves of a compound variable's address by its index digits.
#include <gtest/gtest.h>

#include "session_fixture.h"
#include "veknam/veknam.h"

using namespace vek;
using namespace vek::load;
using namespace vek::load::testing;

namespace {

// Collects messages instead of showing them. Text and attribute are joined as "text|0", so one
// comparison checks both.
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

// The entry ends with a blank line, so that several can simply be joined into one Modules.Vek.
std::string moduleEntry(const std::string& name, int pla, int ela) {
  return "[Module]\r\nName=\"" + name + "\"\r\nPLA=\"" + std::to_string(pla) + "\"\r\nELA=\"" + std::to_string(ela) +
         "\"\r\nModel=\"M16\"\r\n\r\n";
}

// A project with Mod1 (5:1, the default module) and Mod2 (7:3). Mod1's package Vals (number 30)
// holds 125 bytes v0 to v124, the byte x at cell 125, the integer array arr(0..2) from 126 and
// 430 more bytes, so that w lies at cell 0x234; its task Heat is number 20.
class AddressKeywords : public ::testing::Test {
 protected:
  // Registered once for the whole suite, while the project and the name client are set up again
  // for each test.
  static void SetUpTestSuite() { VEKmsgRegProcClient("Host", 0, nullptr, 0, 0); }
  static void TearDownTestSuite() { VEKmsgUnRegProcClient(0, 0); }
  void SetUp() override {
    project_ = testRoot() + "/KeywordProject";
    std::string registerHeader(74, '\0');
    registerHeader[10] = 74;
    writeFile(project_ + "/Modules.Dir", registerHeader);
    writeFile(project_ + "/Modules.Vek", moduleEntry("Mod1", 5, 1) + moduleEntry("Mod2", 7, 3));
    const std::string mod1 = project_ + "/Mod1/";
    writeFile(mod1 + "Exists.Mod", "[Module]\r\nModel=\"M16\"\r\n");
    writeFile(mod1 + "Load.Mdl", "{ Task\r\n  Heat /LN=20\r\n}\r\n{ DPac\r\n  Vals /LN=30\r\n}\r\n");
    writeFile(mod1 + "Heat.Tse", "{ Task\r\n  Cycle = 1 s\r\n}\r\n{ Local\r\n  L Run\r\n}\r\n");
    // The order of the lines fixes the addresses. v0 to v124 take cells 0 to 124, x takes 125, and
    // the three integers of arr take two cells each, 126 to 131. A variable added or moved here
    // shifts the expected values of the tests.
    std::string vals = "{ VPac\r\n  Ln = 30\r\n}\r\n{ Variables\r\n";
    for (int i = 0; i < 125; ++i) vals += "  X v" + std::to_string(i) + "\r\n";
    vals += "  X x\r\n  I arr[2]\r\n";
    // The fillers start at cell 132, and 0x234 - 132 = 432 of them put w at cell 0x234. Its high
    // and low address bytes differ and are both nonzero, so a mix-up of the two shows.
    for (int i = 0; i < 0x234 - 132; ++i) vals += "  X f" + std::to_string(i) + "\r\n";
    vals += "  X w\r\n}\r\n";
    writeFile(mod1 + "Vals.Dpe", vals);
    const std::string mod2 = project_ + "/Mod2/";
    writeFile(mod2 + "Exists.Mod", "[Module]\r\nModel=\"M16\"\r\n");
    writeFile(mod2 + "Load.Mdl", "{ DPac\r\n  P /LN=40\r\n}\r\n");
    // P has an x as well, at cell 1. A lookup that lands in the wrong package gives 1 instead of
    // 125.
    writeFile(mod2 + "P.Dpe", "{ VPac\r\n  Ln = 40\r\n}\r\n{ Variables\r\n  X a\r\n  X x\r\n}\r\n");
    ASSERT_EQ(VEKnameRegClient(project_.c_str(), &context.NameClient, 0, nullptr, VEKNAME_NO_PROMPT), VEK_TRUE);
    // Needs the client handle that the registration above fills in. Names without a module part,
    // such as Vals.x, are then looked up in Mod1.
    ASSERT_EQ(VEKnameSetDefModule(context.NameClient, "Mod1", VEKNAME_NO_PROMPT), VEK_TRUE);
    // VarAddr(x) names no package; the current file says that Vals is meant.
    context.CurrentFile = mod1 + "Vals.dpe";
  }
  std::string project_;
  TestContext context;
};

// Cell 125 is cell 5 of the second page, since 125 = 120 + 5 and pages count from 1. Cell 0x234
// splits into the low byte 0x34 and the high byte 0x02. arr(1) lies two cells after arr(0), at 126
// + 2 = 128. The row in small letters shows that case does not matter.
TEST_F(AddressKeywords, KeywordsGiveTheirValues) {
  const struct {
    const char* expression;
    int value;
  } cases[] = {
      {"VarPage(x)", 2},
      {"VarPageAddr(x)", 5},
      {"VarAddr(x)", 125},
      {"varaddrl(w)", 0x34},
      {"VarAddrH(w)", 0x02},
      {"ModVarAddr(Vals.x)", 125},
      {"ModVarLn(Vals.x)", 30},
      {"ModVarAddr(Vals.arr(1))", 128},
      {"ProjVarPLA(Mod2.P.x)", 7},
      {"ProjVarELA(Mod2.P.x)", 3},
      {"ProjVarAddr(Mod2.P.x)", 1},
      {"ProjVarLn(Mod2.P.x)", 40},
      {"DPacLn(Vals)", 30},
      {"ProjDPacLn(Mod2.P)", 40},
      {"ProjDPacPLA(Mod2.P)", 7},
      {"TaskLn(Heat)", 20},
      {"ProjTaskELA(Mod1.Heat)", 1},
      {"ModulePLA(Mod2)", 7},
      {"ModuleELA(Mod2)", 3},
  };
  for (const auto& c : cases) {
    // No row expects -1, so a call that answers true without setting the value fails.
    int16_t value = -1;
    EXPECT_TRUE(context.ResolveAddressKeyword(c.expression, value)) << c.expression;
    EXPECT_EQ(value, c.value) << c.expression;
  }
  // The text after << is evaluated only when the expectation fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(context.errors.empty()) << context.errors.front();
}

// The rows cover a keyword without its argument, a known keyword with a letter too many and names
// outside the families. False without a message leaves the caller free to try the expression as
// something else, and the value must stay as it was.
TEST_F(AddressKeywords, UnknownKeywordsAreFalseWithoutAMessage) {
  for (const char* expression :
       {"ProjVarPLA", "DPacLnX(Vals)", "Varxyz(x)", "ProjTaskNumber(Mod1.Heat)", "Nothing(x)"}) {
    int16_t value = -1;
    EXPECT_FALSE(context.ResolveAddressKeyword(expression, value)) << expression;
    EXPECT_EQ(value, -1) << expression;
  }
  EXPECT_TRUE(context.errors.empty()) << context.errors.front();
}

TEST_F(AddressKeywords, AnUnknownNameReportsTheServicesMessageWithTheArgument) {
  int16_t value = -1;
  EXPECT_FALSE(context.ResolveAddressKeyword("VarAddr(nowhere)", value));
  EXPECT_EQ(value, -1);
  // Without this the loop below would pass on an empty list.
  ASSERT_FALSE(context.errors.empty());
  for (const std::string& error : context.errors) {
    // The wording comes from the name service, so only the end is fixed: a space, the argument
    // without its keyword, and attribute 0.
    EXPECT_EQ(error.substr(error.size() - std::string(" nowhere|0").size()), " nowhere|0") << error;
  }
}

// Both lookups answer false in silence here, unlike an unknown name, which reports a message.
TEST_F(AddressKeywords, WithoutANameClientNothingIsLookedUp) {
  VEKnameUnRegClient(&context.NameClient);
  int16_t value = -1;
  EXPECT_FALSE(context.ResolveAddressKeyword("VarAddr(x)", value));
  CompoundVariableAddress out;
  EXPECT_FALSE(context.ResolveCompoundVariable(".Vals.x", {}, out));
  EXPECT_TRUE(context.errors.empty());
}

TEST_F(AddressKeywords, ACompoundVariableMovesByItsIndexDigits) {
  CompoundVariableAddress out;
  const std::string name = "Mod1.Vals.arr(0)";
  // The list holds the positions of the index digits in the name, here 14 for the 0 in the
  // parentheses. For each position the result has one step per address part: raising this digit by
  // one moves the cell by 2, the size of an integer, and leaves PLA and segment alone.
  ASSERT_TRUE(context.ResolveCompoundVariable(name, {int32_t(name.find('0'))}, out));
  EXPECT_EQ(out.pla, 5);
  EXPECT_EQ(out.ela, 1);
  EXPECT_EQ(out.segment, 30);
  EXPECT_EQ(out.cell, 126);
  EXPECT_EQ(out.cellSteps, std::vector<int16_t>{2});
  EXPECT_EQ(out.plaSteps, std::vector<int16_t>{0});
  EXPECT_EQ(out.segmentSteps, std::vector<int16_t>{0});

  CompoundVariableAddress dotted;
  ASSERT_TRUE(context.ResolveDottedName("Vals.arr(0)", {int32_t(std::string("Vals.arr(0)").find('0'))}, dotted));
  // The name has no module part, so PLA is 0 and not Mod1's 5, though the cell is the same. The
  // digit's position is counted in the shorter name, where it is 9.
  EXPECT_EQ(dotted.pla, 0);
  EXPECT_EQ(dotted.cell, 126);
  EXPECT_EQ(dotted.cellSteps, std::vector<int16_t>{2});

  EXPECT_FALSE(context.ResolveCompoundVariable("Mod1.Vals.none", {}, out));
  ASSERT_FALSE(context.errors.empty());
  // The message names the whole compound name, module included, with attribute 0.
  EXPECT_NE(context.errors.back().find(" Mod1.Vals.none|0"), std::string::npos) << context.errors.back();
}

}  // namespace
