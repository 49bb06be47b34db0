// The document collection's documents and the layout of their grids by the column set.
#include "vektest/docs.h"

#include <algorithm>

#include "vektest/document.h"
#include "vektest/grid.h"

namespace vek::vektest {

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0;

}  // namespace

void cDocs::Append(frmDocument& document) { documents_.push_back(&document); }

frmDocument* cDocs::Item(const std::u16string& key) const {
  for (frmDocument* d : documents_)
    if (d->Key == key) return d;
  return nullptr;
}

frmDocument* cDocs::Item(int32_t position) const {
  if (position < 1 || position > Count()) return nullptr;
  return documents_[size_t(position - 1)];
}

void cDocs::Remove(const std::u16string& key) {
  documents_.erase(std::remove_if(documents_.begin(), documents_.end(), [&](frmDocument* d) { return d->Key == key; }),
                   documents_.end());
}

void cDocs::GetSetting() { Columns.GetSetting(); }

void cDocs::SaveSetting() const { Columns.SaveSetting(); }

void cDocs::ColumnSetup(frmDocument& frmDoc) {
  Grid& grid = frmDoc.vaSpread1();
  const bool reDraw = grid.ReDraw();
  grid.SetReDraw(false);
  grid.SetMaxCols(Columns.Count());
  for (int32_t a = 1; a <= kColumnCount; ++a) {
    const cColumn* c = Columns.Spread(a);
    if (!c) continue;
    grid.SetText(a, 0, c->Title);
    grid.SetColWidth(a, c->Width);
    grid.SetColHidden(a, !c->Visible);
    grid.SetColLocked(a, c->Locked);
    const uint32_t back = c->Locked ? NormalBG : kWhite;
    const uint32_t fore = c->Locked ? NormalFG : kBlack;
    for (int32_t row = 1; row <= grid.MaxRows(); ++row) {
      grid.SetBackColor(a, row, back);
      grid.SetForeColor(a, row, fore);
    }
  }
  grid.SetReDraw(reDraw);
}

void cDocs::ColWidthChange(Grid& grid, int32_t first, int32_t last) {
  for (int32_t a = std::max(first, 1); a <= std::min(last, kColumnCount); ++a)
    if (cColumn* c = Columns.Spread(a)) c->Width = grid.ColWidth(a);
}

}  // namespace vek::vektest
