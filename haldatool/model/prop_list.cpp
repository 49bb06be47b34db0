// The property list held in memory.
#include "haldamodel/prop_list.h"

namespace vek::halda {

namespace {

/// True when `item` is `items`' item or lies among their entries.
bool holds(const MemPropItems& items, const PropItem* item) {
  // Searches depth first through all levels. A null item matches nothing, because empty places are
  // skipped. The cast holds because MemPropItem::Entries creates a MemPropItems.
  for (int32_t i = 1; i <= items.Count(); ++i) {
    MemPropItem* at = items.At(i);
    if (!at) continue;
    if (at == item || holds(static_cast<MemPropItems&>(at->Entries()), item)) return true;
  }
  return false;
}

}  // namespace

MemPropItem::MemPropItem(MemPropList& list, const std::string& key, const std::string& caption, int16_t kind,
                         int32_t index)
    : list_(list), key_(key), caption_(caption), kind_(kind), index_(index) {}

// The list is created on first use. Creating it in the constructor would cost an object for each
// row, including those that have no entries.
PropItems& MemPropItem::Entries() {
  if (!entries_) entries_ = std::make_unique<MemPropItems>(list_);
  return *entries_;
}

void MemPropItem::MakeCurrent() { list_.current_ = this; }

std::vector<std::string> MemPropItem::EntryCaptions() {
  std::vector<std::string> captions;
  PropItems& entries = Entries();
  for (int32_t i = 1; i <= entries.Count(); ++i)
    if (const PropItem* entry = entries.Item(i)) captions.push_back(entry->Caption());
  return captions;
}

void MemPropItems::Clear() {
  // Must come before the clear: the search walks the living rows, and afterwards current_ would
  // point to a deleted one. A current row that belongs to another list is kept.
  if (holds(*this, list_.current_)) list_.current_ = nullptr;
  items_.clear();
}

// The first argument is not used; new rows go to the end, numbered from 1. Rows are held by
// pointer, so the returned address stays valid while the list grows, until Clear.
PropItem* MemPropItems::Add(int32_t, const std::string& key, const std::string& caption, int16_t kind) {
  items_.push_back(std::make_unique<MemPropItem>(list_, key, caption, kind, int32_t(items_.size()) + 1));
  return items_.back().get();
}

PropItem* MemPropItems::Item(const std::string& key) const {
  // Many rows are added with an empty key, so an empty key must not match the first of them.
  if (key.empty()) return nullptr;
  for (const std::unique_ptr<MemPropItem>& item : items_)
    if (KeysEqual(item->Key(), key)) return item.get();
  return nullptr;
}

MemPropItem* MemPropItems::At(int32_t index) const {
  if (index < 1 || index > Count()) return nullptr;
  return items_[size_t(index - 1)].get();
}

void MemPropList::Select(CfgCatIf& cat, const std::string& aspect, PropItem* item) {
  // Focus moves first; a category that refuses to let the old item go makes it current again.
  PropItem* old = current_;
  current_ = item;
  cat.OnSelect(aspect, this, item, old);
}

void MemPropList::Edit(CfgCatIf& cat, const std::string& aspect, PropItem* item, const std::string& value) {
  // The value is stored before the category is told, so OnChange already sees the new text.
  item->SetValue(value);
  cat.OnChange(aspect, this, item);
}

int16_t MemPropList::PressButton(CfgCatIf& cat, const std::string& aspect, PropItem* item) {
  return cat.OnCmd(aspect, this, item, kCmdItemButton);
}

int16_t MemPropList::RightClick(CfgCatIf& cat, const std::string& aspect, PropItem* item) {
  // Only the current mark moves here. OnSelect is not called, so the row left behind is not
  // checked or applied by this step.
  if (item) item->MakeCurrent();
  return cat.OnCmd(aspect, this, item, kCmdWhichMenu);
}

}  // namespace vek::halda
