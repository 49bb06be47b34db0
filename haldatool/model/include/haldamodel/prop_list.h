// The property list a view owns and a category fills: its items, their fields and the events the
// view turns into category calls. The view's widget implements it; `MemPropList` is a list held in
// memory for the headless host and the tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "haldamodel/model_if.h"

namespace vek::halda {

/// Kinds of items.
enum : int16_t {
  kItemGroup = 1200,     ///< a group heading
  kItemReadOnly = 1201,  ///< a value the user cannot change
  kItemButton = 1203,    ///< a value with a button
  kItemText = 1204,      ///< a value edited as text
  kItemChoice = 1205,    ///< a value chosen among its entries
  kItemEntry = 901,      ///< an entry of a choice item
};

class PropItem;

/// The items of a list, or the entries of a choice item, in order.
class PropItems {
 public:
  virtual ~PropItems() = default;
  virtual void Clear() = 0;
  /// Appends an item (`relative` is 0: at the end) and returns it; the collection owns it.
  virtual PropItem* Add(int32_t relative, const std::string& key, const std::string& caption, int16_t kind) = 0;
  virtual int32_t Count() const = 0;
  /// The item at the 1-based position, or null.
  virtual PropItem* Item(int32_t index) const = 0;
  /// The first item with that key (case ignored), or null; an empty key finds nothing.
  virtual PropItem* Item(const std::string& key) const = 0;
};

class PropItem {
 public:
  virtual ~PropItem() = default;
  virtual const std::string& Key() const = 0;
  virtual const std::string& Caption() const = 0;
  virtual int16_t Kind() const = 0;
  virtual void SetKind(int16_t kind) = 0;
  virtual const std::string& Value() const = 0;
  virtual void SetValue(const std::string& value) = 0;
  virtual void SetDescription(const std::string& text) = 0;
  /// The model object bound to the item, or null.
  virtual const std::shared_ptr<ModelObject>& Tag() const = 0;
  virtual void SetTag(std::shared_ptr<ModelObject> tag) = 0;
  /// 1 shown, 0 hidden.
  virtual int16_t Visible() const = 0;
  /// Any true flag shows the item.
  virtual void SetVisible(bool visible) = 0;
  virtual void SetEnabled(bool enabled) = 0;
  virtual bool Expanded() const = 0;
  virtual void SetExpanded(bool expanded) = 0;
  /// The 1-based position among its siblings.
  virtual int32_t Index() const = 0;
  virtual PropItems& Entries() = 0;
  /// Marks a placeholder item.
  virtual void SetEmphasised(bool emphasised) = 0;
  /// Makes the item the list's current item.
  virtual void MakeCurrent() = 0;

  /// The bound object as `T`, or null.
  template <class T>
  std::shared_ptr<T> TagAs() const {
    return std::dynamic_pointer_cast<T>(Tag());
  }
};

/// The list a view passes to a category's operations.
class PropCtrl {
 public:
  virtual ~PropCtrl() = default;
  virtual PropItems& Items() = 0;
  /// The focused item, or null.
  virtual PropItem* CurrentItem() const = 0;
};

class MemPropList;

/// An item of a list in memory; it also gives back what the model only writes.
class MemPropItem : public PropItem {
 public:
  MemPropItem(MemPropList& list, const std::string& key, const std::string& caption, int16_t kind, int32_t index);

  const std::string& Key() const override { return key_; }
  const std::string& Caption() const override { return caption_; }
  int16_t Kind() const override { return kind_; }
  void SetKind(int16_t kind) override { kind_ = kind; }
  const std::string& Value() const override { return value_; }
  void SetValue(const std::string& value) override { value_ = value; }
  void SetDescription(const std::string& text) override { description_ = text; }
  const std::shared_ptr<ModelObject>& Tag() const override { return tag_; }
  void SetTag(std::shared_ptr<ModelObject> tag) override { tag_ = std::move(tag); }
  int16_t Visible() const override { return visible_ ? 1 : 0; }
  void SetVisible(bool visible) override { visible_ = visible; }
  void SetEnabled(bool enabled) override { enabled_ = enabled; }
  bool Expanded() const override { return expanded_; }
  void SetExpanded(bool expanded) override { expanded_ = expanded; }
  int32_t Index() const override { return index_; }
  PropItems& Entries() override;
  void SetEmphasised(bool emphasised) override { emphasised_ = emphasised; }
  void MakeCurrent() override;

  const std::string& Description() const { return description_; }
  bool Enabled() const { return enabled_; }
  bool Emphasised() const { return emphasised_; }
  /// The entries' captions in order.
  std::vector<std::string> EntryCaptions();

 private:
  friend class MemPropItems;
  MemPropList& list_;
  std::string key_, caption_, value_, description_;
  int16_t kind_;
  int32_t index_;
  std::shared_ptr<ModelObject> tag_;
  bool visible_ = true, enabled_ = true, expanded_ = false, emphasised_ = false;
  std::unique_ptr<PropItems> entries_;
};

class MemPropItems : public PropItems {
 public:
  explicit MemPropItems(MemPropList& list) : list_(list) {}
  void Clear() override;
  PropItem* Add(int32_t relative, const std::string& key, const std::string& caption, int16_t kind) override;
  int32_t Count() const override { return int32_t(items_.size()); }
  PropItem* Item(int32_t index) const override { return At(index); }
  PropItem* Item(const std::string& key) const override;
  MemPropItem* At(int32_t index) const;

 private:
  MemPropList& list_;
  std::vector<std::unique_ptr<MemPropItem>> items_;
};

/// A property list held in memory. Besides the list's operations it plays the view's part: the
/// user's actions become the category's calls, as the views make them.
class MemPropList : public PropCtrl {
 public:
  MemPropList() : items_(*this) {}
  PropItems& Items() override { return items_; }
  PropItem* CurrentItem() const override { return current_; }
  /// The top-level item at the 1-based position (null outside).
  MemPropItem* At(int32_t index) const { return items_.At(index); }

  // ---- what the user does
  /// Focus moves to `item`, then `OnSelect` with the new and the old item.
  void Select(CfgCatIf& cat, const std::string& aspect, PropItem* item);
  /// The user edits the value field: the value changes, then `OnChange`.
  void Edit(CfgCatIf& cat, const std::string& aspect, PropItem* item, const std::string& value);
  /// The item's button: `OnCmd` 8.
  int16_t PressButton(CfgCatIf& cat, const std::string& aspect, PropItem* item);
  /// The right button on `item`: it becomes current, then `OnCmd` 4 asks which context menu.
  int16_t RightClick(CfgCatIf& cat, const std::string& aspect, PropItem* item);

 private:
  friend class MemPropItem;
  friend class MemPropItems;
  MemPropItems items_;
  PropItem* current_ = nullptr;
};

}  // namespace vek::halda
