// What the start-up assembles: the categories in their order, the I/O metrics, the alarm points
// and their groups, and the run objects.
#include "tables_fixture.h"

namespace halda_test {
namespace {

using Structure = TablesTest;

// Walks the object graph that stands ready when a test body starts, casting its items to the
// fixture's fake types to read back what each one was given. Shared parts are checked by pointer:
// parameters against tool.GetParam, metrics and alarms against the tables, validators against each
// other. Just the last test opens a document, to see a run object's list change afterwards. The
// helper cat gives null if the category found is not a FakeCategory.
std::shared_ptr<FakeCategory> cat(TesTool& tool, const std::string& key) {
  return std::dynamic_pointer_cast<FakeCategory>(tool.GetCfgCatSet()->GetCategory(key));
}

TEST_F(Structure, CategoriesComeInTheirOrderWithImagesOneToSix) {
  const auto& cats = tool.GetCfgCatSet()->GetCategories();
  const std::vector<std::string> keys = {"SysCfg", "CTRL_CFG", "IoCfg", "VALVE_CFG", "AiCfg", "MISC_CFG"};
  ASSERT_EQ(cats.Count(), keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(cats.Key(i), keys[i]);
    // Images count from one while positions count from zero, so "SysCfg" at 0 has image 1 and
    // "MISC_CFG" at 5 has image 6.
    EXPECT_EQ(cats.Item(i)->Image(""), int16_t(i + 1)) << keys[i];
  }
  EXPECT_EQ(tool.GetSysCfg(), cats.Item(0));
  EXPECT_EQ(tool.GetIoCfg(), cats.Item(2));
  EXPECT_EQ(cat(tool, "SysCfg")->picture, tool.GetImagesFolder() + "\\Halda Pictures\\HaldaPicture1.bmp");
  // One validator is made, and the three categories compared below share it, so a change to it
  // reaches them all.
  EXPECT_EQ(parts.validators, 1);
  EXPECT_EQ(cat(tool, "CTRL_CFG")->validator, cat(tool, "MISC_CFG")->validator);
  EXPECT_EQ(cat(tool, "VALVE_CFG")->validator, cat(tool, "MISC_CFG")->validator);
}

TEST_F(Structure, GroupsHoldTheCataloguesOwnParameters) {
  const auto misc = cat(tool, "MISC_CFG");
  ASSERT_EQ(misc->groups.size(), 10u);
  const auto& last = misc->groups.back()->GetParams();
  int freeCool = 0;
  for (const auto& p : last)
    if (p->GetName() == "HaldaFreeCoolAvailable") ++freeCool;
  // Two entries of this group carry the same name, so a name alone does not identify a parameter;
  // the positions below are checked by number.
  EXPECT_EQ(freeCool, 2);
  EXPECT_EQ(last[9], tool.GetParam(474));
  EXPECT_EQ(last[11], tool.GetParam(506));
  const auto valve = cat(tool, "VALVE_CFG");
  EXPECT_EQ(valve->label, "T540");
  EXPECT_EQ(valve->groups[0]->Name, "KTB_VALVE_TYPE");
  EXPECT_EQ(valve->groups[0]->Label, "T540");
  // Group and index count from zero. Names are compared exactly, including the differing case of
  // "AirLevelFive" and "AirlevelFour".
  const struct {
    const char* category;
    size_t group;
    size_t index;
    int number;
    const char* name;
  } cases[] = {
      {"CTRL_CFG", 0, 0, 85, "HaldaControllerMode"},
      {"CTRL_CFG", 1, 8, 516, "HaldaMaxECFanSpeed"},
      {"VALVE_CFG", 5, 7, 257, "HaldaCVCoolExerciseInterval"},
      {"MISC_CFG", 6, 1, 476, "HaldaRoomTempLowLImit"},
      {"MISC_CFG", 8, 9, 504, "HaldaSupplyAirDamperOutputAirLevelFive"},
      {"MISC_CFG", 8, 8, 503, "HaldaSupplyAirDamperOutputAirlevelFour"},
  };
  for (const auto& c : cases) {
    const auto& param = cat(tool, c.category)->groups[c.group]->GetParams()[c.index];
    EXPECT_EQ(param, tool.GetParam(c.number)) << c.number;
    EXPECT_EQ(param->GetName(), c.name) << c.number;
  }
}

TEST_F(Structure, IoMetricsRunInTheirKeyOrder) {
  auto io = std::dynamic_pointer_cast<FakeIoSet>(tool.GetIoSet());
  ASSERT_TRUE(io);
  // Inputs come before outputs, and the order is not alphabetical: "UAI1" leads "AI1", and "UI1"
  // stands between "AI2" and "DI1".
  const std::vector<std::string> keys = {"UAI1", "AI1", "AI2",  "UI1",  "DI1",  "DI2",  "DI3", "UDI1", "CI",
                                         "AO1",  "AO2", "UAO1", "UAO2", "UAO3", "DO1",  "DO2", "DO3",  "DO4",
                                         "DO5",  "DO6", "DO7",  "DO8",  "UDO1", "UDO2", "UDO3"};
  EXPECT_EQ(io->keys, keys);
  EXPECT_EQ(io->metrics.Find("UAI1")->GetName(), "HaldaUAnaIn1");
  EXPECT_EQ(io->metrics.Find("AI1")->GetName(), "HaldaAI1Raw");
  EXPECT_EQ(io->metrics.Find("UDO3")->GetName(), "HaldaUDigOut3");
  EXPECT_EQ(io->metrics.Find("UI1")->GetLabel(), "T1001");
  EXPECT_EQ(io->metrics.Find("AI2")->GetLabel(), "T1001");
  EXPECT_EQ(io->metrics.Find("UDI1")->GetLabel(), io->metrics.Find("UAI1")->GetLabel());
  EXPECT_EQ(io->metrics.Find("CI")->GetFunc(), 300);
  EXPECT_EQ(io->metrics.Find("AO2")->GetUnit(), "T178");
  EXPECT_EQ(io->metrics.Find("DO1")->LogType(), io->metrics.Find("UDO3")->LogType());
  EXPECT_EQ(io->metrics.Find("AO1")->GetLogType(), nullptr);
}

TEST_F(Structure, AlarmsHoldTheirParametersAndGroups) {
  auto set = std::dynamic_pointer_cast<FakeAlarmSet>(tool.GetAlarmSet());
  ASSERT_TRUE(set);
  ASSERT_EQ(set->params.size(), 2u);
  EXPECT_EQ(set->params[0], tool.GetParam(375));
  EXPECT_EQ(set->params[1], tool.GetParam(380));
  EXPECT_EQ(parts.alarmsMade, 9);
  for (int n = 0; n < 9; ++n) {
    auto alarm = std::dynamic_pointer_cast<FakeAlarm>(tables.GetAlarm(n));
    EXPECT_EQ(alarm->n, n);
    // Each alarm finds its parameters by offset: alarm 3 has 704 + 3 = 707 first and 686 + 3 = 689
    // second.
    EXPECT_EQ(alarm->params[0], tool.GetParam(704 + n));
    EXPECT_EQ(alarm->params[1], tool.GetParam(686 + n));
    // Alarms 2 to 5 carry a third parameter, and their second one has the unit T172 instead of
    // T164.
    const bool limited = n >= 2 && n <= 5;
    EXPECT_EQ(alarm->params.size(), limited ? 3u : 2u) << n;
    EXPECT_EQ(tool.GetParam(686 + n)->GetUnit(), limited ? "T172" : "T164") << n;
  }
  EXPECT_EQ(std::dynamic_pointer_cast<FakeAlarm>(tables.GetAlarm(2))->params[2]->GetName(), "HaldaCondenseLimit");
  // The variable's index runs one ahead of the alarm number: alarm 0 uses parameter 704, which is
  // index 1.
  EXPECT_EQ(tool.GetParam(704)->GetName(), "HaldaALarmCategory(1)");
  ASSERT_EQ(set->groups.size(), 2u);
  auto first = std::dynamic_pointer_cast<FakeAlarmGroup>(set->groups[0]);
  auto second = std::dynamic_pointer_cast<FakeAlarmGroup>(set->groups[1]);
  EXPECT_EQ(first->label, "T300");
  EXPECT_EQ(second->label, "T264");
  EXPECT_EQ(first->function, 300);
  EXPECT_EQ(second->function, 300);
  // The groups hold five and four alarms and do not follow their numbers in sequence: alarm 3
  // opens the first group, while alarm 2 is third in the second.
  ASSERT_EQ(second->alarms.size(), 5u);
  EXPECT_EQ(second->alarms[2], tables.GetAlarm(2));
  ASSERT_EQ(first->alarms.size(), 4u);
  EXPECT_EQ(first->alarms[0], tables.GetAlarm(3));
}

TEST_F(Structure, RunObjectsComeAnalogueFirstWithTheirOwnVariables) {
  const auto& children = tool.GetRunObjSet()->GetChildren();
  ASSERT_EQ(children.Count(), 2u);
  EXPECT_EQ(children.Key(0), "RunAnaObjSet");
  EXPECT_EQ(children.Key(1), "RunDigObjSet");
  auto analogue = std::dynamic_pointer_cast<TesContainer>(children.Item(0));
  auto digital = std::dynamic_pointer_cast<TesContainer>(children.Item(1));
  ASSERT_EQ(analogue->GetChildren().Count(), 3u);
  ASSERT_EQ(digital->GetChildren().Count(), 4u);
  auto run = [&](const std::shared_ptr<TesContainer>& c, const char* key) {
    return std::dynamic_pointer_cast<FakeRunObj>(c->GetChild(key));
  };
  // The key has to be matched in this spelling, as children are looked up by their text.
  EXPECT_EQ(digital->GetChildren().Key(3), "LIGTHNING");
  EXPECT_EQ(run(digital, "FANCTRL")->output, tables.GetStateMetric(4));
  const auto uao3 = run(analogue, "FORCEDVENTUAO3");
  const auto vent = run(digital, "FORCEDVENT");
  const auto udo3 = run(digital, "FORCEDVENTUDO3");
  EXPECT_EQ(uao3->activity, 15);
  EXPECT_EQ(vent->activity, 204);
  EXPECT_EQ(udo3->activity, 25);
  // The three objects agree in mode name and label, so the activity code and the objects behind
  // them tell them apart. The checks after the loop show that modes of the same name are still
  // separate variables.
  for (const auto& r : {uao3, vent, udo3}) {
    EXPECT_EQ(r->mode->GetName(), "HaldaForcedVentSelect");
    EXPECT_EQ(r->label, "T505");
  }
  EXPECT_NE(uao3->mode, vent->mode);
  EXPECT_NE(vent->mode, udo3->mode);
  EXPECT_NE(vent->output, udo3->output);
  EXPECT_EQ(run(analogue, "HEATING")->validator, run(analogue, "COOLING")->validator);
  EXPECT_EQ(run(analogue, "HEATING")->manualValue, 1);
  EXPECT_EQ(run(analogue, "HEATING")->setpoint->GetUnit(), "T174");
}

TEST_F(Structure, TheFanRunObjectsModeListFollowsTheDocument) {
  // Fetched before the document is opened and kept, so both list checks look at the same run
  // object.
  const auto fan = std::dynamic_pointer_cast<FakeRunObj>(
      std::dynamic_pointer_cast<TesContainer>(tool.GetRunObjSet()->GetChild("RunDigObjSet"))->GetChild("FANCTRL"));
  EXPECT_EQ(listOf(*fan->mode), "T220");
  document(ModelB(16), V(1, 4));
  p(91)->Value = Variant(int16_t(2));
  // Parameter 91 changes after document() has run, so the labels are applied again before the list
  // is read; it then goes from T220 to T191.
  tables.SetVersionLabels(tool);
  EXPECT_EQ(listOf(*fan->mode), "T191");
}

}  // namespace
}  // namespace halda_test
