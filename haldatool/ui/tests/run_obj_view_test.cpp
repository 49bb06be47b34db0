// The I/O and run-object views over scripted model objects: which values they list, the mode
// dialog of a run object and its manual set point.
#include <gtest/gtest.h>

#include "controller_fakes.h"
#include "haldamodel/containers.h"
#include "haldaui/system_views.h"
#include "ui_fixture.h"

using namespace vek::halda;
using namespace vek::halda::uitest;

namespace {

// Items are numbered from 1 to Count(), so the result follows the order on screen.
std::vector<std::string> captions(PropListCtrl* list) {
  std::vector<std::string> out;
  for (int i = 1; i <= list->Items().Count(); ++i) out.push_back(list->At(i)->Caption());
  return out;
}

TEST(IoView, ListsTheApplicableValuesOfTheConfiguredChannels) {
  ViewHost host;
  auto io = std::make_shared<FakeIoSet>();
  // The false marks a value that does not apply; the view must leave it out of the list.
  io->inputs = {std::make_shared<FakeValue>("Room sensor"), std::make_shared<FakeValue>("Unused", false)};
  io->outputs = {std::make_shared<FakeValue>("Valve", true, "35 %")};
  // Set before the views are initialised and shown, so the lists have their source when they are
  // filled.
  host.tool.SetIoSet(io);
  auto view = std::make_shared<IoView>(*host.chrome, host.pages[3]);
  host.chrome->SetView(3, view);
  host.chrome->InitViews();
  host.chrome->ShowActiveView();
  ASSERT_TRUE(host.chrome->SwitchView(3));
  EXPECT_EQ(captions(view->Inputs()), std::vector<std::string>{"Room sensor"});
  EXPECT_EQ(captions(view->Outputs()), std::vector<std::string>{"Valve"});
  EXPECT_EQ(view->Outputs()->At(1)->Value(), "35 %");
  EXPECT_EQ(view->Inputs()->objectName(), "InputPropList");
  // Command 4 asks for a context menu, and 0 means that this view offers none.
  EXPECT_EQ(host.chrome->DoCmd(4), 0);
  host.screenshot("io_view");
}

// Puts three run objects into the tool's model and shows them in slot 6. Damper is analogue, Fan
// is digital, and Lighting is inactive. The mode dialog is replaced by a chooser that records what
// it was asked and answers from chosen, so the tests can drive OnBrowse without a window.
struct RunObjViewTest : ::testing::Test {
  RunObjViewTest() {
    auto set = std::make_shared<TesContainer>();
    set->AddChild(damper, "Damper");
    // The set gets a wrapper around fan, while the test keeps the inner object, so what is set on
    // fan later is seen through the wrapper.
    set->AddChild(std::make_shared<FakeDigObj>(fan), "Fan");
    set->AddChild(std::make_shared<FakeRunObj>("Lighting", false, false), "Lighting");
    host.tool.GetModelCollection().Add(set, "RunObjSet");
    fan->metrics = {std::make_shared<FakeValue>("Fan speed", true, "2")};
    view = std::make_shared<RunObjView>(*host.chrome, host.pages[6]);
    view->SetModeChooser(
        [this](QWidget*, const std::string& caption, const std::vector<std::string>& choices, std::string& mode) {
          asked.push_back(caption);
          offered = choices;
          // An empty chosen plays the user who cancels: mode stays untouched and false is
          // returned. Caption and choices are recorded in either case.
          if (chosen.empty()) return false;
          mode = chosen;
          return true;
        });
    host.chrome->SetView(6, view);
    host.chrome->InitViews();
    host.chrome->ShowActiveView();
    EXPECT_TRUE(host.chrome->SwitchView(6));
  }
  // Gives the first row with that caption, or null. "Mode" occurs in both lists, so the caller has
  // to say which list is meant.
  PropListItem* item(PropListCtrl* list, const std::string& caption) {
    for (int i = 1; i <= list->Items().Count(); ++i)
      if (list->At(i)->Caption() == caption) return list->At(i);
    return nullptr;
  }
  ViewHost host;
  std::shared_ptr<FakeRunObj> damper = std::make_shared<FakeRunObj>("Damper", true);
  std::shared_ptr<FakeRunObj> fan = std::make_shared<FakeRunObj>("Fan", false);
  std::shared_ptr<RunObjView> view;
  std::vector<std::string> asked, offered;
  std::string chosen;
};

TEST_F(RunObjViewTest, ListsTheActiveObjectsAnalogueAndDigitalApart) {
  // Lighting appears in neither list because it is not active. The analogue object shows its
  // output, the digital one its metric.
  EXPECT_EQ(captions(view->Analogue()), (std::vector<std::string>{"Damper", "Mode", "Output"}));
  EXPECT_EQ(captions(view->Digital()), (std::vector<std::string>{"Fan", "Mode", "Fan speed"}));
  EXPECT_EQ(item(view->Digital(), "Fan speed")->Key(), "VarFan speed");  // keyed by variable name
}

TEST_F(RunObjViewTest, TheModeDialogOffersTheObjectsChoices) {
  view->OnBrowse(item(view->Analogue(), "Mode"));
  EXPECT_EQ(asked, std::vector<std::string>{"Damper"});
  EXPECT_EQ(offered, (std::vector<std::string>{"Auto", "Manual", "Off"}));
  // The chooser was asked but cancelled, so no mode may reach the object.
  EXPECT_TRUE(damper->changes.empty());  // cancelled
  chosen = "Manual";
  view->OnBrowse(item(view->Analogue(), "Mode"));
  EXPECT_EQ(damper->changes, std::vector<std::string>{"Manual"});
  // In manual mode the set point is shown for editing instead of the output.
  EXPECT_EQ(captions(view->Analogue()), (std::vector<std::string>{"Damper", "Mode", "Manual set point"}));
  EXPECT_EQ(item(view->Analogue(), "Manual set point")->Kind(), kItemText);
}

TEST_F(RunObjViewTest, AnEditedSetPointIsValidatedThenWritten) {
  damper->mode = "Manual";
  // The mode was changed directly on the object, so the list has to be filled again before the set
  // point row exists.
  view->FillLists();
  PropListItem* setp = item(view->Analogue(), "Manual set point");
  ASSERT_NE(setp, nullptr);
  bool cancel = false;
  view->OnAfterEdit(setp, cancel);  // no change pending: nothing happens
  EXPECT_TRUE(damper->validated.empty());
  setp->SetValue("high");
  // Marks the edit as pending. Without this call OnAfterEdit does nothing, as shown just above.
  view->OnChange(setp, "Value");
  view->OnAfterEdit(setp, cancel);
  EXPECT_EQ(damper->validated, std::vector<std::string>{"high"});
  EXPECT_TRUE(damper->setpoints.empty());
  // A refused value stays pending and its row stays current, so the user can correct it.
  EXPECT_TRUE(view->PendingEdit());
  EXPECT_EQ(view->Analogue()->CurrentItem(), setp);
  setp->SetValue("45 C");
  // No second OnChange is needed, since the refused edit is still pending.
  view->OnAfterEdit(setp, cancel);
  // The typed "45 C" is written as the bare "45", and the row then shows "45 %" with the object's
  // own unit.
  EXPECT_EQ(damper->setpoints, std::vector<std::string>{"45"});
  EXPECT_FALSE(view->PendingEdit());
  EXPECT_EQ(item(view->Analogue(), "Manual set point")->Value(), "45 %");
  host.screenshot("run_obj_view");
}

}  // namespace
