// The category views: a category list whose entries carry configuration categories and a
// property list the chosen category fills and edits. `ConfigViewImp` is the behaviour they share;
// `ConfigView` (tab 7), `SettingsView` (tab 5) and `TimegroupView` (tab 4) each own one.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "haldamodel/model_if.h"
#include "haldaui/prop_list_ctrl.h"
#include "haldaui/view_if.h"

namespace vek::halda {

class TesToolView;

/// A category that holds further categories of its own (the alarm set's groups, the time-group
/// set's time groups); the settings and time-group views list them after it.
class SubCategoriesIf : public virtual ModelObject {
 public:
  virtual std::vector<std::shared_ptr<CfgCatIf>> GetSubCategories() = 0;
};

/// Geometry of a page's controls in twips.
struct TwipRect {
  int32_t left = 0, top = 0, width = 0, height = 0;
};

/// The configuration page's lists for a tab strip of that size (twips).
struct ConfigLayout {
  TwipRect catList, propList;
};
ConfigLayout ComputeConfigLayout(int32_t tabWidth, int32_t tabHeight, int32_t stripHeight);
/// Places a control at a rectangle given in twips.
void PlaceTwips(QWidget* control, const TwipRect& rect);

class ConfigViewImp {
 public:
  explicit ConfigViewImp(TesToolView& chrome) : chrome_(chrome) {}

  void Init(PropListCtrl* CatList, PropListCtrl* PropList, const std::string& Aspect);
  void ViewIf_OnInit();
  void ViewIf_OnOpen() {}
  void ViewIf_OnClose() {}
  void ViewIf_OnShow();
  void ViewIf_OnHide(bool& Cancel);
  void ViewIf_OnUpdate(int16_t Hint, const ViewArgs& HintData);
  int32_t ViewIf_OnCmd(int16_t Cmd, const ViewArgs& CmdData);
  void OnCatSelect(PropListItem* CatItem);
  void OnPropSelect(PropListItem* NewItem);
  void OnPropChange(PropListItem* item, const std::string& PropertyName);
  void OnUndo();

  /// The category an entry carries, or null.
  static std::shared_ptr<CfgCatIf> GetCategory(PropListItem* entry);
  /// The current category's validation; true when none is current.
  bool ValidateCategory();
  /// The first enabled item, not a read-only value, inside open groups; else the first item.
  PropListItem* FindFirstItem();
  PropListItem* CurrentCategory() const { return currentCat_; }
  PropListItem* CurrentItem() const { return currentItem_; }
  bool EventsEnabled() const { return eventsEnabled_; }
  /// The control that has the keyboard focus (default: the application's focus widget).
  void SetFocusQuery(std::function<QWidget*()> query) { focus_ = std::move(query); }
  QWidget* Focus() const;

 private:
  /// Runs `step` with events suppressed, restoring the flag after.
  template <class Step>
  void quiet(Step step) {
    const bool was = eventsEnabled_;
    eventsEnabled_ = false;
    step();
    eventsEnabled_ = was;
  }

  TesToolView& chrome_;
  PropListCtrl* catList_ = nullptr;
  PropListCtrl* propList_ = nullptr;
  bool eventsEnabled_ = true;
  PropListItem* currentCat_ = nullptr;
  PropListItem* currentItem_ = nullptr;
  std::string aspect_;
  std::function<QWidget*()> focus_;
};

/// Tab 7: every category of the model's category set, the chosen one remembered in section
/// "ConfigView", key "Selected".
class ConfigView : public ViewIf {
 public:
  /// Makes `ConfigCatList` and `ConfigPropList` on the page.
  ConfigView(TesToolView& chrome, QWidget* page);

  void OnInit() override;
  void OnOpen() override { imp_.ViewIf_OnOpen(); }
  void OnClose() override { imp_.ViewIf_OnClose(); }
  void OnShow() override;
  void OnHide(bool& Cancel) override;
  void OnUpdate(int16_t Hint, const ViewArgs& HintData) override { imp_.ViewIf_OnUpdate(Hint, HintData); }
  int32_t OnCmd(int16_t Cmd, const ViewArgs& CmdData) override;

  void OnCatClick(PropListItem* CatItem) { imp_.OnCatSelect(CatItem); }
  void OnPropSelect(PropListItem* NewItem) { imp_.OnPropSelect(NewItem); }
  void OnChange(PropListItem* item, const std::string& PropertyName) { imp_.OnPropChange(item, PropertyName); }
  void Layout();
  void SaveSelection();

  ConfigViewImp& Imp() { return imp_; }
  PropListCtrl* CatList() const { return catList_; }
  PropListCtrl* PropList() const { return propList_; }

 private:
  TesToolView& chrome_;
  PropListCtrl* catList_;
  PropListCtrl* propList_;
  ConfigViewImp imp_;
};

/// A category view whose categories come from the model's sets (tabs 4 and 5).
class CategoryListView : public ViewIf {
 public:
  /// The categories to list, in order, when the view is shown.
  using Source = std::function<std::vector<std::shared_ptr<CfgCatIf>>()>;

  CategoryListView(TesToolView& chrome, QWidget* page, const char* catName, const char* propName,
                   const std::string& aspect, Source source);

  void OnInit() override;
  void OnOpen() override {}
  void OnClose() override {}
  void OnShow() override;
  void OnHide(bool& Cancel) override { imp_.ViewIf_OnHide(Cancel); }
  void OnUpdate(int16_t Hint, const ViewArgs& HintData) override { imp_.ViewIf_OnUpdate(Hint, HintData); }
  int32_t OnCmd(int16_t Cmd, const ViewArgs& CmdData) override;

  void OnCatSelect(PropListItem* item) { imp_.OnCatSelect(item); }
  void OnPropSelect(PropListItem* item) { imp_.OnPropSelect(item); }
  void OnPropChange(PropListItem* item, const std::string& name) { imp_.OnPropChange(item, name); }
  void Layout();

  ConfigViewImp& Imp() { return imp_; }
  PropListCtrl* CatList() const { return catList_; }
  PropListCtrl* PropList() const { return propList_; }

 private:
  TesToolView& chrome_;
  PropListCtrl* catList_;
  PropListCtrl* propList_;
  std::string aspect_;
  Source source_;
  ConfigViewImp imp_;
};

/// Tab 5 (aspect "SERVICE"): the controller set, the alarm set and its alarm groups.
class SettingsView : public CategoryListView {
 public:
  SettingsView(TesToolView& chrome, QWidget* page);
};

/// Tab 4 (aspect "TIME_OCCUPIED"): the time-group set and each applicable time group.
class TimegroupView : public CategoryListView {
 public:
  TimegroupView(TesToolView& chrome, QWidget* page);
  /// The browse button of a property item: command 8 to the categories.
  void OnBrowse(PropListItem* item);
};

}  // namespace vek::halda
