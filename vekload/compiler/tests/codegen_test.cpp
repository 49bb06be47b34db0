// Code of expressions, variables and literals, the declaration readers, the package-image
// encoders and the scope rules, checked through the compile harness.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/harness/compile_harness.h"
#include "vekl/codegen.h"
#include "vekl/encoders.h"
#include "vekl/identifiers.h"
#include "vekl/symbols.h"
#include "vekl/variable_definitions.h"

using namespace vek::vekl;
using namespace vek::vekl::test;

namespace {

// Compiles very small sections through the harness and compares the code listing and the full list
// of diagnostics with expected text. A case first declares its symbols and switches, then calls
// Compile, and only then reads the code and reports. Where a statement alone cannot reach a
// function, the prepareTables hook fills the scopes or the onSection hook works on the parse tree
// and the instruction sequence. The encoders, the scopes and the formatting of reals are called
// directly.
const char* const kLetters[] = {"", "L", "X", "I", "R", "$"};

// Tests compare the whole list, so an extra diagnostic fails a case just as a missing one does.
std::vector<std::string> Reports(const CCompileHarness& h) {
  std::vector<std::string> out;
  for (const Diagnostic& d : h.Diagnostics()) out.push_back(d.ToString());
  return out;
}

/// A harness with local variables a, b, v of `type` (texts for $) and code generation on.
struct Typed {
  CCompileHarness h;
  explicit Typed(int32_t type, bool optimise = false) {
    for (auto [name, cell] : {std::pair{"a", 1}, {"b", 2}, {"v", 3}}) {
      // Copied into plain variables because a lambda could not capture structured bindings before
      // C++20. The factory then captures by value and does not depend on the loop.
      const std::string n = name;
      const int32_t c = cell;
      h.DeclareSymbol([n, c, type]() -> CSymbol* {
        // NewLocalVariable answers null for texts, so their symbol is built here with a text
        // address.
        if (type == kTypeS) return new CVarSymbol<VcTextAddr<0>, kTypeS>(n, {static_cast<uint8_t>(c), 0});
        return NewLocalVariable(n, type, false, c);
      });
    }
    h.EnableCodeGeneration(optimise);
  }
  std::string Compile(const std::string& statement) {
    h.Compile("{ m\n" + statement + "\n}");
    return h.code;
  }
};

/// The code between NOOP and END of TSK.
std::string Body(const std::string& code) {
  std::string out = code;
  const std::string head = "NOOP\n", tail = "END of TSK\n";
  if (out.rfind(head, 0) == 0) out.erase(0, head.size());
  // The size is tested first, because the subtraction would wrap around for code shorter than the
  // tail.
  if (out.size() >= tail.size() && out.compare(out.size() - tail.size(), tail.size(), tail) == 0)
    out.erase(out.size() - tail.size());
  return out;
}

// ---- the operator x type table

TEST(Operators, EmitTheInstructionOfTheirTypeOrReportIt) {
  // Mnemonic of the instruction by type L, X, I, R; "" is refused with 10035.
  const struct {
    // As written in the statement. It differs from the reported text for "?", which compiles as
    // Xor and is reported under that name.
    const char* source;
    const char* op;  ///< text in 10035
    const char* byType[4];
  } rows[] = {
      {"+", "+", {"LOR", "X+", "I+", "R+"}},        {"-", "-", {"", "X-", "I-", "R-"}},
      {"*", "*", {"LAND", "X*", "I*", "R*"}},       {"/", "/", {"", "X/", "I/", "R/"}},
      {"Mod", "Mod", {"", "XMOD", "IMOD", ""}},     {"^", "^", {"", "", "", "R^"}},
      {"And", "And", {"LAND", "LAND", "IAND", ""}}, {"Or", "Or", {"LOR", "LOR", "IOR", ""}},
      {"Xor", "Xor", {"LXOR", "LXOR", "IXOR", ""}}, {"?", "Xor", {"LXOR", "LXOR", "IXOR", ""}},
  };
  // Indexed by the type number itself, hence the empty first entry, while byType starts at L and
  // is read with type - 1.
  const char* const pushes[] = {"", "LPUSH 7C 01\nLPUSH 7C 02\n", "XPUSH 7C 01\nXPUSH 7C 02\n",
                                "IPUSH 7C 01\nIPUSH 7C 02\n", "RPUSH 7C 01\nRPUSH 7C 02\n"};
  const char* const pops[] = {"", "LPOP 7C 03\n", "XPOP 7C 03\n", "IPOP 7C 03\n", "RPOP 7C 03\n"};
  for (const auto& row : rows) {
    for (int32_t type = kTypeL; type <= kTypeR; ++type) {
      SCOPED_TRACE(std::string(row.source) + " as " + kLetters[type]);
      Typed t(type);
      const std::string code = Body(t.Compile(std::string(kLetters[type]) + " v = a " + row.source + " b"));
      const std::string mnemonic = row.byType[type - 1];
      if (mnemonic.empty()) {
        EXPECT_EQ(Reports(t.h), std::vector<std::string>{"error 2 10035 @op=" + std::string(row.op) +
                                                         " @type=message " + std::to_string(9000 + type)});
        EXPECT_EQ(code, pops[type]);  // nothing of the operator, the store still follows
      } else {
        EXPECT_EQ(Reports(t.h), std::vector<std::string>{});
        EXPECT_EQ(code, std::string(pushes[type]) + mnemonic + "\n" + pops[type]);
      }
    }
  }
  // Strings: + concatenates without an instruction; every other operator is refused.
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.source) + " as $");
    Typed t(kTypeS);
    const std::string code = Body(t.Compile(std::string("$ v = a ") + row.source + " b"));
    if (std::string(row.source) == "+") {
      EXPECT_EQ(Reports(t.h), std::vector<std::string>{});
      EXPECT_EQ(code, "$PUSH 00 01\n$PUSH 00 02\n$POP 00 03\n");
    } else {
      EXPECT_EQ(Reports(t.h),
                std::vector<std::string>{"error 2 10035 @op=" + std::string(row.op) + " @type=message 9005"});
    }
  }
}

TEST(Operators, ConcatenationNestedOnTheRightIsRefused) {
  Typed t(kTypeS);
  // The brackets put a concatenation on the right-hand side, which is refused. The same operator
  // without brackets nests to the left and passes.
  t.Compile("$ v = a + (b + v)");
  EXPECT_EQ(Reports(t.h), std::vector<std::string>{"error 2 10522"});
  t.Compile("$ v = a + b + v");
  // The harness is used twice, and the second Compile starts with an empty list of reports.
  EXPECT_EQ(Reports(t.h), std::vector<std::string>{});
}

TEST(Operators, AddingOneBecomesAnIncrementWhenOptimised) {
  Typed t(kTypeX, true);
  // The literal 1 and the addition would otherwise be PUSH 1b 01 and X+. Both give way to the
  // single XINCTOS.
  EXPECT_EQ(Body(t.Compile("X a = b + 1")), "XPUSH 7C 02\nXINCTOS\nXPOP 7C 01\n");
}

// ---- relations

TEST(Relations, ChooseTheComparisonByTypeAndOperandOrder) {
  const struct {
    int32_t type;
    const char* relation;
    const char* code;  ///< between the pushes of a and b (written "a", "b") and the store
  } cases[] = {
      {kTypeX, "=", "a b XCMP =\n"},           {kTypeX, "<>", "a b XCMP =\nLNOT\n"},
      {kTypeX, ">", "a b XCMP >\n"},           {kTypeX, ">=", "a b XCMP >=\n"},
      {kTypeX, "<", "a b XCMP >=\nLNOT\n"},    {kTypeX, "<=", "a b XCMP >\nLNOT\n"},
      {kTypeI, "=", "a b ICMP =\n"},           {kTypeI, "<", "a b ICMP >=\nLNOT\n"},
      {kTypeI, "<=", "a b ICMP >\nLNOT\n"},    {kTypeR, "=", "0 a b RCMPT =\n"},
      {kTypeR, "<>", "0 a b RCMPT =\nLNOT\n"}, {kTypeR, ">", "a b RCMP >\n"},
      {kTypeR, ">=", "b a RCMP >\nLNOT\n"},    {kTypeR, "<", "b a RCMP >\n"},
      {kTypeR, "<=", "a b RCMP >\nLNOT\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("a ") + c.relation + " b as " + kLetters[c.type]);
    Typed t(c.type);
    t.h.DeclareSymbol([] { return NewLocalVariable("f", kTypeL, false, 9); });
    std::string code = Body(t.Compile(std::string("f = a ") + c.relation + " b"));
    EXPECT_EQ(Reports(t.h), std::vector<std::string>{});
    const std::string letter = kLetters[c.type];
    std::string expected;
    // Expands the short notation. A letter or digit counts as an operand only when a space
    // follows, and the extra step skips that space, so mnemonics are copied unchanged.
    for (const char* p = c.code; *p; ++p) {
      if (*p == 'a' && p[1] == ' ')
        expected += letter + "PUSH 7C 01\n", ++p;
      else if (*p == 'b' && p[1] == ' ')
        expected += letter + "PUSH 7C 02\n", ++p;
      else if (*p == '0' && p[1] == ' ')
        expected += "PUSH 4b 00 00 00 00\n", ++p;
      else
        expected += *p;
    }
    EXPECT_EQ(code, expected + "LPOP 7C 09\n");
  }
}

// ---- literals

TEST(Literals, IntegerRangesByType) {
  const struct {
    int32_t type;
    const char* literal;
    const char* code;  ///< empty: refused with `message`
    int32_t message;
  } cases[] = {
      {kTypeL, "0", "PUSH 1b 00", 0},
      {kTypeL, "1", "PUSH 1b 01", 0},
      {kTypeL, "2", "", 10019},
      {kTypeX, "0", "PUSH 1b 00", 0},
      {kTypeX, "255", "PUSH 1b FF", 0},
      {kTypeX, "256", "", 10019},
      {kTypeI, "32767", "PUSH 2b FF 7F", 0},
      {kTypeI, "-32768", "PUSH 2b 00 80", 0},
      {kTypeI, "32768", "", 10019},
      {kTypeI, "40000", "", 10019},
      {kTypeI, "-5", "PUSH 2b FB FF", 0},
      {kTypeS, "5", "", 10021},
      {kTypeX, "1.5", "", 10020},
      {kTypeR, "1e39", "", 10019},
      {kTypeS, "1.5", "", 10020},
      {kTypeX, "\"abc\"", "", 10022},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(kLetters[c.type]) + " v = " + c.literal);
    Typed t(c.type);
    const std::string code = Body(t.Compile(std::string(kLetters[c.type]) + " v = " + c.literal));
    if (c.message) {
      EXPECT_EQ(Reports(t.h), std::vector<std::string>{"error 2 " + std::to_string(c.message)});
    } else {
      EXPECT_EQ(Reports(t.h), std::vector<std::string>{});
      // Just the first line is compared, since the store that follows is covered by the operator
      // tests.
      EXPECT_EQ(code.substr(0, code.find('\n')), c.code);
    }
  }
}

TEST(Literals, RealImmediatesAreSingleEncodings) {
  // Bytes made independently of the compiler: Python's struct.pack('<f', value).
  const struct {
    // Whole numbers are included because a real target converts them too, even 40000 and 70000,
    // which exceed the range of I. The bytes are low first: 1.0 is 3F800000 and reads 00 00 80 3F.
    const char* literal;
    const char* bytes;
  } cases[] = {
      {"40000", "00 40 1C 47"},  {"8", "00 00 00 41"},     {"1.0", "00 00 80 3F"},
      {"-1.5", "00 00 C0 BF"},   {"0.1", "CD CC CC 3D"},   {"1e38", "99 76 96 7E"},
      {"-40000", "00 40 1C C7"}, {"70000", "00 B8 88 47"}, {"3.4028234e38", "FF FF 7F 7F"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.literal);
    Typed t(kTypeR);
    const std::string code = Body(t.Compile(std::string("R v = ") + c.literal));
    EXPECT_EQ(Reports(t.h), std::vector<std::string>{});
    EXPECT_EQ(code, std::string("PUSH 4b ") + c.bytes + "\nRPOP 7C 03\n");
  }
  Typed t(kTypeR);
  // Two literals are not folded here: both are pushed as reals and R^ is still emitted.
  EXPECT_EQ(Body(t.Compile("R v = 2 ^ 3")), "PUSH 4b 00 00 00 40\nPUSH 4b 00 00 40 40\nR^\nRPOP 7C 03\n");
}

TEST(Literals, IntegerLiteralsHaveNoTypeOfTheirOwnWhileTheyFitSixteenBits) {
  CCompileHarness h;
  h.EnableCodeGeneration(false);
  h.Compile("{ m\nv = 1 < 2\n}");
  // The target is unresolved for its type and again for its store.
  EXPECT_EQ(Reports(h),
            (std::vector<std::string>{"error 2 10509 @ident=v", "error 2 10028", "error 2 10509 @ident=v"}));
  // Neither the target nor the literal supplies a type this time. The name is reported once and
  // 10045 follows, instead of a second 10509 for the store.
  h.Compile("{ m\nv = 100\n}");
  EXPECT_EQ(Reports(h), (std::vector<std::string>{"error 2 10509 @ident=v", "error 2 10045"}));
}

// ---- names

TEST(Names, ConstantsAreSwappedInsteadOfNegated) {
  CCompileHarness h;
  h.DeclareSymbol([] { return new CConstant<unsigned char, kTypeX>("a", 4); });
  h.DeclareSymbol([] { return new CConstant<unsigned char, kTypeX>("b", 9); });
  h.DeclareSymbol([] { return NewLocalVariable("f", kTypeL, false, 9); });
  h.EnableCodeGeneration(false);
  h.Compile("{ m\nf = a < b\n}");
  EXPECT_EQ(Reports(h), std::vector<std::string>{});
  // With variables, a < b is XCMP >= and LNOT. Constants are pushed in reverse, 9 before 4, so
  // that one XCMP > gives the same answer without the LNOT.
  EXPECT_EQ(Body(h.code), "PUSH 1b 09\nPUSH 1b 04\nXCMP >\nLPOP 7C 09\n");
}

TEST(Names, ArraysPushTheirIndexAndStoresUseTheIndirectForm) {
  CCompileHarness h;
  h.DeclareSymbol([] { return NewLocalVariable("t", kTypeR, true, 20); });
  h.DeclareSymbol([] { return NewLocalVariable("j", kTypeX, false, 5); });
  h.EnableCodeGeneration(false);
  h.Compile("{ m\nt(j) = t(3)\n}");
  EXPECT_EQ(Reports(h), std::vector<std::string>{});
  // The value is complete before the target's index is pushed, so that index is on top when the
  // store takes it. 7D marks the indirect form of cell 20, written as 14 in hexadecimal, while
  // plain cells use 7C.
  EXPECT_EQ(Body(h.code), "PUSH 1b 03\nRPUSH 7D 14\nXPUSH 7C 05\nRPOP 7D 14\n");
}

TEST(Names, MemberPartsAndFurtherIndexPartsAreRefused) {
  // The names are a scalar a, an array t, a constant k and a target w. An array without an index
  // gives 10511 and a scalar with one gives 10510. A member part gives 10038, except on a scalar
  // target, where the report is again 10510.
  const struct {
    const char* statement;
    std::vector<std::string> reports;
  } cases[] = {
      {"w = a.b", {"error 2 10038"}},          {"t.b = w", {"error 2 10038"}},
      {"a.b = w", {"error 2 10510 @ident=a"}}, {"t(1)(2) = w", {"error 2 10038"}},
      {"k = w", {"error 2 10016 @ident=k"}},   {"w = Nope", {"error 2 10509 @ident=Nope"}},
      {"w = t", {"error 2 10511 @ident=t"}},   {"w = a(1)", {"error 2 10510 @ident=a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    CCompileHarness h;
    h.DeclareSymbol([] { return NewLocalVariable("w", kTypeX, false, 1); });
    h.DeclareSymbol([] { return NewLocalVariable("a", kTypeX, false, 2); });
    h.DeclareSymbol([] { return NewLocalVariable("t", kTypeX, true, 3); });
    h.DeclareSymbol([] { return new CConstant<unsigned char, kTypeX>("k", 1); });
    h.EnableCodeGeneration(false);
    h.Compile(std::string("{ m\n") + c.statement + "\n}");
    EXPECT_EQ(Reports(h), c.reports);
  }
}

TEST(Names, ADeclaredNameHidesTheBuiltInOfTheSameName) {
  // A real variable Abs in the declarations hides the built-in function: Abs(q) finds only the
  // variable, which takes no argument list.
  CCompileHarness g;
  g.DeclareSymbol([] { return NewLocalVariable("Abs", kTypeR, false, 4); });
  g.DeclareSymbol([] { return NewLocalVariable("q", kTypeR, false, 5); });
  g.prepareTables = [](CCompileHarness& harness) {
    // This built-in would fit the call exactly, with one argument and type R. The 10510 can
    // therefore only come from the declared variable being found first.
    harness.TaskTables().builtIns.AddSymbol(new CDeclaredSymbol("Abs", 1, kTypeR));
  };
  g.EnableCodeGeneration(false);
  g.Compile("{ m\nq = Abs(q)\n}");
  EXPECT_EQ(Reports(g), std::vector<std::string>{"error 2 10510 @ident=Abs"});
}

// ---- statements and line markers

TEST(Sections, EmptySectionAndLineMarkers) {
  CCompileHarness h;
  h.EnableCodeGeneration(false);
  h.Compile("{ m\n}");
  EXPECT_EQ(h.code, "NOOP\nEND of TSK\n");

  CCompileHarness g;
  g.DeclareSymbol([] { return NewLocalVariable("w", kTypeX, false, 1); });
  g.SetLineInformation(true);
  g.EnableCodeGeneration(true);
  g.Compile("{ m\nw = 1\n\nw = 2\n}");
  EXPECT_EQ(Reports(g), std::vector<std::string>{});
  EXPECT_EQ(Body(g.code), "----------\nPUSH 1b 01\nXPOP 7C 01\n----------\nPUSH 1b 02\nXPOP 7C 01\n");
  // An ASSERT, because the next checks index into the records.
  ASSERT_EQ(g.LineRecords().size(), 2u);
  EXPECT_EQ(g.LineRecords()[0].line, 2);
  EXPECT_EQ(g.LineRecords()[1].line, 4);

  g.SetLineInformation(false);
  g.Compile("{ m\nw = 1\n}");
  EXPECT_EQ(g.code.find("----------"), std::string::npos);
}

TEST(Sections, LongOperatorChainsAreRefusedNotOverflowed) {
  CCompileHarness h;
  h.DeclareSymbol([] { return NewLocalVariable("w", kTypeX, false, 1); });
  h.EnableCodeGeneration(false);
  std::string chain = "w = w";
  // Each + adds a level on the left, so the expression would be 100000 levels deep. A recursive
  // walk over such a tree could exhaust the stack, so the compiler has to stop with a single
  // report and go on to the next statement.
  for (int i = 0; i < 100000; ++i) chain += " + w";
  h.SetListing(false);
  h.Compile("{ m\n" + chain + "\nw = 1\n}");
  EXPECT_EQ(Reports(h), std::vector<std::string>{"error 2 \"Expression nested too deeply\""});
  EXPECT_NE(h.code.find("PUSH 1b 01\nXPOP 7C 01\n"), std::string::npos);  // the next statement still compiles
}

// ---- variable symbols

struct ArenaScope {
  // The order of the members matters: the context points at the arena and the scope refers to the
  // context, and they are destroyed in reverse order. Tests that create symbols without a harness
  // need one of these alive.
  CFastArena arena;
  CCompileContext context{&arena, nullptr};
  CCompileContextScope scope{context};
};

TEST(VariableSymbols, TwoOperandInstructionsEmitIndexesOwnFirst) {
  CCompileHarness h;
  h.DeclareSymbol([] { return new CVarSymbol<VcVPacAddr<1>, kTypeX>("p", {3, 100}); });
  h.DeclareSymbol([] { return new CVarSymbol<VcQPacAddr<1>, kTypeX>("q", {200, 5}); });
  h.DeclareSymbol([] { return NewLocalVariable("s", kTypeX, false, 7); });
  h.onSection = [](CCompileHarness& harness, CPcodesection& section) {
    CCodeGenContext& context = section.parser;
    VEKcolSeq& seq = harness.Sequence();
    // Indirect variables are found with the argument form 1 and the plain local s with 0.
    CSymbol* p = harness.TaskTables().Lookup("p", 1, kTypeX);
    CSymbol* q = harness.TaskTables().Lookup("q", 1, kTypeX);
    CSymbol* s = harness.TaskTables().Lookup("s", 0, kTypeX);
    ASSERT_TRUE(p && q && s);
    EXPECT_EQ(static_cast<CVarSymbolBase*>(p)->OperandClass(), 5);
    EXPECT_EQ(static_cast<CVarSymbolBase*>(q)->OperandClass(), 9);
    CPintlit one(1), two(2);
    CPopttypedfuncarg i1(0, &one), i2(0, &two);
    // The arguments own their expression and would delete it, so the literals on the stack are
    // released first and then replaced by ones from the heap.
    i1.expr.release();
    i2.expr.release();
    i1.expr.reset(new CPintlit(1));
    i2.expr.reset(new CPintlit(2));
    // The index of the symbol called on is pushed first, then that of the other operand. In the
    // next call s has no index, so its argument is null and a single push remains.
    p->EmitTwoOperandInstr(context, seq, nullptr, *q, &i1, &i2, 0x3B);
    s->EmitTwoOperandInstr(context, seq, nullptr, *q, nullptr, &i2, 0x3B);
    harness.code = CodeText(seq);
  };
  h.Compile("{ m\n}");
  // Operands: VPac indirect short {3, 100} = BD 03 64; QPac indirect {200, 5} = FF and the word
  // (200 * 64 + 5) * 2 - 24569 = 0x0411.
  EXPECT_EQ(h.code, "PUSH 1b 01\nPUSH 1b 02\nLSWAP BD 03 64 FF 11 04\nPUSH 1b 02\nLSWAP 7C 07 FF 11 04\n");
}

TEST(VariableSymbols, TextNumbers) {
  CCompileHarness h;
  h.DeclareSymbol([] { return new CVarSymbol<VcTextAddr<0>, kTypeS>("s", {7, 0}); });
  h.DeclareSymbol([] { return new CVarSymbol<VcTextAddr<1>, kTypeS>("a", {7, 0}); });
  h.DeclareSymbol([] { return NewLocalVariable("w", kTypeX, false, 1); });
  h.EnableCodeGeneration(false);
  h.Compile("{ m\nw = @(s)\nw = @(a(w))\n}");
  EXPECT_EQ(Reports(h), std::vector<std::string>{});
  // A plain text yields its number as a constant. For a text array the index is pushed first and
  // the base number 7 is added to it at run time.
  EXPECT_EQ(Body(h.code), "PUSH 1b 07\nXPOP 7C 01\nXPUSH 7C 01\nPUSH 1b 07\nX+\nXPOP 7C 01\n");
}

// ---- declaration readers

struct Defs : IVarDefSource {
  std::vector<CVarDef> defs;
  // The read position. It is not reset, so each source serves a single pass.
  size_t next = 0;
  bool Next(CVarDef& def) override {
    if (next == defs.size()) return false;
    def = defs[next++];
    return true;
  }
};

CVarDef Def(const char* name, const char* type, int32_t cell) {
  CVarDef d;
  d.name = name;
  d.type = type;
  d.cell = cell;
  return d;
}

/// Runs `reader` over the definitions in a compile of an empty section; answers its result and
/// the operand class (or -1) and cell of each symbol named in `names`.
template <class Reader>
bool Read(CCompileHarness& h, Reader reader, std::vector<CVarDef> list, int32_t limit, uint8_t package,
          std::vector<std::string> names, std::vector<int>& classes) {
  bool result = false;
  // The reader runs inside the compile, when the harness's tables are ready to take symbols. The
  // locals captured by reference are still alive because Compile returns before this function
  // does.
  h.prepareTables = [&](CCompileHarness& harness) {
    Defs defs;
    defs.defs = list;
    result = reader(harness, defs, package, limit);
    for (const std::string& n : names) {
      int c = -1;
      // The classes of overloads are joined as decimal digits in chain order, so two variables of
      // class 4 give 44. Symbols that are not variables are passed over, and -1 remains when none
      // is found.
      for (CSymbol* s = harness.TaskTables().declarations.Find(n); s; s = s->next)
        if (auto* v = dynamic_cast<CVarSymbolBase*>(s)) c = c < 0 ? v->OperandClass() : c * 10 + v->OperandClass();
      classes.push_back(c);
    }
  };
  h.Compile("{ m\n}");
  return result;
}

TEST(Declarations, ReadersChooseTheAddressKind) {
  const struct {
    bool (*reader)(ITaskConv&, IVarDefSource&, uint8_t, int32_t);
    // The first cell number that is too high. With 60, cell 59 is taken and 60 is refused, and
    // reading stops there: u is never defined although its cell 1 would fit, and the reader
    // answers false.
    int32_t limit;
    std::vector<CVarDef> defs;
    std::vector<std::string> names;
    // The class depends on reader, cell and form. For a scalar at cell 10, DefineVPacVariables
    // gives 8 and DefineVPacVariables2 gives 6, while at cell 60 both give 4. The three elements
    // of Tab share one symbol, so a single 5 is expected.
    std::vector<int> classes;
    bool result;
  } cases[] = {
      {DefineVPacVariables2,
       15600,
       {Def("Tab(0)", "X", 70), Def("Tab(1)", "X", 71), Def("Tab(2)", "X", 72)},
       {"Tab"},
       {5},
       true},
      {DefineVPacVariables,
       15600,
       {Def("Tab(0)", "X", 10), Def("s", "I", 10), Def("t", "R", 60)},
       {"Tab", "s", "t"},
       {5, 8, 4},
       true},
      {DefineVPacVariables2, 15600, {Def("s", "I", 10), Def("t", "R", 60)}, {"s", "t"}, {6, 4}, true},
      {DefineVAPacVariables, 60, {Def("s", "l", 59), Def("Val(x)", "X", 3)}, {"s", "Val"}, {6, 7}, true},
      {DefineQPacVariables,
       60,
       {Def("s", "L", 59), Def("t", "L", 60), Def("u", "L", 1)},
       {"s", "t", "u"},
       {8, -1, -1},
       false},
      {DefineVPacVariables, 15600, {Def("s", "L", 15599), Def("t", "L", 15600)}, {"s", "t"}, {4, -1}, false},
      {DefineTextVariables, 240, {Def("s", "$", 239), Def("t", "$", 240)}, {"s", "t"}, {0, -1}, false},
      {DefineVPacVariables, 15600, {Def("A", "I", 61), Def("A", "R", 62)}, {"A"}, {44}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.defs[0].name + " ... " + std::to_string(c.limit));
    CCompileHarness h;
    std::vector<int> classes;
    auto reader = [&](CCompileHarness& harness, IVarDefSource& d, uint8_t package, int32_t limit) {
      return c.reader(harness, d, package, limit);
    };
    EXPECT_EQ(Read(h, reader, c.defs, c.limit, 200, c.names, classes), c.result);
    EXPECT_EQ(classes, c.classes);
    // Reaching the limit shows in the result alone and leaves no report.
    EXPECT_EQ(Reports(h), std::vector<std::string>{});
  }
}

TEST(Declarations, ReadersReportWhatTheyCannotTake) {
  const struct {
    bool (*reader)(ITaskConv&, IVarDefSource&, uint8_t, int32_t);
    std::vector<CVarDef> defs;
    std::vector<std::string> reports;
  } cases[] = {
      {DefineVAPacVariables, {Def("A", "L ", 1)}, {"error 0 10014 @type=L  @Name=A"}},
      {DefineVAPacVariables, {Def("A", "$", 1)}, {"error 0 10013"}},
      {DefineVAPacVariables, {Def("A", "I", 1), Def("A", "I", 2)}, {"error 0 10501 @name=A"}},
      {DefineTextVariables,
       {Def("A", "L", 1), Def("B", "Q", 2), Def("C", "R", 3), Def("D", "$", 4)},
       {"error 0 10009", "error 0 10014 @type=Q @Name=B", "error 0 10012"}},
  };
  for (const auto& c : cases) {
    CCompileHarness h;
    std::vector<int> classes;
    auto reader = [&](CCompileHarness& harness, IVarDefSource& d, uint8_t package, int32_t limit) {
      return c.reader(harness, d, package, limit);
    };
    // The reader answers true although it has reported errors: an entry it cannot take is skipped
    // and the rest are still read, unlike a cell beyond the limit.
    EXPECT_TRUE(Read(h, reader, c.defs, 240, 5, {"D"}, classes));
    EXPECT_EQ(Reports(h), c.reports);
  }
}

TEST(Declarations, RealsInMessagesHaveSevenDigitsAtMost) {
  EXPECT_EQ(ReplacePlaceholderReal("v=@r", "@r", 1.0f), "v=1");
  // The digits are rounded, not cut off, and the line above shows that trailing zeros are dropped.
  EXPECT_EQ(ReplacePlaceholderReal("v=@r", "@r", 3.14159265f), "v=3.141593");
  EXPECT_EQ(ReplacePlaceholderReal("v=@r", "@r", 1e20f), "v=1e+20");
}

// ---- encoders

TEST(Encoders, WriteTaggedValues) {
  const struct {
    // The second argument counts in 16-bit words, so 1 starts the value at byte 2. Lambdas without
    // captures convert to this plain pointer type.
    void (*put)(uint16_t*, uint32_t);
    std::vector<uint8_t> bytes;
  } cases[] = {
      {[](uint16_t* im, uint32_t n) { PutPrefixedByteC4(im, n, 1); }, {0xC5, 0x00}},
      {[](uint16_t* im, uint32_t n) { PutPrefixedByteC4(im, n, 0); }, {0xC4, 0x00}},
      {[](uint16_t* im, uint32_t n) { PutPrefixedByteA4(im, n, 0x37); }, {0xA4, 0x37}},
      {[](uint16_t* im, uint32_t n) { Put8CWord(im, n, -2); }, {0x8C, 0xFE, 0xFF, 0x00}},
      {[](uint16_t* im, uint32_t n) {
         const float one = 1.0f;
         uint32_t bits;
         // Copies the bit pattern of the float, since a cast would convert the value. 1.0 gives
         // 3F800000, which appears low byte first after the tag.
         std::memcpy(&bits, &one, 4);
         Put94Dword(im, n, bits);
       },
       {0x94, 0x00, 0x00, 0x80, 0x3F, 0x00}},
  };
  for (const auto& c : cases) {
    uint16_t image[8];
    // The filler shows any write before or after the value. It differs from 0, so the trailing 00
    // bytes in the expected lists are seen to be written.
    std::memset(image, 0xEE, sizeof image);
    c.put(image, 1);
    const auto* bytes = reinterpret_cast<const uint8_t*>(image);
    EXPECT_EQ(bytes[0], 0xEE);
    EXPECT_EQ(bytes[1], 0xEE);  // word 0 untouched
    EXPECT_EQ(std::vector<uint8_t>(bytes + 2, bytes + 2 + c.bytes.size()), c.bytes);
    EXPECT_EQ(bytes[2 + c.bytes.size()], 0xEE);
  }
}

// ---- scopes

TEST(Scopes, SignaturesLookupAndTypes) {
  // Declared before the tables, so it outlives them: their scopes delete the symbols when they are
  // destroyed.
  ArenaScope arena;
  CSymbolTables tables;
  EXPECT_TRUE(tables.AddSymbol(new CDeclaredSymbol("Temp", 0, 1)));
  // The names differ in case but compare equal, and form and type are the same, so this is a
  // duplicate. The refused symbol still belongs to the test, which deletes it. With the argument
  // form 1 the same name is accepted as an overload.
  auto* again = new CDeclaredSymbol("TEMP", 0, 1);
  EXPECT_FALSE(tables.AddSymbol(again));
  delete again;
  EXPECT_TRUE(tables.AddSymbol(new CDeclaredSymbol("TEMP", 1, 1)));
  tables.builtIns.AddSymbol(new CDeclaredSymbol("Abs", 1, 4));
  tables.builtIns.AddSymbol(new CDeclaredSymbol("CvX", 1, 3));
  EXPECT_NE(tables.Lookup("Abs", 1, 4), nullptr);
  EXPECT_EQ(tables.Lookup("Abs", 0, 4), nullptr);
  // Type 0 falls back to the last symbol of the chain, so the function is found although the
  // argument form does not fit. The line above shows that a given type rules this out.
  EXPECT_EQ(tables.Lookup("Abs", 0, 0), tables.Lookup("Abs", 1, 4));
  EXPECT_EQ(tables.TypeOf("CvX", 1), 3);
}

}  // namespace

namespace {

TEST(Names, WrittenFormsCollectTheirIndexes) {
  const struct {
    const char* expression;
    const char* text;
    // Holds the offset of each 0 that replaces an index, then the length of the text. "Tab(0,0)"
    // has its zeros at 4 and 6 and is 8 characters long. A name without an index yields just its
    // length.
    std::vector<int32_t> positions;
    size_t count;
  } cases[] = {
      {"Tab(i1, j1)", "Tab(0,0)", {4, 6, 8}, 2},
      {"P.A(i1)", "P.A(0)", {4, 6}, 1},
      {"Tab(i1, j1, k1)", "Tab(0,0,0)", {4, 6, 8, 10}, 3},
      {"Plain", "Plain", {5}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    CCompileHarness h;
    std::string text;
    // ShapeText gets bare pointers, so the room must be there beforehand. Three indexes use three
    // expressions and four positions, well within 8.
    std::vector<CPexpr*> expressions(8, nullptr);
    std::vector<int32_t> positions(8, 0);
    h.onSection = [&](CCompileHarness&, CPcodesection& section) {
      // The list's first node is passed over and the assignment is taken from the one after it.
      auto* assignment = dynamic_cast<CPassignment*>(section.statements->next->statement.get());
      ASSERT_NE(assignment, nullptr);
      auto* name = dynamic_cast<CPfunccallorvar*>(assignment->value.get());
      ASSERT_NE(name, nullptr);
      name->ShapeText(text, expressions.data(), positions.data());
      for (size_t i = 0; i < c.count; ++i) {
        auto* index = dynamic_cast<CPfunccallorvar*>(expressions[i]);
        ASSERT_NE(index, nullptr);
        EXPECT_EQ(index->name->name.substr(1), "1");  // the indexes in order: i1, j1, k1
        EXPECT_EQ(index->name->name[0], "ijk"[i]);
      }
    };
    h.Compile(std::string("{ m\nw = ") + c.expression + "\n}");
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(std::vector<int32_t>(positions.begin(), positions.begin() + c.positions.size()), c.positions);
  }
}

}  // namespace

namespace {

/// Runs `body` on the value expression of the section's one assignment, with the harness's
/// sequence and the parser's context; answers the code it made.
template <class F>
std::string OnValue(CCompileHarness& h, const std::string& statement, F body) {
  h.onSection = [&](CCompileHarness& harness, CPcodesection& section) {
    auto* assignment = dynamic_cast<CPassignment*>(section.statements->next->statement.get());
    // A failed ASSERT leaves just this lambda, so the body is skipped and the caller's comparisons
    // still run.
    ASSERT_NE(assignment, nullptr);
    section.parser.currentLine = assignment->line;
    body(section.parser, harness.Sequence(), *assignment->value.get());
    // Replaces the listing with what the body emitted, which is also the answer of this function.
    harness.code = CodeText(harness.Sequence());
  };
  h.Compile("{ m\n" + statement + "\n}");
  return h.code;
}

TEST(Relations, ToleranceComparesOnlyEquality) {
  const struct {
    const char* relation;
    const char* code;
    std::vector<std::string> reports;
  } cases[] = {
      {"=", "PUSH 4b 00 00 00 3F\nRPUSH 7C 01\nRPUSH 7C 02\nRCMPT =\n", {}},
      {"<>", "PUSH 4b 00 00 00 3F\nRPUSH 7C 01\nRPUSH 7C 02\nRCMPT =\nLNOT\n", {}},
      {">", "", {"error 2 10032"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.relation);
    CCompileHarness h;
    h.DeclareSymbol([] { return NewLocalVariable("a", kTypeR, false, 1); });
    h.DeclareSymbol([] { return NewLocalVariable("b", kTypeR, false, 2); });
    // The tolerance is pushed ahead of both operands: 0.5 is 3F000000, shown low byte first. For >
    // the call is refused before anything is emitted, so the expected code is empty.
    CPfloatlit half(0.5);
    const std::string code = OnValue(h, std::string("w = a ") + c.relation + " b",
                                     [&](CCodeGenContext& context, VEKcolSeq& seq, CPexpr& value) {
                                       auto* relation = dynamic_cast<CPrelation*>(&value);
                                       ASSERT_NE(relation, nullptr);
                                       relation->EmitToleranceCompare(context, seq, nullptr, half);
                                     });
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(Reports(h), c.reports);
  }
}

TEST(Names, TwoOperandInstructionsNeedTwoVariables) {
  const struct {
    // The + just supplies two operands, and no addition is generated. Indexes are pushed first,
    // then both addresses follow the opcode in written order, so swapping the operands swaps 7C 01
    // and 7D 03.
    const char* statement;
    const char* code;
    std::vector<std::string> reports;
  } cases[] = {
      {"w = a + t(2)", "PUSH 1b 02\nXSWAP 7C 01 7D 03\n", {}},
      {"w = t(1) + a", "PUSH 1b 01\nXSWAP 7D 03 7C 01\n", {}},
      {"w = k + a", "", {"error 2 10025 @ident=k"}},
      {"w = a + t(1, 2)", "", {"error 2 10508 @ident=t"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    CCompileHarness h;
    h.DeclareSymbol([] { return NewLocalVariable("a", kTypeX, false, 1); });
    h.DeclareSymbol([] { return NewLocalVariable("t", kTypeX, true, 3); });
    h.DeclareSymbol([] { return new CConstant<unsigned char, kTypeX>("k", 1); });
    const std::string code = OnValue(h, c.statement, [&](CCodeGenContext& context, VEKcolSeq& seq, CPexpr& value) {
      auto* sum = dynamic_cast<CP2exprexpr*>(&value);
      ASSERT_NE(sum, nullptr);
      // Called on the left operand with the right one as its partner. A constant has no address to
      // exchange and t takes a single index, so both of those cases end in a report without code.
      sum->left->EmitTwoOperandInstruction(context, seq, nullptr, *sum->right.get(), kTypeX, kTypeX, 0x3C);
    });
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(Reports(h), c.reports);
  }
}

}  // namespace
