// The search settings and one search step over the document grids.
#include "vektest/search_replace.h"

#include <utility>

#include "toolcommon/wrappers.h"
#include "vekglib/message_box.h"
#include "vektest/docs.h"
#include "vektest/document.h"
#include "vektest/grid.h"
#include "vektest/module1.h"

namespace vek::vektest::SearchReplace {

namespace {

// Walks the grids of the open documents cell by cell, down each visible column and then on to the
// next column and document, and selects the first hit. Settings() holds the shared state: a search
// starts from Position and leaves it just past the hit, so repeated calls step from hit to hit.
// SearchInProgress marks that the range of documents is fixed; the "can not find" message clears
// it. SetDocuments replaces the default collection, and SetShowFindDialog supplies what an empty
// search text opens.
std::function<void()>& showFindDialog() {
  static std::function<void()> show;
  return show;
}

// Positions count from 1, so 0 can mean that the document is not in the collection.
int32_t positionOf(const cDocs& docs, const frmDocument* document) {
  for (int32_t d = 1; d <= docs.Count(); ++d)
    if (docs.Item(d) == document) return d;
  return 0;
}

struct Documents {
  cDocs* docs = nullptr;
  std::function<frmDocument*()> active;
};

Documents& documents() {
  static Documents d;
  return d;
}

}  // namespace

SearchSettings& Settings() {
  static SearchSettings settings;
  return settings;
}

void SetShowFindDialog(std::function<void()> show) { showFindDialog() = std::move(show); }

void SetDocuments(cDocs* docs, std::function<frmDocument*()> active) {
  documents().docs = docs;
  documents().active = std::move(active);
}

void FindNext() {
  Documents& d = documents();
  if (d.docs)
    FindNext(*d.docs, d.active ? d.active() : nullptr);
  else
    FindNext(Docs(), Docs().ActiveDocument());
}

void FindNext(cDocs& docs, frmDocument* active) {
  SearchSettings& s = Settings();
  SearchPosition& p = s.Position;
  if (docs.Count() == 0) return;
  if (!s.SearchInProgress) {
    if (p.Document == 0) p.Document = 1;
    if (p.Column == 0) p.Column = 1;
    if (p.Row == 0) p.Row = 1;
    if (s.SearchAllDocuments) {
      p.LastDocument = docs.Count();
      p.Document = 1;
    } else {
      p.Document = p.LastDocument = positionOf(docs, active);
    }
  }
  // Tested before SearchInProgress is set, so the call after the dialog works out the document
  // range afresh.
  if (s.FindWhat.empty()) {
    if (showFindDialog()) showFindDialog()();
    return;
  }
  s.SearchInProgress = true;

  const std::u16string what = s.MatchCase ? s.FindWhat : UpperCase(s.FindWhat);
  for (int32_t d = p.Document; d <= p.LastDocument; ++d) {
    frmDocument* document = docs.Item(d);
    if (!document) continue;
    Grid& grid = document->vaSpread1();
    for (int32_t c = p.Column; c <= docs.Columns.Count(); ++c) {
      const cColumn* column = docs.Columns.Spread(c);
      if (column && column->Visible) {
        for (int32_t r = p.Row; r <= grid.MaxRows(); ++r) {
          const std::u16string text = s.MatchCase ? grid.Text(c, r) : UpperCase(grid.Text(c, r));
          const size_t at = text.find(what);
          if (at == std::u16string::npos) continue;
          document->SetFocus();
          grid.SetCol(c);
          grid.SetRow(r);
          grid.SetActiveCell();
          grid.SetEditMode(true);
          grid.SetSelStart(int32_t(at));
          grid.SetSelLength(int32_t(s.FindWhat.size()));
          p.Document = d;
          p.Column = c;
          // One row below the hit, or the next call would find the same cell again. After a hit in
          // row 20 of 20 this is 21: the row loop does not run and the search goes on at row 1 of
          // the next column.
          p.Row = r + 1;
          return;
        }
      }
      // The rows of a hidden column were not searched: the next column starts at its top too.
      p.Row = 1;
    }
    p.Column = 1;
  }

  showMessageBox(toolcommon::toAnsi(u"Can not find the word '" + s.FindWhat + u"'."), "VEKtest",
                 kMbOk | kMbIconExclamation);
  p.Document = p.Column = p.Row = 1;
  s.SearchInProgress = false;
}

}  // namespace vek::vektest::SearchReplace
