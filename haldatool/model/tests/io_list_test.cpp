// The I/O configuration in a property list held in memory: the rows of each model, their states,
// the check against two rows of a kind with one function, the open state of the groups and the
// jobs on a group row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "haldamodel/io_cfg.h"
#include "haldamodel/prop_list.h"
#include "io_fakes.h"
#include "job_fakes.h"

using namespace vek::halda;
using halda_test::IoTest;

namespace {

class HaldaIoList : public IoTest {
 protected:
  /// The list built for the model.
  void show(int modelCode) {
    model.setModel(modelCode);
    model.io->OnShow({}, &list);
  }
  std::vector<std::string> keys() {
    std::vector<std::string> k;
    for (int32_t i = 1; i <= list.Items().Count(); ++i) k.push_back(list.At(i)->Key());
    return k;
  }
  MemPropItem* row(const std::string& key) { return static_cast<MemPropItem*>(list.Items().Item(key)); }
  bool has(const std::string& key) { return row(key) != nullptr; }

  MemPropList list;
};

}  // namespace

TEST_F(HaldaIoList, RowsOfA68Model) {
  show(6801);
  const std::vector<std::string> expected = {"AIS", "AI0", "AI1", "DIS",     "DI0",     "DI1",     "DI2",
                                             "CI3", "DOS", "DO0", "DO1",     "DO2",     "DO3",     "DO4",
                                             "DO5", "DO6", "DO7", "DISNCNO", "DINCNO0", "DINCNO1", "DINCNO2"};
  EXPECT_EQ(keys(), expected);
  for (const char* k : {"DO0", "DO1", "DO2"}) EXPECT_FALSE(row(k)->Enabled()) << k;
  EXPECT_TRUE(row("DO3")->Enabled());
  EXPECT_EQ(row("DO3")->Kind(), kItemChoice);
  EXPECT_EQ(row("CI3")->Tag(), model.param(30));
  EXPECT_EQ(row("DINCNO2")->Tag(), model.param(52));
  EXPECT_EQ(row("DINCNO2")->Description(), "text 287");
  EXPECT_EQ(row("AIS")->Caption(), "text 721");
  EXPECT_EQ(row("AIS")->Kind(), kItemGroup);
  EXPECT_EQ(row("AI1")->Caption(), "Label 1");
  EXPECT_EQ(row("AI1")->Value(), "Unused");
  EXPECT_EQ(row("AI1")->EntryCaptions().front(), "Unused");
}

TEST_F(HaldaIoList, SmallModelsHaveReadOnlyOutputsAndTheDoSelections) {
  show(6204);
  EXPECT_TRUE(has("UDINCNO0"));
  EXPECT_TRUE(has("DONCNO4"));
  EXPECT_TRUE(has("DONCNO5"));
  EXPECT_EQ(row("DONCNO4")->Tag(), model.param(490));
  EXPECT_EQ(row("DONCNO5")->Tag(), model.param(491));
  for (int p = 0; p < 5; ++p) EXPECT_EQ(row("DO" + std::to_string(p))->Kind(), kItemReadOnly) << p;
  EXPECT_FALSE(has("CI1"));
  // The universal input's NC/NO row follows its function.
  EXPECT_FALSE(row("UDINCNO0")->Enabled());
  model.set(5, 1);
  model.io->OnShow({}, &list);
  EXPECT_TRUE(row("UDINCNO0")->Enabled());
}

TEST_F(HaldaIoList, StatesOfA63Model) {
  show(6314);
  EXPECT_FALSE(has("DOS"));
  EXPECT_FALSE(has("DO0"));
  EXPECT_FALSE(has("DOSNCNO"));
  EXPECT_EQ(row("AI1")->Kind(), kItemReadOnly);
  EXPECT_EQ(row("AI0")->Kind(), kItemChoice);
  EXPECT_TRUE(row("DINCNO1")->Enabled());
  // Choosing function 2 for the second DI disables its NC/NO row at once.
  list.Edit(*model.io, {}, row("DI1"), "F2");
  EXPECT_EQ(model.param(3)->Value, Variant(int16_t(2)));
  EXPECT_FALSE(row("DINCNO1")->Enabled());
  list.Edit(*model.io, {}, row("DI1"), "F3");
  EXPECT_TRUE(row("DINCNO1")->Enabled());
}

TEST_F(HaldaIoList, ModelsWithReadOnlyAnalogueAndUniversalOutputs) {
  show(6203);
  EXPECT_EQ(row("AO0")->Kind(), kItemReadOnly);
  EXPECT_EQ(row("AO1")->Kind(), kItemReadOnly);
  show(6321);
  EXPECT_EQ(row("UO2")->Kind(), kItemChoice);
  show(6305);
  EXPECT_FALSE(has("UO0"));
  show(6803);
  EXPECT_EQ(row("AO0")->Kind(), kItemChoice);
  EXPECT_FALSE(row("DO2")->Enabled());
  show(6804);
  EXPECT_TRUE(row("DO2")->Enabled());
}

TEST_F(HaldaIoList, TwoRowsOfAKindWithOneFunctionFail) {
  struct Case {
    int model;
    int first, second, value;
    const char* current;  // the row made current; null: validation passes
  } cases[] = {
      {6801, 0, 1, 1, "AI1"},                            // two AI with F1
      {6801, 0, 1, 0, nullptr},                          // two unused AI
      {6801, 2, 4, 3, "DI2"},   {6204, 8, 9, 3, "DO1"},  // both read-only
      {6321, 16, 18, 4, "UO2"},
  };
  for (const Case& c : cases) {
    model.set(c.first, c.value);
    model.set(c.second, c.value);
    messages.shown.clear();
    show(c.model);
    const bool ok = model.io->Validate({}, &list);
    EXPECT_EQ(ok, c.current == nullptr) << c.model << " " << c.first;
    if (c.current) {
      ASSERT_EQ(messages.shown.size(), 1u);
      EXPECT_EQ(messages.shown[0], "Two with F" + std::to_string(c.value));
      ASSERT_NE(list.CurrentItem(), nullptr);
      EXPECT_EQ(list.CurrentItem()->Key(), c.current);
    } else {
      EXPECT_TRUE(messages.shown.empty());
    }
    model.set(c.first, 0);
    model.set(c.second, 0);
  }
}

TEST_F(HaldaIoList, DifferentKindsAndNcNoRowsMayShareAValue) {
  model.set(0, 2);   // AI0
  model.set(2, 2);   // DI0
  model.set(30, 2);  // CI
  model.set(3, 2);   // DI1 ... and DI0: a duplicate of the DI kind
  show(6801);
  EXPECT_FALSE(model.io->Validate({}, &list));
  model.set(3, 0);
  model.io->OnShow({}, &list);
  EXPECT_TRUE(model.io->Validate({}, &list));
}

TEST_F(HaldaIoList, ClosedGroupStaysClosed) {
  show(6801);
  EXPECT_TRUE(row("AIS")->Expanded());
  row("AIS")->SetExpanded(false);
  EXPECT_TRUE(model.io->Validate({}, &list));
  MemPropList again;
  model.io->OnShow({}, &again);
  EXPECT_FALSE(again.Items().Item("AIS")->Expanded());
  EXPECT_TRUE(again.Items().Item("DIS")->Expanded());
  // Open again for whoever runs next.
  again.Items().Item("AIS")->SetExpanded(true);
  model.io->Validate({}, &again);
}

TEST_F(HaldaIoList, GroupRowRunsTheJobOnItsGroup) {
  halda_test::RecordingView view;
  halda_test::ScriptedController controller;
  halda_test::JobServicesInstalled installed(view, controller);
  show(6801);
  for (int n : {0, 3, 30, 8}) model.set(n, 1);  // AI0, DI1, CI, DO0 differ from their defaults
  EXPECT_EQ(model.io->OnCmd({}, &list, row("DIS"), kCmdDefaults), 0);
  EXPECT_TRUE(view.saw("clear dialog"));
  EXPECT_EQ(view.listed, 2u);  // DI1 and the counter input
  view.log.clear();
  EXPECT_EQ(model.io->OnCmd({}, &list, row("AI0"), kCmdDefaults), 0);
  EXPECT_EQ(view.listed, 1u);
  view.log.clear();
  EXPECT_EQ(model.io->OnCmd({}, &list, row("DIS"), kCmdWhichMenu), 0);
  EXPECT_EQ(model.io->OnCmd({}, &list, row("DIS"), kCmdItemButton), 0);
  EXPECT_TRUE(view.log.empty());
}
