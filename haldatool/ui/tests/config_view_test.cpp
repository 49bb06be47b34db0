// The configuration view over scripted categories: the remembered category, the category change
// and its validation, the value events, the commands and the layout of its two lists.
#include <gtest/gtest.h>

#include <QTabBar>

#include "haldaui/config_views.h"
#include "haldaui/page_routing.h"
#include "haldaui/view_settings.h"
#include "ui_fixture.h"

using namespace vek::halda;
using vek::halda::uitest::ScriptedCategory;
using vek::halda::uitest::ViewHost;

namespace {

using Row = ScriptedCategory::Row;

// Puts a ConfigView on page 7 of a hosted chrome, backed by three scripted categories with call
// logs. A test enters the page through show(), then checks entries in the category list, edits the
// property list or sends commands. It reads the outcome from the current category, the two lists,
// the logs and the stored ViewSettings. The categories are shared between the host's collection
// and the cats vector, so a test can change valid or answer while the view is on screen.
struct ConfigViewTest : ::testing::Test {
  ConfigViewTest() {
    for (const char* name : {"General", "Inputs", "Outputs"}) {
      // The group, the live row and the disabled row come before First, so a search for the first
      // usable item has three rows to skip. The tests also count on five rows for each category.
      auto cat =
          std::make_shared<ScriptedCategory>(name, std::vector<Row>{{"", std::string(name) + " values", kItemGroup},
                                                                    {"", "Live", kItemReadOnly},
                                                                    {"", "Off", kItemText, false},
                                                                    {"", "First", kItemText},
                                                                    {"", "Second", kItemChoice}});
      cats.push_back(cat);
      host.categories().AddCategory(cat, name);
    }
    view = std::make_shared<ConfigView>(*host.chrome, host.pages[7]);
    host.chrome->SetView(7, view);
    RouteConfigPage(*host.chrome, *view);
    host.chrome->InitViews();
  }
  void show() {
    // A failing ASSERT leaves only this helper, so the calling test goes on with its next line.
    host.chrome->ShowActiveView();
    ASSERT_TRUE(host.chrome->SwitchView(7));
  }
  // Gives the position of the first checked entry, counted from 1 as the list does, or 0 when none
  // is checked.
  int checkedEntry() {
    for (int i = 1; i <= view->CatList()->Items().Count(); ++i)
      if (view->CatList()->At(i)->Checked()) return i;
    return 0;
  }
  ViewHost host;
  // In the order of the list but counted from 0: cats[0] belongs to the entry At(1).
  std::vector<std::shared_ptr<ScriptedCategory>> cats;
  std::shared_ptr<ConfigView> view;
};

TEST_F(ConfigViewTest, TheRememberedCategoryIsShownAndAnUnusableOneGivesTheFirst) {
  const struct {
    const char* stored;  // null: the key is missing
    int shown;
  } cases[] = {{nullptr, 1}, {"0", 1}, {"-1", 1}, {"99", 1}, {"3", 3}, {"2", 2}};
  // The missing key has to come first, because leaving the page at the end of each pass stores a
  // selection and the key exists from then on.
  for (const auto& c : cases) {
    if (c.stored) ViewSettings::Set("ConfigView", "Selected", c.stored);
    for (auto& cat : cats) cat->calls.clear();
    show();
    EXPECT_EQ(checkedEntry(), c.shown) << (c.stored ? c.stored : "missing");
    EXPECT_EQ(view->Imp().CurrentCategory(), view->CatList()->At(c.shown));
    // A stored 3 shows entry 3, which is cats[2]. The logs were emptied at the start of the pass,
    // so this call belongs to it.
    EXPECT_EQ(cats[size_t(c.shown - 1)]->calls.front(), "show");
    // The first enabled item inside open groups that is not a live value.
    ASSERT_NE(view->Imp().CurrentItem(), nullptr);
    EXPECT_EQ(view->Imp().CurrentItem()->Caption(), "First");
    EXPECT_EQ(view->PropList()->Items().Count(), 5);
    // Each entry is the category's label under the configuration aspect.
    EXPECT_EQ(view->CatList()->At(2)->Caption(), "Inputs");
    // Leaving the page writes back the position that was shown, so a stored 99 reads 1 afterwards.
    ASSERT_TRUE(host.chrome->SwitchView(0));
    EXPECT_EQ(ViewSettings::GetInt("ConfigView", "Selected", 0), c.shown);
  }
}

TEST_F(ConfigViewTest, CheckingTheCurrentCategoryAgainChangesNothing) {
  show();
  cats[0]->calls.clear();
  // Unchecked first, so that checking the entry is a change and not a mere repeat.
  view->CatList()->At(1)->SetChecked(false);
  view->CatList()->At(1)->SetChecked(true);
  view->OnCatClick(view->CatList()->At(1));
  EXPECT_TRUE(cats[0]->calls.empty());
  EXPECT_EQ(view->PropList()->Items().Count(), 5);
}

TEST_F(ConfigViewTest, AnInvalidCategoryKeepsTheSelection) {
  show();
  // The category being left is the one that decides: General refuses, so Inputs gets no call and
  // the check mark returns to entry 1.
  cats[0]->valid = false;
  view->CatList()->At(2)->SetChecked(true);
  EXPECT_EQ(view->Imp().CurrentCategory(), view->CatList()->At(1));
  EXPECT_TRUE(view->CatList()->At(1)->Checked());
  EXPECT_FALSE(view->CatList()->At(2)->Checked());
  EXPECT_TRUE(cats[1]->calls.empty());
  cats[0]->valid = true;
  view->CatList()->At(2)->SetChecked(true);
  EXPECT_EQ(view->Imp().CurrentCategory(), view->CatList()->At(2));
  EXPECT_FALSE(view->CatList()->At(1)->Checked());
}

TEST_F(ConfigViewTest, OnlyAValueChangeReachesTheCategoryAndMarksTheDocument) {
  show();
  cats[0]->calls.clear();
  PropListItem* group = view->PropList()->At(1);
  group->SetExpanded(false);  // reports "Expanded"
  EXPECT_TRUE(cats[0]->calls.empty());
  EXPECT_FALSE(host.chrome->Modified());
  // Item 4 is First, the enabled text row. Folding the group above was an event of the same list,
  // but it stopped at the view.
  view->PropList()->EditValue(view->PropList()->At(4), "12");
  EXPECT_EQ(cats[0]->calls, std::vector<std::string>{"change First"});
  EXPECT_TRUE(host.chrome->Modified());
}

TEST_F(ConfigViewTest, AnEntryWithoutCategoryAnswersNothingButValidation) {
  show();
  // Added straight to the list, this entry has no category behind it, so checking it leaves the
  // current category null and the property list empty.
  auto* loose = static_cast<PropListItem*>(view->CatList()->Items().Add(0, "X", "Loose", kItemCategory));
  loose->SetChecked(true);
  EXPECT_EQ(view->Imp().CurrentCategory(), nullptr);
  EXPECT_EQ(view->PropList()->Items().Count(), 0);
  for (int16_t code : {0, 1, 2, 3, 5, 7, 8, 10, 11}) EXPECT_EQ(view->Imp().ViewIf_OnCmd(code, {}), 0) << code;
  EXPECT_NE(view->OnCmd(6, {}), 0);
  EXPECT_NE(host.chrome->DoCmd(6), 0);
}

TEST_F(ConfigViewTest, TheContextQueryDependsOnTheFocus) {
  show();
  QWidget* focus = nullptr;
  // The lambda reads a local of this test by reference, so each assignment to focus changes what
  // the view sees. The view must not ask once the body has ended.
  view->Imp().SetFocusQuery([&] { return focus; });
  focus = view->PropList();
  cats[0]->answer = 3;
  EXPECT_EQ(view->OnCmd(4, {}), 3);
  focus = view->CatList();
  EXPECT_EQ(view->OnCmd(4, {}), 2);
  focus = nullptr;
  EXPECT_EQ(view->OnCmd(4, {}), 2);  // the view turns "no answer" into the menu
  auto* loose = static_cast<PropListItem*>(view->CatList()->Items().Add(0, "X", "Loose", kItemCategory));
  loose->SetChecked(true);
  focus = view->CatList();
  EXPECT_EQ(view->OnCmd(4, {}), 1);
  // Loading with the focus in the category list loads the category under the empty aspect.
  focus = view->CatList();
  // Back to an entry with a category, since the loose one has nothing to load.
  view->CatList()->At(2)->SetChecked(true);
  host.chrome->SetHooks({{}, {}, {}, [](SynchCfgMgr&) { return true; }, {}});
  EXPECT_EQ(host.chrome->DoCmd(0), 0);
  EXPECT_EQ(cats[1]->synchs, std::vector<std::string>{""});
}

TEST_F(ConfigViewTest, LeavingOnAnInvalidValueKeepsTheTabButHasStoredTheSelection) {
  ViewSettings::Set("ConfigView", "Selected", "1");
  show();
  view->CatList()->At(3)->SetChecked(true);
  cats[2]->valid = false;
  EXPECT_FALSE(host.chrome->SwitchView(1));
  // The chrome and the tab strip each keep a position, and after a refused switch both must still
  // say 7.
  EXPECT_EQ(host.chrome->ActiveSlot(), 7);
  EXPECT_EQ(host.tabs->currentIndex(), 7);
  // The stored 1 has become 3 although the switch was refused, so the selection is written before
  // validation can stop the leave.
  EXPECT_EQ(ViewSettings::GetInt("ConfigView", "Selected", 0), 3);
  EXPECT_EQ(view->CatList()->Items().Count(), 3);
}

TEST_F(ConfigViewTest, TheListsShareTheTabStripOneToThree) {
  // The lists take 2700 and 8100 of the 11100 twips, one to three. The second one ends at 2910 +
  // 8100 = 11010, which leaves 90 on its right.
  const ConfigLayout l = ComputeConfigLayout(11100, 6000, 300);
  EXPECT_EQ(l.catList.width, 2700);
  EXPECT_EQ(l.propList.left, 2910);
  EXPECT_EQ(l.propList.width, 8100);
  EXPECT_EQ(l.catList.height, 6000 - 300 - 315);
  host.tabs->resize(740, 400);  // 11100 twips
  show();
  EXPECT_EQ(view->CatList()->width() * 15, 2700);
  EXPECT_EQ(view->PropList()->x() * 15, 2910);
  EXPECT_EQ(view->PropList()->width() * 15, 8100);
  host.screenshot("config_view");
}

}  // namespace
