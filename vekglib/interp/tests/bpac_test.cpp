// BPac tables: the ruler's columns and positions, the rows read by position, the symbol column,
// the aligned table the library writes and reads back, and the fixture's table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vekl_fixture.h"

namespace {

// Reads small tables given as text, flattens the resulting sections into lists of strings and
// compares these with literal lists. Table does the reading and keeps the handle and the error
// sink together, while rows and columns dump the body and the ruler. The write tests pass a body
// through WriteToString, read the text again and compare the two dumps. A value belongs to the
// column it stands under, so the blanks in the literals are part of the test data. A successful
// reading returns -1 and a failed one 0.
constexpr uint32_t kBareTable = 0x20000 | 0x1800;  // a bare Values body: ruler and rows

// Every object of a body handle as "a|b|c" ("-" for undefined).
std::vector<std::string> rows(VEKINTPHANDLE body) {
  std::vector<std::string> out;
  const std::string undefined = VEKintpGetUndefinedAttr();
  VEKINTPPOS position = nullptr;
  VEKintpResetIntpHandlePos(body, 0, 0);
  while (VEKINTPOBJECT row = VEKintpGetNextIntpObject(body, &position)) {
    std::string line;
    for (uint16_t i = 0; i < VEKintpGetIntpObjectSize(row); ++i) {
      const std::string a = VEKintpGetAttributeByNum(row, i);
      // A cell that holds a real "-" would look the same here as an undefined one.
      line += (i ? "|" : "") + (a == undefined ? std::string("-") : a);
    }
    out.push_back(line);
  }
  return out;
}

// "name:type" of every ruler column.
std::vector<std::string> columns(VEKINTPHANDLE ruler) {
  std::vector<std::string> out;
  const char *name, *type;
  VEKINTPPOS position = nullptr;
  while (VEKintpGetNextBPacElement(ruler, &name, &type, &position)) out.push_back(std::string(name) + ":" + type);
  return out;
}

struct Table {
  HandleGuard file;
  // Look-ups after the reading take no sink of their own but still report here, as the 'Nope'
  // look-up in the ruler test shows, so the sink stays beside the handle.
  RecordingSink sink;
  int32_t ok = 0;
  Table(const std::string& text, uint32_t flags) {
    ok = VEKintpReadBPacStringEx(text.c_str(), &file.handle, flags, nullptr, "the table", &sink);
  }
  // The section of that name (the first of that name each time).
  VEKINTPHANDLE section(const char* name) {
    // One test asks for several sections, and for the same one repeatedly, so the search position
    // is set back before each look-up.
    VEKintpResetIntpHandlePos(file.handle, 1, 0);
    return VEKintpGetVEKLSectionByName(file.handle, name, nullptr, 0x80000000u);
  }
};

TEST(BPacRuler, ColumnsTakeTheirTypesAndNames) {
  // The type is the letter after the colon, with or without a blank before it, and the name
  // follows. A column without a name is called C and its position: ":i" is the second column and
  // becomes C2, the last ":R" becomes C4.
  Table t("(:XMode :i : l Count :R)\r\n", kBareTable);
  EXPECT_EQ(t.ok, -1) << (t.sink.reports.empty() ? "" : t.sink.reports[0].first);
  EXPECT_EQ(columns(t.section("Ruler")), (std::vector<std::string>{"Mode:X", "C2:i", "Count:l", "C4:R"}));
  // The body starts with two rows made from the ruler, first the types and then the names. The
  // last attribute is the comment, undefined here.
  EXPECT_EQ(rows(t.section("Values")), (std::vector<std::string>{"No|X|i|l|R|-", "No|Mode|C2|Count|C4|-"}));
  const char* type = nullptr;
  EXPECT_NE(VEKintpGetBPacElementByName(t.section("Ruler"), "count", &type, nullptr, 0), nullptr);
  EXPECT_STREQ(type, "l");
  EXPECT_EQ(VEKintpGetBPacElementByName(t.section("Ruler"), "Nope", &type, nullptr, 0), nullptr);
  EXPECT_EQ(reportTexts(t.sink),
            std::vector<std::string>{"Can not find the BPac element 'Nope in the ruler of the table."});
}

TEST(BPacRows, AreReadByPosition) {
  const std::string text =
      "( No     :I Temp:X Mode:R         ) ; plan\r\n"
      "\r\n"
      "  #1          20      1        1.5  ; Monday\r\n"
      "  #2       21 22      0\r\n"
      "  #3          7\r\n"
      "; a comment line\r\n"
      "  #4             12345\r\n"
      "  #5    9876543\r\n"
      "}\r\n";
  Table t(text, kBareTable);
  EXPECT_EQ(t.ok, -1) << (t.sink.reports.empty() ? "" : t.sink.reports[0].first);
  EXPECT_EQ(rows(t.section("Values")),
            (std::vector<std::string>{"No|I|X|R|plan", "No|Temp|Mode|C3|plan", "1|20|1|1.5|Monday", "2|21 22|0|-|-",
                                      "3|7|-|-|-", "4|-|12345|-|-", "5|76543|-|-|-"}));
}

TEST(BPacRows, TheSymbolColumnAndErrors) {
  // With 0x2000 a name may stand before the row number. It comes first in the text but is stored
  // after the values, just before the comment, and is undefined for row 2.
  Table symbols("          ( No     :I a )\r\nOne       #1          5\r\n          #2          6\r\n}\r\n",
                kBareTable | 0x2000);
  EXPECT_EQ(symbols.ok, -1);
  EXPECT_EQ(rows(symbols.section("Values")),
            (std::vector<std::string>{"No|I|Symbol|-", "No|a|SymbolName|-", "1|5|One|-", "2|6|-|-"}));
  // Each text breaks off at a different point of the grammar: the opening parenthesis, the colon,
  // the type letter, the closing parenthesis, the rest of the ruler line and the start of a row.
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {{"No :I a)\r\n", "'('"},
               {"( No )\r\n", "':'"},
               {"( :Q a )\r\n", "'L', 'X', 'I' or 'R'"},
               {"( :I a\r\n", "')'"},
               {"( :I a ) b\r\n", "Comment or New line"},
               {"( :I a )\r\n= 1\r\n}\r\n", "Identifier, '#', Comment or New line"}};
  for (const auto& c : cases) {
    Table t(c.text, kBareTable);
    EXPECT_EQ(t.ok, 0) << c.text;
    ASSERT_FALSE(t.sink.reports.empty()) << c.text;
    EXPECT_NE(t.sink.reports[0].first.find(std::string("\r\nExpected ") + c.expected), std::string::npos)
        << t.sink.reports[0].first;
  }
}

TEST(BPacWrite, WidensColumnsAndReadsBack) {
  Table t(
      "( No     :I Temp          :X Mode:R         )  ; the plan\r\n"
      "  #1             123456789      1        2.5  ; first\r\n"
      "  #2                     5\r\n}\r\n",
      kBareTable);
  ASSERT_EQ(t.ok, -1) << (t.sink.reports.empty() ? "" : t.sink.reports[0].first);
  auto* body = static_cast<vek::CBPacBodyIntpHandle*>(t.section("Values"));
  const std::string written = body->WriteToString(0);
  // These are the offsets of the colons and the closing parenthesis in the written ruler. The nine
  // digits fill offsets 10 to 18, right before the colon at 19, although the column was 17 wide in
  // the text read.
  EXPECT_EQ(body->ColumnEnds(), (std::vector<uint16_t>{9, 19, 26, 37}));  // the I column is 10 wide
  EXPECT_EQ(written,
            "{ Values\r\n( No     :I Temp   :X Mode:R C3      ) ; the plan\r\n"
            "\r\n  #1      123456789      1        2.5  ; first"
            "\r\n  #2              5                  \r\n}\r\n");
  // Empty columns between values are padded with blanks and read back as empty.
  VEKINTPOBJECT sparse = VEKintpNewIntpObject(5);
  // Attribute 0 is the row number, 1 to 3 are the columns and 4 is the comment, so 1, 2 and 4 stay
  // undefined.
  VEKintpSetAttributeAt(sparse, 0, "3");
  VEKintpSetAttributeAt(sparse, 3, "7.5");
  VEKintpInsertIntpObjectLast(body, sparse);
  const std::string withSparse = body->WriteToString(0);
  // WriteToString gives just the Values block, so a BPac head is put in front for a reading
  // without 0x20000.
  Table again("{ BPac\r\n}\r\n" + withSparse, 0x1800);
  ASSERT_EQ(again.ok, -1) << (again.sink.reports.empty() ? "" : again.sink.reports[0].first);
  // The right side is dumped from the live body and therefore includes the sparse row.
  EXPECT_EQ(rows(again.section("Values")), rows(t.section("Values")));
  EXPECT_EQ(columns(again.section("Ruler")), (std::vector<std::string>{"Temp:I", "Mode:X", "C3:R"}));
}

TEST(BPacWrite, SymbolNamesLineUpTheRowNumbers) {
  // Row "S #2" has its number far to the left, yet its 0 stands at offset 26 like the 1 above it
  // and lands in the same column.
  Table t("                ( No     :L on )\r\nLongSymbolName   #1       1\r\nS #2                      0\r\n}\r\n",
          kBareTable | 0x2000);
  ASSERT_EQ(t.ok, -1) << (t.sink.reports.empty() ? "" : t.sink.reports[0].first);
  EXPECT_EQ(rows(t.section("Values")),
            (std::vector<std::string>{"No|L|Symbol|-", "No|on|SymbolName|-", "1|1|LongSymbolName|-", "2|0|S|-"}));
  const std::string written = static_cast<vek::CBPacBodyIntpHandle*>(t.section("Values"))
                                  ->WriteToString(vek::kIntpWriteSymbols | vek::kIntpWriteNoBraces);
  // The number sign moves to offset 17, three blanks after the longest name, and the ruler starts
  // two offsets before it.
  EXPECT_EQ(written,
            "               ( No     :L on)\r\n\r\nLongSymbolName   #1         1\r\nS                #2         0\r\n");
  // The text was written without braces, so the closing one is added and the bare form is read.
  Table again(written + "}\r\n", kBareTable | 0x2000);
  ASSERT_EQ(again.ok, -1) << (again.sink.reports.empty() ? "" : again.sink.reports[0].first);
  EXPECT_EQ(rows(again.section("Values")), rows(t.section("Values")));
}

TEST(BPacFixture, TheTableOfAhu1) {
  // Declared before the handle guard, the sink is destroyed after it.
  RecordingSink sink;
  HandleGuard file;
  ASSERT_EQ(VEKintpOpenReadBPacFileEx(projectFile("Ahu1/Table.Dpe").c_str(), &file.handle, 0, nullptr, nullptr, &sink),
            -1)
      << (sink.reports.empty() ? "" : sink.reports[0].first);
  EXPECT_EQ(sectionNames(file.handle), (std::vector<std::string>{"BPac", "Ruler", "Values"}));
  EXPECT_EQ(rows(VEKintpGetVEKLSectionByName(file.handle, "Values", nullptr, 0)),
            (std::vector<std::string>{"No|I|X|R|week plan", "No|Temp|Mode|C3|week plan", "1|20|1|1.5|Monday",
                                      "2|21|0|2.5|-"}));
  EXPECT_EQ(columns(VEKintpGetVEKLSectionByName(file.handle, "Ruler", nullptr, 0)),
            (std::vector<std::string>{"Temp:I", "Mode:X", "C3:R"}));
}

}  // namespace
