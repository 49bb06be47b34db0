// Parameters as rows of a property list, driven through the list held in memory as a view
// drives it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "haldamodel/param_items.h"
#include "haldamodel/prop_list.h"
#include "model_fakes.h"

namespace {

using namespace vek::halda;
using halda_test::ModelTest;

// Checks how VerMgr::AddParamItem turns a parameter into a row and how the CfgCatCls steps carry
// values between the two. The row's tag refers to the parameter, so tests edit the row and look at
// `Value`. StepsCategory joins the steps: a choice is stored as soon as it changes, while typed
// text is stored only when its row is left or the list is validated.
class Never : public ApplicIf {
 public:
  bool IsApplicable() override { return false; }
};

/// A category that runs the shared steps as the categories do.
class StepsCategory : public CfgCatIf {
 public:
  std::string Label(const std::string&) override { return "steps"; }
  int16_t Image(const std::string&) override { return 0; }
  void OnShow(const std::string&, PropCtrl*) override {}
  void OnSelect(const std::string&, PropCtrl*, PropItem*, PropItem* oldItem) override {
    // The old item is null when no row was current, and then there is nothing to store.
    if (oldItem) leave(oldItem);
  }
  void OnChange(const std::string& aspect, PropCtrl* list, PropItem* item) override {
    // ApplyChoice answers false for a text row, whose typed text must stay as it is until the row
    // is left. After a stored choice the row is shown anew, which turns "(Default Auto)" into
    // "Auto".
    if (CfgCatCls::ApplyChoice(aspect, list, item)) CfgCatCls::ShowParamValue(item);
  }
  void UndoChange(const std::string&, PropCtrl*, PropItem* item) override { CfgCatCls::ShowParamValue(item); }
  bool Validate(const std::string&, PropCtrl* list) override {
    // A list without a current item has no pending entry and counts as valid.
    return !list->CurrentItem() || leave(list->CurrentItem());
  }
  void OnUpdate(const std::string&, PropCtrl*) override {}
  int16_t OnCmd(const std::string&, PropCtrl*, PropItem*, int16_t) override { return 1; }

 private:
  static bool leave(PropItem* item) {
    // The reset comes first so that an emptied row is validated with its default text. A refused
    // text returns before ApplyItem, leaving the parameter's value and the typed text as they
    // were.
    CfgCatCls::ResetItemToDefault(item);
    if (!CfgCatCls::ValidateItem(item)) return false;
    CfgCatCls::ApplyItem(item);
    // Shows the stored value in display form, so "21.5" gains its unit and becomes "21.5 C".
    CfgCatCls::ShowParamValue(item);
    return true;
  }
};

class ParamItemsTest : public ModelTest {
 protected:
  std::shared_ptr<TesParam> choiceParam() {
    auto type = std::make_shared<TesEnumType>();
    // Positions count from 0 and the dash takes one: Off is 0, On is 2 and Auto is 3. The default
    // 3 is therefore Auto and the value 0 is Off.
    type->Init("Off\\-\\On\\Auto", 0);
    auto p = openParam("Mode", kTypeInteger, "", type);
    p->DefValue = Variant(int16_t(3));
    p->Value = Variant(int16_t(0));
    return p;
  }
  std::shared_ptr<TesParam> textParam() {
    auto p = openParam("Setpoint", kTypeReal, "C");
    p->DefValue = Variant(21.5);
    p->Value = Variant(19.0);
    return p;
  }
  MemPropList list;
  StepsCategory cat;
};

TEST_F(ParamItemsTest, TheOnlyApplicableFlagLeavesOutOrDisablesAnInapplicableParameter) {
  auto p = textParam();
  p->SetApplicPolicy(std::make_shared<Never>());
  // With true the inapplicable parameter gets no row; with false, below, it gets a disabled one.
  VerMgr::AddParamItem(list.Items(), p, true);
  EXPECT_EQ(list.Items().Count(), 0);
  VerMgr::AddParamItem(list.Items(), p, false);
  ASSERT_EQ(list.Items().Count(), 1);
  EXPECT_FALSE(list.At(1)->Enabled());
  EXPECT_EQ(list.At(1)->Tag(), p);
}

TEST_F(ParamItemsTest, AChoiceRowListsTheEnumerationWithoutDashesAndTheDefaultEntryLast) {
  auto p = choiceParam();
  VerMgr::AddParamItem(list.Items(), p, true);
  MemPropItem* row = list.At(1);
  EXPECT_EQ(row->Kind(), kItemChoice);
  EXPECT_EQ(row->Key(), "");
  EXPECT_EQ(row->Value(), "Off");
  EXPECT_TRUE(row->Enabled());
  EXPECT_EQ(row->EntryCaptions(), (std::vector<std::string>{"Off", "On", "Auto", "(Default Auto)"}));
  // Entries count from 1. The dash has no entry, so the default entry is the fourth.
  EXPECT_EQ(row->Entries().Item(4)->Kind(), kItemEntry);
  EXPECT_EQ(row->Entries().Item("(default auto)"), row->Entries().Item(4));
}

TEST_F(ParamItemsTest, ChoosingTheDefaultEntryStoresTheDefaultAndShowsItsOwnText) {
  auto p = choiceParam();
  VerMgr::AddParamItem(list.Items(), p, true);
  MemPropItem* row = list.At(1);
  // The entry's caption is not one of the enumeration's names; choosing it must store 3, the
  // default, and not a text.
  list.Edit(cat, "", row, "(Default Auto)");
  EXPECT_EQ(p->Value, p->DefValue);
  EXPECT_EQ(row->Value(), "Auto");
  list.Edit(cat, "", row, "On");
  EXPECT_EQ(p->Value, Variant(int16_t(2)));
}

TEST_F(ParamItemsTest, AnEmptiedTextRowStoresTheDefaultAndShowsItWithItsUnit) {
  auto p = textParam();
  VerMgr::AddParamItem(list.Items(), p, true);
  MemPropItem* row = list.At(1);
  EXPECT_EQ(row->Kind(), kItemText);
  EXPECT_EQ(row->Value(), "19 C");
  list.Select(cat, "", row);
  row->SetValue("");
  // Selecting nothing leaves the row, which runs the shared steps: empty text, default 21.5,
  // stored, shown with its unit.
  list.Select(cat, "", nullptr);
  EXPECT_EQ(p->Value, p->DefValue);
  EXPECT_EQ(row->Value(), "21.5 C");
}

TEST_F(ParamItemsTest, ApplyChoiceOnATextRowAnswersFalseAndStoresNothing) {
  auto p = textParam();
  VerMgr::AddParamItem(list.Items(), p, true);
  list.At(1)->SetValue("25");
  // The typed 25 stays in the row only, and the parameter keeps 19. A null item is answered the
  // same way.
  EXPECT_FALSE(CfgCatCls::ApplyChoice("", &list, list.At(1)));
  EXPECT_FALSE(CfgCatCls::ApplyChoice("", &list, nullptr));
  EXPECT_EQ(p->Value, Variant(19.0));
}

TEST_F(ParamItemsTest, AnInvalidTextStaysInItsRowWhichBecomesCurrent) {
  auto p = textParam();
  auto q = choiceParam();
  VerMgr::AddParamItem(list.Items(), p, true);
  VerMgr::AddParamItem(list.Items(), q, true);
  MemPropItem* row = list.At(1);
  list.Select(cat, "", row);
  row->SetValue("warm");
  // Leaving the first row fails on "warm", so the selection goes back to it instead of moving on
  // to the second.
  list.Select(cat, "", list.At(2));
  EXPECT_EQ(list.CurrentItem(), row);
  EXPECT_EQ(row->Value(), "warm");
  EXPECT_EQ(p->Value, Variant(19.0));
  // Checked before Validate, which runs the same steps on the refused row once more.
  EXPECT_EQ(messages.shown.size(), 1u);
  EXPECT_FALSE(cat.Validate("", &list));
}

TEST_F(ParamItemsTest, RowsWithoutAParameterReadOnlyRowsAndGroupsAreLeftAlone) {
  auto p = textParam();
  PropItem* group = list.Items().Add(0, "G", "Group", kItemGroup);
  PropItem* plain = list.Items().Add(0, {}, "Plain", kItemText);
  PropItem* fixed = list.Items().Add(0, {}, "Fixed", kItemReadOnly);
  // The group and the read-only row carry a parameter, so only their kind can exempt them; the
  // plain row is a text row without one.
  group->SetTag(p);
  fixed->SetTag(p);
  for (PropItem* row : {group, plain, fixed}) {
    // In a text row with a parameter an empty text would be replaced by the default, so a row that
    // is still empty shows that no step touched it.
    row->SetValue("");
    EXPECT_TRUE(CfgCatCls::ValidateItem(row));
    CfgCatCls::ResetItemToDefault(row);
    CfgCatCls::ShowParamValue(row);
    CfgCatCls::ApplyItem(row);
    EXPECT_EQ(row->Value(), "");
  }
  EXPECT_EQ(p->Value, Variant(19.0));
}

TEST_F(ParamItemsTest, ClearingTheListForgetsTheCurrentItem) {
  VerMgr::AddParamItem(list.Items(), choiceParam(), true);
  // The current item is an entry inside the row, not the row itself. Clear must forget it too, or
  // the list would keep a pointer to an item that is gone.
  list.At(1)->Entries().Item(2)->MakeCurrent();
  list.Items().Clear();
  EXPECT_EQ(list.CurrentItem(), nullptr);
  EXPECT_EQ(list.Items().Count(), 0);
}

}  // namespace
