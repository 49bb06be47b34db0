// The import of controller-language files into a grid: paged variables, value tables, task
// locals and texts, on small files of the test's own and the readers' project fixture.
#include "vektest/import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testkit/isolation.h"
#include "testkit/scripted_message_box.h"
#include "vektest/grid.h"
#include "vektest/module1.h"

namespace vek::vektest {
namespace {

// VEK_TEST_ROOT names the folder when it is set; getenv gives null otherwise, and the system's
// temporary folder takes its place. The folder is expected to exist, since write() creates only
// the file.
std::string root() {
  const char* r = std::getenv("VEK_TEST_ROOT");
  return r ? r : std::filesystem::temp_directory_path().string();
}

/// A file of the readers' project fixture ("Ahu1/Table.Dpe").
std::u16string fixture(const std::string& name) {
  // The path is built from this source file's own folder, so the fixture is found whatever the
  // working directory of the test run is.
  return Utf16(testkit::sourceFolder(__FILE__) + "/../../../vekglib/interp/tests/data/project/" + name);
}

/// Writes a file of the test's own into its root folder and gives its path.
std::u16string write(const std::string& name, const std::string& text) {
  const std::string path = root() + "/" + name;
  // Binary mode keeps the CR LF pairs exactly as the test wrote them, and truncation drops what an
  // earlier run left under the same name. The stream is a temporary that closes at the end of this
  // statement, so the text is on disk before the importer gets the path.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  return Utf16(path);
}

/// One imported row: Command, Controller, File, Variable, Value, Description.
struct Row {
  std::string command, module, file, variable, value, description;
  // All six cells take part, so a value or comment landing in the wrong column fails a comparison
  // of whole rows.
  bool operator==(const Row& o) const {
    return command == o.command && module == o.module && file == o.file && variable == o.variable && value == o.value &&
           description == o.description;
  }
};

// gtest finds this operator through the namespace of Row and uses it to print the rows of a failed
// comparison; without it they would show as raw bytes.
std::ostream& operator<<(std::ostream& out, const Row& r) {
  return out << "{" << r.command << "|" << r.module << "|" << r.file << "|" << r.variable << "|" << r.value << "|"
             << r.description << "}";
}

// The column numbers are globals shared with the other tests of the program. SetUp changes four of
// them and TearDown puts back all seven, also after a failed assertion, so no later test sees the
// moved columns.
class ImportTest : public ::testing::Test {
 protected:
  // The columns stand elsewhere than in index order, so that cells are seen to go through the
  // column numbers.
  void SetUp() override {
    // The order of this list is the index order TearDown reads it back in; a column added here
    // needs its line there at the same position.
    saved_ = {ColCommand, ColModule, ColFile, ColVariable, ColValue, ColDescription, ColResult};
    ColCommand = 7;
    ColDescription = 2;
    ColVariable = 3;
    ColModule = 5;
  }
  void TearDown() override {
    ColCommand = saved_[0];
    ColModule = saved_[1];
    ColFile = saved_[2];
    ColVariable = saved_[3];
    ColValue = saved_[4];
    ColDescription = saved_[5];
    ColResult = saved_[6];
  }
  // Reads the whole grid back, rows counting from 1 up to MaxRows, through the same column globals
  // the importer writes with. Rows left empty between pages come out as a Row of six empty texts,
  // so a test must list them too.
  std::vector<Row> rows() const {
    std::vector<Row> out;
    for (int32_t r = 1; r <= grid.MaxRows(); ++r)
      out.push_back({Ascii(grid.Text(ColCommand, r)), Ascii(grid.Text(ColModule, r)), Ascii(grid.Text(ColFile, r)),
                     Ascii(grid.Text(ColVariable, r)), Ascii(grid.Text(ColValue, r)),
                     Ascii(grid.Text(ColDescription, r))});
    return out;
  }
  /// The Variable cells only.
  std::vector<std::string> variables() const {
    std::vector<std::string> out;
    for (const Row& r : rows()) out.push_back(r.variable);
    return out;
  }

  // gtest builds a new fixture for each test, so every test starts with a fresh grid. Loops inside
  // one test share it and must reset it themselves.
  MemoryGrid grid;
  std::vector<int32_t> saved_;
};

// A has a start value and a comment, B has neither, which covers filled and empty cells at once.
// Other tests edit this text by searching for the "Pages = 3" line, so its spelling and blanks
// must stay in step with them.
const char kPaged[] =
    "; two variables on three pages\r\n"
    "{ VPac\r\n  Ln = 20\r\n  Pages = 3\r\n}\r\n"
    "{ Variables\r\n  I A = 5 ; the first\r\n  R B\r\n}\r\n";

TEST_F(ImportTest, PagedVariablesGiveEveryPageWithAnEmptyRowBetween) {
  // Three pages of two variables and two separating rows make 3 * 2 + 2 = 8 rows. The first page
  // carries the plain names and the later ones "Pages(1)." and "Pages(2).", with the value 5 and
  // the comment repeated on each page.
  Import::ImportDataPackage(grid, write("Plant.Dpe", kPaged));
  const Row a{"RV", "", "Plant", "A", "5", "the first"};
  const Row b{"RV", "", "Plant", "B", "", ""};
  const Row empty{};
  auto page = [&](const Row& r, int p) {
    Row x = r;
    x.variable = "Pages(" + std::to_string(p) + ")." + r.variable;
    return x;
  };
  EXPECT_EQ(rows(), (std::vector<Row>{a, b, empty, page(a, 1), page(b, 1), empty, page(a, 2), page(b, 2)}));
  // The current row ends on the last imported one, row 8. Redrawing is on again afterwards and was
  // suspended just once, so the import is one update of the grid and not one for each page.
  EXPECT_EQ(grid.Row(), 8);
  EXPECT_TRUE(grid.ReDraw());
  EXPECT_EQ(grid.reDrawSuspensions(), 1);
}

TEST_F(ImportTest, OnePageGivesThePlainNamesAndNoPagesNothing) {
  std::string one = kPaged;
  // The 9 is the length of "Pages = 3", which is replaced in place. With one page there is neither
  // a "Pages(n)." name nor an empty separating row.
  one.replace(one.find("Pages = 3"), 9, "Pages = 1");
  Import::ImportDataPackage(grid, write("One.Dpe", one));
  EXPECT_EQ(variables(), (std::vector<std::string>{"A", "B"}));

  MemoryGrid untouched;
  std::string none = kPaged;
  // The 13 characters are two blanks, the nine of "Pages = 3" and the CR LF, so the whole line
  // goes and the block stays well formed.
  none.erase(none.find("  Pages = 3\r\n"), 13);
  // A second grid is needed because the fixture's already holds the rows of the first import. The
  // mark in row 4 and the 20 rows a new MemoryGrid starts with show that nothing was cleared or
  // resized.
  untouched.SetText(ColCommand, 4, u"keep");
  Import::ImportDataPackage(untouched, write("None.Dpe", none));
  EXPECT_EQ(untouched.MaxRows(), 20);
  EXPECT_EQ(untouched.Text(ColCommand, 4), u"keep");
  EXPECT_TRUE(untouched.ReDraw());
}

TEST_F(ImportTest, TheFixturesPackageImportsArrayElementsWithTheirValues) {
  // "Values.Dpe" has no "Pages", so it is imported through the paged import directly.
  Import::ImportPagedVariables(grid, fixture("Ahu1/Values.Dpe"), 1);
  const std::vector<Row> got = rows();
  // The size is asserted and not just expected, because the lines below index up to got[4] and
  // would read past the end of a shorter vector.
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0], (Row{"RV", "", "Values", "Pumpe", "", "pump on"}));
  EXPECT_EQ(got[3], (Row{"RV", "", "Values", "Temp(2)", "3", ""}));
  EXPECT_EQ(got[4].variable, "Name");
}

// Def_L and Def_X give the value a "*" stands for in a column of that type: 1 in an L column, 77
// in an X column. The Values block is left open here, so each test adds its ruler and records and
// then closes it with "}".
const char kTableHead[] = "{ BPac\r\n  Ln = 21\r\n  Def_L = 1\r\n  Def_X = 77\r\n}\r\n{ Values\r\n";

/// The ruler of a table of two columns of these types: each column's values stand in the ten
/// characters after its colon.
std::string ruler(const std::string& first, const std::string& second) {
  // Counted from 0, the colons stand at 17 and 27, so the columns cover 18 to 27 and 28 to 37.
  // record() places its values at 19 and 29, inside those ranges; changing a width here means
  // changing it there as well.
  return "        ( No     :" + first + " C1     :" + second + " C2     )\r\n";
}

std::string padded(std::string text, size_t width) {
  // The larger of the two lengths is taken so that a text wider than its field is kept whole
  // instead of being cut. What follows it then moves right by the excess.
  text.resize(std::max(text.size(), width), ' ');
  return text;
}

/// A record: its name before "#", its number, the two values and the comment.
std::string record(const std::string& name, const std::string& number, const std::string& first,
                   const std::string& second, const std::string& comment = "") {
  // The name fills characters 0 to 9, the number starts at 10, the values at 19 and 29, and the
  // comment follows from 39 after its semicolon. These positions match the ruler above.
  return padded(padded(name, 10) + number, 19) + padded(first, 10) + padded(second, 10) +
         (comment.empty() ? "" : " ; " + comment) + "\r\n";
}

TEST_F(ImportTest, ValueTablesFillTheRecordsTheFileLeavesOut) {
  // Record 1 is missing between #0 and #2, so it gets a row for each column with empty values,
  // which keeps the rows in step with the record numbers. The "*" of record 0 stands in the X
  // column and becomes Def_X, 77. A record's comment goes to its first column only.
  const std::string table = std::string(kTableHead) + ruler("I", "X") + record("", "#0", "4", "*", "zero") +
                            record("", "#2", "6", "7") + "}\r\n";
  Import::ImportDataPackage(grid, write("Table.Dpe", table));
  EXPECT_EQ(rows(), (std::vector<Row>{{"RV", "", "Table", "Records(0).C1", "4", "zero"},
                                      {"RV", "", "Table", "Records(0).C2", "77", ""},
                                      {"RV", "", "Table", "Records(1).C1", "", ""},
                                      {"RV", "", "Table", "Records(1).C2", "", ""},
                                      {"RV", "", "Table", "Records(2).C1", "6", ""},
                                      {"RV", "", "Table", "Records(2).C2", "7", ""}}));
}

TEST_F(ImportTest, NamedRecordsAndNumbersBelowTheExpectedOne) {
  // After record 0 the next number expected is 1, so the second "#0" lies below it and is dropped
  // with its values and comment. A record with a name uses it in place of "Records(0)", and the
  // "*" in the L column becomes Def_L, 1.
  const std::string table = std::string(kTableHead) + ruler("I", "L") + record("Pump1", "#0", "4", "*", "first pump") +
                            record("", "#0", "9", "9", "again") + record("", "#1", "5", "0") + "}\r\n";
  Import::ImportValueTable(grid, write("Named.Dpe", table));
  EXPECT_EQ(rows(), (std::vector<Row>{{"RV", "", "Named", "Pump1.C1", "4", "first pump"},
                                      {"RV", "", "Named", "Pump1.C2", "1", ""},
                                      {"RV", "", "Named", "Records(1).C1", "5", ""},
                                      {"RV", "", "Named", "Records(1).C2", "0", ""}}));
}

TEST_F(ImportTest, ARecordNumberThatIsNoWholeNumberCountsAsTheNextOne) {
  // After records 0 and 2 the odd one is record 3, whatever number its text begins with, and
  // record 4 follows it.
  for (const char* odd : {"#1.5", "#2a", "#4.0", "#1e1", "#0x2", "#x", "#"}) {
    // All passes share the same source lines, so the trace names the odd text in a failure
    // message.
    SCOPED_TRACE(odd);
    // Reading only the leading digits would show up here: "#2a" taken as 2 would fall below the
    // expected 3 and be dropped, and "#4.0" taken as 4 would put an empty record 3 before it. Each
    // odd text must give the same ten rows.
    const std::string table = std::string(kTableHead) + ruler("I", "X") + record("", "#0", "4", "5") +
                              record("", "#2", "6", "7") + record("", odd, "8", "9", "odd") +
                              record("", "#4", "1", "2") + "}\r\n";
    // The passes share the fixture's grid, so the rows of the pass before are removed first and
    // cannot be mistaken for this one's.
    grid.SetMaxRows(0);
    Import::ImportValueTable(grid, write("Odd.Dpe", table));
    EXPECT_EQ(rows(), (std::vector<Row>{{"RV", "", "Odd", "Records(0).C1", "4", ""},
                                        {"RV", "", "Odd", "Records(0).C2", "5", ""},
                                        {"RV", "", "Odd", "Records(1).C1", "", ""},
                                        {"RV", "", "Odd", "Records(1).C2", "", ""},
                                        {"RV", "", "Odd", "Records(2).C1", "6", ""},
                                        {"RV", "", "Odd", "Records(2).C2", "7", ""},
                                        {"RV", "", "Odd", "Records(3).C1", "8", "odd"},
                                        {"RV", "", "Odd", "Records(3).C2", "9", ""},
                                        {"RV", "", "Odd", "Records(4).C1", "1", ""},
                                        {"RV", "", "Odd", "Records(4).C2", "2", ""}}));
  }
}

TEST_F(ImportTest, TheRowLimitEndsInTheMiddleOfARecord) {
  const std::string table = std::string(kTableHead) + ruler("I", "I") + record("", "#0", "1", "2") +
                            record("", "#1", "3", "4") + record("", "#2", "5", "6") + record("", "#3", "7", "8") +
                            "}\r\n";
  // Four records of two columns would make 8 rows. The limit counts rows and not records, so the
  // fifth row, Records(2).C1, is the last and its C2 is missing.
  Import::ImportValueTable(grid, write("Limit.Dpe", table), 5);
  EXPECT_EQ(variables(), (std::vector<std::string>{"Records(0).C1", "Records(0).C2", "Records(1).C1", "Records(1).C2",
                                                   "Records(2).C1"}));
  // A record far beyond the others stops at the limit too.
  const std::string far = std::string(kTableHead) + ruler("I", "I") + record("", "#900000000", "1", "2") + "}\r\n";
  // Filling the gap up to this number would take two rows for each of 900000000 records. The limit
  // therefore has to hold while the left-out records are filled, not only when a record of the
  // file is stored.
  Import::ImportValueTable(grid, write("Far.Dpe", far), 5);
  EXPECT_EQ(grid.MaxRows(), 5);
}

TEST_F(ImportTest, TheFixturesTableTakesItsDefaultsAsZero) {
  Import::ImportDataPackage(grid, fixture("Ahu1/Table.Dpe"));
  const std::vector<Row> got = rows();
  ASSERT_EQ(got.size(), 9u);  // record 0 left out, then 1 and 2, three columns each
  // With three columns the row index is record * 3 + column: got[0] is the first column of the
  // left-out record 0, got[3] that of record 1, and got[8] is 2 * 3 + 2, the last column of record
  // 2.
  EXPECT_EQ(got[0], (Row{"RV", "", "Table", "Records(0).Temp", "", ""}));
  EXPECT_EQ(got[3], (Row{"RV", "", "Table", "Records(1).Temp", "20", "Monday"}));
  EXPECT_EQ(got[5], (Row{"RV", "", "Table", "Records(1).C3", "1.5", ""}));
  EXPECT_EQ(got[8], (Row{"RV", "", "Table", "Records(2).C3", "2.5", ""}));
}

TEST_F(ImportTest, TaskLocalsTakeTheReadOfTheirType) {
  const std::string task =
      "{ Task\r\n  Cycle = 1 s\r\n}\r\n"
      "{ Local\r\n  L On ; running\r\n  X Mode = 3\r\n  I Count\r\n  R Limit = 2.5\r\n  $ Label = \"x\"\r\n}\r\n";
  Import::ImportTaskLocals(grid, write("Main.Tse", task));
  EXPECT_EQ(rows(), (std::vector<Row>{{"RLL", "", "Main", "On", "", "running"},
                                      {"RXL", "", "Main", "Mode", "3", ""},
                                      {"RIL", "", "Main", "Count", "", ""},
                                      {"RRL", "", "Main", "Limit", "2.5", ""},
                                      {"", "", "Main", "Label", "x", ""}}));
  EXPECT_TRUE(grid.ReDraw());
}

TEST_F(ImportTest, TextsGiveOneReadAText) {
  Import::ImportTexts(grid, fixture("Ahu1/Texte.Txe"));
  const std::vector<Row> got = rows();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].variable, "Gruss");
  EXPECT_EQ(got[0].description, "greeting");
  EXPECT_EQ(got[1], (Row{"RV", "", "Texte", "Ende", "Ende", ""}));
  // A data package of the kind Text goes the same way.
  MemoryGrid other;
  // The first block's name, Text, sends this .Dpe file to the text import although the call is the
  // one for data packages. The text is declared with a length of 4 but holds three characters, and
  // arrives as "Hej" without filling.
  Import::ImportDataPackage(other, write("Words.Dpe", "{ Text\r\n}\r\n{ Strings\r\n  $ Hi:4 = \"Hej\"\r\n}\r\n"));
  EXPECT_EQ(other.MaxRows(), 1);
  EXPECT_EQ(other.Text(ColValue, 1), u"Hej");
}

TEST_F(ImportTest, FilesThatCannotBeImportedLeaveTheDocumentAsItWas) {
  // The scripted box takes the place of the real one for the whole test, answers with OK and
  // records what was shown, so the run does not stop to wait for a user.
  testkit::ScriptedMessageBox boxes(kIdOk);
  // The cases fail at different points: a kind the importer does not know, a variable of the
  // unknown type Q in an otherwise paged package, a value table without its Values block, and a
  // file that does not exist. Only the unknown kind is reported by a box; a null message means
  // that none may appear.
  const struct {
    const char* name;
    std::string text;
    const char* message;  // the box shown, if any
  } cases[] = {
      {"Foo.Dpe", "; another kind\r\n{ Foo\r\n}\r\n", "Can't handle Foo files"},
      {"Broken.Dpe", "{ VPac\r\n  Pages = 2\r\n}\r\n{ Variables\r\n  Q x\r\n}\r\n", nullptr},
      {"NoRuler.Dpe", "{ BPac\r\n}\r\n", nullptr},
      {"Missing.Dpe", "", nullptr},
  };
  for (const auto& c : cases) {
    // The recorder is shared by all cases, so it is emptied first and the count below belongs to
    // this file alone.
    boxes.clear();
    MemoryGrid document;
    // A mark in row 3 and the row count of 20 together catch both an import that clears the cells
    // and one that resizes the grid before it finds out that the file is unusable.
    document.SetText(ColVariable, 3, u"kept");
    std::u16string path = write(c.name, c.text);
    // An empty text stands for a file that must not exist. It is written and then removed, so one
    // left by an earlier run is gone as well.
    if (c.text.empty()) std::filesystem::remove(Ascii(path));
    Import::ImportDataPackage(document, path);
    EXPECT_EQ(document.MaxRows(), 20) << c.name;
    EXPECT_EQ(document.Text(ColVariable, 3), u"kept") << c.name;
    EXPECT_TRUE(document.ReDraw()) << c.name;
    const auto shown = boxes.shown();
    if (c.message) {
      ASSERT_EQ(shown.size(), 1u) << c.name;
      EXPECT_EQ(shown[0].text, c.message);
      EXPECT_EQ(shown[0].caption, "VEKtest");
      // The low four bits of the type choose the buttons; the mask leaves out the icon and other
      // flags.
      EXPECT_EQ(shown[0].type & 0xF, uint32_t(kMbOk));
    } else {
      // The streamed part is evaluated only when the expectation fails, that is when at least one
      // box was shown, so shown[0] exists whenever it is read.
      EXPECT_TRUE(shown.empty()) << c.name << ": " << shown[0].text;
    }
  }
  // A task without locals and a text file without texts change nothing either.
  MemoryGrid document;
  Import::ImportTaskLocals(document, write("Bare.Tse", "{ Task\r\n  Cycle = 1 s\r\n}\r\n"));
  Import::ImportTexts(document, write("Bare.Txe", "{ VPac\r\n}\r\n{ Variables\r\n  L a\r\n}\r\n"));
  EXPECT_EQ(document.MaxRows(), 20);
}

TEST_F(ImportTest, TheBusyPointerIsShownAndRestored) {
  std::vector<bool> calls;
  Import::SetBusyPointer([&](bool busy) { calls.push_back(busy); });
  Import::ImportDataPackage(grid, write("Busy.Dpe", kPaged));
  // This file is no task, and still the pointer is switched on and off again: the restoring call
  // must come on the failing path too.
  Import::ImportTaskLocals(grid, write("Nothing.Tse", "not a task"));
  // The callback holds a reference to the local vector and is kept beyond this test, so it has to
  // be taken out before calls goes out of scope.
  Import::SetBusyPointer({});
  EXPECT_EQ(calls, (std::vector<bool>{true, false, true, false}));
}

}  // namespace
}  // namespace vek::vektest
