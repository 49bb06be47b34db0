// The grid columns: section [Columns] of VEKtest.ini, the column numbers, the layout of the
// document grids and the column dialog's list.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "settings_file.h"
#include "testkit/scripted_message_box.h"
#include "vektest/column_setup.h"
#include "vektest/columns.h"
#include "vektest/docs.h"
#include "vektest/document.h"
#include "vektest/grid.h"

namespace vek::vektest {
namespace {

using tests::SettingsFile;

// Checks how the ten grid columns are read from the settings, numbered, laid out in the document
// grids and rearranged by the column dialog. A column has a fixed index, used by Item, and a place
// in the grid, used by Spread; GetSetting links the two and also sets the global Col... numbers.
// The helpers here list one property in index order, so a whole column set compares with one
// vector. Documents ties a settings file, a collection and its grids together for the layout and
// dialog tests, where Ok carries a new order into the open grids.
std::vector<int32_t> widths(const cColumns& columns) {
  std::vector<int32_t> out;
  for (const cColumn* c : columns.NewEnum()) out.push_back(c->Width);
  return out;
}

std::vector<bool> visible(const cColumns& columns) {
  std::vector<bool> out;
  for (const cColumn* c : columns.NewEnum()) out.push_back(c->Visible);
  return out;
}

std::vector<int32_t> positions(const cColumns& columns) {
  std::vector<int32_t> out;
  for (const cColumn* c : columns.NewEnum()) out.push_back(c->SpreadColNo);
  return out;
}

// Listed in index order, so the result can be compared directly with positions(). The numbers are
// global and show the column set that was read last.
std::vector<int32_t> columnNumbers() {
  return {ColRunOnce, ColCommand,     ColModule, ColFile, ColVariable,
          ColValue,   ColDescription, ColResult, ColSend, ColReceive};
}

// In index order, not grid order: the fourth value belongs to the File column wherever it stands.
const std::vector<int32_t> kDefaultWidths = {165, 600, 1200, 1200, 1800, 600, 1800, 1800, 3000, 3000};
const std::vector<int32_t> kInOrder = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

TEST(cColumns, WithoutTheSectionTheDefaultsInIndexOrder) {
  SettingsFile file;
  file.put("[Other]\r\nKey=1\r\n");
  cColumns columns;
  // A new column set is all zero widths and hidden columns until GetSetting has run, even where
  // the defaults will apply.
  EXPECT_EQ(widths(columns), std::vector<int32_t>(10, 0));
  EXPECT_EQ(visible(columns), std::vector<bool>(10, false));
  columns.GetSetting();
  EXPECT_EQ(widths(columns), kDefaultWidths);
  EXPECT_EQ(visible(columns), std::vector<bool>(10, true));
  EXPECT_EQ(positions(columns), kInOrder);
  EXPECT_EQ(columnNumbers(), kInOrder);
  ASSERT_EQ(columns.Count(), 10);
  const char16_t* titles[] = {u"*",     u"Cmd",         u"Controller", u"File", u"Variable",
                              u"Value", u"Description", u"Result",     u"Send", u"Receive"};
  for (int32_t a = 1; a <= 10; ++a) EXPECT_EQ(columns.Spread(a)->Title, titles[a - 1]);
  // Indexes and places run from 1 to 10; outside that range the lookup gives null.
  EXPECT_EQ(columns.Item(11), nullptr);
  EXPECT_EQ(columns.Spread(0), nullptr);
}

// The nth value is the place of column n. "3,1" shows why a short list can fail: column 1 goes to
// place 3, where column 3 still stands, and place 2 stays empty, so the default order is used.
TEST(cColumns, PositionsOfTheSettingsFile) {
  const struct {
    const char* value;
    std::vector<int32_t> positions;
  } cases[] = {
      {"2,1,3,4,5,6,7,8,9,10", {2, 1, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"10,9,8,7,6,5,4,3,2,1", {10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
      {"2,1", {2, 1, 3, 4, 5, 6, 7, 8, 9, 10}},                       // the others keep their places
      {"2,1,3,4,5,6,7,8,9,10,4,4", {2, 1, 3, 4, 5, 6, 7, 8, 9, 10}},  // values past ten are ignored
      // Lists that would leave a place empty or hold two columns are read as the default.
      {"2,2,3,4,5,6,7,8,9,10", kInOrder},
      {"3,1", kInOrder},
      {"0,1,2,3,4,5,6,7,8,9", kInOrder},
      {"11,2,3,4,5,6,7,8,9,1", kInOrder},
      {"two,1,3,4,5,6,7,8,9,10", kInOrder},
      {"2,,1,4,5,6,7,8,9,10", kInOrder},
  };
  for (const auto& c : cases) {
    SettingsFile file;
    file.put(std::string("[Columns]\r\nColumnPositions=") + c.value + "\r\n");
    cColumns columns;
    columns.GetSetting();
    EXPECT_EQ(positions(columns), c.positions) << c.value;
    EXPECT_EQ(columnNumbers(), c.positions) << c.value;
    // Item and Spread must agree: looking up the place of a column has to lead back to the same
    // column.
    for (int32_t n = 1; n <= 10; ++n)
      EXPECT_EQ(columns.Spread(columns.Item(n)->SpreadColNo), columns.Item(n)) << c.value;
  }
  SettingsFile file;
  file.put("[Columns]\r\nColumnPositions=2,1,3,4,5,6,7,8,9,10\r\n");
  cColumns columns;
  columns.GetSetting();
  EXPECT_EQ(ColCommand, 1);
  EXPECT_EQ(ColRunOnce, 2);
  EXPECT_EQ(columns.Spread(1)->Name, u"Command");
}

// A list that is present but short is not filled up with the defaults: columns 4 to 10 keep width
// 0 and stay hidden. The defaults apply only when the whole entry is missing.
TEST(cColumns, ShortListsLeaveTheOtherColumnsAsCreated) {
  SettingsFile file;
  file.put("[Columns]\r\nColumnWidths=100,200,300\r\nVisibleColumns=Yes,No,Yes\r\n");
  cColumns columns;
  columns.GetSetting();
  EXPECT_EQ(widths(columns), (std::vector<int32_t>{100, 200, 300, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(visible(columns), (std::vector<bool>{true, false, true, false, false, false, false, false, false, false}));
}

// One bad value rejects the whole list, so the good 100 at the front is dropped too. The last case
// is a number too large for 32 bits.
TEST(cColumns, WidthsThatAreNotNumbersAreReadAsTheDefault) {
  for (const char* value : {"100,x,300", "100,-5,300", "1.5,2", "100,,300", "99999999999,1"}) {
    SettingsFile file;
    file.put(std::string("[Columns]\r\nColumnWidths=") + value + "\r\n");
    cColumns columns;
    columns.GetSetting();
    EXPECT_EQ(widths(columns), kDefaultWidths) << value;
  }
}

// The words are read without regard to case. "maybe" brings up a warning and leaves column 3
// hidden, but reading goes on: the sixth word still makes its column visible.
TEST(cColumns, VisibilityWordsAndTheWarningOfAnUndecidedOne) {
  testkit::ScriptedMessageBox boxes;
  SettingsFile file;
  file.put("[Columns]\r\nVisibleColumns=True,Yes,maybe,no,FALSE,yes\r\n");
  cColumns columns;
  columns.GetSetting();
  EXPECT_EQ(visible(columns), (std::vector<bool>{true, true, false, false, false, true, false, false, false, false}));
  EXPECT_TRUE(boxes.sawText("The text \"maybe\" could neither be interpreted as True nor False by VEKlib."));
}

TEST(cColumns, SavedSettingsReadBackTheSame) {
  SettingsFile file;
  {
    cColumns columns;
    columns.GetSetting();
    // Changes one width and one visibility, so that the saved lists show both the changed value at
    // its index and the untouched values around it.
    columns.Item(kColumnFile)->Width = 777;
    columns.Item(kColumnSend)->Visible = false;
    columns.SaveSetting();
  }
  EXPECT_EQ(file.value("Columns", "ColumnWidths"), "165,600,1200,777,1800,600,1800,1800,3000,3000");
  EXPECT_EQ(file.value("Columns", "VisibleColumns"), "Yes,Yes,Yes,Yes,Yes,Yes,Yes,Yes,No,Yes");
  EXPECT_EQ(file.value("Columns", "ColumnPositions"), "1,2,3,4,5,6,7,8,9,10");
  cColumns again;
  again.GetSetting();
  EXPECT_EQ(again.Item(kColumnFile)->Width, 777);
  EXPECT_FALSE(again.Item(kColumnSend)->Visible);
  again.Item(kColumnSend)->Visible = true;
  // Saving again must replace the stored No, not only add entries that are missing.
  again.SaveSetting();
  EXPECT_EQ(file.value("Columns", "VisibleColumns"), "Yes,Yes,Yes,Yes,Yes,Yes,Yes,Yes,Yes,Yes");
}

/// A collection with its column set read and `count` documents laid out by it.
struct Documents {
  // The order of the members matters: the file exists before docs reads it, and the documents in
  // open are destroyed before the collection they were appended to.
  SettingsFile file;
  cDocs docs;
  std::vector<std::unique_ptr<frmDocument>> open;
  explicit Documents(int count, const std::string& settings = {}) {
    // With no settings given nothing is written, and GetSetting falls back on the defaults.
    // Otherwise the text must be in the file before that call.
    if (!settings.empty()) file.put(settings);
    docs.GetSetting();
    for (int i = 0; i < count; ++i) {
      open.push_back(std::make_unique<frmDocument>());
      // Numbered from 1, so that each document has a key of its own.
      open.back()->Key = toolcommon::fromAnsi(std::to_string(i + 1));
      docs.Append(*open.back());
      docs.ColumnSetup(*open.back());
    }
  }
  Grid& grid(int i) { return open[size_t(i)]->vaSpread1(); }
  /// Every cell "<header>:<row>", so that a text shows the column it belongs under.
  void fill(int i) {
    // Row 0 holds the header, so the grid must already be laid out. Under "Cmd", row 7 becomes
    // "Cmd:7".
    for (int32_t a = 1; a <= 10; ++a)
      for (int32_t row = 1; row <= grid(i).MaxRows(); ++row)
        grid(i).SetText(a, row, grid(i).Text(a, 0) + u":" + toolcommon::fromAnsi(std::to_string(row)));
  }
  // Compares with the header the column has now, so it fails when a header moves without its texts
  // or the texts without their header.
  bool textsUnderTheirHeaders(int i) {
    for (int32_t a = 1; a <= 10; ++a)
      for (int32_t row = 1; row <= grid(i).MaxRows(); ++row)
        if (grid(i).Text(a, row) != grid(i).Text(a, 0) + u":" + toolcommon::fromAnsi(std::to_string(row))) return false;
    return true;
  }
};

TEST(cDocs, ColumnSetupLaysOutTheGridFromTheColumnSet) {
  // This order is not its own inverse, so a mix-up of index and place would show: column 1 goes to
  // place 8 and column 2 to place 1. The second word therefore hides place 1, not place 2.
  Documents d(1, "[Columns]\r\nColumnPositions=8,1,2,3,4,5,6,7,9,10\r\nVisibleColumns=Yes,No\r\n");
  Grid& grid = d.grid(0);
  EXPECT_EQ(grid.MaxCols(), 10);
  EXPECT_TRUE(grid.ReDraw());
  EXPECT_EQ(grid.Text(1, 0), u"Cmd");
  EXPECT_EQ(grid.Text(8, 0), u"*");
  EXPECT_TRUE(grid.ColHidden(1));
  EXPECT_FALSE(grid.ColHidden(8));
  for (int32_t a = 1; a <= 10; ++a) {
    const cColumn* c = d.docs.Columns.Spread(a);
    // The three columns the program fills itself are locked and grey; the ones open to typing are
    // white.
    const bool locked = c->Name == u"Result" || c->Name == u"Send" || c->Name == u"Receive";
    EXPECT_EQ(grid.ColLocked(a), locked) << a;
    EXPECT_EQ(grid.ColWidth(a), c->Width) << a;
    // The first and the last row stand for the column, as colours have to reach down the whole
    // grid.
    for (int32_t row : {1, 20}) {
      EXPECT_EQ(grid.BackColor(a, row), locked ? 0xC0C0C0u : 0xFFFFFFu) << a;
      EXPECT_EQ(grid.ForeColor(a, row), 0u) << a;
    }
  }
}

TEST(cDocs, DraggedWidthsReachOtherGridsAtTheirNextLayout) {
  Documents d(2);
  d.grid(0).SetColWidth(3, 2500);
  d.grid(0).SetColWidth(4, 333);
  // Takes the widths of places 3 to 4 from this grid into the column set. Place 5 is outside the
  // range and keeps 1800.
  d.docs.ColWidthChange(d.grid(0), 3, 4);
  EXPECT_EQ(d.docs.Columns.Item(kColumnModule)->Width, 2500);
  EXPECT_EQ(d.docs.Columns.Item(kColumnFile)->Width, 333);
  EXPECT_EQ(d.docs.Columns.Item(kColumnVariable)->Width, 1800);
  // The other grid is not touched by the change; it takes the new width only when it is laid out
  // again.
  EXPECT_EQ(d.grid(1).ColWidth(3), 1200);
  d.docs.ColumnSetup(*d.open[1]);
  EXPECT_EQ(d.grid(1).ColWidth(3), 2500);
}

TEST(ColumnSetupList, OpensInGridOrderAndMovesTheSelectedEntry) {
  Documents d(0, "[Columns]\r\nColumnPositions=2,1,3,4,5,6,7,8,9,10\r\nVisibleColumns=Yes,Yes,No\r\n");
  ColumnSetupList list(d.docs);
  ASSERT_EQ(list.Entries().size(), 10u);
  EXPECT_EQ(list.Selected(), -1);
  EXPECT_EQ(list.Entries()[0].Text, u"Cmd");
  // Index stays with the column and does not follow its row in the list, which lets an entry be
  // traced back to its column after moves.
  EXPECT_EQ(list.Entries()[0].Index, kColumnCommand);
  EXPECT_EQ(list.Entries()[1].Text, u"*");
  EXPECT_FALSE(list.Entries()[2].Checked);

  // Nothing is selected yet, so both calls must leave the list as it is. The same holds for Up on
  // the first entry and Down on the last.
  list.Up();
  list.Down();
  EXPECT_EQ(list.Entries()[0].Text, u"Cmd");
  list.Select(0);
  list.Up();
  EXPECT_EQ(list.Entries()[0].Text, u"Cmd");
  EXPECT_EQ(list.Selected(), 0);
  list.Select(9);
  list.Down();
  EXPECT_EQ(list.Entries()[9].Text, u"Receive");
  EXPECT_EQ(list.Selected(), 9);
  list.Select(2);
  // Controller changes places with "*". Its check mark and index move along, and the selection
  // follows it to row 1.
  list.Up();
  EXPECT_EQ(list.Selected(), 1);
  EXPECT_EQ(list.Entries()[1].Text, u"Controller");
  EXPECT_FALSE(list.Entries()[1].Checked);
  EXPECT_EQ(list.Entries()[1].Index, kColumnModule);
  EXPECT_EQ(list.Entries()[2].Text, u"*");
}

// Restore works on two levels: visibility is changed in the column set straight away and survives
// a cancelled dialog, while the order changes only in the list and waits for Ok.
TEST(ColumnSetupList, RestoreShowsTheNamesAndMakesEveryColumnVisibleAtOnce) {
  Documents d(0, "[Columns]\r\nColumnPositions=2,1,3,4,5,6,7,8,9,10\r\nVisibleColumns=No,No,No\r\n");
  {
    ColumnSetupList list(d.docs);
    list.Select(4);
    list.Restore();
    EXPECT_EQ(list.Selected(), -1);
    // After Restore the list shows the column names, such as "RunOnce", and not the titles, such
    // as "*".
    const char16_t* names[] = {u"RunOnce", u"Command",     u"Module", u"File", u"Variable",
                               u"Value",   u"Description", u"Result", u"Send", u"Receive"};
    for (size_t e = 0; e < 10; ++e) {
      EXPECT_EQ(list.Entries()[e].Text, names[e]);
      EXPECT_TRUE(list.Entries()[e].Checked);
      EXPECT_EQ(list.Entries()[e].Index, int32_t(e + 1));
    }
  }  // cancelled: the list is dropped
  EXPECT_EQ(visible(d.docs.Columns), std::vector<bool>(10, true));
  EXPECT_EQ(positions(d.docs.Columns), (std::vector<int32_t>{2, 1, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST(ColumnSetupList, OkMovesEveryDocumentsTextsWithTheirColumns) {
  Documents d(2);
  d.fill(0);
  d.fill(1);
  // Grids of different length, so that Ok has to move the rows of each by its own count. The cut
  // comes after the fill, which leaves seven filled rows.
  d.grid(1).SetMaxRows(7);
  ColumnSetupList list(d.docs);
  list.Select(1);  // "Cmd" to the top
  list.Up();
  list.Select(9);  // "Receive" up three places
  // The selection follows the entry, so three calls carry the same one from row 9 to row 6 of the
  // list, which is place 7 in the grid. Description slips from 7 to 8.
  list.Up();
  list.Up();
  list.Up();
  // Row 3 counts from 0 and is File, which neither move has shifted, so place 4 becomes hidden.
  list.SetChecked(3, false);
  list.Ok();
  EXPECT_EQ(ColCommand, 1);
  EXPECT_EQ(ColRunOnce, 2);
  EXPECT_EQ(ColReceive, 7);
  EXPECT_EQ(ColVariable, 5);
  EXPECT_EQ(ColDescription, 8);
  EXPECT_FALSE(d.docs.Columns.Item(kColumnFile)->Visible);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(d.grid(i).Text(1, 0), u"Cmd");
    EXPECT_EQ(d.grid(i).Text(7, 0), u"Receive");
    EXPECT_TRUE(d.grid(i).ColHidden(4));
    EXPECT_TRUE(d.textsUnderTheirHeaders(i)) << i;
    EXPECT_TRUE(d.grid(i).ReDraw());
  }
  // The last row of the shorter grid has moved with its column too.
  EXPECT_EQ(d.grid(1).Text(1, 7), u"Cmd:7");
}

}  // namespace
}  // namespace vek::vektest
