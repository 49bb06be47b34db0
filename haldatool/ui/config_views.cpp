// The category views and the behaviour they share.
#include "haldaui/config_views.h"

#include <QApplication>
#include <QTabBar>
#include <QTabWidget>
#include <cmath>

#include "haldacore/tes_tool.h"
#include "haldamodel/containers.h"
#include "haldaui/model_adapters.h"
#include "haldaui/tes_tool_view.h"
#include "haldaui/view_settings.h"
#include "toolcommon/wrappers.h"

namespace vek::halda {

namespace {

// Also the gap left between the two lists in both layouts.
constexpr int32_t kMargin = 105;  // twips between the page's edge and its first list
constexpr const char* kConfigSection = "ConfigView";

/// The tab strip's size in twips: width, height, height of the strip of tabs.
struct StripSize {
  int32_t width = 0, height = 0, tabs = 0;
};

// With no tab strip all three sizes stay 0, and the Layout methods take a width of 0 as a sign to
// leave the lists where they are.
StripSize stripSize(TesToolView& chrome) {
  StripSize s;
  if (QTabWidget* tabs = chrome.TabStrip()) {
    s.width = tabs->width() * toolcommon::kTwipsPerPixel;
    s.height = tabs->height() * toolcommon::kTwipsPerPixel;
    s.tabs = tabs->tabBar()->height() * toolcommon::kTwipsPerPixel;
  }
  return s;
}

void focusTabStrip(TesToolView& chrome) {
  if (QTabWidget* tabs = chrome.TabStrip()) tabs->setFocus();
}

}  // namespace

// One quarter of the usable width goes to the categories and three quarters to the properties. A
// tab 9900 wide gives w = 2400: the first list spans 105 to 2505, the second starts at 2610 and
// ends at 9810. With a height of 6000 and a strip of 360, h is 5325. Nothing is clamped here, so a
// very small tab gives negative sizes, which PlaceTwips turns into 0.
ConfigLayout ComputeConfigLayout(int32_t tabWidth, int32_t tabHeight, int32_t stripHeight) {
  const int32_t w = int32_t(std::lround((tabWidth - 300) / 4.0));
  const int32_t h = tabHeight - stripHeight - 315;
  ConfigLayout l;
  l.catList = {kMargin, kMargin, w, h};
  l.propList = {w + 210, kMargin, 3 * w, h};
  return l;
}

void PlaceTwips(QWidget* control, const TwipRect& rect) {
  if (!control) return;
  // Each of the four values is rounded by itself, so a right or bottom edge can land a pixel away
  // from the rounded twip edge.
  auto px = [](int32_t twips) { return int(std::lround(twips / double(toolcommon::kTwipsPerPixel))); };
  control->setGeometry(px(rect.left), px(rect.top), std::max(0, px(rect.width)), std::max(0, px(rect.height)));
}

// ---- ConfigViewImp

void ConfigViewImp::Init(PropListCtrl* CatList, PropListCtrl* PropList, const std::string& Aspect) {
  // The two lists are kept as plain pointers and used unchecked from here on, so this has to run
  // before the other methods. The aspect goes along with the calls that show, validate or change a
  // category's properties.
  catList_ = CatList;
  propList_ = PropList;
  aspect_ = Aspect;
}

// A focus_ function, when set, takes the place of the application's real focus widget;
// ViewIf_OnCmd picks its target list by this answer.
QWidget* ConfigViewImp::Focus() const { return focus_ ? focus_() : QApplication::focusWidget(); }

void ConfigViewImp::ViewIf_OnInit() {
  catList_->setEnabled(false);
  propList_->setEnabled(false);
}

void ConfigViewImp::ViewIf_OnShow() {
  // With both pointers null, the first OnCatSelect after showing has no category to validate and
  // isn't taken for a repeat of the current one.
  currentCat_ = nullptr;
  currentItem_ = nullptr;
  catList_->setEnabled(true);
  propList_->setEnabled(true);
}

void ConfigViewImp::ViewIf_OnHide(bool& Cancel) {
  // Validation needs the property list still filled, so it comes before any clearing. On refusal
  // the lists and current pointers stay as they were; Cancel is only ever set to true here, never
  // reset.
  if (!ValidateCategory()) {
    Cancel = true;
    return;
  }
  // Both point at list entries, so they are dropped before the lists are cleared.
  currentCat_ = nullptr;
  currentItem_ = nullptr;
  quiet([this] {
    propList_->Items().Clear();
    catList_->Items().Clear();
  });
  catList_->setEnabled(false);
  propList_->setEnabled(false);
}

void ConfigViewImp::ViewIf_OnUpdate(int16_t Hint, const ViewArgs&) {
  if (Hint != kHintConfig || !currentCat_) return;
  const std::shared_ptr<CfgCatIf> cat = GetCategory(currentCat_);
  if (!cat) return;
  quiet([&] { cat->OnUpdate(aspect_, propList_); });
  // The category was just handed the list to update, so the remembered entry is not relied on
  // afterwards.
  currentItem_ = nullptr;
}

// The returned shared pointer keeps the category alive for the length of the caller's work, even
// if its list entry goes away meanwhile.
std::shared_ptr<CfgCatIf> ConfigViewImp::GetCategory(PropListItem* entry) {
  return entry ? entry->TagAs<CfgCatIf>() : nullptr;
}

bool ConfigViewImp::ValidateCategory() {
  const std::shared_ptr<CfgCatIf> cat = GetCategory(currentCat_);
  // No current category counts as valid, so hiding or switching is not blocked by an empty page.
  if (!cat) return true;
  bool valid = true;
  quiet([&] { valid = cat->Validate(aspect_, propList_); });
  return valid;
}

int32_t ConfigViewImp::ViewIf_OnCmd(int16_t Cmd, const ViewArgs&) {
  const std::shared_ptr<CfgCatIf> cat = GetCategory(currentCat_);
  QWidget* focus = Focus();
  auto* item = static_cast<PropListItem*>(propList_->CurrentItem());
  switch (Cmd) {
    case kViewLoad:
    case kViewSynch:
    case kViewDefaults:
      if (focus == catList_) {
        // The cast also yields null when there is no category, so one check covers both "nothing
        // selected" and "cannot be synchronized".
        auto* synchable = dynamic_cast<SynchableIf*>(cat.get());
        if (!synchable) return 0;
        if (Cmd == kViewLoad) chrome_.LoadAll(*synchable, aspect_);
        if (Cmd == kViewSynch) chrome_.SynchAll(*synchable, aspect_);
        if (Cmd == kViewDefaults) chrome_.SetDefaults(*synchable, aspect_);
      } else if (focus == propList_ && cat) {
        // item may be null here when the property list has no current entry; the category's result
        // is dropped and the command reports 0.
        cat->OnCmd(aspect_, propList_, item, Cmd);
      }
      return 0;
    case kViewMenu:
      // The menu result is 2 with a category, 1 without one, and 0 when neither list has the
      // focus. Both views turn a 0 into 2 before passing it on.
      if (focus == catList_) return cat ? 2 : 1;
      if (focus == propList_) {
        if (!item) return 1;
        return cat ? cat->OnCmd(aspect_, propList_, item, Cmd) : 1;
      }
      return 0;
    case kViewValidate: return ValidateCategory() ? 1 : 0;
    // Commands not listed above reach the current category whichever widget has the focus.
    default: return cat ? cat->OnCmd(aspect_, propList_, item, Cmd) : 0;
  }
}

void ConfigViewImp::OnCatSelect(PropListItem* CatItem) {
  if (!CatItem || CatItem == currentCat_) return;
  // The old category must accept its values before the switch. If it refuses, currentCat_ is
  // untouched and only the marks are moved back from the new entry to the old one.
  if (currentCat_ && !ValidateCategory()) {
    PropListItem* current = currentCat_;
    quiet([&] {
      CatItem->SetSelected(false);
      CatItem->SetChecked(false);
      current->SetSelected(true);
      current->SetChecked(true);
    });
    return;
  }
  quiet([&] {
    // Comes after validation, which reads the old category's properties, and before OnShow fills
    // the list for the new one.
    propList_->Items().Clear();
    // One entry carries the check mark: the one whose category is shown.
    for (int32_t i = 1; i <= catList_->Items().Count(); ++i)
      if (PropListItem* other = catList_->At(i); other && other != CatItem) other->SetChecked(false);
  });
  const std::shared_ptr<CfgCatIf> cat = GetCategory(CatItem);
  if (!cat) {
    currentCat_ = nullptr;
    currentItem_ = nullptr;
    return;
  }
  quiet([&] {
    // Set before OnShow, so anything that asks for the current category during the fill gets the
    // new one.
    currentCat_ = CatItem;
    currentItem_ = nullptr;
    cat->OnShow(aspect_, propList_);
  });
  if (PropListItem* first = FindFirstItem()) {
    quiet([&] { first->SetSelected(true); });
    // Selecting the entry may already have made it current; the check keeps the category from
    // being told of the same selection twice.
    if (first != currentItem_) OnPropSelect(first);
  }
  catList_->setFocus();
}

PropListItem* ConfigViewImp::FindFirstItem() {
  // Holds the state of the latest group passed; entries before the first group count as visible.
  // With a collapsed group, an entry, an expanded group, a read-only entry and an enabled entry,
  // the fifth is returned.
  bool open = true;
  for (int32_t i = 1; i <= propList_->Items().Count(); ++i) {
    PropListItem* item = propList_->At(i);
    if (!item) continue;
    if (item->Kind() == kItemGroup) {
      open = item->Expanded();
    } else if (item->Kind() != kItemReadOnly && item->Enabled() && open) {
      return item;
    }
  }
  // With no editable entry in view the first one is taken, even if it is a group or read-only. The
  // caller checks for null.
  return propList_->At(1);
}

void ConfigViewImp::OnPropSelect(PropListItem* NewItem) {
  if (NewItem == currentItem_) return;
  const std::shared_ptr<CfgCatIf> cat = GetCategory(currentCat_);
  quiet([&] {
    // currentItem_ moves on before the category is called, so the old entry has to be saved to be
    // passed along. Without a category the pointer still moves.
    PropListItem* previous = currentItem_;
    currentItem_ = NewItem;
    if (cat) cat->OnSelect(aspect_, propList_, NewItem, previous);
  });
}

void ConfigViewImp::OnPropChange(PropListItem*, const std::string& PropertyName) {
  // Changes made while events are off, or to anything but the value, neither reach the category
  // nor mark the document as modified.
  if (!eventsEnabled_ || PropertyName != "Value") return;
  const std::shared_ptr<CfgCatIf> cat = GetCategory(currentCat_);
  if (!cat) return;
  cat->OnChange(aspect_, propList_, currentItem_);
  chrome_.SetModified();
}

void ConfigViewImp::OnUndo() {
  if (const std::shared_ptr<CfgCatIf> cat = GetCategory(currentCat_)) cat->UndoChange(aspect_, propList_, currentItem_);
}

// ---- ConfigView

ConfigView::ConfigView(TesToolView& chrome, QWidget* page)
    : chrome_(chrome), catList_(new PropListCtrl(page)), propList_(new PropListCtrl(page)), imp_(chrome) {
  catList_->setObjectName("ConfigCatList");
  propList_->setObjectName("ConfigPropList");
  catList_->setRootIsDecorated(false);
  catList_->SetCaptionOnly(true);
  imp_.Init(catList_, propList_, "");
}

void ConfigView::OnInit() {
  catList_->Items().Clear();
  imp_.ViewIf_OnInit();
}

void ConfigView::OnShow() {
  imp_.ViewIf_OnShow();
  Layout();
  // Entries are appended without clearing first: the list is expected to be empty from OnInit or
  // from a hide that wasn't cancelled.
  if (const std::shared_ptr<CfgCatSet> set = chrome_.Tool().GetCfgCatSet()) {
    for (const auto& entry : set->GetCategories()) {
      if (!entry.item) continue;
      auto* item =
          static_cast<PropListItem*>(catList_->Items().Add(0, entry.key, entry.item->Label("CONFIG"), kItemCategory));
      item->SetImage(entry.item->Image("CONFIG"));
      item->SetTag(std::dynamic_pointer_cast<ModelObject>(entry.item));
    }
  }
  // The setting is a 1-based position, not a key. A stored 7 with only five categories falls back
  // to 1; with no categories at all the null check below skips the selection.
  int32_t selected = ViewSettings::GetInt(kConfigSection, "Selected", 1);
  if (selected < 1 || selected > catList_->Items().Count()) selected = 1;
  if (PropListItem* entry = catList_->At(selected)) {
    entry->SetSelected(true);
    entry->SetChecked(true);  // reports "Checked", which the page turns into OnCatClick
  }
  focusTabStrip(chrome_);
}

void ConfigView::OnHide(bool& Cancel) {
  // Must come before the hide, which empties the category list. The position is stored even if the
  // hide is then cancelled.
  SaveSelection();
  imp_.ViewIf_OnHide(Cancel);
}

int32_t ConfigView::OnCmd(int16_t Cmd, const ViewArgs& CmdData) {
  int32_t result = imp_.ViewIf_OnCmd(Cmd, CmdData);
  switch (Cmd) {
    case kViewMenu:
      if (result == 0) result = 2;
      break;
    case kViewFocus: catList_->setFocus(); break;
    // The position is stored whether or not validation succeeded.
    case kViewValidate: SaveSelection(); break;
    case kViewLayout: Layout(); break;
    default: break;
  }
  return result;
}

void ConfigView::Layout() {
  const StripSize s = stripSize(chrome_);
  if (s.width == 0) return;
  const ConfigLayout l = ComputeConfigLayout(s.width, s.height, s.tabs);
  PlaceTwips(catList_, l.catList);
  PlaceTwips(propList_, l.propList);
}

void ConfigView::SaveSelection() {
  for (int32_t i = 1; i <= catList_->Items().Count(); ++i) {
    // The check mark decides, not the highlighted row. With nothing checked the stored position
    // stays unchanged.
    if (PropListItem* entry = catList_->At(i); entry && entry->Checked()) {
      ViewSettings::Set(kConfigSection, "Selected", std::to_string(i));
      return;
    }
  }
}

// ---- CategoryListView

CategoryListView::CategoryListView(TesToolView& chrome, QWidget* page, const char* catName, const char* propName,
                                   const std::string& aspect, Source source)
    : chrome_(chrome),
      catList_(new PropListCtrl(page)),
      propList_(new PropListCtrl(page)),
      aspect_(aspect),
      source_(std::move(source)),
      imp_(chrome) {
  catList_->setObjectName(catName);
  propList_->setObjectName(propName);
  catList_->setRootIsDecorated(false);
  catList_->SetCaptionOnly(true);
  imp_.Init(catList_, propList_, aspect_);
}

void CategoryListView::OnInit() {
  catList_->Items().Clear();
  imp_.ViewIf_OnInit();
}

void CategoryListView::OnShow() {
  imp_.ViewIf_OnShow();
  Layout();
  // The source is asked again on each show, so the list follows the categories that exist at that
  // moment.
  if (source_) {
    for (const std::shared_ptr<CfgCatIf>& cat : source_()) {
      if (!cat) continue;
      auto* item = static_cast<PropListItem*>(catList_->Items().Add(0, {}, cat->Label(aspect_), kItemCatEntry));
      item->SetImage(cat->Image(aspect_));
      item->SetTag(std::dynamic_pointer_cast<ModelObject>(cat));
    }
  }
  if (PropListItem* first = catList_->At(1)) {
    first->SetSelected(true);
    // Called directly, so the category is shown even if selecting reported nothing; if it did, the
    // call returns early because the entry is already current.
    imp_.OnCatSelect(first);
  }
  // Has to come last, since OnCatSelect moves the focus to the category list.
  focusTabStrip(chrome_);
}

int32_t CategoryListView::OnCmd(int16_t Cmd, const ViewArgs& CmdData) {
  int32_t result = imp_.ViewIf_OnCmd(Cmd, CmdData);
  if (Cmd == kViewMenu && result == 0) result = 2;
  if (Cmd == kViewFocus) catList_->setFocus();
  if (Cmd == kViewLayout) Layout();
  return result;
}

void CategoryListView::Layout() {
  const StripSize s = stripSize(chrome_);
  if (s.width == 0) return;
  const int32_t h = s.height - s.tabs - 315;
  // The designed widths, the property list taking what the strip leaves.
  const int32_t catWidth = 2985;
  // 105 + 2985 + 105 = 3195. A strip 12000 wide leaves 12000 - 3195 - 195 = 8610 for the
  // properties. Below 11060 the minimum of 7670 applies and the list is no longer fitted to the
  // strip.
  const int32_t propLeft = kMargin + catWidth + 105;
  PlaceTwips(catList_, {kMargin, kMargin, catWidth, h});
  PlaceTwips(propList_, {propLeft, kMargin, std::max(7670, s.width - propLeft - 195), h});
}

namespace {

/// The category and, after it, its own categories that apply.
void addWithSubCategories(std::vector<std::shared_ptr<CfgCatIf>>& out, const std::shared_ptr<ModelObject>& object) {
  auto cat = std::dynamic_pointer_cast<CfgCatIf>(object);
  // An object that isn't a category adds nothing, not even its sub-categories.
  if (!cat) return;
  out.push_back(cat);
  for (const std::shared_ptr<CfgCatIf>& sub : ViewModel::SubCategoriesOf(object)) {
    // Only a sub-category that can answer the question and says no is left out; one without
    // ApplicIf is kept. Null entries pass this test and are dropped by the next line. The search
    // goes one level deep.
    if (auto* applic = dynamic_cast<ApplicIf*>(sub.get()); applic && !applic->IsApplicable()) continue;
    if (sub) out.push_back(sub);
  }
}

}  // namespace

// The function holds chrome by reference and runs on every show, so chrome must outlive the view.
// The controller set is listed alone, followed by the alarm set with its sub-categories.
SettingsView::SettingsView(TesToolView& chrome, QWidget* page)
    : CategoryListView(chrome, page, "SettCatList", "SettPropList", "SERVICE", [&chrome] {
        std::vector<std::shared_ptr<CfgCatIf>> cats;
        if (auto set = std::dynamic_pointer_cast<CfgCatIf>(chrome.Tool().GetControllerSet())) cats.push_back(set);
        addWithSubCategories(cats, chrome.Tool().GetAlarmSet());
        return cats;
      }) {}

TimegroupView::TimegroupView(TesToolView& chrome, QWidget* page)
    : CategoryListView(chrome, page, "TimegroupList", "TimegroupPropList", "TIME_OCCUPIED", [&chrome] {
        std::vector<std::shared_ptr<CfgCatIf>> cats;
        addWithSubCategories(cats, chrome.Tool().GetTimegroupSet());
        return cats;
      }) {}

// Goes through the default branch of ViewIf_OnCmd, so the category receives the property list's
// current entry rather than the one passed in. Without a category nothing happens.
void TimegroupView::OnBrowse(PropListItem*) { Imp().ViewIf_OnCmd(kViewBrowse, {}); }

}  // namespace vek::halda
