// The settings and time-group views over scripted sets: what their category lists hold, and the
// browse button of a time-group row; the splash and about form without its picture.
#include <gtest/gtest.h>

#include "haldaui/config_views.h"
#include "haldaui/form_about.h"
#include "haldaui/page_routing.h"
#include "ui_fixture.h"

using namespace vek::halda;
using namespace vek::halda::uitest;

namespace {

using Row = ScriptedCategory::Row;

// A category that also hands out subcategories. The views list the set itself first and its
// subcategories after it, so the order of subs is the order of the entries that follow.
class ScriptedSet : public ScriptedCategory, public SubCategoriesIf {
 public:
  using ScriptedCategory::ScriptedCategory;
  std::vector<std::shared_ptr<CfgCatIf>> GetSubCategories() override { return subs; }
  std::vector<std::shared_ptr<CfgCatIf>> subs;
};

/// A time group that applies or not.
class ScriptedGroup : public ScriptedCategory, public ApplicIf {
 public:
  ScriptedGroup(std::string label, bool applies) : ScriptedCategory(std::move(label)), applies_(applies) {}
  bool IsApplicable() override { return applies_; }
  bool applies_;
};

// The list counts from 1, so the loop runs up to and including Count.
std::vector<std::string> captions(PropListCtrl* list) {
  std::vector<std::string> out;
  for (int i = 1; i <= list->Items().Count(); ++i) out.push_back(list->At(i)->Caption());
  return out;
}

TEST(TimegroupView, ListsTheSetAndTheApplicableGroupsAndBrowsesThroughTheCategory) {
  ViewHost host;
  // The single row is a button row, which gives the browse call below something to act on.
  auto set = std::make_shared<ScriptedSet>("Time groups", std::vector<Row>{{"", "Plan", kItemButton}});
  auto first = std::make_shared<ScriptedGroup>("Time group 1", true);
  // The second group does not apply and must be missing from the list, leaving two captions
  // instead of three.
  set->subs = {first, std::make_shared<ScriptedGroup>("Time group 2", false)};
  // The view finds the set by this name, so it is registered before the views are initialised. The
  // page index 4 has to agree between the page, SetView and SwitchView.
  host.tool.GetModelCollection().Add(set, "TimegroupSet");
  auto view = std::make_shared<TimegroupView>(*host.chrome, host.pages[4]);
  host.chrome->SetView(4, view);
  RouteTimegroupPage(*host.chrome, *view);
  host.chrome->InitViews();
  host.chrome->ShowActiveView();
  ASSERT_TRUE(host.chrome->SwitchView(4));
  EXPECT_EQ(captions(view->CatList()), (std::vector<std::string>{"Time groups", "Time group 1"}));
  EXPECT_EQ(set->aspects.back(), "TIME_OCCUPIED");
  EXPECT_EQ(view->Imp().CurrentCategory(), view->CatList()->At(1));
  // Drops the calls made while showing the page, so that the comparison sees the browse alone.
  set->calls.clear();
  view->OnBrowse(view->PropList()->At(1));
  EXPECT_EQ(set->calls, std::vector<std::string>{"cmd 8"});
  // Selecting the group shows it under the same aspect.
  emit view->CatList()->ItemSelected(view->CatList()->At(2));
  EXPECT_EQ(view->Imp().CurrentCategory(), view->CatList()->At(2));
  // Checks the front of the list: being shown is the first thing that happens to the group, and
  // whatever follows is left open.
  EXPECT_EQ(first->calls.front(), "show");
  EXPECT_EQ(first->aspects.back(), "TIME_OCCUPIED");
}

TEST(SettingsView, ListsTheAlarmSetAndItsGroupsUnderTheServiceAspect) {
  ViewHost host;
  auto alarms = std::make_shared<ScriptedSet>("Alarms");
  // This subcategory does not implement ApplicIf and is listed all the same.
  alarms->subs = {std::make_shared<ScriptedCategory>("Group A")};
  host.tool.GetModelCollection().Add(alarms, "AlarmSet");
  auto view = std::make_shared<SettingsView>(*host.chrome, host.pages[5]);
  host.chrome->SetView(5, view);
  host.chrome->InitViews();
  host.chrome->ShowActiveView();
  ASSERT_TRUE(host.chrome->SwitchView(5));
  EXPECT_EQ(captions(view->CatList()), (std::vector<std::string>{"Alarms", "Group A"}));
  EXPECT_EQ(alarms->aspects.back(), "SERVICE");
  EXPECT_EQ(view->CatList()->objectName(), "SettCatList");
  EXPECT_EQ(view->PropList()->objectName(), "SettPropList");
}

TEST(FormAboutVTool, WithoutItsPictureTheSplashStaysHidden) {
  app();
  FormAboutVTool form;
  form.AppTitle = "Halda Tool";
  form.ShowSplash();
  EXPECT_FALSE(form.Visible());
  // Closing a splash that never appeared must leave the form hidden.
  form.SplashCanClose();
  EXPECT_FALSE(form.Visible());
}

}  // namespace
