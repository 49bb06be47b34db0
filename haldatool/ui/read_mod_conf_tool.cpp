// Read Module Configuration inside HaldaTool.
#include "haldaui/read_mod_conf_tool.h"

namespace vek::halda {

// Lends tool_ a snapshot of the entries and their selection for the length of one CuiCallback,
// then copies the resulting display texts back into the entries.
bool ReadModConfTool::Callback(int16_t code, const std::string& text) {
  if (!sub_) return false;
  rows_.assign(size_t(sub_->EntryCount), {});
  // Entries count from 1 and rows_ from 0, so entry 3 fills rows_[2].
  for (int i = 1; i <= sub_->EntryCount; ++i) {
    const ReadModConfEntry& e = sub_->Entries[size_t(i)];
    rows_[size_t(i - 1)] = {e.Id, e.AccessLevel, e.CtrlValue, e.CtrlText, false};
  }
  int position = 0, entry = 0;
  while (sub_->GetNextSelected(position, entry))
    if (entry >= 1 && entry <= sub_->EntryCount) rows_[size_t(entry - 1)].selected = true;
  tool_.SetModuleConfigRows(&rows_);
  int16_t c = code;
  std::string t = text;
  const bool answer = tool_.CuiCallback(c, t);
  tool_.SetModuleConfigRows(nullptr);
  for (int i = 1; i <= sub_->EntryCount; ++i) sub_->Entries[size_t(i)].CtrlText = rows_[size_t(i - 1)].displayText;
  return answer;
}

}  // namespace vek::halda
