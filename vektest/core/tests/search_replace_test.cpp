// One search step over the document grids: the range of documents, the order of columns and
// rows, the selection of a match, the end of a run and its new beginning.
#include "vektest/search_replace.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testkit/scripted_message_box.h"
#include "vektest/docs.h"
#include "vektest/document.h"
#include "vektest/grid.h"

namespace vek::vektest {
namespace {

/// A document that notes when it gets the focus.
class Document : public frmDocument {
 public:
  void SetFocus() override { ++focused; }
  int focused = 0;
};

// Each test starts from fresh search settings and visible columns. The settings and column numbers
// live outside the fixture, so whatever a test changes there must be put back for the next one.
class FindNextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order here must match the `numbers` array in TearDown, which restores the values by
    // index; a column added to one list belongs at the same place in the other.
    saved_ = {ColRunOnce, ColCommand,     ColModule, ColFile, ColVariable,
              ColValue,   ColDescription, ColResult, ColSend, ColReceive};
    SearchReplace::Settings() = SearchSettings{};
    // Column numbers count from 1, and hidden columns are left out of the search, so all must be
    // visible before a test hides its own.
    for (int32_t n = 1; n <= kColumnCount; ++n) docs.Columns.Item(n)->Visible = true;
  }
  void TearDown() override {
    int32_t* const numbers[] = {&ColRunOnce, &ColCommand,     &ColModule, &ColFile, &ColVariable,
                                &ColValue,   &ColDescription, &ColResult, &ColSend, &ColReceive};
    for (size_t n = 0; n < saved_.size(); ++n) *numbers[n] = saved_[n];
    SearchReplace::Settings() = SearchSettings{};
    // The callbacks installed by tests capture local variables by reference, so none may outlive
    // its test.
    SearchReplace::SetShowFindDialog({});
  }
  // Adds an empty document at the end of the collection. The vector holds pointers, so references
  // returned earlier stay good when it grows.
  Document& add() {
    documents.push_back(std::make_unique<Document>());
    // The size is taken after push_back, so the first document gets key "1" and the second "2";
    // one digit is enough for up to nine documents.
    documents.back()->Key = std::u16string(1, char16_t(u'0' + documents.size()));
    docs.Append(*documents.back());
    return *documents.back();
  }
  // Makes one search step. The position is kept in the shared settings, so calling this again with
  // the same text continues the run instead of starting over.
  void find(const std::u16string& what, frmDocument* active) {
    SearchReplace::Settings().FindWhat = what;
    SearchReplace::FindNext(docs, active);
  }
  /// Document position, column, row of the current cell of the document found last, or "none".
  struct Found {
    int32_t col, row, start, length;
    bool edit;
  };
  static Found found(frmDocument& d) {
    Grid& g = d.vaSpread1();
    return {g.Col(), g.Row(), g.SelStart(), g.SelLength(), g.EditMode()};
  }

  cDocs docs;
  std::vector<std::unique_ptr<Document>> documents;
  testkit::ScriptedMessageBox boxes{kIdOk};
  std::vector<int32_t> saved_;
};

// With no document open, even an empty search text must not bring up the dialog, and a real text
// gives no message.
TEST_F(FindNextTest, WithoutDocumentsNothingHappens) {
  bool shown = false;
  SearchReplace::SetShowFindDialog([&] { shown = true; });
  find(u"", nullptr);
  find(u"abc", nullptr);
  EXPECT_FALSE(shown);
  EXPECT_TRUE(boxes.shown().empty());
  EXPECT_FALSE(SearchReplace::Settings().SearchInProgress);
}

// Once a document exists, an empty text asks for the dialog exactly once and leaves no run in
// progress.
TEST_F(FindNextTest, AnEmptySearchTextOpensTheDialog) {
  Document& d = add();
  int shown = 0;
  SearchReplace::SetShowFindDialog([&] { ++shown; });
  find(u"", &d);
  EXPECT_EQ(shown, 1);
  EXPECT_FALSE(SearchReplace::Settings().SearchInProgress);
  EXPECT_TRUE(boxes.shown().empty());
}

// In "xABCy" the match starts at offset 1, counted from 0, and is 3 long. Document, column and row
// count from 1, and the stored row is already 8, the one after the match, where the next step
// resumes.
TEST_F(FindNextTest, AMatchIsSelectedInItsCellWithoutRegardToCase) {
  Document& d = add();
  d.vaSpread1().SetText(4, 7, u"xABCy");
  find(u"abc", &d);
  const Found f = found(d);
  EXPECT_EQ(f.col, 4);
  EXPECT_EQ(f.row, 7);
  EXPECT_EQ(f.start, 1);
  EXPECT_EQ(f.length, 3);
  EXPECT_TRUE(f.edit);
  EXPECT_EQ(d.focused, 1);
  const SearchPosition& p = SearchReplace::Settings().Position;
  EXPECT_EQ(p.Document, 1);
  EXPECT_EQ(p.Column, 4);
  EXPECT_EQ(p.Row, 8);
}

// Columns are the outer loop and rows the inner one: (2,3), (2,9), then (6,1). Because a step
// resumes on the row after its match, the second "abc" in cell (2,3) is never visited.
TEST_F(FindNextTest, ACellHoldingTheTextTwiceIsFoundOnceAndTheRunEndsAndBeginsAgain) {
  Document& d = add();
  Grid& g = d.vaSpread1();
  g.SetText(2, 3, u"abc abc");
  g.SetText(2, 9, u"..abc");
  g.SetText(6, 1, u"ABC");
  std::vector<std::pair<int32_t, int32_t>> cells;
  for (int step = 0; step < 3; ++step) {
    find(u"abc", &d);
    cells.push_back({g.Col(), g.Row()});
  }
  EXPECT_EQ(cells, (std::vector<std::pair<int32_t, int32_t>>{{2, 3}, {2, 9}, {6, 1}}));
  EXPECT_TRUE(boxes.shown().empty());
  // The fourth step runs past the last match. It shows the not-found message although the run had
  // matches, and it ends the run, so the fifth step begins again at (2,3).
  find(u"abc", &d);
  const auto shown = boxes.shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "Can not find the word 'abc'.");
  EXPECT_EQ(shown[0].caption, "VEKtest");
  EXPECT_EQ(shown[0].type, uint32_t(kMbOk | kMbIconExclamation));
  EXPECT_FALSE(SearchReplace::Settings().SearchInProgress);
  find(u"abc", &d);
  EXPECT_EQ(g.Col(), 2);
  EXPECT_EQ(g.Row(), 3);
  EXPECT_EQ(g.SelStart(), 0);
}

// The search follows the positions on the grid. Position 1 is finished down to row 20 before
// position 3 is looked at, position 2 is skipped, and the third step reports the end.
TEST_F(FindNextTest, HiddenColumnsArePassedOverAndAMovedColumnIsSearchedFirst) {
  Document& d = add();
  Grid& g = d.vaSpread1();
  // Variable stands at position 1, RunOnce at 5; Command (position 2) is hidden.
  docs.Columns.SetSpreadColumn(1, kColumnVariable);
  docs.Columns.SetSpreadColumn(5, kColumnRunOnce);
  docs.Columns.Item(kColumnCommand)->Visible = false;
  g.SetText(2, 1, u"abc");   // hidden
  g.SetText(3, 2, u"abc");   // after the moved column
  g.SetText(1, 20, u"abc");  // the moved column's last row
  find(u"abc", &d);
  EXPECT_EQ(g.Col(), 1);
  EXPECT_EQ(g.Row(), 20);
  find(u"abc", &d);
  EXPECT_EQ(g.Col(), 3);
  EXPECT_EQ(g.Row(), 2);
  find(u"abc", &d);
  EXPECT_EQ(boxes.shown().size(), 1u);
}

// The active document counts only when a run begins. With `second` active at the start, rows 1 and
// 2 of `second` are found, the third step ends the run there, and only the fourth step turns to
// `first`.
TEST_F(FindNextTest, TheCurrentDocumentIsNeverLeftWhileItsRunGoesOn) {
  Document& first = add();
  Document& second = add();
  first.vaSpread1().SetText(1, 1, u"abc");
  second.vaSpread1().SetText(1, 1, u"abc");
  second.vaSpread1().SetText(1, 2, u"abc");
  find(u"abc", &second);
  EXPECT_EQ(second.focused, 1);
  // The first document is activated meanwhile: the run stays in the second.
  find(u"abc", &first);
  EXPECT_EQ(second.focused, 2);
  EXPECT_EQ(second.vaSpread1().Row(), 2);
  find(u"abc", &first);
  EXPECT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(first.focused, 0);
  // A new run takes the active document.
  find(u"abc", &first);
  EXPECT_EQ(first.focused, 1);
}

// With all documents included, the run starts at the front of the collection, although `third` is
// active. `first` has no match and so never gets the focus.
TEST_F(FindNextTest, AllDocumentsAreSearchedInCollectionOrder) {
  Document& first = add();
  Document& second = add();
  Document& third = add();
  second.vaSpread1().SetText(5, 5, u"abc");
  third.vaSpread1().SetText(1, 1, u"abc");
  SearchReplace::Settings().SearchAllDocuments = true;
  find(u"abc", &third);
  EXPECT_EQ(second.focused, 1);
  find(u"abc", &third);
  EXPECT_EQ(third.focused, 1);
  EXPECT_EQ(third.vaSpread1().Row(), 1);
  EXPECT_EQ(first.focused, 0);
  EXPECT_EQ(SearchReplace::Settings().Position.Document, 3);
}

// "ABC" in row 1 differs only in case and is passed over; row 2 matches exactly, and the next step
// finds nothing more.
TEST_F(FindNextTest, MatchCaseRespectsLetterCase) {
  Document& d = add();
  d.vaSpread1().SetText(1, 1, u"ABC");
  d.vaSpread1().SetText(1, 2, u"aBc");
  SearchReplace::Settings().MatchCase = true;
  find(u"aBc", &d);
  EXPECT_EQ(d.vaSpread1().Row(), 2);
  find(u"aBc", &d);
  EXPECT_EQ(boxes.shown().size(), 1u);
}

}  // namespace
}  // namespace vek::vektest
