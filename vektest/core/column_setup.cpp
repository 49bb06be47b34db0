// The column dialog's list and what its OK does to the column set and the open grids.
#include "vektest/column_setup.h"

#include <array>
#include <utility>

#include "vektest/document.h"
#include "vektest/grid.h"

namespace vek::vektest {

// Edits a private list of columns for the dialog and applies it to the column set and the open
// grids when Ok is called. An entry's place in the list is its future grid position, while its
// Index keeps naming the same column, so Up and Down only swap entries. The selection is -1 when
// nothing is chosen.
ColumnSetupList::ColumnSetupList(cDocs& docs) : docs_(docs) {
  for (int32_t a = 1; a <= kColumnCount; ++a)
    if (const cColumn* c = docs_.Columns.Spread(a)) entries_.push_back({c->Title, c->Visible, c->TypeColNo});
}

void ColumnSetupList::Select(int32_t entry) { selected_ = entry >= 0 && entry < int32_t(entries_.size()) ? entry : -1; }

void ColumnSetupList::SetChecked(int32_t entry, bool checked) {
  if (entry >= 0 && entry < int32_t(entries_.size())) entries_[size_t(entry)].Checked = checked;
}

void ColumnSetupList::swap(int32_t a, int32_t b) {
  std::swap(entries_[size_t(a)], entries_[size_t(b)]);
  // The selection follows the moved entry, so repeated Up or Down calls carry the same one along.
  selected_ = b;
}

void ColumnSetupList::Up() {
  if (selected_ > 0) swap(selected_, selected_ - 1);
}

void ColumnSetupList::Down() {
  if (selected_ >= 0 && selected_ + 1 < int32_t(entries_.size())) swap(selected_, selected_ + 1);
}

void ColumnSetupList::Restore() {
  entries_.clear();
  selected_ = -1;
  for (cColumn* c : docs_.Columns.NewEnum()) {
    entries_.push_back({c->Name, true, c->TypeColNo});
    c->Visible = true;
  }
}

void ColumnSetupList::Ok() {
  cColumns& columns = docs_.Columns;
  // Notes each column's old position before the loop below overwrites it; 0 marks a column that is
  // not there.
  std::array<int32_t, kColumnCount + 1> before{};
  for (int32_t n = 1; n <= kColumnCount; ++n)
    if (const cColumn* c = columns.Item(n)) before[size_t(n)] = c->SpreadColNo;

  for (size_t e = 0; e < entries_.size(); ++e) {
    columns.SetSpreadColumn(int32_t(e + 1), entries_[e].Index);
    if (cColumn* c = columns.Item(entries_[e].Index)) c->Visible = entries_[e].Checked;
  }

  for (frmDocument* document : docs_.NewEnum()) {
    docs_.ColumnSetup(*document);
    Grid& grid = document->vaSpread1();
    const bool reDraw = grid.ReDraw();
    grid.SetReDraw(false);
    const int32_t rows = grid.MaxRows();
    std::array<std::vector<std::u16string>, kColumnCount + 1> texts;
    // All texts are read before any is written, since columns trade places and a direct copy would
    // overwrite text still needed.
    for (int32_t n = 1; n <= kColumnCount; ++n) {
      if (before[size_t(n)] < 1) continue;
      for (int32_t row = 1; row <= rows; ++row) texts[size_t(n)].push_back(grid.Text(before[size_t(n)], row));
    }
    for (int32_t a = 1; a <= kColumnCount; ++a)
      for (int32_t row = 1; row <= rows; ++row) grid.SetText(a, row, u"");
    for (int32_t n = 1; n <= kColumnCount; ++n) {
      const cColumn* c = columns.Item(n);
      if (!c || texts[size_t(n)].empty()) continue;
      // Rows count from 1 in the grid and from 0 in the vector.
      for (int32_t row = 1; row <= rows; ++row) grid.SetText(c->SpreadColNo, row, texts[size_t(n)][size_t(row - 1)]);
    }
    grid.SetReDraw(reDraw);
  }
}

}  // namespace vek::vektest
