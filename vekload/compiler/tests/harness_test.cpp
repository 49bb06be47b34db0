// The compile harness's converter services: reports and the error flag, line records, export
// entries with and without a library, string uses, and what one compile leaves for the next.
#include <gtest/gtest.h>

#include "tests/harness/compile_harness.h"
#include "vekl/tokens.h"

using namespace vek::vekl;
using vek::vekl::test::CCompileHarness;

namespace {

// Calls the harness's converter services directly, as the compiler would, and reads back what they
// kept. Most tests need no compile, since reports, line records, export entries and string uses
// gather in the harness until a run clears them. The first test also compiles, to show that old
// reports and the error flag are gone afterwards. The last one goes through a whole compile,
// because declarations enter the symbol tables only there.
TEST(CompileHarness, ErrorsSetTheErrorFlagAndWarningsDoNot) {
  CCompileHarness harness;
  harness.ReportWarningNumber(10541, 3, {{"@name", "p"}});
  harness.ReportWarning("careful", 4);
  EXPECT_FALSE(harness.ErrorFlag());
  harness.ReportErrorNumber(10016, 5, {{"@ident", "a"}});
  EXPECT_TRUE(harness.ErrorFlag());
  EXPECT_EQ(harness.DiagnosticsText(), "warning 3 10541 @name=p\nwarning 4 \"careful\"\nerror 5 10016 @ident=a\n");
  EXPECT_EQ(harness.Diagnostics()[2].text, "message 10016 @ident=a");
  // A compile starts afresh.
  EXPECT_EQ(harness.Compile("{ m }"), 0);
  EXPECT_FALSE(harness.ErrorFlag());
  EXPECT_TRUE(harness.Diagnostics().empty());
}

TEST(CompileHarness, KeepsLineRecordsInOrderWithTheirValues) {
  CCompileHarness harness;
  // The nodes serve only as addresses to compare; nothing reads their contents.
  VcNode first, second;
  harness.RecordLinePosition(2, &first);
  harness.RecordLinePosition(5, &second);
  harness.SetCurrentLineInfo(7);  // the entry of `second`
  // Reaches a record that is no longer the current one, by its position.
  harness.SetLineInfoAt(9, &first);
  harness.SetLineInfoAt(1, nullptr);  // no entry there: nothing changes
  ASSERT_EQ(harness.LineRecords().size(), 2u);
  EXPECT_EQ(harness.LineRecords()[0].line, 2);
  EXPECT_EQ(harness.LineRecords()[0].value, 9);
  EXPECT_EQ(harness.LineRecords()[1].value, 7);
}

TEST(CompileHarness, TakesExportEntriesOnlyForALibrary) {
  CCompileHarness harness;
  VcNode entry;
  std::string signature = "12";
  harness.AddCodeExportEntry("f", &entry, kTypeR, signature, 4);
  EXPECT_EQ(signature, "12c");
  harness.AddDataExportEntry("S", &entry, "1c2", 6);
  ASSERT_EQ(harness.ExportEntries().size(), 2u);
  EXPECT_TRUE(harness.ExportEntries()[0].code);
  EXPECT_EQ(harness.ExportEntries()[0].signature, "12c");
  EXPECT_FALSE(harness.ErrorFlag());

  // The switch affects later calls only: the two entries taken above stay, and the next two calls
  // give a report each and no entry.
  harness.SetWritesLibrary(false);
  std::string other = "";
  harness.AddCodeExportEntry("g", &entry, kTypeX, other, 8);
  harness.AddDataExportEntry("T", &entry, "c", 9);
  EXPECT_EQ(harness.ExportEntries().size(), 2u);
  EXPECT_EQ(harness.DiagnosticsText(), "error 8 10068\nerror 9 10068\n");
}

TEST(CompileHarness, CollectsTheUsesOfEveryStringConstant) {
  CCompileHarness harness;
  uint16_t a = 0, b = 0, c = 0;
  VcStringTable& table = harness.StringConstants();
  table.AddStringConstant("on", &a, 10);
  table.AddStringConstant("off", &b, 20);
  // The same text again adds a second use under "on" and no third key, so there are two texts with
  // three uses.
  table.AddStringConstant("on", &c, 30);
  ASSERT_EQ(harness.StringUses().size(), 2u);
  ASSERT_EQ(harness.StringUses().at("on").size(), 2u);
  EXPECT_EQ(harness.StringUses().at("on")[1].addressField, &c);
  EXPECT_EQ(harness.StringUses().at("off")[0].imageOffset, 20);
}

TEST(CompileHarness, RefusesADuplicateDeclarationAsTheConverterDoes) {
  CCompileHarness harness;
  harness.Declare({"Temp", 0, kTypeR});
  // Names are compared without regard to case, so this second symbol is refused under its own
  // spelling, TEMP. The compile still returns 0, as `Temp` from the first declaration is there for
  // the assignment.
  harness.Declare({"TEMP", 0, kTypeR});
  EXPECT_EQ(harness.Compile("{ m\nTemp = 1\n}"), 0);
  EXPECT_EQ(harness.DiagnosticsText(), "error 0 10501 @name=TEMP\n");
}

}  // namespace
