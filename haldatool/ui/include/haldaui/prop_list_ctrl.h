// The list and property-list control of HaldaTool's pages: keyed items of a kind with caption,
// value, description, image and model object, their enabled, checked, selected and expanded
// states, in-place editors by kind, and the events the main window routes to the views.
#pragma once

#include <QTreeWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "haldamodel/prop_list.h"

class QTreeWidgetItem;

namespace vek::halda {

class PropListCtrl;
class PropListItem;

/// Kinds of the category lists' entries.
enum : int16_t {
  kItemCategory = 402,  ///< an entry of the configuration view's category list
  kItemCatEntry = 900,  ///< an entry of the settings and time-group views' category lists
};

/// A tool tip that shows the text as it stands, markup included.
QString PlainToolTip(const QString& text);

/// The items of a control (shown in it) or the entries of a choice item (not shown), in order.
class PropListItems : public PropItems {
 public:
  PropListItems(PropListCtrl& ctrl, PropListItem* owner) : ctrl_(ctrl), owner_(owner) {}
  void Clear() override;
  PropItem* Add(int32_t relative, const std::string& key, const std::string& caption, int16_t kind) override;
  int32_t Count() const override { return int32_t(items_.size()); }
  PropItem* Item(int32_t index) const override;
  PropItem* Item(const std::string& key) const override;
  PropListItem* At(int32_t index) const;

 private:
  PropListCtrl& ctrl_;
  PropListItem* owner_;
  std::vector<std::unique_ptr<PropListItem>> items_;
};

class PropListItem : public PropItem {
 public:
  PropListItem(PropListCtrl& ctrl, QTreeWidgetItem* row, const std::string& key, const std::string& caption,
               int16_t kind, int32_t index);
  ~PropListItem() override;

  const std::string& Key() const override { return key_; }
  const std::string& Caption() const override { return caption_; }
  void SetCaption(const std::string& caption);
  int16_t Kind() const override { return kind_; }
  void SetKind(int16_t kind) override;
  const std::string& Value() const override { return value_; }
  /// Reports "Value" changed, like a change by the user.
  void SetValue(const std::string& value) override;
  const std::string& Description() const { return description_; }
  void SetDescription(const std::string& text) override;
  const std::shared_ptr<ModelObject>& Tag() const override { return tag_; }
  void SetTag(std::shared_ptr<ModelObject> tag) override { tag_ = std::move(tag); }
  int16_t Visible() const override { return visible_ ? 1 : 0; }
  void SetVisible(bool visible) override;
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled) override;
  bool Expanded() const override { return expanded_; }
  /// Reports "Expanded" changed.
  void SetExpanded(bool expanded) override;
  bool Checked() const { return checked_; }
  /// Reports "Checked" changed when the mark changes.
  void SetChecked(bool checked);
  bool Selected() const;
  void SetSelected(bool selected);
  int16_t Image() const { return image_; }
  void SetImage(int16_t image) { image_ = image; }
  int32_t Index() const override { return index_; }
  PropItems& Entries() override;
  void SetEmphasised(bool emphasised) override;
  void MakeCurrent() override;
  /// The entries' captions in order.
  std::vector<std::string> EntryCaptions();
  /// The row that shows the item (null for a choice's entry).
  QTreeWidgetItem* Row() const { return row_; }

 private:
  friend class PropListCtrl;
  friend class PropListItems;
  void showValue();

  PropListCtrl& ctrl_;
  QTreeWidgetItem* row_;
  std::string key_, caption_, value_, description_;
  int16_t kind_;
  int32_t index_;
  int16_t image_ = 0;
  std::shared_ptr<ModelObject> tag_;
  bool visible_ = true, enabled_ = true, expanded_ = true, checked_ = false, emphasised_ = false;
  std::unique_ptr<PropListItems> entries_;
};

/// A list whose items follow one another in list order; a group item (1200) shows the items after
/// it, up to the next group, beneath it. Column 0 holds the caption, column 1 the value.
class PropListCtrl : public QTreeWidget, public PropCtrl {
  Q_OBJECT

 public:
  explicit PropListCtrl(QWidget* parent = nullptr);
  ~PropListCtrl() override;

  PropItems& Items() override { return items_; }
  PropItem* CurrentItem() const override { return current_; }
  PropListItem* At(int32_t index) const { return items_.At(index); }
  PropListItem* ItemOf(QTreeWidgetItem* row) const;
  /// The item under a point of the viewport, or null.
  PropListItem* ItemAt(const QPoint& point) const;
  /// Read-only lists (the overview) refuse every edit.
  void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
  /// A category list shows the captions alone.
  void SetCaptionOnly(bool captionOnly);

  // ---- what the user does, as the events report it
  /// The value is typed or chosen in place: "Value" changes, then the edit ends (cancel false).
  void EditValue(PropListItem* item, const std::string& value);
  /// The item's browse button.
  void PressButton(PropListItem* item);

 signals:
  /// 9: the browse button of an item was clicked.
  void ItemButton(vek::halda::PropListItem* item);
  /// 10: an item was selected.
  void ItemSelected(vek::halda::PropListItem* item);
  /// 11: a property of an item changed ("Value", "Checked", "Expanded", ...).
  void ItemPropertyChanged(vek::halda::PropListItem* item, const QString& name);
  /// 15 and 17: a mouse button was pressed or released (1 left, 2 right), at a point of the control.
  void MouseDown(int button, int shift, int x, int y);
  void MouseUp(int button, int shift, int x, int y);
  /// 23: an in-place edit of an item ended.
  void AfterEdit(vek::halda::PropListItem* item, bool& cancel);
  /// 29: a key was pressed (13 Enter, 93 context-menu key, 117 F6).
  void KeyDown(int keyCode, int shift);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  friend class PropListItem;
  friend class PropListItems;
  void itemAdded(PropListItem* item);
  void itemRemoved(PropListItem* item);
  void reportChange(PropListItem* item, const char* name);
  void onCurrentRowChanged(QTreeWidgetItem* row);
  void onRowChanged(QTreeWidgetItem* row, int column);
  void onRowExpansion(QTreeWidgetItem* row, bool expanded);
  void installEditor(PropListItem* item);
  /// A user's edit in place, reported once control is back in the event loop.
  void editLater(QTreeWidgetItem* row, const std::string& value);

  PropListItems items_;
  PropListItem* current_ = nullptr;
  QTreeWidgetItem* lastGroup_ = nullptr;
  bool writing_ = false;
  bool readOnly_ = false;
  uint64_t generation_ = 0;
};

}  // namespace vek::halda
