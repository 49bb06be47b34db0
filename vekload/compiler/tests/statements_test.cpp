// User functions and statements of a library (their export entries and entry points), the
// tables of the built-in vocabulary and the resolution of variable names, checked through the
// compile harness.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tests/harness/compile_harness.h"
#include "vekl/builtins.h"
#include "vekl/name_resolution.h"
#include "vekl/symbols.h"

using namespace vek::vekl;
using namespace vek::vekl::test;

namespace {

std::vector<std::string> Reports(const CCompileHarness& h) {
  std::vector<std::string> out;
  for (const Diagnostic& d : h.Diagnostics()) out.push_back(d.ToString());
  return out;
}

void DeclareLocals(CCompileHarness& h) {
  h.DeclareSymbol([] { return NewLocalVariable("a", kTypeX, false, 1); });
  h.DeclareSymbol([] { return NewLocalVariable("b", kTypeX, false, 2); });
  h.DeclareSymbol([] { return NewLocalVariable("g", kTypeR, false, 3); });
  h.DeclareSymbol([] { return new CVarSymbol<VcTextAddr<0>, kTypeS>("s", {4, 0}); });
}

int Opcode(const VcNode* node) {
  const auto* instr = node ? dynamic_cast<const VcOneByteOpc*>(node->data) : nullptr;
  return instr ? instr->opcode : -1;
}

TEST(Definitions, ExportTheirEntryWithTheSignatureOfParametersAndResults) {
  CCompileHarness h;
  DeclareLocals(h);
  h.EnableCodeGeneration(false);
  h.Compile("{ lib\nDefFunc f(X a, X b)\n  a = b\nEndFunc R g\nDefStat S a, $ s\nEndStat X a, R g, b\n}");
  EXPECT_EQ(Reports(h), std::vector<std::string>{});
  ASSERT_EQ(h.ExportEntries().size(), 2u);
  const ExportEntry& f = h.ExportEntries()[0];
  EXPECT_TRUE(f.code);
  EXPECT_EQ(f.name, "f");
  EXPECT_EQ(f.signature, "11c");  // the converter appends the "c"
  EXPECT_EQ(f.resultType, kTypeR);
  // The entry is the first instruction of the definition: the pop of the last parameter.
  EXPECT_EQ(Opcode(f.entry), kOpXPop);
  EXPECT_EQ(f.entry->prev, h.Sequence().First());
  const ExportEntry& s = h.ExportEntries()[1];
  EXPECT_FALSE(s.code);
  EXPECT_EQ(s.signature, "14c131");
  EXPECT_EQ(Opcode(s.entry), 0x5C);  // $POP
}

TEST(Definitions, WithLineInformationTheEntryIsTheMarkerOfTheDefinitionsFirstLine) {
  CCompileHarness h;
  DeclareLocals(h);
  h.SetLineInformation(true);
  h.EnableCodeGeneration(false);
  h.Compile("{ lib\nDefFunc f(X a)\n  b = a\nEndFunc b\n}");
  EXPECT_EQ(Reports(h), std::vector<std::string>{});
  ASSERT_EQ(h.ExportEntries().size(), 1u);
  EXPECT_TRUE(h.ExportEntries()[0].entry->data->IsLineMarker());
  // Markers: the definition's own (line of DefFunc), the body's statement, the line of EndFunc.
  std::vector<int32_t> lines;
  for (const LineRecord& r : h.LineRecords()) lines.push_back(r.line);
  EXPECT_EQ(lines, (std::vector<int32_t>{2, 3, 4}));
  EXPECT_EQ(h.LineRecords()[0].position, h.ExportEntries()[0].entry);
}

TEST(Definitions, OutsideALibraryTheyAreRefusedByTheConverter) {
  CCompileHarness h;
  DeclareLocals(h);
  h.SetWritesLibrary(false);
  h.EnableCodeGeneration(false);
  h.Compile("{ m\nDefStat S a\nEndStat\n}");
  EXPECT_EQ(Reports(h), std::vector<std::string>{"error 3 10068"});
}

// ---- the built-in tables

TEST(BuiltInTables, EveryStatementCodeHasAWordAndWordsAreUnique) {
  std::set<int32_t> codes;
  std::set<std::string> names;
  for (const BuiltInStatementEntry& s : kBuiltInStatements) {
    ASSERT_NE(s.name, nullptr);
    EXPECT_TRUE(names.insert(s.name).second) << s.name;
    EXPECT_GE(s.code, 0);
    EXPECT_LT(s.code, kStatementCodeCount);
    EXPECT_GE(s.argCount, 0);
    EXPECT_LE(s.argCount, 3);
    for (int32_t i = s.argCount; i < 3; ++i) EXPECT_EQ(s.argTypes[static_cast<size_t>(i)], 0) << s.name;
    codes.insert(s.code);
  }
  EXPECT_EQ(codes.size(), static_cast<size_t>(kStatementCodeCount));
}

TEST(BuiltInTables, FunctionsHaveCodesInTheTableAndAnInstructionUnlessEmittedOnTheirOwn) {
  // The codes whose emission is not one instruction after the arguments.
  const std::set<int32_t> own = {0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x4B, 0x60, 0x61};
  std::set<int32_t> used;
  for (const BuiltInFunctionEntry& f : kBuiltInFunctions) {
    ASSERT_NE(f.name, nullptr);
    ASSERT_GE(f.code, kFirstFunctionCode);
    ASSERT_LT(f.code, kFirstFunctionCode + static_cast<int32_t>(kFunctionCodeCount));
    EXPECT_GE(f.result, kTypeL);
    EXPECT_LE(f.result, kTypeS);
    const FunctionInstruction& i = kFunctionInstructions[static_cast<size_t>(f.code - kFirstFunctionCode)];
    EXPECT_EQ(i.form == FunctionInstruction::kNone, own.count(f.code) == 1) << f.name;
    used.insert(f.code);
  }
  // Every code with an instruction belongs to a function.
  for (size_t c = 0; c < kFunctionCodeCount; ++c) {
    if (kFunctionInstructions[c].form == FunctionInstruction::kNone) continue;
    EXPECT_EQ(used.count(static_cast<int32_t>(c) + kFirstFunctionCode), 1u) << c;
  }
  // Overloads of one name differ in their signature, so all of them are inserted.
  CCompileHarness h;
  h.prepareTables = [](CCompileHarness& harness) {
    for (const char* name : {"CPL", "CvL", "CvX", "CvI", "CvR", "Cv$", "Scan", "ModVar"}) {
      int n = 0;
      for (CSymbol* s = harness.TaskTables().builtIns.Find(name); s; s = s->next) ++n;
      const int expected = std::string(name) == "CPL" || std::string(name) == "CvX" || std::string(name) == "CvI" ? 3
                           : std::string(name) == "Cv$"                                                           ? 4
                           : std::string(name) == "ModVar"                                                        ? 5
                                                                                                                  : 2;
      EXPECT_EQ(n, expected) << name;
    }
  };
  h.Compile("{ m\n}");
}

TEST(BuiltInTables, ConstantsAreTheNearestSingles) {
  CCompileHarness h;
  h.SetTaskHead(7, 3, 0.3f);
  h.prepareTables = [](CCompileHarness& harness) {
    auto real = [&](const char* name) {
      return static_cast<CConstant<VEKfloat, kTypeR>*>(harness.TaskTables().builtIns.Find(name))->value;
    };
    auto bits = [&](const char* name) {
      const float v = real(name);
      uint32_t b = 0;
      std::memcpy(&b, &v, 4);
      return b;
    };
    EXPECT_EQ(real("e!"), 2.7182817f);
    EXPECT_EQ(real("Pi!"), 3.1415927f);
    EXPECT_EQ(real("Lge!"), 0.4342945f);
    EXPECT_EQ(real("Ln10!"), 2.3025851f);
    EXPECT_EQ(real("Ln2!"), 0.6931472f);
    EXPECT_EQ(real("Sqrt2!"), 1.4142135f);
    EXPECT_EQ(real("Sqrt3!"), 1.7320508f);
    EXPECT_EQ(bits("NaN!"), 0xFFFFFFFFu);
    EXPECT_EQ(bits("NegInf!"), 0xFF800000u);
    EXPECT_EQ(bits("PosInf!"), 0x7F800000u);
    EXPECT_EQ(real("Cycle!"), 0.3f);
    auto text = [&](const char* name) {
      return static_cast<CConstant<COemStr, kTypeS>*>(harness.TaskTables().builtIns.Find(name))->value;
    };
    EXPECT_EQ(text("FF!"), "\x0C\x0D");
    EXPECT_EQ(text("LF!"), "\x0A\x0D");
    EXPECT_EQ(text("Tab!"), "\x09");
  };
  h.Compile("{ m\n}");
}

}  // namespace

namespace {

// ---- names resolved when compiling

TEST(NameArguments, AreResolvedByTheirWrittenFormWithTheIndexPositions) {
  CCompileHarness h;
  h.DeclareSymbol([] { return NewLocalVariable("a", kTypeX, false, 1); });
  h.DeclareSymbol([] { return NewLocalVariable("k", kTypeX, false, 2); });
  CVariableResolution record;
  record.type = kTypeX;
  record.kind = 2;
  record.loadNumber = 3;
  record.cell = 4;
  record.strides = {{0, 1, 0, 0}, {0, 0, 0, 0}};
  h.DefineResolution(".Plant.T(0)(0)", record);
  h.DefineResolution("Plant.T(0)(0)", record);
  h.EnableCodeGeneration(false);
  h.Compile("{ m\na = ModVarAddrL(Plant.T(k)(2))\na = ProjVarAddrL(Plant.T(1)(k))\n}");
  EXPECT_EQ(Reports(h), std::vector<std::string>{});
  ASSERT_EQ(h.ResolutionRequests().size(), 2u);
  // A module variable is named relative to the current module: "." in front, positions moved.
  EXPECT_EQ(h.ResolutionRequests()[0].first, ".Plant.T(0)(0)");
  EXPECT_EQ(h.ResolutionRequests()[0].second, (std::vector<int32_t>{9, 12}));
  EXPECT_EQ(h.ResolutionRequests()[1].first, "Plant.T(0)(0)");
  EXPECT_EQ(h.ResolutionRequests()[1].second, (std::vector<int32_t>{8, 11}));
  // The first index feeds the cell (stride 1), the second nothing: k at run time, then 1.
  EXPECT_EQ(h.code,
            "NOOP\nXPUSH 7C 02\nICVX\nPUSH 2b 04 00\nI+\nPUSH 2b FF 00\nIAND\nXCVI\nXPOP 7C 01\n"
            "PUSH 1b 05\nXPOP 7C 01\nEND of TSK\n");
}

}  // namespace

namespace {

/// A name service of a few variables: "T(n)" integers two cells apart from cell 100 of load
/// number 3, "U(n)(m)" bytes whose first index moves the load number and the second the cell.
class CTableLookup : public IVariableAddressLookup {
 public:
  bool ObjNameToVarAddr(const std::string& name, int32_t& pla, int32_t& ela, int32_t& segment, int32_t& cell,
                        int32_t& type, int32_t& area) override {
    asked.push_back(name);
    pla = 1;
    ela = 2;
    int a = 0, b = 0;
    if (std::sscanf(name.c_str(), "T(%d)", &a) == 1 && name[0] == 'T') {
      segment = 3;
      cell = 100 + 2 * a;
      type = kTypeI;
      area = 3;
      return true;
    }
    if (std::sscanf(name.c_str(), ".U(%d)(%d)", &a, &b) == 2) {
      segment = 5 + a;
      cell = 10 + b;
      type = kTypeX;
      area = 1;
      return true;
    }
    return false;
  }
  std::vector<std::string> asked;
};

TEST(NameResolution, MeasuresEachIndexByAskingWithItAtOne) {
  CTableLookup lookup;
  CVariableResolution r;
  ASSERT_TRUE(ResolveVariableAddress(lookup, "T(0)", {2}, r));
  EXPECT_EQ(lookup.asked, (std::vector<std::string>{"T(0)", "T(1)"}));
  EXPECT_EQ(r.type, kTypeI);
  EXPECT_EQ(r.kind, 3);
  EXPECT_EQ(r.loadNumber, 3);
  EXPECT_EQ(r.cell, 100);
  ASSERT_EQ(r.strides.size(), 1u);
  EXPECT_EQ(r.strides[0].cell, 2);
  EXPECT_EQ(r.strides[0].loadNumber, 0);

  lookup.asked.clear();
  ASSERT_TRUE(ResolveVariableAddress(lookup, ".U(0)(0)", {3, 6}, r));
  EXPECT_EQ(lookup.asked, (std::vector<std::string>{".U(0)(0)", ".U(1)(0)", ".U(0)(1)"}));
  EXPECT_EQ(r.kind, 2);
  ASSERT_EQ(r.strides.size(), 2u);
  EXPECT_EQ(r.strides[0].loadNumber, 1);
  EXPECT_EQ(r.strides[0].cell, 0);
  EXPECT_EQ(r.strides[1].cell, 1);

  // Unknown names, and positions that do not point at a written "0", resolve to nothing.
  EXPECT_FALSE(ResolveVariableAddress(lookup, "Q", {}, r));
  EXPECT_FALSE(ResolveVariableAddress(lookup, "T(0)", {1}, r));
  EXPECT_FALSE(ResolveVariableAddress(lookup, "T(0)", {9}, r));
}

TEST(NameResolution, AreaCodesMapToAddressKinds) {
  const int32_t expected[] = {0, 2, 2, 3, 4, 1, 0};
  for (int32_t area = 0; area <= 6; ++area) EXPECT_EQ(AddressKindOfArea(area), expected[area]) << area;
}

}  // namespace

namespace {

TEST(Sequences, AreLaidOutAfreshForEveryCompile) {
  CCompileHarness h;
  h.DeclareSymbol([] { return NewLocalVariable("a", kTypeX, false, 1); });
  h.EnableCodeGeneration(false, true);
  h.Compile("{ m\na = 1\n}");
  const std::string first = h.code;
  EXPECT_EQ(first, "0007 NOOP\n0008 PUSH 1b 01\n000A XPOP 7C 01\n000D END of TSK\n");
  h.Compile("{ m\na = 1\n}");
  EXPECT_EQ(h.code, first);
}

}  // namespace

namespace {

TEST(Blocks, LineRecordsReferToTheBlocksFirstLine) {
  CCompileHarness h;
  h.DeclareSymbol([] { return NewLocalVariable("a", kTypeX, false, 1); });
  h.DeclareSymbol([] { return NewLocalVariable("c", kTypeL, false, 2); });
  h.SetLineInformation(true);
  h.EnableCodeGeneration(false);
  h.Compile("{ m\nIf c\n  a = 1\nEndIf\nLoop a\n  a = 2\nEndLoop\n}");
  EXPECT_EQ(Reports(h), std::vector<std::string>{});
  // (line, value): the If's marker carries the line of EndIf and, once the condition is
  // emitted, the condition's line; its join marker is made before the then part; the Loop's
  // marker gets the counter's line, its inner marker the line of EndLoop.
  std::vector<std::pair<int32_t, int32_t>> records;
  for (const LineRecord& r : h.LineRecords()) records.emplace_back(r.line, r.value);
  EXPECT_EQ(records, (std::vector<std::pair<int32_t, int32_t>>{{4, 2}, {4, 0}, {3, 0}, {7, 5}, {6, 0}, {7, 7}}));
}

}  // namespace
