// The data packages and texts a task refers to: paged packages in the task's APac table, the
// other packages declared by number, weak package names, texts, and the refusals.
#include <gtest/gtest.h>

#include "task_fixture.h"
#include "vekl/symbols.h"
#include "vekl/tokens.h"

using namespace vek;
using namespace vek::load;
using namespace vek::load::testing;

namespace {

// Compiles small tasks whose APac, VPac or Text sections name package and text sources, and checks
// what gets declared, what gets a slot in the image's APac table and which error numbers are
// reported. A test first writes the sources into the module, then compiles a task that names them.
// Where declarations matter, a hook set in KeptTaskConv::afterDeclarations looks them up in the
// converter's tables and passes the result out through a captured local. The hook must therefore
// be set before the compile starts.
class References : public TaskSession {
 protected:
  // The CODE section stays empty, so that the sections under test are what the errors come from.
  static std::string source(const std::string& sections, const std::string& head = TaskSession::head()) {
    return "{ TASK\r\n" + head + "}\r\n" + sections + "{ CODE\r\n}\r\n";
  }
  /// A package source of the module: its head lines and variable lines.
  void package(const std::string& name, const std::string& head, const std::string& variables) {
    writeFile(inModule(name + ".dpe"), "{ VPac\r\n" + head + "}\r\n{ Variables\r\n" + variables + "}\r\n");
  }
  // An empty name leaves the Name line out altogether; the "no name" refusal depends on that.
  static std::string paged(int number, const std::string& name) {
    return "  Ln = " + std::to_string(number) + "\r\n  Pages = 2\r\n" +
           (name.empty() ? "" : "  Name = " + name + "\r\n");
  }
  /// `count` byte variables v(0)..
  static std::string bytes(int count) { return "  X v[" + std::to_string(count - 1) + "]\r\n"; }
  // Narrows the session's errors to the numbers that matter here, so an empty result does not mean
  // that the compile reported nothing at all.
  std::vector<uint32_t> referenceErrors() const {
    return errors({10013, 10064, 10083, 10084, 10087, 10089, 10090, 10091, 10093, 10096, 10097, 10098, 10099, 10501,
                   10502, 10536, 10537, 10538});
  }
};

// bytes(60) declares v[59], whose cells 0 to 59 make 60; the refusals below show that one cell
// more is too many.
TEST_F(References, APagedPackageTakesTheFirstSlotOfTheApacTable) {
  package("P", paged(10, "P"), bytes(60));
  bool declared = false;
  KeptTaskConv::afterDeclarations() = [&](CTaskConv& converter) {
    const vekl::CSymbol* v = converter.TaskTables().declarations.Find("v");
    const vekl::CSymbol* name = converter.PackageNameTables().declarations.Find("P");
    // PackageNumber has to give 0 here, not the 10 of the package's Ln line; the 10 is found in
    // the image's apac table instead.
    declared = v && v->hasArgs == 1 && name && name->IsConstant(nullptr) && name->PackageNumber(nullptr) == 0;
  };
  const Compiled& kept = compile(source("{ APac\r\n  P\r\n}\r\n"));
  EXPECT_TRUE(referenceErrors().empty());
  EXPECT_TRUE(declared);
  EXPECT_EQ(kept.image.apacCount, 1);
  EXPECT_EQ(kept.image.apac[0], 10);
  EXPECT_FALSE(kept.image.error);
  const std::string tsc = readFile(inModule("Demo.TSC"));
  // Ends the test when the file is too short, since the byte at 34 is read next.
  ASSERT_GT(tsc.size(), 37u);
  EXPECT_EQ(uint8_t(tsc[34]), 10);
}

struct Refusal {
  const char* what;
  int number;
  const char* name;
  int cells;
  uint32_t error;
};

// WithParamInterface adds just the parameter; TestWithParam would bring in a second
// ::testing::Test base beside the one References already has.
class PagedRefusals : public References, public ::testing::WithParamInterface<Refusal> {};

TEST_P(PagedRefusals, LeaveThePackageOutOfTheApacTable) {
  const Refusal& c = GetParam();
  package("P", paged(c.number, c.name), bytes(c.cells));
  const Compiled& kept = compile(source("{ APac\r\n  P\r\n}\r\n"));
  const std::vector<uint32_t> found = referenceErrors();
  EXPECT_FALSE(found.empty()) << c.what;
  // Guards the index without ending the test, so the table and the image's error flag are still
  // checked when nothing was reported.
  if (!found.empty()) {
    EXPECT_EQ(found[0], c.error) << c.what;
  }
  EXPECT_EQ(kept.image.apacCount, 0) << c.what;
  EXPECT_TRUE(kept.image.error);
}

// Each row has a single fault: the first keeps to 60 cells, the second to number 10, and the third
// is small and lacks just its name.
INSTANTIATE_TEST_SUITE_P(Checks, PagedRefusals,
                         ::testing::Values(Refusal{"number 64", 64, "P", 60, 10537},
                                           Refusal{"61 cells", 10, "P", 61, 10536},
                                           Refusal{"no name", 10, "", 10, 10064}),
                         [](const auto& param) { return "case" + std::to_string(param.index); });

// v[57] fills cells 0 to 57, so r starts at cell 58. With three cells for the real the package
// comes to 61, the same size and error as the "61 cells" refusal.
TEST_F(References, ARealAtCell58MakesThePackage61Cells) {
  package("P", paged(10, "P"), "  X v[57]\r\n  R r\r\n");
  compile(source("{ APac\r\n  P\r\n}\r\n"));
  EXPECT_EQ(referenceErrors(), std::vector<uint32_t>{10536});
}

TEST_F(References, AFifthPagedPackageIsRefused) {
  std::string names;
  // Number, name and variable differ from package to package (P1 has 11, N1 and a1), which leaves
  // the count as the one thing to refuse. The fourth slot then holds 10 + 4 = 14, and P5 with 15
  // gets none.
  for (int i = 1; i <= 5; ++i) {
    package("P" + std::to_string(i), paged(10 + i, "N" + std::to_string(i)), "  X a" + std::to_string(i) + "\r\n");
    names += "  P" + std::to_string(i) + "\r\n";
  }
  const Compiled& kept = compile(source("{ APac\r\n" + names + "}\r\n"));
  EXPECT_EQ(referenceErrors(), std::vector<uint32_t>{10538});
  EXPECT_EQ(kept.image.apacCount, 4);
  EXPECT_EQ(kept.image.apac[3], 14);
}

TEST_F(References, AProcedureLibraryHasNoPagedPackages) {
  package("P", paged(10, "P"), bytes(4));
  compile(source("{ APac\r\n  P\r\n}\r\n", "Ln = Proc\r\n"));
  EXPECT_EQ(referenceErrors(), std::vector<uint32_t>{10087});
}

// Unlike number 64, which is refused, 200 is accepted in an APac section: the variables are
// declared, but no slot is used.
TEST_F(References, APagedPackageNumbered200IsDeclaredByNumber) {
  package("P", paged(200, "P"), bytes(4));
  bool declared = false;
  KeptTaskConv::afterDeclarations() = [&](CTaskConv& converter) {
    declared = converter.TaskTables().declarations.Find("v") != nullptr;
  };
  const Compiled& kept = compile(source("{ APac\r\n  P\r\n}\r\n"));
  EXPECT_TRUE(referenceErrors().empty());
  EXPECT_TRUE(declared);
  EXPECT_EQ(kept.image.apacCount, 0);
}

TEST_F(References, TwoPackagesOfOneNameLeaveAMarkedWeakName) {
  package("A", "  Ln = 20\r\n  Name = Same\r\n", "  X a\r\n");
  package("B", "  Ln = 21\r\n  Name = Same\r\n", "  X b\r\n");
  // Stays -1 when no weak name is found, which keeps that case apart from a weak name whose flag
  // is 0.
  int marker = -1;
  KeptTaskConv::afterDeclarations() = [&](CTaskConv& converter) {
    auto* weak = dynamic_cast<vekl::CAPacNameWeak*>(
        vekl::FindInChain(converter.PackageNameTables().declarations.Find("Same"), 0, vekl::kTypeWeakPackageName));
    marker = weak ? weak->flag : -1;
  };
  compile(source("{ VPac\r\n  A B\r\n}\r\n"));
  EXPECT_TRUE(referenceErrors().empty());
  EXPECT_EQ(marker, 1);
}

TEST_F(References, OnePackageNamedInTwoSectionsIsReadOnce) {
  package("P", paged(10, "P"), bytes(4));
  const Compiled& kept = compile(source("{ APac\r\n  P\r\n}\r\n{ VPac\r\n  P\r\n}\r\n"));
  // A second reading would declare its variables again.
  EXPECT_TRUE(referenceErrors().empty());
  EXPECT_EQ(kept.image.apacCount, 1);
}

TEST_F(References, APackageThatCannotBeReadIsReportedAndDeclaresNothing) {
  const Compiled& kept = compile(source("{ VPac\r\n  Missing\r\n}\r\n"));
  EXPECT_EQ(referenceErrors(), std::vector<uint32_t>{10091});
  EXPECT_TRUE(kept.image.error);
}

TEST_F(References, APackageSourceThatIsATextIsRefused) {
  // The file has a package's extension but a text's content, so the refusal must come from what is
  // read in it.
  writeFile(inModule("P.dpe"), "{ Text\r\n}\r\n{ Strings\r\n  $ a:4 = \"x\"\r\n}\r\n");
  compile(source("{ VPac\r\n  P\r\n}\r\n"));
  const std::vector<uint32_t> found = referenceErrors();
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found[0], 10083);
}

// A source of sections the data-file reader does not know is refused by the reader itself: it
// cannot be read.
TEST_F(References, APackageWithoutVariablesCannotBeRead) {
  // Written directly, because package() would add a Variables section.
  writeFile(inModule("P.dpe"), "{ VPac\r\n  Ln = 20\r\n}\r\n");
  compile(source("{ VPac\r\n  P\r\n}\r\n"));
  EXPECT_EQ(referenceErrors(), std::vector<uint32_t>{10091});
}

class Texts : public References {
 protected:
  void text(const std::string& name, const std::string& body) { writeFile(inModule(name + ".txe"), body); }
};

// A second reading would show up as 10501 or 10097, both of which referenceErrors() includes. The
// case of two sections is left to the next test.
TEST_F(Texts, ATextNamedTwiceInOneSectionIsReadOnceInTwoSectionsTwice) {
  text("T", "{ Text\r\n}\r\n{ Strings\r\n  $ Hello:8 = \"Hi\"\r\n}\r\n");
  bool declared = false;
  KeptTaskConv::afterDeclarations() = [&](CTaskConv& converter) {
    declared = converter.TaskTables().declarations.Find("Hello") != nullptr;
  };
  compile(source("{ Text\r\n  T T\r\n}\r\n"));
  EXPECT_TRUE(referenceErrors().empty());
  EXPECT_TRUE(declared);
}

TEST_F(Texts, ATextNamedInTwoSectionsIsReadTwice) {
  text("T", "{ Text\r\n}\r\n{ Strings\r\n  $ Hello:8 = \"Hi\"\r\n}\r\n");
  compile(source("{ Text\r\n  T\r\n}\r\n{ Text\r\n  T\r\n}\r\n"));
  // The second reading declares its texts again.
  EXPECT_FALSE(errors({10501, 10097}).empty());
}

struct TextCase {
  const char* body;
  uint32_t error;
};

class TextRefusals : public Texts, public ::testing::WithParamInterface<TextCase> {};

TEST_P(TextRefusals, AreReported) {
  // An empty body writes no file, so the task names a text that has no source; that is the 10099
  // case.
  if (*GetParam().body) text("T", GetParam().body);
  compile(source("{ Text\r\n  T\r\n}\r\n"));
  const std::vector<uint32_t> found = referenceErrors();
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found[0], GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Sources, TextRefusals,
                         ::testing::Values(TextCase{"{ VPac\r\n  Ln = 20\r\n}\r\n{ Variables\r\n  X a\r\n}\r\n", 10096},
                                           TextCase{"", 10099}),
                         [](const auto& param) { return "case" + std::to_string(param.index); });

}  // namespace

namespace {

TEST_F(References, WhileAPackageIsReadItsMessagesNameTheTaskAndThePackage) {
  package("P", paged(10, "P"), "  X a\r\n  $ s:4\r\n");
  compile(source("{ APac\r\n  P\r\n}\r\n{ Locals\r\n  $ t:4\r\n}\r\n"));
  std::vector<std::string> files;
  // Reports are kept in the order they were made: the one for s, raised while the package is read,
  // comes before the one for t in the task's own Locals.
  for (const Report& r : reports)
    if (r.text == GetCatalogueMessage(10013)) files.push_back(r.file);
  ASSERT_EQ(files.size(), 2u);
  std::string during = ReplaceText(GetCatalogueMessage(10523), "@task", "Demo.tse");
  during = ReplaceText(during, "@dpactext", "P.DPE");
  EXPECT_EQ(files[0], during);
  EXPECT_EQ(files[1], "Demo.tse");
}

}  // namespace

namespace {

TEST_F(References, EveryTaskOfARunDeclaresThePackagesItShares) {
  package("P", "  Ln = 20\r\n", "  X a\r\n  X b\r\n");
  writeFile(inModule("T1.tse"), source("{ VPac\r\n  P\r\n}\r\n"));
  writeFile(inModule("Demo.tse"), source("{ VPac\r\n  P\r\n}\r\n"));
  std::vector<bool> declared;
  KeptTaskConv::afterDeclarations() = [&](CTaskConv& converter) {
    // Appends instead of assigning, so that each task leaves its own entry and a task whose hook
    // did not run makes the list too short. Looking for b, the second variable, shows that the
    // reading went past the first.
    declared.push_back(converter.TaskTables().declarations.Find("b") != nullptr);
  };
  for (const char* file : {"Mod:T1.tse", "Mod:Demo.tse"}) session.add(file);
  session->DoJobs();
  EXPECT_EQ(declared, (std::vector<bool>{true, true}));
  EXPECT_TRUE(referenceErrors().empty());
}

}  // namespace
