// The grid in memory, and the process's column numbers and result colours.
#include "vektest/grid.h"

#include <algorithm>
#include <limits>

namespace vek::vektest {

// Stores grid text and colours sparsely, in a map ordered by row and then column, so a cell
// without an entry reads as empty text in the normal colours. Column settings sit in a second map
// and read as zero or false when absent. The column numbers and colours here are changeable
// globals, so callers should go through them rather than fixed numbers. Scrolling relies only on
// the grid's reported visible range.
int32_t ColRunOnce = 1, ColCommand = 2, ColModule = 3, ColFile = 4, ColVariable = 5, ColValue = 6, ColDescription = 7,
        ColResult = 8, ColSend = 9, ColReceive = 10;

uint32_t NormalBG = 0xC0C0C0, NormalFG = 0, EvalErrBG = 0xC0C0C0, EvalErrFG = 0xFF, AnswerBG = 0xC0C0C0, AnswerFG = 0,
         ModErrBG = 0xFFFF, ModErrFG = 0, ComErrBG = 0xFF, ComErrFG = 0, RunCurBG = 0xFFFF00, RunCurFG = 0;

// At the bottom edge the row gets one row of context below it: with 1 to 10 visible, row 10 moves
// the top to 2, showing 2 to 11.
void ScrollRowIntoView(Grid& grid, int32_t row) {
  int32_t top = 0, last = 0;
  grid.VisibleRows(top, last);
  if (top < 1 || row < 1) return;
  if (row < top)
    grid.SetTopRow(row);
  else if (row >= last)
    grid.SetTopRow(top + (row - last + 1));
}

bool MemoryGrid::SelectedBlock(int32_t& firstRow, int32_t& lastRow) const {
  if (block_.first < 1 || block_.second < block_.first) return false;
  firstRow = block_.first;
  lastRow = block_.second;
  return true;
}

// A top row beyond the last row, as in an empty grid, yields 0 and 0, which ScrollRowIntoView
// takes as nothing to scroll.
void MemoryGrid::VisibleRows(int32_t& topRow, int32_t& lastRow) const {
  topRow = top_;
  lastRow = std::min(rows_, top_ + visible_ - 1);
  if (lastRow < topRow) topRow = lastRow = 0;
}

void MemoryGrid::SetMaxRows(int32_t rows) {
  // The smallest possible column makes the search land before every cell of the first dropped row.
  rows_ = rows;
  // The cells are ordered by row: those below the last row are the map's tail.
  cells_.erase(cells_.lower_bound({rows + 1, std::numeric_limits<int32_t>::min()}), cells_.end());
}

std::u16string MemoryGrid::Text(int32_t col, int32_t row) const {
  const auto it = cells_.find({row, col});
  return it == cells_.end() ? std::u16string() : it->second.text;
}

void MemoryGrid::SetText(int32_t col, int32_t row, const std::u16string& text) { cell(col, row).text = text; }

uint32_t MemoryGrid::BackColor(int32_t col, int32_t row) const {
  const auto it = cells_.find({row, col});
  // A negative stored colour means none was set; NormalBG is looked up at each read, so changing
  // it recolours such cells.
  return it == cells_.end() || it->second.back < 0 ? NormalBG : uint32_t(it->second.back);
}

uint32_t MemoryGrid::ForeColor(int32_t col, int32_t row) const {
  const auto it = cells_.find({row, col});
  return it == cells_.end() || it->second.fore < 0 ? NormalFG : uint32_t(it->second.fore);
}

int32_t MemoryGrid::ColWidth(int32_t col) const {
  const auto it = columns_.find(col);
  return it == columns_.end() ? 0 : it->second.width;
}

bool MemoryGrid::ColHidden(int32_t col) const {
  const auto it = columns_.find(col);
  return it != columns_.end() && it->second.hidden;
}

bool MemoryGrid::ColLocked(int32_t col) const {
  const auto it = columns_.find(col);
  return it != columns_.end() && it->second.locked;
}

void MemoryGrid::SetReDraw(bool on) {
  // Counts only changes from on to off; repeated off calls add nothing.
  if (reDraw_ && !on) ++suspensions_;
  reDraw_ = on;
}

}  // namespace vek::vektest
