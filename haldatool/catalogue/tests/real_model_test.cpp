// The start-up with the model's own classes: the categories, the I/O set, the alarms and the run
// objects the program builds, as the views and documents find them.
#include "haldamodel/ai_cfg.h"
#include "haldamodel/alarms.h"
#include "haldamodel/gen_cfg_cat.h"
#include "haldamodel/io_cfg.h"
#include "haldamodel/io_set.h"
#include "haldamodel/run_objs.h"
#include "haldamodel/sys_cfg.h"
#include "tables_fixture.h"

namespace halda_test {
namespace {

class RealModel : public TablesTest {
 protected:
  // The body runs after the constructor of TablesTest and before GoogleTest calls SetUp, so the
  // flag can steer only what the fixture does from then on.
  RealModel() { realModel = true; }
};

TEST_F(RealModel, TheCategoriesAreTheModelsOwnInTheirOrder) {
  const auto& cats = tool.GetCfgCatSet()->GetCategories();
  const std::vector<std::string> keys = {"SysCfg", "CTRL_CFG", "IoCfg", "VALVE_CFG", "AiCfg", "MISC_CFG"};
  // Has to stop the test on a mismatch, because the loop and the casts below index the collection
  // by position.
  ASSERT_EQ(cats.Count(), keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(cats.Key(i), keys[i]);
    // Images count from 1 in the order of the categories: SysCfg at position 0 has 1, MISC_CFG at
    // position 5 has 6.
    EXPECT_EQ(cats.Item(i)->Image(""), int16_t(i + 1)) << keys[i];
  }
  EXPECT_TRUE(std::dynamic_pointer_cast<SysCfg>(cats.Item(0)));
  EXPECT_TRUE(std::dynamic_pointer_cast<IoCfg>(cats.Item(2)));
  EXPECT_TRUE(std::dynamic_pointer_cast<AiCfg>(cats.Item(4)));
  auto misc = std::dynamic_pointer_cast<GenCfgCat>(cats.Item(5));
  ASSERT_TRUE(misc);
  EXPECT_EQ(misc->GetName(), "MISC_CFG");
  ASSERT_EQ(misc->GetParamGroups().size(), 10u);
  // The tenth parameter of the last group must be the tool's own object, not a copy of it.
  EXPECT_EQ(misc->GetParamGroups().back()->GetParams()[9], tool.GetParam(474));
  auto valve = std::dynamic_pointer_cast<GenCfgCat>(cats.Item(3));
  ASSERT_TRUE(valve);
  EXPECT_EQ(valve->Label(""), "T540");
  // The model finds the I/O configuration the categories hold.
  auto toolAccess = NewToolModelAccess(tool);
  EXPECT_EQ(toolAccess->GetIoCfg(), cats.Item(2));
}

// Checks access by position and by key. The keys put the kind first, as in "UDO3", the form that
// GetIoMetric turns a tree name such as "3UDO" into.
TEST_F(RealModel, TheIoSetHoldsItsMetricsInKeyOrder) {
  auto io = std::dynamic_pointer_cast<IoSet>(tool.GetIoSet());
  ASSERT_TRUE(io);
  const auto& metrics = io->GetMetrics();
  ASSERT_EQ(metrics.Count(), 25u);
  EXPECT_EQ(metrics.Key(0), "UAI1");
  EXPECT_EQ(metrics.Key(8), "CI");
  EXPECT_EQ(metrics.Key(24), "UDO3");
  EXPECT_EQ(io->GetMetric("AI1")->GetName(), "HaldaAI1Raw");
  EXPECT_EQ(io->GetMetric("UDO3")->GetName(), "HaldaUDigOut3");
}

TEST_F(RealModel, TheAlarmsLabelTheirParametersAndSitInTheirGroups) {
  auto set = std::dynamic_pointer_cast<AlarmSet>(tool.GetAlarmSet());
  ASSERT_TRUE(set);
  auto toolAccess = NewToolModelAccess(tool);
  EXPECT_EQ(toolAccess->GetAlarmSet(), set);
  ASSERT_EQ(set->GetParams().size(), 2u);
  EXPECT_EQ(set->GetParams()[0], tool.GetParam(375));
  // The alarm puts its own label in front as context: without the model's alarms these two
  // parameters read T667 and T666, here T400 comes before the backslash.
  EXPECT_EQ(tool.GetParam(686)->GetLabel(2), "T400\\T667");
  EXPECT_EQ(tool.GetParam(704)->GetLabel(2), "T400\\T666");
  ASSERT_EQ(set->GetAlarmGrps().size(), 2u);
  auto second = set->GetAlarmGrps()[1];
  EXPECT_EQ(second->Label(), "T264");
  // Compared by pointer: the groups hold the same alarm objects that the tables hand out.
  EXPECT_EQ(second->GetAlarm(2), tables.GetAlarm(2));
  EXPECT_EQ(set->GetAlarmGrps()[0]->GetAlarm(3), tables.GetAlarm(3));
  auto alarm0 = std::dynamic_pointer_cast<Alarm>(tables.GetAlarm(0));
  ASSERT_TRUE(alarm0);
  EXPECT_EQ(alarm0->No, 0);
  EXPECT_EQ(alarm0->Label, "T400");
  // Alarms count from 0 but the controller's names from 1, so alarm 0 belongs to AlaPt1 and to
  // category element 1.
  EXPECT_EQ(alarm0->GetStatusVar()->GetName(), "AlaData.AlaPt1_Status");
  EXPECT_EQ(alarm0->GetParams()[0]->GetName(), "HaldaALarmCategory(1)");
}

TEST_F(RealModel, TheRunObjectsAreTheModelsOwn) {
  auto digital = std::dynamic_pointer_cast<TesContainer>(tool.GetRunObjSet()->GetChild("RunDigObjSet"));
  auto analogue = std::dynamic_pointer_cast<TesContainer>(tool.GetRunObjSet()->GetChild("RunAnaObjSet"));
  // Both containers are dereferenced below, so a missing one has to end the test here.
  ASSERT_TRUE(digital && analogue);
  auto fan = std::dynamic_pointer_cast<RunDigObj>(digital->GetChild("FANCTRL"));
  ASSERT_TRUE(fan);
  // Found by the variable's name, and the very object of the state table, so the run object and
  // the table share one metric.
  EXPECT_EQ(fan->GetMetric("HaldaFanSpeed"), tables.GetStateMetric(4));
  EXPECT_TRUE(fan->GetMetric("HaldaFanSelect"));
  auto heating = std::dynamic_pointer_cast<RunAnaObj>(analogue->GetChild("HEATING"));
  ASSERT_TRUE(heating);
  EXPECT_EQ(heating->GetSetpVar()->GetName(), "HaldaHeatOutputManual");
  EXPECT_TRUE(std::dynamic_pointer_cast<RunDigObj>(digital->GetChild("LIGTHNING")));
}

}  // namespace
}  // namespace halda_test
