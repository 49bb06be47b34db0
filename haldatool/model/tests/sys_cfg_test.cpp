// The system category: its rows, context menus and jobs by model, the address change, the
// document section, VEKMode and the communication settings button.
#include <gtest/gtest.h>

#include "category_fakes.h"
#include "haldamodel/sys_cfg.h"
#include "testkit/scripted_message_box.h"
#include "vekglib/message_box.h"

using namespace vek::halda;
using halda_test::CategoryTest;
using halda_test::RecordingPrintGroup;
using halda_test::RecordingSynch;

namespace {

// The value only ties the two parameters marked with it in SetUp() to the entry that
// withoutRoomUnit() adds.
constexpr int16_t kRoomUnitFunction = 77;

// The catalogue of the category: model 6801 (later series) and its settings; the room unit and
// summer time have a function of their own that the tests switch off.
class HaldaSysCfg : public CategoryTest {
 protected:
  void SetUp() override {
    CategoryTest::SetUp();
    const struct {
      int number;
      const char* name;
    } params[] = {
        {340, "QSystem.Model"},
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
        {520, "HaldaComFactoryDefaults"},
    };
    // The catalogue has to be filled before anything below, since param() and setModel() look the
    // parameters up by number.
    for (const auto& p : params) catalogueParam(p.number, p.name);
    // Room unit and summer time share one function, so switching it off takes away both rows
    // together.
    host.catalogue[341]->SetFunc(kRoomUnitFunction);
    host.catalogue[342]->SetFunc(kRoomUnitFunction);
    setModel(6801);
    // The two address parts start as 10 and 20; the address test relies on both.
    param(343)->Value = Variant(int16_t(10));
    param(344)->Value = Variant(int16_t(20));
    cfg->Init(1, "Prod:\\Images\\Default.bmp");
  }
  // at() throws for a number that is not in the catalogue, so a mistyped number fails the test
  // instead of creating an empty entry.
  std::shared_ptr<TesParam> param(int n) { return host.catalogue.at(n); }
  void setModel(int16_t model) { param(340)->Value = Variant(model); }
  // To be called before OnShow(), which builds the rows.
  void withoutRoomUnit() { functions.inactive.insert(kRoomUnitFunction); }
  int16_t menuAt(int32_t position) { return list.RightClick(*cfg, "", list.At(position)); }
  /// The caption of the row at the position (its key for a row with a key).
  std::string rowAt(int32_t position) { return rows(list).at(size_t(position - 1)); }

  std::shared_ptr<SysCfg> cfg = std::make_shared<SysCfg>();
  MemPropList list;
};

}  // namespace

TEST_F(HaldaSysCfg, RowsInOrderAndANewSettingsFileExpandsOnlyGeneral) {
  cfg->OnShow("", &list);
  // Positions used throughout the tests come from this order: MODEL is 2, PLA 5, ELA 6, the
  // picture 7, and the groups start at 1, 8, 13 and 18. A row added or moved shifts them for the
  // tests below as well. The picture has no key and shows as "-".
  EXPECT_EQ(rows(list), (std::vector<std::string>{"GENERAL",
                                                  "MODEL",
                                                  "HaldaRoomUnit",
                                                  "HaldaAutoSummerTime",
                                                  "PLA",
                                                  "ELA",
                                                  "-",
                                                  "Modbus",
                                                  "HaldaModbusComm",
                                                  "HaldaModbusSlaveAddr",
                                                  "HaldaModbusBaud",
                                                  "HaldaModbusParity",
                                                  "BACnet",
                                                  "HaldaBACnet_Address",
                                                  "HaldaBACnet_MaxNoOfMasters",
                                                  "HaldaBACnet_deviceid_high",
                                                  "HaldaBACnet_deviceid_low",
                                                  "COMSETTINGS",
                                                  "HaldaBACnet_PortMode",
                                                  "HaldaComBusSpeed",
                                                  "HaldaComFactoryDefaults"}));
  EXPECT_EQ(list.At(7)->Kind(), kItemButton);
  EXPECT_EQ(list.At(7)->Value(), "Prod:\\Images\\Default.bmp");
  EXPECT_EQ(list.At(5)->Value(), "10");
  for (int32_t group : {1, 8, 13, 18}) EXPECT_EQ(list.At(group)->Expanded(), group == 1) << group;

  // Expanded states survive through the settings file.
  list.At(1)->SetExpanded(false);
  // Both states are the opposite of those a new settings file gives, so the second OnShow() cannot
  // pass by falling back on them.
  list.At(13)->SetExpanded(true);
  // Validate() has to run before the rows are shown again: it comes between the change and the
  // second OnShow(), which brings the states back.
  EXPECT_TRUE(cfg->Validate("", &list));
  cfg->OnShow("", &list);
  EXPECT_FALSE(list.At(1)->Expanded());
  EXPECT_TRUE(list.At(13)->Expanded());
}

TEST_F(HaldaSysCfg, MenusAndJobsOfAnEarlierModelWithoutRoomUnitRows) {
  setModel(6301);
  // Two rows fewer than in the full list: PLA moves from 5 to 3, the picture from 7 to 5 and
  // Modbus from 8 to 6.
  withoutRoomUnit();
  cfg->OnShow("", &list);
  ASSERT_EQ(rowAt(3), "PLA");
  ASSERT_EQ(rowAt(6), "Modbus");
  // The whole General group, its header included, has menu 1 for this model; all rows from Modbus
  // on have menu 2.
  for (int32_t p = 1; p <= list.Items().Count(); ++p) EXPECT_EQ(menuAt(p), p <= 5 ? 1 : 2) << rowAt(p);

  EXPECT_EQ(cfg->OnCmd("", &list, list.At(3), kCmdLoad), 0);
  EXPECT_EQ(jobs.jobs, (std::vector<std::string>{"load QSystem.PLA"}));
  cfg->OnCmd("", &list, list.At(5), kCmdLoad);  // the picture
  // The picture is no parameter, so the command adds no job to the one already there.
  EXPECT_EQ(jobs.jobs.size(), 1u);
  cfg->OnCmd("", &list, list.At(6), kCmdDefaults);
  // The group's header loads room unit and summer time although their rows are not shown, and
  // leaves out the model and the address.
  cfg->OnCmd("", &list, list.At(1), kCmdLoad);
  EXPECT_EQ(jobs.jobs,
            (std::vector<std::string>{"load QSystem.PLA", "reset", "load HaldaRoomUnit HaldaAutoSummerTime"}));
}

TEST_F(HaldaSysCfg, MenusAndJobsOfALaterModel) {
  cfg->OnShow("", &list);
  // In order: General, model, room unit, summer time, PLA, ELA, picture, Modbus and its first
  // setting. For this model the group header and the two settings get menu 2, which an earlier
  // model does not give to General.
  const std::vector<int16_t> menus = {2, 1, 2, 2, 1, 1, 1, 2, 2};
  for (int32_t p = 1; p <= int32_t(menus.size()); ++p) EXPECT_EQ(menuAt(p), menus[size_t(p - 1)]) << rowAt(p);
  // Address and picture start no job for a later model, whatever the command. With model 6301 the
  // PLA row could still be loaded.
  for (int32_t p : {5, 6, 7})
    for (int16_t cmd : {kCmdLoad, kCmdSynch, kCmdDefaults}) cfg->OnCmd("", &list, list.At(p), cmd);
  EXPECT_TRUE(jobs.jobs.empty());
  // A command on a group's header covers its parameters. The BACnet job follows the parameter
  // numbers 511 to 514, not the rows, where the number of masters stands second.
  cfg->OnCmd("", &list, list.At(18), kCmdLoad);
  cfg->OnCmd("", &list, list.At(13), kCmdLoad);
  cfg->OnCmd("", &list, list.At(2), kCmdLoad);
  EXPECT_EQ(jobs.jobs, (std::vector<std::string>{
                           "load HaldaBACnet_PortMode HaldaComBusSpeed HaldaComFactoryDefaults",
                           "load HaldaBACnet_Address HaldaBACnet_deviceid_high HaldaBACnet_deviceid_low "
                           "HaldaBACnet_MaxNoOfMasters",
                           "load QSystem.Model",
                       }));
  // Commands without a meaning here do nothing.
  EXPECT_EQ(cfg->OnCmd("", &list, list.At(2), kCmdDelete), 0);
  // Still the three jobs from above: delete is accepted with 0 but adds nothing.
  EXPECT_EQ(jobs.jobs.size(), 3u);
}

TEST_F(HaldaSysCfg, PictureIsWrittenOnlyWhenItIsNotTheDefault) {
  // The section is written even though the picture still has the path given to Init(), and that
  // path is left out.
  std::string text = saved([&](VEKINTPHANDLE doc) { cfg->SaveConfig(doc); });
  EXPECT_NE(text.find("[SysCfg]"), std::string::npos);
  EXPECT_EQ(text.find("ProcPicPath"), std::string::npos);

  // The host plays the picture dialog: it reports a choice and hands back this path. Its log below
  // shows that the dialog was opened with the current picture.
  host.pickPicture = true;
  host.picked = "Prod:\\Images\\Plant.bmp";
  cfg->OnShow("", &list);
  EXPECT_EQ(list.PressButton(*cfg, "", list.At(7)), 0);
  EXPECT_EQ(host.log, (std::vector<std::string>{"select picture Prod:\\Images\\Default.bmp"}));
  EXPECT_EQ(list.At(7)->Value(), "Prod:\\Images\\Plant.bmp");
  // Choosing a picture marks the project as modified, because the path belongs to the saved
  // document.
  EXPECT_EQ(jobs.log, (std::vector<std::string>{"modified"}));
  text = saved([&](VEKINTPHANDLE doc) { cfg->SaveConfig(doc); });
  EXPECT_NE(text.find("ProcPicPath"), std::string::npos);
  // The path follows the parameters in the section.
  EXPECT_LT(text.find("HaldaModbusParity"), text.find("ProcPicPath"));

  // Clearing brings back the path from Init(), so the next read must take the picture from the
  // text.
  cfg->ClearConfig(true);
  EXPECT_EQ(cfg->GetProcPicPath(), "Prod:\\Images\\Default.bmp");
  cfg->ReadConfig(document(text));
  EXPECT_EQ(cfg->GetProcPicPath(), "Prod:\\Images\\Plant.bmp");
  // The section is there but has no picture key: the path falls back to the default instead of
  // keeping Plant.bmp. That is how a document saved with the default picture restores it.
  cfg->ReadConfig(document("[SysCfg]\r\nHaldaRoomUnit = \"1\"\r\n"));
  EXPECT_EQ(cfg->GetProcPicPath(), "Prod:\\Images\\Default.bmp");
  EXPECT_EQ(param(341)->Value, Variant(1.0));
  // A document without the section changes nothing.
  cfg->ReadConfig(document("[General]\r\nHaldaRoomUnit = \"2\"\r\n"));
  EXPECT_EQ(param(341)->Value, Variant(1.0));
}

TEST_F(HaldaSysCfg, CommunicationSettingsDoNotSurviveTheDocument) {
  // Each parameter holds its own number, so a value that came through the document would name its
  // source.
  for (int n : {510, 511, 512, 513, 514, 519, 520}) param(n)->Value = Variant(int16_t(n));
  const std::string text = saved([&](VEKINTPHANDLE doc) { cfg->SaveConfig(doc); });
  // The last prefix also covers the model and both address parts: none of the three is written
  // into this section.
  for (const char* name : {"HaldaBACnet", "HaldaCom", "QSystem"}) EXPECT_EQ(text.find(name), std::string::npos) << name;
  // Set to 0 before reading, so that a number such as 511 coming back would be noticed.
  for (int n : {510, 511, 512, 513, 514, 519, 520}) param(n)->Value = Variant(int16_t(0));
  cfg->ReadConfig(document(text));
  cfg->ClearConfig(true);
  for (int n : {510, 511, 512, 513, 514, 519, 520}) EXPECT_EQ(param(n)->Value, Variant(int16_t(0))) << n;
  // They are synchronised all the same, after the room unit and Modbus.
  RecordingSynch synch;
  cfg->SynchCfg(synch, "SERVICE");
  std::vector<int16_t> ids;
  for (const auto& p : synch.added) ids.push_back(p->GetId());
  // Model and address, 340 and 343 to 344, are not offered for synchronisation. The port mode,
  // 510, comes after 514 because it belongs to the group of the last three, as in the rows.
  EXPECT_EQ(ids, (std::vector<int16_t>{341, 342, 345, 346, 347, 348, 511, 512, 513, 514, 510, 519, 520}));
  EXPECT_EQ(synch.rights, 5);
  // Printed: 340 to 348 and the picture.
  RecordingPrintGroup print;
  cfg->PrintCfg(print, "ALARMS");
  EXPECT_EQ(print.lines().front(), "group text 292");
  EXPECT_EQ(print.lines().at(1), "  group text 260");
  // Two heading lines, nine parameters from 340 to 348 and the picture make twelve.
  EXPECT_EQ(print.lines().size(), 2u + 9u + 1u);
  EXPECT_EQ(print.lines().back(), "    text 750 = Prod:\\Images\\Default.bmp");
}

TEST_F(HaldaSysCfg, VekModeLocksModelAndAddressAndHidesTheCommunicationGroup) {
  // Set before OnShow(), which gives the rows their kind.
  host.vekMode = true;
  cfg->OnShow("", &list);
  for (const char* key : {"MODEL", "PLA", "ELA"}) EXPECT_EQ(list.Items().Item(key)->Kind(), kItemReadOnly) << key;
  EXPECT_EQ(list.Items().Item("COMSETTINGS")->Visible(), 0);
  // Also after the states are updated again.
  list.Items().Item("COMSETTINGS")->SetVisible(true);
  vek::testkit::ScriptedMessageBox box{vek::kIdNo};
  // Moving from row to row updates the states, which must hide the group that was just made
  // visible by hand.
  list.Select(*cfg, "", list.At(3));
  list.Select(*cfg, "", list.At(4));
  EXPECT_EQ(list.Items().Item("COMSETTINGS")->Visible(), 0);
  EXPECT_EQ(list.Items().Item("PLA")->Kind(), kItemReadOnly);
}

TEST_F(HaldaSysCfg, AddressChangeAsksFirst) {
  vek::testkit::ScriptedMessageBox box{vek::kIdNo};
  cfg->OnShow("", &list);
  PropItem* pla = list.Items().Item("PLA");
  list.Select(*cfg, "", pla);
  // The new text is only typed into the row. Leaving the row by selecting another one is what
  // brings up the question.
  pla->SetValue("11");
  list.Select(*cfg, "", list.At(6));
  EXPECT_TRUE(box.sawText("text 639"));
  // After No the row shows the old address again, and neither the parameter nor the project has
  // been touched.
  EXPECT_EQ(pla->Value(), "10");
  EXPECT_EQ(param(343)->Value, Variant(int16_t(10)));
  EXPECT_TRUE(host.log.empty());

  // Yes, with an invalid number: refused, nothing moves.
  box.answer({vek::kIdYes});
  list.Select(*cfg, "", pla);
  pla->SetValue("x1");
  // Validate() checks the row that is still selected, so a change is also caught when the user
  // leaves the page without choosing another row. The false answer keeps the selection on PLA,
  // where the number can be corrected.
  EXPECT_FALSE(cfg->Validate("", &list));
  EXPECT_EQ(list.CurrentItem(), pla);
  EXPECT_EQ(param(343)->Value, Variant(int16_t(10)));
  EXPECT_TRUE(host.log.empty());

  // Yes with a valid one: the project follows, then the connection ends.
  box.answer({vek::kIdYes});
  pla->SetValue("12");
  EXPECT_TRUE(cfg->Validate("", &list));
  // The address is passed on as both parts, the new 12 and the unchanged 20. The order matters to
  // the test: the project gets its new address before the connection is closed.
  EXPECT_EQ(host.log, (std::vector<std::string>{"address 12:20", "disconnect"}));
  EXPECT_EQ(jobs.log.back(), "labels");
  // The same value again asks nothing.
  const size_t asked = box.shown().size();
  EXPECT_TRUE(cfg->Validate("", &list));
  EXPECT_EQ(box.shown().size(), asked);
}

TEST_F(HaldaSysCfg, CommunicationSettingsOfDialogModelsOpenTheDialog) {
  for (int16_t model : {int16_t(6805), int16_t(6811), int16_t(6820)}) {
    setModel(model);
    cfg->OnShow("", &list);
    // Cleared for each model, so the comparison below proves exactly one call per press and not a
    // leftover of the model before.
    host.log.clear();
    // The row is fetched by its key after each OnShow(), which makes the press independent of the
    // row's position.
    EXPECT_EQ(list.PressButton(*cfg, "", list.Items().Item("COMSETTINGS")), 0);
    EXPECT_EQ(host.log, (std::vector<std::string>{"com settings"})) << model;
  }
}
