// The column dialog's logic, without a window: the list of the columns in grid order, moving
// entries, restoring the default order and applying the list to the column set and every grid.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vektest/docs.h"

namespace vek::vektest {

/// The column dialog's list, without a window: one entry per grid position with its text, check
/// mark and column index, and at most one selected entry.
class ColumnSetupList {
 public:
  struct Entry {
    std::u16string Text;
    bool Checked = false;
    int32_t Index = 0;  ///< the column index it carries
  };

  /// The list as the dialog opens: the titles in grid order, ticked when visible, none selected.
  explicit ColumnSetupList(cDocs& docs);

  const std::vector<Entry>& Entries() const { return entries_; }
  /// The selected entry, 0 to 9, or -1.
  int32_t Selected() const { return selected_; }
  void Select(int32_t entry);
  void SetChecked(int32_t entry, bool checked);

  /// Moves the selected entry one place up or down; it stays selected.
  void Up();
  void Down();
  /// The ten columns in index order by their names, all ticked; every column of the set becomes
  /// visible at once.
  void Restore();
  /// Applies the list: positions and visibility of the columns, then every open document laid out
  /// again with its cell texts moved along with their columns.
  void Ok();

 private:
  void swap(int32_t a, int32_t b);

  cDocs& docs_;
  std::vector<Entry> entries_;
  int32_t selected_ = -1;
};

}  // namespace vek::vektest
