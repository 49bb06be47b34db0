// The document grid as the command lines use it: cells by column and row, the current cell, cell
// colours, column widths and flags, and suspended repainting. The window binds it to its grid
// control; MemoryGrid keeps it in memory for the headless host and the tests.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vek::vektest {

/// The ten fixed columns' current grid positions (1 to 10), process-wide. They stand in index
/// order until the column settings are read.
extern int32_t ColRunOnce, ColCommand, ColModule, ColFile, ColVariable, ColValue, ColDescription, ColResult, ColSend,
    ColReceive;

/// The result colours (red + 256 green + 65536 blue, or 0x80000000 + a system colour index),
/// process-wide, at their defaults until the display options are read.
extern uint32_t NormalBG, NormalFG, EvalErrBG, EvalErrFG, AnswerBG, AnswerFG, ModErrBG, ModErrFG, ComErrBG, ComErrFG,
    RunCurBG, RunCurFG;

/// The grid's font.
struct GridFont {
  std::u16string name = u"Arial";
  float size = 9;  ///< points
  bool bold = false;
  bool italic = false;
};

class Grid {
 public:
  virtual ~Grid() = default;

  virtual int32_t MaxRows() const = 0;
  virtual void SetMaxRows(int32_t rows) = 0;
  virtual int32_t MaxCols() const = 0;
  virtual void SetMaxCols(int32_t cols) = 0;
  /// The current cell (rows and columns count from 1; row 0 holds the column headers).
  virtual int32_t Row() const = 0;
  virtual void SetRow(int32_t row) = 0;
  virtual int32_t Col() const = 0;
  virtual void SetCol(int32_t col) = 0;

  virtual std::u16string Text(int32_t col, int32_t row) const = 0;
  virtual void SetText(int32_t col, int32_t row, const std::u16string& text) = 0;
  virtual uint32_t BackColor(int32_t col, int32_t row) const = 0;
  virtual void SetBackColor(int32_t col, int32_t row, uint32_t color) = 0;
  virtual uint32_t ForeColor(int32_t col, int32_t row) const = 0;
  virtual void SetForeColor(int32_t col, int32_t row, uint32_t color) = 0;

  /// Column widths in twips, hidden and locked columns.
  virtual int32_t ColWidth(int32_t col) const = 0;
  virtual void SetColWidth(int32_t col, int32_t twips) = 0;
  virtual bool ColHidden(int32_t col) const = 0;
  virtual void SetColHidden(int32_t col, bool hidden) = 0;
  virtual bool ColLocked(int32_t col) const = 0;
  virtual void SetColLocked(int32_t col, bool locked) = 0;

  virtual GridFont Font() const = 0;
  virtual void SetFont(const GridFont& font) = 0;

  /// Repainting on (true) or suspended (false).
  virtual bool ReDraw() const = 0;
  virtual void SetReDraw(bool on) = 0;
  /// Makes the current cell the active one (scrolled into view, focus frame).
  virtual void SetActiveCell() = 0;
  /// Whether the current cell is being edited, and the selection inside it.
  virtual bool EditMode() const = 0;
  virtual void SetEditMode(bool on) = 0;
  virtual int32_t SelStart() const = 0;
  virtual void SetSelStart(int32_t start) = 0;
  virtual int32_t SelLength() const = 0;
  virtual void SetSelLength(int32_t length) = 0;

  /// Read-only operation (during a run): the user edits no cell.
  virtual bool ReadOnlyMode() const { return false; }
  virtual void SetReadOnlyMode(bool on) { (void)on; }
  /// The first and last row of the selected block; False when no block is selected.
  virtual bool SelectedBlock(int32_t& firstRow, int32_t& lastRow) const {
    (void)firstRow;
    (void)lastRow;
    return false;
  }
  /// The first and last row the grid shows whole; both 0 when it shows none.
  virtual void VisibleRows(int32_t& topRow, int32_t& lastRow) const { topRow = lastRow = 0; }
  /// Makes `row` the top visible row.
  virtual void SetTopRow(int32_t row) { (void)row; }

  /// The current cell's text.
  std::u16string CurrentText() const { return Text(Col(), Row()); }
};

/// Keeps `row` in view: a row above the top visible row becomes the top row; a row at or below
/// the last visible row scrolls the grid down by (row - last visible row + 1) rows.
void ScrollRowIntoView(Grid& grid, int32_t row);

/// A grid in memory. Cells without a colour of their own have the normal colours; a new grid has
/// 20 rows and 10 columns and its current cell at 1, 1.
class MemoryGrid : public Grid {
 public:
  explicit MemoryGrid(int32_t rows = 20, int32_t cols = 10) : rows_(rows), cols_(cols) {}

  int32_t MaxRows() const override { return rows_; }
  void SetMaxRows(int32_t rows) override;
  int32_t MaxCols() const override { return cols_; }
  void SetMaxCols(int32_t cols) override { cols_ = cols; }
  int32_t Row() const override { return row_; }
  void SetRow(int32_t row) override { row_ = row; }
  int32_t Col() const override { return col_; }
  void SetCol(int32_t col) override { col_ = col; }

  std::u16string Text(int32_t col, int32_t row) const override;
  void SetText(int32_t col, int32_t row, const std::u16string& text) override;
  uint32_t BackColor(int32_t col, int32_t row) const override;
  void SetBackColor(int32_t col, int32_t row, uint32_t color) override { cell(col, row).back = color; }
  uint32_t ForeColor(int32_t col, int32_t row) const override;
  void SetForeColor(int32_t col, int32_t row, uint32_t color) override { cell(col, row).fore = color; }

  int32_t ColWidth(int32_t col) const override;
  void SetColWidth(int32_t col, int32_t twips) override { column(col).width = twips; }
  bool ColHidden(int32_t col) const override;
  void SetColHidden(int32_t col, bool hidden) override { column(col).hidden = hidden; }
  bool ColLocked(int32_t col) const override;
  void SetColLocked(int32_t col, bool locked) override { column(col).locked = locked; }

  GridFont Font() const override { return font_; }
  void SetFont(const GridFont& font) override { font_ = font; }

  bool ReDraw() const override { return reDraw_; }
  void SetReDraw(bool on) override;
  void SetActiveCell() override { active_ = {col_, row_}; }
  bool EditMode() const override { return editMode_; }
  void SetEditMode(bool on) override { editMode_ = on; }
  int32_t SelStart() const override { return selStart_; }
  void SetSelStart(int32_t start) override { selStart_ = start; }
  int32_t SelLength() const override { return selLength_; }
  void SetSelLength(int32_t length) override { selLength_ = length; }

  bool ReadOnlyMode() const override { return readOnly_; }
  void SetReadOnlyMode(bool on) override { readOnly_ = on; }
  bool SelectedBlock(int32_t& firstRow, int32_t& lastRow) const override;
  /// Selects rows first to last (0, 0: no block).
  void SetSelectedBlock(int32_t firstRow, int32_t lastRow) { block_ = {firstRow, lastRow}; }
  void VisibleRows(int32_t& topRow, int32_t& lastRow) const override;
  void SetTopRow(int32_t row) override { top_ = row; }
  /// How many rows the grid shows at once (20 by default).
  void SetVisibleRowCount(int32_t rows) { visible_ = rows; }

  /// How often repainting was suspended, for the tests.
  int32_t reDrawSuspensions() const { return suspensions_; }

 private:
  struct Cell {
    std::u16string text;
    int64_t back = -1;  ///< -1: the normal colour
    int64_t fore = -1;
  };
  struct Column {
    int32_t width = 0;
    bool hidden = false;
    bool locked = false;
  };
  Cell& cell(int32_t col, int32_t row) { return cells_[{row, col}]; }
  Column& column(int32_t col) { return columns_[col]; }

  int32_t rows_;
  int32_t cols_;
  int32_t row_ = 1;
  int32_t col_ = 1;
  std::map<std::pair<int32_t, int32_t>, Cell> cells_;  ///< by row, then column
  std::map<int32_t, Column> columns_;
  std::pair<int32_t, int32_t> active_{1, 1};
  GridFont font_;
  bool reDraw_ = true;
  int32_t suspensions_ = 0;
  bool editMode_ = false;
  int32_t selStart_ = 0;
  int32_t selLength_ = 0;
  bool readOnly_ = false;
  std::pair<int32_t, int32_t> block_{0, 0};
  int32_t top_ = 1;
  int32_t visible_ = 20;
};

}  // namespace vek::vektest
