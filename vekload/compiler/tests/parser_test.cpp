// The parser's limits and its failures: what abandons a section, what only fails it, and that
// the next task compiles after either.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "tests/harness/compile_harness.h"
#include "vekl/identifiers.h"
#include "vekl/parser.h"
#include "vekl/tokens.h"

using namespace vek::vekl;
using vek::vekl::test::CCompileHarness;

namespace {

std::string section(const std::string& body) { return "{ main\n" + body + "\n}"; }

std::string members(int n) {
  std::string out = "a";
  for (int i = 0; i < n; ++i) out += ".m";
  return out;
}

TEST(Parser, ATooLongTokenFailsOnlyThatTaskAndTheNextOneCompiles) {
  // One harness serves both compiles, so the empty text and the cleared flag at the end show that
  // the second compile starts afresh.
  CCompileHarness harness;
  EXPECT_EQ(harness.Compile(section("a = " + std::string(512, 'w'))), 1);
  EXPECT_EQ(harness.DiagnosticsText(), "error 2 \"Token buffer overflow\"\n");
  EXPECT_TRUE(harness.ErrorFlag());
  EXPECT_EQ(harness.Compile(section("a = " + std::string(511, 'w'))), 0);
  EXPECT_EQ(harness.DiagnosticsText(), "");
  EXPECT_FALSE(harness.ErrorFlag());
}

// The cases bracket the limits instead of pinning them: 500 parentheses fit and 5000 do not, 300
// member accesses fit and 3000 do not. The minus signs show that nesting counts even where nothing
// has to be closed.
TEST(Parser, NestingBeyondItsLimitIsAStackOverflowOfTheSection) {
  const struct {
    std::string body;
    int result;
  } cases[] = {
      {"a = " + std::string(500, '(') + "1" + std::string(500, ')'), 0},
      {"a = " + std::string(5000, '(') + "1" + std::string(5000, ')'), 1},
      {"a = " + std::string(5000, '-') + "1", 1},
      {members(3000) + " = 1", 1},
      {members(300) + " = 1", 0},
  };
  for (const auto& c : cases) {
    CCompileHarness harness;
    EXPECT_EQ(harness.Compile(section(c.body)), c.result) << c.body.substr(0, 12);
    EXPECT_EQ(harness.DiagnosticsText(), c.result ? "error 2 \"Parser stack overflow\"\n" : "") << c.body.substr(0, 12);
  }
}

// The limit lies between 33000 and 34000 statements; changing the stack size, or what a statement
// keeps on the stack, can move it out of these bounds.
TEST(Parser, ABlockHoldsAboutAThirdOfTheStackInStatements) {
  std::string fits, overflows;
  for (int i = 0; i < 33000; ++i) fits += "a = 1\n";
  for (int i = 0; i < 34000; ++i) overflows += "a = 1\n";
  CCompileHarness harness;
  EXPECT_EQ(harness.Compile(section(fits)), 0);
  EXPECT_EQ(harness.DiagnosticsText(), "");
  EXPECT_EQ(harness.Compile(section(overflows)), 1);
  ASSERT_EQ(harness.Diagnostics().size(), 1u);
  EXPECT_EQ(harness.Diagnostics()[0].text, "Parser stack overflow");
}

TEST(Parser, LongChainsOfOperatorsAndArgumentsAreBuiltAndDestroyedWithoutDeepRecursion) {
  std::string sum = "a = 1", args = "Show 1", out = "Show\\ a", params = "DefStat S a", results = "EndStat 1";
  // 100000 links are far more than the statements that overflow the stack in the test above, so
  // passing means that these lists do not pile up on it.
  for (int i = 0; i < 100000; ++i) {
    sum += " + 1";
    args += ", 1";
    out += ", a";
    params += ", a";
    results += ", 1";
  }
  CCompileHarness harness;
  EXPECT_EQ(harness.Compile(section(sum + "\n" + args + "\n" + out + "\n" + params + "\n" + results)), 0);
  EXPECT_EQ(harness.DiagnosticsText(), "");
}

TEST(Parser, StringsLeftInTheInputByAnErrorAreReleased) {
  CCompileHarness harness;
  EXPECT_EQ(harness.Compile(section("a = = \"dropped\" 'too'\nb = \"kept\"")), 0);
  EXPECT_EQ(harness.DiagnosticsText(), "error 2 \"Syntax error\"\n");
  // The input ends inside the If with no closing brace, so this section is abandoned after its
  // string was scanned.
  EXPECT_EQ(harness.Compile("{ main\nIf \"cut\""), 1);
}

/// An arena that runs out after a number of requests.
class RunningOutArena : public IFastArena {
 public:
  explicit RunningOutArena(int requests) : left_(requests) {}
  // Blocks are released only here, because Free does nothing, so the arena must outlive whatever
  // still uses them.
  ~RunningOutArena() override {
    for (void* block : blocks_) std::free(block);
  }
  void* Allocate(size_t size) override {
    // A limit of 5 grants five requests and throws on the sixth. The count goes on falling below
    // zero, so later requests throw as well.
    if (left_-- <= 0) throw std::bad_alloc();
    blocks_.push_back(std::malloc(size ? size : 1));
    return blocks_.back();
  }
  void Free(void*) override {}

 private:
  int left_;
  std::vector<void*> blocks_;
};

/// The base scanner over a text, keeping what it reports.
class TextScanner : public yy_scan {
 public:
  explicit TextScanner(std::string text) : yy_scan(512) { SetText(std::move(text)); }
  void Error(const std::string& text) override { errors.push_back(text); }
  std::vector<std::string> errors;
};

TEST(Parser, ACompileWhoseArenaRunsOutIsReportedAndAbandoned) {
  for (int requests : {0, 1, 5, 20}) {
    CCompileHarness converter;
    RunningOutArena arena(requests);
    CCompileContext context{&arena, &converter};
    const CCompileContextScope scope(context);
    // With a limit of 0, a table that drew on the arena would throw here, outside Parse, and fail
    // the test.
    CreateUserAtomTable();
    CreateReservedWordsTable();
    TextScanner scanner(section("a = \"text\" + b * (c - 1)\nIf a\n  b = 1\nEndIf\nShow a, b"));
    yy_parse parser(yy_parse::kStackSize, &converter);
    EXPECT_EQ(parser.Parse(&scanner), 1) << requests;
    EXPECT_EQ(scanner.errors, std::vector<std::string>{"Not enough space for parser stacks"}) << requests;
    DestroyThreadAtomTables();
  }
}

TEST(Parser, AnswersAbandonedWithoutAScanner) {
  yy_parse parser;
  EXPECT_EQ(parser.Parse(nullptr), 1);
}

TEST(Parser, TheIdentifiersOfASectionAreBoundBeforeTheSectionIsHandedOn) {
  CCompileHarness harness;
  harness.Declare({"Show", 0, kTypeStatement});
  bool seen = false;
  harness.onSection = [&](CCompileHarness& h, CPcodesection& s) {
    seen = true;
    h.code = "seen";
  };
  EXPECT_EQ(harness.Compile(section("Show")), 0);
  EXPECT_TRUE(seen);
  EXPECT_EQ(harness.code, "seen");
}

}  // namespace
