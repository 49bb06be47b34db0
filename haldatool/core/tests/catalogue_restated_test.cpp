// The catalogue against what the categories, the controller, the alarms and the alarm attribute
// file rely on: the numbers they ask for and the variables they expect there, so that a wrong
// row of the table file shows up here too.
#include "core_fixture.h"

namespace halda_test {
namespace {

using HaldaCatalogueAsRelied = CoreTest;

struct Bound {
  int number;
  const char* name;
};

void expectBound(TesTool& tool, std::initializer_list<Bound> cases) {
  for (const Bound& c : cases) {
    const std::shared_ptr<TesParam> p = tool.GetParam(c.number);
    EXPECT_EQ(p->GetName(), c.name) << c.number;
    EXPECT_TRUE(p->IsSupported()) << c.number;
  }
}

TEST_F(HaldaCatalogueAsRelied, InputsAndOutputsOfTheIoCategory) {
  expectBound(tool,
              {{0, "HaldaAi1"},    {1, "HaldaAi2"},    {2, "HaldaDi1"},    {3, "HaldaDi2"},     {4, "HaldaDi3"},
               {5, "HaldaUi1"},    {6, "HaldaAo1"},    {7, "HaldaAo2"},    {8, "HaldaDo1"},     {9, "HaldaDo2"},
               {10, "HaldaDo3"},   {11, "HaldaDo4"},   {12, "HaldaDo5"},   {13, "HaldaDo6"},    {14, "HaldaDo7"},
               {15, "HaldaDo8"},   {16, "HaldaUo1"},   {17, "HaldaUo2"},   {18, "HaldaUo3"},    {30, "HaldaCI"},
               {50, "HaldaDi1NC"}, {51, "HaldaDi2NC"}, {52, "HaldaDi3NC"}, {53, "HaldaUDi1NC"}, {490, "HaldaDo4NC"},
               {491, "HaldaDo5NC"}});
  // Every function parameter holds a function code of its enumeration, 0 for not used.
  for (int n : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 30}) {
    auto* e = dynamic_cast<TesEnumType*>(tool.GetParam(n)->GetLogType());
    ASSERT_NE(e, nullptr) << n;
    EXPECT_EQ(e->GetMinVal(), 0) << n;
  }
  // A universal output stands for digital-output functions up to value 6.
  for (int n : {16, 17, 18}) EXPECT_GE(entries(*tool.GetParam(n)).size(), 7u) << n;
  // The catalogue parameters the I/O category clears, 0 to 22, exist (the spare ones empty).
  for (int n = 0; n <= 22; ++n) EXPECT_TRUE(tool.GetParam(n)) << n;
}

TEST_F(HaldaCatalogueAsRelied, SystemCategory) {
  expectBound(tool, {{340, "QSystem.Model"},
                     {341, "HaldaRoomUnit"},
                     {342, "HaldaAutoSummerTime"},
                     {343, "QSystem.PLA"},
                     {344, "QSystem.ELA"},
                     {345, "HaldaModbusComm"},
                     {346, "HaldaModbusSlaveAddr"},
                     {347, "HaldaModbusBaud"},
                     {348, "HaldaModbusParity"},
                     {510, "HaldaBACnet_PortMode"},
                     {511, "HaldaBACnet_Address"},
                     {512, "HaldaBACnet_deviceid_high"},
                     {513, "HaldaBACnet_deviceid_low"},
                     {514, "HaldaBACnet_MaxNoOfMasters"},
                     {519, "HaldaComBusSpeed"},
                     {520, "HaldaComFactoryDefaults"}});
  // The model of the document's general section is chosen from the model enumeration.
  EXPECT_NE(dynamic_cast<TesDiscrEnumType*>(tool.GetParam(340)->GetLogType()), nullptr);
}

TEST_F(HaldaCatalogueAsRelied, AnalogueInputCategory) {
  expectBound(tool, {{60, "HaldaInternalTempComp"},
                     {61, "HaldaAi1Comp"},
                     {62, "HaldaAi2Comp"},
                     {63, "HaldaUi1Comp"},
                     {64, "HaldaTempFilterFactor"},
                     {65, "HaldaCondFilterFactor"},
                     {66, "HaldaCOND_0V"},
                     {67, "HaldaCOND_10V"},
                     {68, "HaldaCO2FilterFactor"},
                     {69, "HaldaCO2_0V"},
                     {70, "HaldaCO2_10V"},
                     {71, "HaldaRHFilterFactor"},
                     {72, "HaldaRH_0V"},
                     {73, "HaldaRH_10V"},
                     {74, "HaldaFlowFilterFactor"},
                     {75, "HaldaFlow_0V"},
                     {76, "HaldaFlow_10V"}});
}

TEST_F(HaldaCatalogueAsRelied, RoomControllerParameters) {
  // User parameters in the controller's order, then the two service parameters.
  for (int n : {111, 112, 488, 509, 114, 115, 120, 121, 485, 484, 517, 518, 113, 116, 410, 411}) {
    const std::shared_ptr<TesParam> p = tool.GetParam(n);
    EXPECT_TRUE(p->IsSupported()) << n;
    EXPECT_EQ(p->GetLogType(), nullptr) << n;
  }
  // Setpoints, dead bands and hysteresis are temperatures.
  for (int n : {111, 112, 113, 114, 115, 116, 120, 121, 484, 485, 488, 509, 517, 518})
    EXPECT_EQ(tool.GetParam(n)->GetUnit(), tool.GetText(160)) << n;
  EXPECT_EQ(tool.GetParam(120)->GetName(), tool.GetParam(114)->GetName());
  EXPECT_EQ(tool.GetParam(121)->GetName(), tool.GetParam(115)->GetName());
}

TEST_F(HaldaCatalogueAsRelied, AlarmClassesAndAlarmsActive) {
  EXPECT_EQ(tool.GetParam(458)->GetName(), "HaldaAlarmActive");
  for (int point = 1; point <= 9; ++point) {
    const std::shared_ptr<TesParam> p = tool.GetParam(703 + point);
    EXPECT_EQ(p->GetName(), "HaldaALarmCategory(" + std::to_string(point) + ")");
    auto* e = dynamic_cast<TesEnumType*>(p->GetLogType());
    ASSERT_NE(e, nullptr) << point;
    // Classes 0 to 3: A, B, C and event points.
    EXPECT_EQ(e->GetMinVal(), 0);
    EXPECT_EQ(e->GetIdCount(), 4) << point;
  }
  // Which alarms are active: values 0 to 3.
  auto* active = dynamic_cast<TesEnumType*>(tool.GetParam(458)->GetLogType());
  ASSERT_NE(active, nullptr);
  EXPECT_EQ(active->GetMinVal(), 0);
  EXPECT_EQ(active->GetIdCount(), 4);
}

}  // namespace
}  // namespace halda_test
