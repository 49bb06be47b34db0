// Identifier tables: reserved words in any letter case, one atom per identifier, the chain of
// tables, binding to the global scope, and the symbol maps behind it.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/harness/compile_harness.h"
#include "vekl/identifiers.h"
#include "vekl/symbol_tables.h"

using namespace vek::vekl;

namespace {

// Checks name lookup from the atom tables down to the symbol maps, and the arena beneath them.
// This struct gives a test the chain that a compile uses, with reserved words in front of user
// identifiers, and takes it down at the end of the test. Atoms are found by name in that chain and
// are then bound to symbols of a global scope, which is tested on its own through the fixture
// further down. The tables belong to the thread, so a test must not leave them behind for the next
// one.
struct Tables {
  Tables() {
    CreateUserAtomTable();
    CreateReservedWordsTable();
  }
  ~Tables() { DestroyThreadAtomTables(); }
};

TEST(ReservedWords, AnswerTheirTokenInAnyLetterCase) {
  const Tables tables;
  // Several words may share a token, such as Left and FromLeft with 271 or WriteI and SIB with
  // 290, so a token does not lead back to one word.
  const struct {
    const char* word;
    int32_t token;
  } cases[] = {
      {"endif", 311}, {"ENDIF", 311},  {"EndIf", 311},     {"Left", 271},   {"FromLeft", 271},
      {"right", 272}, {"WriteI", 290}, {"SIB", 290},       {"writex", 296}, {"S$V", 298},
      {"Mid$", 270},  {"MID$", 270},   {"$", 269},         {"x", 273},      {"BITX", 263},
      {"Not", 322},   {"xor", 321},    {"CompileIf", 309}, {"IFNOT", 308},  {"With", 312},
  };
  for (const auto& c : cases) {
    Atom* atom = LookupAtom(c.word);
    ASSERT_NE(atom, nullptr) << c.word;
    EXPECT_EQ(atom->token, c.token) << c.word;
  }
}

TEST(ReservedWords, EveryWordOfTheListIsFoundByOneHashAndOneCompare) {
  // Built without a next table, so a name that is no reserved word, such as Temp below, ends in
  // null and is not searched further.
  CReservedWordsIdentTable table(nullptr);
  EXPECT_TRUE(table.Perfect());
  EXPECT_GE(table.Modulus(), 125u);
  EXPECT_LT(table.Modulus(), 631u);
  std::set<int32_t> tokens;
  for (const ReservedWord& w : kReservedWords) {
    Atom* atom = table.Lookup(w.word);
    ASSERT_NE(atom, nullptr) << w.word;
    EXPECT_EQ(atom->token, w.token);
    tokens.insert(w.token);
  }
  for (int32_t t = 313; t <= 317; ++t) EXPECT_EQ(tokens.count(t), 0u) << t;  // no word gives them
  EXPECT_EQ(table.Lookup("Temp"), nullptr);
}

TEST(Identifiers, OneAtomPerNameWhateverItsCaseAndReservedWordsAnswerFirst) {
  const Tables tables;
  // Looking up a name does not create it; the atom exists only after NewIdentifierAtom.
  EXPECT_EQ(LookupAtom("Temp"), nullptr);
  Atom* temp = NewIdentifierAtom("Temp");
  EXPECT_EQ(temp->token, kTokIdent);
  EXPECT_EQ(LookupAtom("TEMP"), temp);
  EXPECT_EQ(LookupAtom("temp"), temp);
  // A name inserted with a reserved word's spelling never comes back as an identifier.
  NewIdentifierAtom("endIF");
  // The new atom went into the user table, but the search meets the reserved word first and stops
  // there.
  EXPECT_EQ(LookupAtom("endif")->token, kTokEndIf);
  Atom* text = NewStringAtom("Temp");
  EXPECT_EQ(text->token, kTokString);
  // A string atom is not entered in any table: the lookup still finds the identifier of the same
  // spelling, and the test has to delete the string atom itself.
  EXPECT_NE(LookupAtom("Temp"), text);
  delete text;
}

TEST(Identifiers, DestroyingTheTablesEmptiesTheChainAndDoesNothingWithoutTables) {
  // Clears whatever the thread may still hold, and shows that the call is allowed when there are
  // no tables.
  DestroyThreadAtomTables();
  EXPECT_EQ(CurrentAtomTable(), nullptr);
  CreateUserAtomTable();
  CAtomTable* user = CurrentAtomTable();
  CreateReservedWordsTable();
  // The table made last heads the chain and points to the earlier one, while GetUserTable finds
  // the user table from the head.
  EXPECT_EQ(CurrentAtomTable()->Next(), user);
  EXPECT_EQ(CurrentAtomTable()->GetUserTable(), user);
  DestroyThreadAtomTables();
  EXPECT_EQ(CurrentAtomTable(), nullptr);
  EXPECT_EQ(LookupAtom("If"), nullptr);
}

/// A thread with an arena for symbols, and a global scope.
class Symbols : public testing::Test {
 protected:
  // The destructor's body runs before any member is destroyed, so the symbols are removed while
  // `scope` still keeps the harness's context current. Keep the members in this order: `scope`
  // needs the harness.
  ~Symbols() override { tables.RemoveAll(); }
  test::CCompileHarness harness;
  CCompileContextScope scope{harness.Context()};
  CSymbolTables tables;
};

TEST_F(Symbols, BindToTheFirstMapOfTheGlobalScopeThatHoldsTheName) {
  auto* declared = new test::CDeclaredSymbol("Abs", 0, kTypeR);
  auto* builtIn = new test::CDeclaredSymbol("ABS", 1, kTypeR);
  auto* onlyBuiltIn = new test::CDeclaredSymbol("Sin", 1, kTypeR);
  ASSERT_TRUE(tables.declarations.AddSymbol(declared));
  ASSERT_TRUE(tables.builtIns.AddSymbol(builtIn));
  ASSERT_TRUE(tables.builtIns.AddSymbol(onlyBuiltIn));
  const Tables atomTables;
  Atom* abs = NewIdentifierAtom("abs");
  Atom* sin = NewIdentifierAtom("SIN");
  Atom* none = NewIdentifierAtom("Cos");
  // Binding works on atoms that already exist, so it comes after all three are made. An atom
  // without a symbol, like Cos, keeps a null symbol and scope.
  BindAtomsToGlobalScope(tables);
  EXPECT_EQ(abs->symbol, declared);  // the declaration hides the built-in
  EXPECT_EQ(abs->scope, &tables);
  EXPECT_EQ(sin->symbol, onlyBuiltIn);
  EXPECT_EQ(none->symbol, nullptr);
  EXPECT_EQ(none->scope, nullptr);
  tables.RemoveAll();
}

TEST_F(Symbols, SignaturesTellOverloadsApartAndSearchesFollowTheChainRules) {
  auto* temp = new test::CDeclaredSymbol("Temp", 0, kTypeL);
  EXPECT_TRUE(tables.AddSymbol(temp));
  auto* twin = new test::CDeclaredSymbol("TEMP", 0, kTypeL);
  EXPECT_FALSE(tables.AddSymbol(twin));  // refused: the caller still owns it
  delete twin;
  // The same name and type with another hasArgs is an overload, not a duplicate, so it joins the
  // chain behind `temp`.
  auto* withArgs = new test::CDeclaredSymbol("TEMP", 1, kTypeL);
  EXPECT_TRUE(tables.AddSymbol(withArgs));
  EXPECT_EQ(temp->next, withArgs);

  auto* absR = new test::CDeclaredSymbol("Abs", 1, kTypeR);
  auto* absI = new test::CDeclaredSymbol("Abs", 1, kTypeI);
  ASSERT_TRUE(tables.builtIns.AddSymbol(absR));
  ASSERT_TRUE(tables.builtIns.AddSymbol(absI));
  // A type other than 0 must match together with hasArgs, or the answer is null. Type 0 leaves the
  // type open: "temp" with hasArgs 1 finds `withArgs`, although `temp` comes first in the chain.
  const struct {
    const char* name;
    uint8_t hasArgs;
    int32_t type;
    CSymbol* expected;
  } lookups[] = {
      {"Abs", 1, kTypeR, absR}, {"abs", 1, kTypeI, absI},     {"Abs", 0, kTypeR, nullptr},
      {"Abs", 0, 0, absI},  // type 0 and no hasArgs match: the last of the chain
      {"temp", 1, 0, withArgs}, {"Temp", 0, kTypeX, nullptr}, {"Nothing", 0, 0, nullptr},
  };
  for (const auto& l : lookups)
    EXPECT_EQ(tables.Lookup(l.name, l.hasArgs, l.type), l.expected) << l.name << ' ' << int(l.hasArgs) << ' ' << l.type;
  // Both overloads take arguments, and the type of the one added first is the answer. When no
  // overload has the wanted hasArgs, as in the next line, the answer is 0.
  EXPECT_EQ(tables.TypeOf("Abs", 1), kTypeR);
  EXPECT_EQ(tables.TypeOf("Abs", 0), 0);
  // The search starts at `temp`, which has no arguments, and moves on to `withArgs`.
  EXPECT_EQ(TypeOfInChain(temp, 1, false), kTypeL);

  tables.RemoveAll();
  EXPECT_EQ(tables.Lookup("Temp", 0, 0), nullptr);
  // RemoveAll drops the buckets as well as the symbols; the next AddSymbol makes them again, so
  // the tables can be used once more.
  EXPECT_FALSE(tables.declarations.HasBuckets());
  EXPECT_TRUE(tables.AddSymbol(new test::CDeclaredSymbol("Temp", 0, kTypeL)));
  EXPECT_EQ(tables.declarations.BucketCount(), 10007u);
  tables.RemoveAll();
}

TEST_F(Symbols, AStatementAnswersItsTypeToACallWithArguments) {
  auto* statement = new test::CDeclaredSymbol("Show", 0, kTypeStatement);
  ASSERT_TRUE(tables.AddSymbol(statement));
  // The statement was declared with hasArgs 0, yet with the last argument true it answers a call
  // with arguments. With false the usual match on hasArgs applies and gives 0.
  EXPECT_EQ(TypeOfInChain(statement, 1, true), kTypeStatement);
  EXPECT_EQ(TypeOfInChain(statement, 1, false), 0);
  tables.RemoveAll();
}

TEST(CatalogueMessages, AreFormattedWithTheirPlaceholdersReplaced) {
  test::CCompileHarness harness;
  EXPECT_EQ(FormatCatalogueMessage(harness, 10016, {}), "message 10016");
  // Every occurrence of the placeholder is replaced, not just the first.
  EXPECT_EQ(ReplacePlaceholder("Unknown name @ident (@ident)", "@ident", "Temp"), "Unknown name Temp (Temp)");
}

TEST(CompileArena, RoundsToEightAndTakesBlocksOf80000Bytes) {
  CFastArena arena;
  const struct {
    size_t size;
    ptrdiff_t step;  // to the next allocation
  } cases[] = {{0, 8}, {1, 8}, {8, 8}, {9, 16}, {15, 16}, {100, 104}};
  for (const auto& c : cases) {
    char* a = static_cast<char*>(arena.Allocate(c.size));
    // The second allocation lands right behind the first, so the distance shows the rounded size:
    // 9 bytes take 16 and 100 take 104. A size of 0 still takes 8, which keeps the addresses
    // distinct.
    char* b = static_cast<char*>(arena.Allocate(8));
    EXPECT_EQ(b - a, c.step) << c.size;
  }
  // The loop took 160 bytes for the sizes under test and 6 times 8 for the probes, 208 in all,
  // which fit in one block.
  EXPECT_EQ(arena.BlockCount(), 1u);
  // This size would fit an empty block, but not one with 208 bytes already taken.
  arena.Allocate(CFastArena::kBlockSize - 8);  // does not fit the rest: a second block
  EXPECT_EQ(arena.BlockCount(), 2u);
  // Larger than a normal block, so it shows that a request is not limited by kBlockSize.
  void* big = arena.Allocate(CFastArena::kBlockSize * 2);  // a block of its own
  EXPECT_NE(big, nullptr);
  EXPECT_EQ(arena.BlockCount(), 3u);
  arena.ReleaseAll();
  EXPECT_EQ(arena.BlockCount(), 0u);
}

}  // namespace
