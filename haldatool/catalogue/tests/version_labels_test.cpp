// The lists, defaults and labels that follow the model, the version and the controller mode.
#include "tables_fixture.h"

namespace halda_test {
namespace {

using VersionLabels = TablesTest;

// SetVersionLabels appends text 1030 to the label of parameter 3. It first sets the plain text
// 1003 again, so the second run starts from "T1003" and not from "T1003/T1030".
TEST_F(VersionLabels, RunTwiceLeavesOneSuffixOnTheSecondInput) {
  for (int32_t model : {ModelA(1), ModelB(3), ModelB(14)}) {
    document(model, V(1, 4));
    tables.SetVersionLabels(tool);
    tables.SetVersionLabels(tool);
    EXPECT_EQ(p(3)->GetLabel(2), "T1003/T1030") << model;
  }
  // The third series skips the branch that adds the suffix, so the plain label stays.
  document(ModelC(2), V(1, 4));
  tables.SetVersionLabels(tool);
  EXPECT_EQ(p(3)->GetLabel(2), "T1003");
}

// The value 9 is a marker put in after the document is opened; it survives only if the run leaves
// these defaults alone. ModelC(6) still gets 5 as the default of parameter 13, and ModelB(3) then
// shows the same inputs being overwritten.
TEST_F(VersionLabels, TheThirdSeriesKeepsThePackagesDefaultsOfTheInputs) {
  document(ModelC(6), V(1, 4));
  for (int n : {0, 2, 3}) p(n)->DefValue = Variant(int16_t(9));
  tables.SetVersionLabels(tool);
  for (int n : {0, 2, 3}) EXPECT_EQ(p(n)->DefValue, Variant(int16_t(9))) << n;
  EXPECT_EQ(p(13)->DefValue, Variant(int16_t(5)));
  EXPECT_EQ(listOf(*p(1)), "T201");
  document(ModelB(3), V(1, 4));
  tables.SetVersionLabels(tool);
  EXPECT_EQ(p(0)->DefValue, Variant(int16_t(0)));
  EXPECT_EQ(p(2)->DefValue, Variant(int16_t(3)));
  EXPECT_EQ(p(3)->DefValue, Variant(int16_t(2)));
}

// Some rows differ in one point only: ModelB(4) moves from list 213 to 367 between 1.3 and 1.4.
// ModelA(5) shares its list with ModelA(1) but its default with ModelA(2).
TEST_F(VersionLabels, ModelAndVersionChooseTheControllerModeList) {
  const struct {
    int32_t model;
    CfgVersion version;
    int16_t modeDefault;
    const char* list;
  } cases[] = {
      {ModelA(2), V(1, 4), 2, "T390"},  {ModelA(1), V(1, 4), 3, "T389"},  {ModelA(5), V(1, 0), 2, "T389"},
      {ModelB(14), V(1, 4), 3, "T360"}, {ModelB(4), V(1, 3), 3, "T213"},  {ModelB(4), V(1, 4), 3, "T367"},
      {ModelB(18), V(1, 4), 3, "T366"}, {ModelB(22), V(1, 4), 3, "T213"},
  };
  for (const auto& c : cases) {
    document(c.model, c.version);
    tables.SetVersionLabels(tool);
    EXPECT_EQ(p(85)->DefValue, Variant(c.modeDefault)) << c.model;
    EXPECT_EQ(listOf(*p(85)), c.list) << c.model;
  }
}

// After the first full run only SetupRunDigObjs is called, which must be enough when parameter 85
// changes. Mode 3 has no numbered valve labels, so "T1240" proves that the labels of mode 7 are
// taken back.
TEST_F(VersionLabels, TheControllerModeRelabelsTheValvesAndSwitchesTheOutputLists) {
  document(ModelB(16), V(1, 4));
  p(85)->Value = Variant(int16_t(1));
  tables.SetVersionLabels(tool);
  EXPECT_EQ(p(225)->GetLabel(2), "T1225 1");
  EXPECT_EQ(listOf(*p(6)), "T239");
  p(85)->Value = Variant(int16_t(7));
  tables.SetupRunDigObjs(tool);
  const struct {
    int number;
    const char* label;
  } cases[] = {{225, "T1226 1"}, {226, "T1226 2"}, {240, "T1241 1"},
               {241, "T1241 2"}, {243, "T1244 1"}, {244, "T1244 2"}};
  for (const auto& c : cases) EXPECT_EQ(p(c.number)->GetLabel(2), c.label) << c.number;
  EXPECT_EQ(listOf(*p(6)), "T241");
  EXPECT_EQ(listOf(*p(16)), "T375");
  EXPECT_EQ(listOf(*p(11)), "T249");
  p(85)->Value = Variant(int16_t(3));
  tables.SetupRunDigObjs(tool);
  EXPECT_EQ(p(240)->GetLabel(2), "T1240");
  EXPECT_EQ(listOf(*p(17)), "T376");
}

// The current values of 11 and 12 follow parameter 487, while their defaults stay 0.
TEST_F(VersionLabels, TheThermalFunctionSetsTheFirstSeriesOutputsAtOnce) {
  document(ModelA(1), V(1, 4));
  p(487)->Value = Variant(int16_t(0));
  tables.SetVersionLabels(tool);
  EXPECT_EQ(p(11)->Value, Variant(int16_t(0)));
  EXPECT_EQ(p(12)->Value, Variant(int16_t(0)));
  p(487)->Value = Variant(int16_t(1));
  tables.SetupRunDigObjs(tool);
  EXPECT_EQ(p(11)->Value, Variant(int16_t(1)));
  EXPECT_EQ(p(12)->Value, Variant(int16_t(1)));
  EXPECT_EQ(p(11)->DefValue, Variant(int16_t(0)));
  EXPECT_EQ(listOf(*p(11)), "T383");
}

// Room unit 7 gives list 220 in the third series whatever the fan count; ModelB(16) with the same
// unit goes by its one fan to 190. An empty unit with two fans gives 191, three fans give 250.
TEST_F(VersionLabels, TheFanModeListFollowsTheRoomUnitAndTheFanSpeeds) {
  auto fan = HalTool::NewMetric("HaldaFanSelect", "T268", "", 0, nullptr);
  tables.SetFanModeVar(fan);
  const struct {
    int32_t model;
    Variant roomUnit;
    int16_t fans;
    const char* list;
  } cases[] = {
      {ModelC(1), Variant(int16_t(7)), 1, "T220"},  {ModelC(1), Variant(int16_t(7)), 2, "T220"},
      {ModelB(16), Variant(int16_t(7)), 1, "T190"}, {ModelC(1), Variant(), 2, "T191"},
      {ModelC(1), Variant(int16_t(3)), 3, "T250"},
  };
  for (const auto& c : cases) {
    document(c.model, V(1, 4));
    // Both values are set after document(), which opens the parameters, and before the run that
    // reads them.
    p(341)->Value = c.roomUnit;
    p(91)->Value = Variant(c.fans);
    tables.SetVersionLabels(tool);
    EXPECT_EQ(listOf(*fan), c.list) << c.model;
  }
}

// The host callback of the fixture records each tab's last state in the map read here.
TEST_F(VersionLabels, AlarmAndTimeGroupTabsShowForTheThirdSeriesOnly) {
  const struct {
    int32_t model;
    bool shown;
  } cases[] = {{ModelA(3), false}, {ModelB(22), false}, {ModelC(1), true}, {ModelC(12), true}};
  for (const auto& c : cases) {
    document(c.model, V(1, 4));
    tables.SetVersionLabels(tool);
    EXPECT_EQ(tabs[2], c.shown) << c.model;
    EXPECT_EQ(tabs[4], c.shown) << c.model;
  }
}

}  // namespace
}  // namespace halda_test
