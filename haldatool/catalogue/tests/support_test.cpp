// Which parameters and metrics a document has by model and version, the policies on the damper
// table number and the room unit, and the menu states.
#include <algorithm>

#include "tables_fixture.h"

namespace halda_test {
namespace {

using Support = TablesTest;

// Opens documents of chosen models and versions with the fixture's document() and reads what that
// leaves on parameters, metrics and menus. Whether an item is supported is checked after opening a
// document; whether it is applicable is asked again after a value changes, with no further call in
// between. Cases in a test share the same objects, so a later document must overwrite what an
// earlier one set. The model codes have gaps, so they cannot be worked out from the number in the
// series: ModelB(14) is 6314 but ModelB(18) is 6321.
TEST(ModelTable, HoldsTheEnumerationsCodesInIncreasingOrderBySeries) {
  // Sorts a copy. Equality then shows both that kByNumber is ascending and that it holds the same
  // codes as kAll.
  auto sorted = ModelCodes::kAll;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, ModelCodes::kByNumber);
  EXPECT_EQ(ModelA(1), 6201);
  EXPECT_EQ(ModelA(5), 6205);
  EXPECT_EQ(ModelB(14), 6314);
  EXPECT_EQ(ModelB(18), 6321);
  EXPECT_EQ(ModelB(22), 6331);
  EXPECT_EQ(ModelC(1), 6801);
  EXPECT_EQ(ModelC(12), 6824);
  for (int32_t m : ModelCodes::kRunHaldaProgram) EXPECT_GE(m, ModelC(1));
}

TEST_F(Support, FollowsModelAndVersion) {
  // Neighbouring rows sit on either side of a limit. For ModelB(13), 474 is there at 1.4.2 and
  // gone at 1.4.3, yet 1.2.9 still has it: the minor version outranks the number. 506 goes at
  // 1.5.1 for ModelB(16) but stays for ModelB(15).
  const struct {
    int32_t model;
    CfgVersion version;
    std::vector<int> numbers;
    bool supported;
  } cases[] = {
      {ModelB(14), V(1, 1), {479, 480, 481, 482, 483, 495, 496}, false},
      {ModelB(14), V(1, 3), {479, 480, 481, 482, 483, 495, 496}, true},
      {ModelB(13), V(1, 4, 2), {474, 477, 478}, true},
      {ModelB(13), V(1, 4, 3), {474, 477, 478}, false},
      {ModelB(13), V(1, 7, 3), {474, 477, 478}, false},
      {ModelB(13), V(1, 2, 9), {474, 477, 478}, true},
      {ModelB(16), V(1, 5, 0), {506}, true},
      {ModelB(16), V(1, 5, 1), {506}, false},
      {ModelB(15), V(1, 5, 1), {506}, true},
      {ModelC(1), V(1, 0), {550, 600, 645, 646, 685, 686, 694, 704, 712}, true},
      {ModelC(12), V(1, 4), {550, 694, 704, 712}, true},
      {ModelB(22), V(1, 4), {550, 600, 694, 704, 712}, false},
      {ModelA(1), V(1, 4), {550, 694, 704, 712}, false},
      {ModelA(1), V(1, 0), {245}, false},
      {ModelA(1), V(1, 1), {245}, true},
      {ModelB(3), V(1, 1), {245}, true},
      {ModelC(4), V(1, 1), {245}, true},
      {ModelC(4), V(1, 0), {245}, false},
      {ModelB(14), V(1, 3), {227}, true},
      {ModelB(13), V(1, 3), {227}, false},
      {ModelA(2), V(1, 0), {487}, true},
      {ModelA(3), V(1, 0), {487}, false},
  };
  for (const auto& c : cases) {
    document(c.model, c.version);
    for (int n : c.numbers)
      EXPECT_EQ(p(n)->IsSupported(), c.supported) << "model " << c.model << " version " << c.version.major << "."
                                                  << c.version.minor << " number " << c.version.number << ": " << n;
  }
}

TEST_F(Support, LeavesTheParametersItDoesNotNameAlone) {
  // The two get opposite states first, so a rule that forced either value on both would be
  // noticed. They lie between 694 and 704, whose support does change with the series.
  p(695)->SetSupported(false);
  p(703)->SetSupported(true);
  document(ModelC(1), V(1, 4));
  EXPECT_FALSE(p(695)->IsSupported());
  EXPECT_TRUE(p(703)->IsSupported());
  document(ModelB(1), V(1, 4));
  EXPECT_FALSE(p(695)->IsSupported());
  EXPECT_TRUE(p(703)->IsSupported());
}

TEST_F(Support, ShowsTheDamperMetricsFromVersion13OfB14AndBypassOrPresence) {
  document(ModelB(14), V(1, 1));
  EXPECT_FALSE(tables.GetMetric(6)->IsSupported());
  EXPECT_FALSE(tables.GetMetric(10)->IsSupported());
  EXPECT_TRUE(tables.GetStateMetric(9)->IsSupported());
  EXPECT_FALSE(tables.GetStateMetric(10)->IsSupported());
  document(ModelB(14), V(1, 3));
  EXPECT_EQ(tables.GetMetric(6)->GetName(), "DamperOutput");
  EXPECT_TRUE(tables.GetMetric(6)->IsSupported());
  EXPECT_EQ(tables.GetMetric(10)->GetName(), "AirflowTotal");
  EXPECT_TRUE(tables.GetMetric(10)->IsSupported());
  EXPECT_FALSE(tables.GetStateMetric(9)->IsSupported());
  EXPECT_TRUE(tables.GetStateMetric(10)->IsSupported());
  for (const auto& v : {V(1, 0), V(1, 1), V(1, 2), V(1, 5), V(2, 0)}) {
    document(ModelA(1), v);
    // Unequal flags mean that exactly one of the two metrics is supported at each version.
    EXPECT_NE(tables.GetStateMetric(9)->IsSupported(), tables.GetStateMetric(10)->IsSupported());
  }
}

TEST_F(Support, TheDamperTableNumberDecidesBothPolicies) {
  document(ModelB(14), V(1, 3));
  const struct {
    int16_t table;
    bool first, second;
  } cases[] = {{6, true, true}, {5, false, true}, {7, true, false}};
  // The table number changes within one open document. Table 6 satisfies both policies, 5 just the
  // second and 7 just the first, so neither is the plain opposite of the other.
  for (const auto& c : cases) {
    p(479)->Value = Variant(c.table);
    EXPECT_EQ(tables.GetMetric(6)->IsApplicable(), c.first) << c.table;
    EXPECT_EQ(tables.GetMetric(10)->IsApplicable(), c.first) << c.table;
    EXPECT_EQ(p(111)->IsApplicable(), c.second) << c.table;
    EXPECT_EQ(tables.GetStateMetric(5)->IsApplicable(), c.second) << c.table;
    EXPECT_EQ(tables.GetPidMetric(3)->IsApplicable(), c.second) << c.table;
  }
}

TEST_F(Support, TheRoomUnitAppliesFromTheThirdSeries) {
  document(ModelC(1), V(1, 4));
  EXPECT_TRUE(p(341)->IsApplicable());
  p(340)->Value = Variant(int16_t(ModelB(22)));
  // Support is forced on, so the refusal comes from the model code now in parameter 340 and not
  // from missing support.
  p(341)->SetSupported(true);
  EXPECT_FALSE(p(341)->IsApplicable());
}

TEST_F(Support, ValuePoliciesFollowTheControllerModeAndOutputs) {
  document(ModelB(16), V(1, 4));
  const struct {
    int number, dependsOn, value;
    bool applicable;
  } cases[] = {
      {472, 85, 4, true},  {472, 85, 5, true}, {472, 85, 8, true},  {473, 85, 6, false},
      {464, 85, 5, false}, {465, 85, 4, true}, {517, 16, 5, true},  {517, 16, 4, false},
      {518, 17, 6, true},  {515, 18, 6, true}, {516, 18, 5, false},
  };
  // Values pile up from row to row, and each row sets just the parameter it depends on. 517
  // therefore turns from applicable to not applicable as 16 goes from 5 to 4.
  for (const auto& c : cases) {
    p(c.dependsOn)->Value = Variant(int16_t(c.value));
    EXPECT_EQ(p(c.number)->IsApplicable(), c.applicable) << c.number << " with " << c.dependsOn << " = " << c.value;
  }
}

TEST_F(Support, MenusFollowTheSeriesAndTheVEKMode) {
  document(ModelC(3), V(1, 4));
  EXPECT_TRUE(enabled["TOOLS/RELOAD_MODULE"]);
  EXPECT_TRUE(enabled["TOOLS/SET_MOD_DATE_TIME"]);
  for (const char* item : {"FILE/NEW", "FILE/OPEN", "TOOLS/COM_SETTINGS", "TOOLS/CHANGE_ADDR"})
    EXPECT_TRUE(shown[item]);
  // Set before document(), so that the menu states are worked out with the new mode.
  vekMode = true;
  document(ModelB(22), V(1, 4));
  EXPECT_FALSE(enabled["TOOLS/RELOAD_MODULE"]);
  EXPECT_FALSE(enabled["TOOLS/SET_MOD_DATE_TIME"]);
  for (const char* item : {"FILE/NEW", "FILE/OPEN", "TOOLS/COM_SETTINGS", "TOOLS/CHANGE_ADDR"})
    EXPECT_FALSE(shown[item]) << item;
}

}  // namespace
}  // namespace halda_test
