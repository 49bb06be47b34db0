// The ten columns of every document grid: their titles, widths, visibility and grid positions,
// kept in section [Columns] of VEKtest.ini, and the process's column numbers that follow them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vek::vektest {

/// The fixed column indexes.
enum : int32_t {
  kColumnRunOnce = 1,
  kColumnCommand,
  kColumnModule,
  kColumnFile,
  kColumnVariable,
  kColumnValue,
  kColumnDescription,
  kColumnResult,
  kColumnSend,
  kColumnReceive,
};
inline constexpr int32_t kColumnCount = 10;

/// VEKtest's settings file in "CurrentUser:".
inline constexpr const char16_t* kVEKtestIni = u"VEKtest.ini";

class cColumn {
 public:
  std::u16string Name;   ///< internal name ("RunOnce")
  std::u16string Title;  ///< header text ("*")
  int32_t Width = 0;     ///< twips
  bool Visible = false;
  int32_t SpreadColNo = 0;  ///< current grid position, 1 to 10
  int32_t TypeColNo = 0;    ///< fixed index, 1 to 10
  bool Locked = false;      ///< cells the user cannot edit
};

/// The column set. Each grid position 1 to 10 shows one column, each column stands at one
/// position; the process's column numbers (ColRunOnce ... ColReceive) give the position of each.
class cColumns {
 public:
  /// The ten columns in index order, width 0, hidden, in index order on the grid.
  cColumns();
  cColumns(const cColumns&) = delete;
  cColumns& operator=(const cColumns&) = delete;

  /// The column of index 1 to 10 (null for others).
  cColumn* Item(int32_t vntIndexKey) const;
  /// The column standing at grid position 1 to 10 (null for others).
  cColumn* Spread(int32_t vntIndexKey) const;
  int32_t Count() const { return int32_t(columns_.size()); }
  /// Takes a column out of the collection.
  void Remove(int32_t vntIndexKey);
  /// The columns in index order.
  std::vector<cColumn*> NewEnum() const;

  /// Reads ColumnWidths, VisibleColumns and ColumnPositions of [Columns]; a missing key gives
  /// its default. A key whose values are not whole numbers (widths not below 0, positions 1 to
  /// 10) or whose positions would place two columns at one place is read as its default.
  void GetSetting();
  /// Writes the three keys ("Yes"/"No" for visibility, no trailing comma).
  void SaveSetting() const;

  /// Puts column `lngTypeCol` at grid position `lngSpreadCol`; the column that stood there is
  /// left as it was, so callers place all ten.
  void SetSpreadColumn(int32_t lngSpreadCol, int32_t lngTypeCol);

 private:
  void AddColumn(const std::u16string& name, const std::u16string& title, int32_t width, bool visible,
                 int32_t spreadColNo, int32_t typeColNo, bool locked);
  void UpdateColumnNumbers();

  std::vector<std::unique_ptr<cColumn>> columns_;
  std::array<int32_t, kColumnCount + 1> map_{};  ///< by grid position: the column index there
};

}  // namespace vek::vektest
