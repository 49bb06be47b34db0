// The document grid on a Qt table: the grid interface of the command lines over a QTableWidget,
// widths in twips at 15 per pixel, row 0 the column headers.
#pragma once

#include <cstdint>
#include <string>

#include "vektest/grid.h"

class QTableWidget;
class QTableWidgetItem;

namespace vek::vektest {

class SpreadGrid : public Grid {
 public:
  /// Binds the table (it stays its parent's); the table gets `rows` rows and 10 columns.
  explicit SpreadGrid(QTableWidget* table, int32_t rows = 20);

  QTableWidget* table() const { return table_; }

  int32_t MaxRows() const override;
  void SetMaxRows(int32_t rows) override;
  int32_t MaxCols() const override;
  void SetMaxCols(int32_t cols) override;
  int32_t Row() const override;
  void SetRow(int32_t row) override;
  int32_t Col() const override;
  void SetCol(int32_t col) override;

  std::u16string Text(int32_t col, int32_t row) const override;
  void SetText(int32_t col, int32_t row, const std::u16string& text) override;
  uint32_t BackColor(int32_t col, int32_t row) const override;
  void SetBackColor(int32_t col, int32_t row, uint32_t color) override;
  uint32_t ForeColor(int32_t col, int32_t row) const override;
  void SetForeColor(int32_t col, int32_t row, uint32_t color) override;

  int32_t ColWidth(int32_t col) const override;
  void SetColWidth(int32_t col, int32_t twips) override;
  bool ColHidden(int32_t col) const override;
  void SetColHidden(int32_t col, bool hidden) override;
  bool ColLocked(int32_t col) const override;
  void SetColLocked(int32_t col, bool locked) override;

  GridFont Font() const override { return font_; }
  void SetFont(const GridFont& font) override;

  bool ReDraw() const override { return reDraw_; }
  void SetReDraw(bool on) override;
  void SetActiveCell() override;
  bool EditMode() const override;
  void SetEditMode(bool on) override;
  int32_t SelStart() const override;
  void SetSelStart(int32_t start) override;
  int32_t SelLength() const override;
  void SetSelLength(int32_t length) override;

  bool ReadOnlyMode() const override { return readOnly_; }
  void SetReadOnlyMode(bool on) override;
  bool SelectedBlock(int32_t& firstRow, int32_t& lastRow) const override;
  void VisibleRows(int32_t& topRow, int32_t& lastRow) const override;
  void SetTopRow(int32_t row) override;

  /// Inserts `count` empty rows before `row`, and deletes rows first to last.
  void InsertRows(int32_t row, int32_t count);
  void DeleteRows(int32_t firstRow, int32_t lastRow);
  /// A cell's text as it is shown (a password shown as asterisks).
  std::u16string ShownText(int32_t col, int32_t row) const;

 private:
  QTableWidgetItem* item(int32_t col, int32_t row) const;
  QTableWidgetItem* makeItem(int32_t col, int32_t row);
  void applyLock(int32_t col);
  bool cellEditorOpen() const;
  uint32_t color(int32_t col, int32_t row, int role, uint32_t def) const;
  void setColor(int32_t col, int32_t row, int role, uint32_t value);

  QTableWidget* table_;
  GridFont font_;
  bool reDraw_ = true;
  bool readOnly_ = false;
  uint32_t lockedColumns_ = 0;
};

}  // namespace vek::vektest
