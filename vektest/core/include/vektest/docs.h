// The document collection: the open document windows in creation order and the column set that
// lays out all their grids.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vektest/columns.h"

namespace vek::vektest {

class frmDocument;
class Grid;

class cDocs {
 public:
  cDocs() = default;
  cDocs(const cDocs&) = delete;
  cDocs& operator=(const cDocs&) = delete;

  cColumns Columns;

  /// Puts an open document window at the end of the collection (it stays the caller's).
  void Append(frmDocument& document);
  /// The document of that key, or at that position (from 1); null when there is none.
  frmDocument* Item(const std::u16string& key) const;
  frmDocument* Item(int32_t position) const;
  int32_t Count() const { return int32_t(documents_.size()); }
  /// Takes the document of that key out of the collection.
  void Remove(const std::u16string& key);
  /// The documents in collection order.
  const std::vector<frmDocument*>& NewEnum() const { return documents_; }

  /// The settings of the collection: the column set's.
  void GetSetting();
  void SaveSetting() const;

  /// Lays out the document's grid from the column set: ten columns with their titles, widths and
  /// visibility; locked columns in the normal result colours, the others black on white.
  void ColumnSetup(frmDocument& frmDoc);
  /// After the user dragged column borders of `grid`: the columns at positions first to last take
  /// the grid's widths. Other grids keep theirs until they are laid out again.
  void ColWidthChange(Grid& grid, int32_t first, int32_t last);

 private:
  std::vector<frmDocument*> documents_;
};

}  // namespace vek::vektest
