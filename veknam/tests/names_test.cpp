// Names and addresses through the exports: the controller part of a name, object names resolved
// to segment, cell, type and kind, addresses named back, the walks over tasks and controllers,
// and the assertion texts of wrong arguments.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "name_resolve.h"
#include "plant_project.h"
#include "testkit/scripted_message_box.h"
#include "vekglib/codepages.h"
#include "vekglib/host_path.h"
#include "vekglib/virtual_drives.h"
#include "veknam/name_db.h"
#include "veknam/veknam.h"

using namespace vek::nam;

namespace {

// Checks the name service's exported calls against a small plant project written to disk. The
// ObjectNames tests share a registered client made afresh by the fixture. One table sends names
// through a helper to addresses, another sends addresses back to names, and loops walk tasks,
// variables and controllers until a call returns 0. The remaining tests register their own clients
// and replace the message boxes with a recorder, so that the wording of a report can be compared.
// Calls report success as -1 and failure as 0, and kQuiet in the flags keeps a call's message
// boxes from appearing.
constexpr uint32_t kQuiet = 0x80000000u;

// Rewrites the project before each test, so edits one test makes to the fixture's files do not
// reach the next. GoogleTest runs TearDown even after a failed ASSERT in SetUp; the handle is then
// still null, which unregistering accepts. Registering and unregistering must happen on the same
// thread, because the service asserts otherwise.
class ObjectNames : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fixture::writePlantProject(fixture::testRoot() + "/Plant");
    ASSERT_EQ(VEKnameRegClient(folder_.c_str(), &client_, 0, nullptr, kQuiet), -1);
    ASSERT_NE(client_, nullptr);
  }
  void TearDown() override { VEKnameUnRegClient(&client_); }
  std::string folder_;
  VEKnameClient* client_ = nullptr;
};

// The case table fills this by position, so moving a member shifts the expected values without a
// compile error wherever the types still fit.
struct Resolved {
  int32_t result;
  int16_t pla, ela, segment, cell;
  int32_t type, kind, status, message;
};

// Clears the last message before the call and reads it straight after, so a message of 0 means
// this call reported nothing rather than that an earlier one did. The outputs start at zero, so an
// expected -1 in a segment or cell was written by the call.
Resolved resolve(VEKnameClient* client, const char* name) {
  Resolved r{};
  ClearLastNameMessage();
  r.result =
      VEKnameObjNameToVarAddr(client, name, &r.pla, &r.ela, &r.segment, &r.cell, &r.type, &r.kind, kQuiet, &r.status);
  r.message = LastNameMessage();
  return r;
}

}  // namespace

// The cells follow from the fixture. A VPac page spans 60 cells, so Setp(2).Temp is 2 * 60 + 0 =
// 120 and Setp.Pages(1).Five is 60 + 5 = 65. Lookup has blocks of 10, so Records(4).Flow is 4 * 10
// + 0 = 40, and Fields(2), counted from 0, is Temp at 43. Pump2 is declared as row 4 and gives the
// same 40. Two has 2 pages, numbered 0 and 1, so Two(2) fails.
TEST_F(ObjectNames, ObjectNamesResolveToAddresses) {
  const struct {
    const char* name;
    // A failed name keeps the parts found before the failure: Lookup.Pump9 still gives segment 14
    // and kind 3, while an unknown controller leaves all four address parts at -1.
    Resolved expected;  // result, PLA, ELA, segment, cell, type, kind, status, message
  } cases[] = {
      {"Boiler1.Texts(3)", {-1, 5, 1, 3, -1, 5, 4, 0, 0}},
      {"Boiler1.DPacs(12).Variables(40,R)", {-1, 5, 1, 12, 40, 4, 1, 0, 0}},
      {"Boiler1.Tasks(2).Variables(7,I)", {-1, 5, 1, 2, 7, 3, 5, 0, 0}},
      {"12.3.4.5.X", {-1, 12, 3, 4, 5, 2, 0, 0, 0}},
      {"Boiler1.Setp(2).Temp", {-1, 5, 1, 12, 120, 4, 1, 0, 0}},
      {"Boiler1.Setp(2).Five", {-1, 5, 1, 12, 125, 2, 1, 0, 0}},
      {"Boiler1.Setp.Pages(1).Five", {-1, 5, 1, 12, 65, 2, 1, 0, 0}},
      {"Boiler1.Two(2).Temp", {0, 5, 1, -1, -1, 0, 0, 0x20, 29}},
      {"Boiler1.Lookup.Records(4).Flow", {-1, 5, 1, 14, 40, 3, 3, 0, 0}},
      {"Boiler1.Lookup.Pump2.Flow", {-1, 5, 1, 14, 40, 3, 3, 0, 0}},
      {"Boiler1.Lookup.Records(4).Fields(2)", {-1, 5, 1, 14, 43, 4, 3, 0, 0}},
      {"Boiler1.Lookup.Pump9.Flow", {0, 5, 1, 14, -1, 0, 3, 0x20, 29}},
      {"Boiler1.Temp", {-1, 5, 1, 12, 0, 4, 1, 0, 0}},  // module scope
      {"Boiler1 . Setp . Five", {-1, 5, 1, 12, 5, 2, 1, 0, 0}},
      {"Boiler1.Flow", {0, 5, 1, -1, -1, 0, 0, 0x20, 25}},  // a table field is not in module scope
      {"Boiler1.Main.Level", {-1, 5, 1, 2, 3, 3, 5, 0, 0}},
      {"Boiler1.Tasks(Alarms).Limit", {-1, 5, 1, 3, 0, 4, 5, 0, 0}},
      {"Boiler1.Tasks(Nope).Limit", {0, 5, 1, -1, -1, 0, 0, 0x08, 27}},
      {"Boiler1.Texts.Bye", {-1, 5, 1, 4, -1, 5, 4, 0, 0}},  // a text variable's segment is its cell
      {"Boiler1.Texts(Hello)", {-1, 5, 1, 1, -1, 5, 4, 0, 0}},
      {"Boiler1.Nowhere.X", {0, 5, 1, -1, -1, 0, 0, 0x20, 28}},
      {"Boiler1.Nowhere(3).X", {0, 5, 1, -1, -1, 0, 0, 0x04, 26}},
      {"Boiler1.DPacs(12).Other(1)", {0, 5, 1, 12, -1, 0, 1, 0x20, 30}},
      {"Boiler1", {0, 5, 1, -1, -1, 0, 0, 0x20, 22}},
      {"Nobody.Temp", {0, -1, -1, -1, -1, 0, 0, 0x22, 1}},
      {".Setp.Temp", {0, -1, -1, -1, -1, 0, 0, 0x22, 20}},  // no default controller
  };
  // The name is attached to each check because the rows share the same lines, and EXPECT lets the
  // later rows run after a mismatch.
  for (const auto& c : cases) {
    const Resolved r = resolve(client_, c.name);
    const Resolved& e = c.expected;
    EXPECT_EQ(r.result, e.result) << c.name;
    EXPECT_EQ(r.pla, e.pla) << c.name;
    EXPECT_EQ(r.ela, e.ela) << c.name;
    EXPECT_EQ(r.segment, e.segment) << c.name;
    EXPECT_EQ(r.cell, e.cell) << c.name;
    EXPECT_EQ(r.type, e.type) << c.name;
    EXPECT_EQ(r.kind, e.kind) << c.name;
    EXPECT_EQ(r.status, e.status) << c.name;
    EXPECT_EQ(r.message, e.message) << c.name;
  }
}

// With the segment, cell and type letter all in the name, no variable table is needed. A pool that
// has created no entries shows that none was loaded.
TEST_F(ObjectNames, NumberedSegmentsReadNoFile) {
  for (const char* name : {"Boiler1.Texts(3)", "Boiler1.DPacs(12).Variables(40,R)"})
    EXPECT_EQ(resolve(client_, name).result, -1) << name;
  EXPECT_EQ(VariablePoolCreated(), 0);
}

// A name that begins with a dot takes its controller from the client's default, which may be set
// by name or by folder.
TEST_F(ObjectNames, TheDefaultControllerNamesDotNames) {
  EXPECT_EQ(VEKnameSetDefModule(client_, "Boiler1", kQuiet), -1);
  const Resolved r = resolve(client_, ".Setp.Five");
  EXPECT_EQ(r.result, -1);
  EXPECT_EQ(r.cell, 5);
  // A folder of the project names its controller.
  EXPECT_EQ(VEKnameSetDefModule(client_, (folder_ + "/Plain").c_str(), kQuiet), -1);
  EXPECT_EQ(resolve(client_, ".Setp.Five").message, 28);  // Plain has no Setp
  EXPECT_EQ(VEKnameSetDefModule(client_, "Nobody", kQuiet), 0);
  // Message 20 is the one for having no default at all, so the failed set dropped Plain instead of
  // keeping it.
  EXPECT_EQ(resolve(client_, ".Setp.Five").message, 20);
}

TEST_F(ObjectNames, ControllerNamesAndAddresses) {
  int16_t pla = 0, ela = 0;
  // Starts at a value the call is not expected to give, so the 0 below shows that status was
  // written on success.
  int32_t status = -5;
  EXPECT_EQ(VEKnameModNameToModAddr(client_, "Boiler1", &pla, &ela, kQuiet, &status), -1);
  EXPECT_EQ(pla, 5);
  EXPECT_EQ(ela, 1);
  EXPECT_EQ(status, 0);
  const char *name = nullptr, *title = nullptr, *model = nullptr;
  // No controller sits at 5:7. Flag 1 accepts that and builds the name from the numbers; without
  // it the same address fails with status 0x02.
  EXPECT_EQ(VEKnameCtrlAddrToCtrlName(client_, 5, 7, &name, &title, &model, kQuiet | 1, &status), -1);
  EXPECT_STREQ(name, "5.7");
  EXPECT_EQ(VEKnameCtrlAddrToCtrlName(client_, 5, 7, &name, &title, &model, kQuiet, &status), 0);
  EXPECT_EQ(status, 0x02);
  // Twin1 and Twin2 share 7:1, so the address does not settle on one name; this has its own
  // status, 0x01.
  EXPECT_EQ(VEKnameCtrlAddrToCtrlName(client_, 7, 1, &name, &title, &model, kQuiet, &status), 0);
  EXPECT_EQ(status, 0x01);
  EXPECT_EQ(VEKnameModAddrToModName(client_, 5, 1, &name, kQuiet, nullptr), -1);
  EXPECT_STREQ(name, "Boiler1");
  EXPECT_EQ(VEKnameTaskAddrToTaskName(client_, 5, 1, 7, &name, kQuiet, &status), -1);
  EXPECT_STREQ(name, "Spare.tse");
  uint16_t number = 0;
  EXPECT_EQ(VEKnameObjNameToDPacAddr(client_, "Boiler1.Lookup", &pla, &ela, &number, kQuiet, &status), -1);
  EXPECT_EQ(number, 14);
  int16_t p1 = 0, p2 = 0, p3 = 0;
  // For a BPac the three properties are the record count up to the last row (rows 0 and 4 give 5),
  // the block size 10 and the 4 field names.
  EXPECT_EQ(VEKnameDPacNameToDPacProps(client_, 5, 1, "Lookup", &number, &p1, &p2, &p3, kQuiet, &status), -1);
  EXPECT_EQ(p1, 5);
  EXPECT_EQ(p2, 10);
  EXPECT_EQ(p3, 4);
  EXPECT_EQ(VEKnameDPacNameToDPacAddrW(client_, 5, 1, u"Setp", &number, kQuiet, &status), -1);
  EXPECT_EQ(number, 12);
  // The load list gives Alarms no /LN; the 3 stands as Ln in its own task file.
  EXPECT_EQ(VEKnameObjNameToTaskAddr(client_, "Boiler1.Alarms", &pla, &ela, &number, kQuiet, &status), -1);
  EXPECT_EQ(number, 3);
}

// The register here has no entries, so the numbers can come from the name alone.
TEST(NamesEmptyProject, NumericNamesNeedNoController) {
  const std::string folder = fixture::testRoot() + "/Empty";
  fixture::writeFile(folder + "/Modules.Dir", fixture::emptyBinaryRegister());
  VEKnameClient* client = nullptr;
  ASSERT_EQ(VEKnameRegClient(folder.c_str(), &client, 0, nullptr, kQuiet), -1);
  int16_t pla = 0, ela = 0;
  EXPECT_EQ(VEKnameModNameToModAddr(client, "12.3", &pla, &ela, kQuiet, nullptr), -1);
  EXPECT_EQ(pla, 12);
  EXPECT_EQ(ela, 3);
  EXPECT_EQ(VEKnameModNameToModAddr(client, "12", &pla, &ela, kQuiet, nullptr), -1);
  // ela still held 3 from the call before, so 0 shows that a missing second number is written as 0
  // and not left alone.
  EXPECT_EQ(ela, 0);
  VEKnameUnRegClient(&client);
}

// Flag 0x8 adds the DPac name, and with it the page, to a variable in module scope: cell 125 of
// Setp is 2 * 60 + 5, hence Pages(2).Five, but plain Five without the flag. Lookup is not in
// module scope, so its name appears without the flag. The short form leaves out the controller and
// DPac, and for a table the record too.
TEST_F(ObjectNames, AddressesNamedBack) {
  const struct {
    uint32_t segment, cell;
    int32_t kind;
    uint32_t flags;
    bool shortForm;
    const char* name;  // nullptr: not named
  } cases[] = {
      {12, 0, 1, 0, false, "Boiler1.Temp"},  // module scope: no DPac name
      {12, 0, 1, 0x8, false, "Boiler1.Setp.Temp"},
      {12, 125, 1, 0x8, false, "Boiler1.Setp.Pages(2).Five"},
      {12, 125, 1, 0x8, true, "Pages(2).Five"},
      {12, 125, 1, 0, false, "Boiler1.Five"},
      {14, 43, 3, 0, false, "Boiler1.Lookup.Records(4).Temp"},
      {14, 43, 3, 0, true, "Temp"},
      {2, 3, 5, 0, false, "Boiler1.Main.Level"},
      {4, 0, 4, 0, false, "Boiler1.Texts.Bye"},
      {12, 59, 1, 0, false, nullptr},
      {40, 0, 5, 0, false, nullptr},
  };
  for (const auto& c : cases) {
    int32_t type = -1, status = 0;
    const char* name = nullptr;
    const int32_t r = c.shortForm ? VEKnameVarAddrToObjName(client_, 5, 1, c.segment, c.cell, c.kind, &type, &name,
                                                            kQuiet | c.flags, &status)
                                  : VEKnameModVarAddrToObjName(client_, 5, 1, c.segment, c.cell, c.kind, &type, &name,
                                                               kQuiet | c.flags, &status);
    // Cell 59 lies past the last variable in Setp's page, and no task has number 40; both fail
    // with the same status.
    if (!c.name) {
      EXPECT_EQ(r, 0) << c.segment << ":" << c.cell;
      EXPECT_EQ(status, 0x20);
      continue;
    }
    EXPECT_EQ(r, -1) << c.name;
    EXPECT_STREQ(name, c.name);
  }
  int32_t type = 0, status = 0;
  const char* name = nullptr;
  // 9:9 is not in the project, so flag 1 yields the bare numbers, whereas the shared address 7:1
  // is refused without it.
  EXPECT_EQ(VEKnameModVarAddrToObjName(client_, 9, 9, 1, 2, 1, &type, &name, kQuiet | 1, &status), -1);
  EXPECT_STREQ(name, "9.9.1.2");
  EXPECT_EQ(VEKnameModVarAddrToObjName(client_, 7, 1, 1, 2, 1, &type, &name, kQuiet, &status), 0);
  EXPECT_EQ(status, 0x01);
}

TEST_F(ObjectNames, WalksOverTasksVariablesAndControllers) {
  std::string tasks;
  // 0xFFFF starts the walk before the first task. Each call reads the number left by the previous
  // one, so the loop must not change it.
  uint16_t number = 0xFFFF;
  const char* name = nullptr;
  while (VEKnameGetNextTask(client_, 5, 1, &number, &name, kQuiet, nullptr))
    tasks += std::to_string(number) + ":" + name + " ";
  EXPECT_EQ(tasks, "2:Main.tse 3:Alarms.tse 7:Spare.tse ");

  std::string variables;
  uint16_t cell = 0xFFFF;
  int32_t type = 0;
  while (VEKnameGetNextVariable(client_, 5, 1, 12, &cell, 1, &type, &name, kQuiet, nullptr))
    variables += std::to_string(cell) + ":" + name + " ";
  // The cells are not consecutive because Temp, an R, fills 0 to 2. The walk stays on the first
  // page although Setp has three, and an array appears as its declared element 0.
  EXPECT_EQ(variables, "0:Temp 3:b 4:c 5:Five 6:Arr(0) ");

  std::string controllers;
  uint16_t pla = 0, ela = 0xFFFF;
  const char *title = nullptr, *model = nullptr;
  while (VEKnameGetNextController(client_, &pla, &ela, &name, &title, &model, kQuiet))
    controllers += std::to_string(pla) + ":" + std::to_string(ela) + " " + name + ", ";
  // Both twins come out although they leave the same address in pla and ela, so that pair alone
  // cannot tell the walk where it stands.
  EXPECT_EQ(controllers, "5:1 Boiler1, 7:1 Twin1, 7:1 Twin2, 8:2 Plain, ");
  // The finished walk leaves its position at 256:0, past the last controller.
  EXPECT_EQ(pla, 256);
  EXPECT_EQ(ela, 0);
}

// Flags of 0 let the box appear. A single part after the controller is looked up in module scope,
// and the report gives that part and the address 5:1 rather than a file's name.
TEST_F(ObjectNames, AnUnknownVariableIsReportedWithItsNameAndController) {
  vek::testkit::ScriptedMessageBox boxes;
  int16_t pla = 0, ela = 0, segment = 0, cell = 0;
  int32_t type = 0, kind = 0, status = 0;
  EXPECT_EQ(
      VEKnameObjNameToVarAddr(client_, "Boiler1.NoSuchVariable", &pla, &ela, &segment, &cell, &type, &kind, 0, &status),
      0);
  EXPECT_TRUE(boxes.sawText("The controller at 5:1 has no variable NoSuchVariable."));
  EXPECT_FALSE(boxes.sawText("does not exist in the file"));
}

TEST(NameAsserts, WrongArgumentsAreReportedInTheirWords) {
  vek::testkit::ScriptedMessageBox boxes;
  const std::string folder = fixture::writePlantProject(fixture::testRoot() + "/Plant");
  const char* name = nullptr;
  EXPECT_EQ(VEKnameModAddrToModName(nullptr, 5, 1, &name, 0, nullptr), 0);
  EXPECT_TRUE(boxes.sawText("NULL-pekare som klient handle i VEKnameModAddrToModName!!"));
  // The next call is expected to show the same sentence, so the old box has to go or the check
  // would pass without a new one.
  boxes.clear();
  const char *title = nullptr, *model = nullptr;
  EXPECT_EQ(VEKnameCtrlAddrToCtrlName(nullptr, 5, 1, &name, &title, &model, 0, nullptr), 0);
  EXPECT_TRUE(boxes.sawText("NULL-pekare som klient handle i VEKnameModAddrToModName!!"));

  VEKnameClient* client = nullptr;
  ASSERT_EQ(VEKnameRegClient(folder.c_str(), &client, 0, nullptr, 0), -1);
  boxes.clear();
  EXPECT_EQ(VEKnameModAddrToModName(client, 300, 1, &name, 0, nullptr), 0);
  EXPECT_TRUE(boxes.sawText("Felaktigt värde på PLA vid anrop av VEKnameModAddrToModName"));
  // The failed change of project leaves the client with none, so the valid address 5:1 is refused
  // below for that reason.
  EXPECT_EQ(VEKnameSetProject(client, (folder + "/NoSuchFolder").c_str(), 0), 0);
  boxes.clear();
  EXPECT_EQ(VEKnameModAddrToModName(client, 5, 1, &name, 0, nullptr), 0);
  EXPECT_TRUE(boxes.sawText("Klienten ej registrerad i ett projekt!!"));
  boxes.clear();
  int16_t pla = 0, ela = 0, segment = 0, cell = 0;
  int32_t type = 0, kind = 0;
  // The client still has no project here, yet the null name gets its own report.
  EXPECT_EQ(VEKnameObjNameToVarAddr(client, nullptr, &pla, &ela, &segment, &cell, &type, &kind, 0, nullptr), 0);
  EXPECT_TRUE(boxes.sawText("NULL-pekare som Objektnamn i VEKnameObjNameToVarAddr!!"));
  // With the no-prompt bit nothing is shown.
  boxes.clear();
  // The flag is taken from the call itself, so it works without a client to hold settings.
  EXPECT_EQ(VEKnameModAddrToModName(nullptr, 5, 1, &name, kQuiet, nullptr), 0);
  EXPECT_TRUE(boxes.shown().empty());
  VEKnameUnRegClient(&client);
  EXPECT_EQ(client, nullptr);
}

// The client belongs to the thread that registered it. The assertion shows a box even though
// kQuiet was given at registration.
TEST(NameAsserts, UnregisteringFromAnotherThreadAssertsAndStillDestroys) {
  vek::testkit::ScriptedMessageBox boxes;
  const std::string folder = fixture::writePlantProject(fixture::testRoot() + "/Plant");
  VEKnameClient* client = nullptr;
  ASSERT_EQ(VEKnameRegClient(folder.c_str(), &client, 0, nullptr, kQuiet), -1);
  EXPECT_EQ(ProjectCount(), 1);
  // Joining at once makes the cleared handle and the recorded box visible to this thread before
  // the checks read them.
  std::thread([&] { VEKnameUnRegClient(&client); }).join();
  EXPECT_TRUE(boxes.sawText("Unregistring in VEKname from another thread than created the client"));
  EXPECT_EQ(client, nullptr);    // the handle is cleared
  EXPECT_EQ(ProjectCount(), 0);  // and the client is gone with its project
  VEKnameUnRegClient(&client);   // a cleared handle is harmless
}

TEST(NameRegistration, AnUnreadableFolderGivesNoClient) {
  vek::testkit::ScriptedMessageBox boxes;
  // A non-null start value shows that a failed registration writes null to the handle.
  VEKnameClient* client = reinterpret_cast<VEKnameClient*>(1);
  int32_t message = 0;
  EXPECT_EQ(VEKnameRegClient("", &client, 0, &message, 0), 0);
  EXPECT_EQ(client, nullptr);
  EXPECT_TRUE(boxes.sawText("Tom sträng som projektkatalog i VEKnameRegClient!!"));
  EXPECT_GE(message, 0xC000);
  // Seven letters and the terminating zero fill this buffer exactly.
  char id[8] = {};
  int16_t version[7] = {};
  EXPECT_EQ(VEKnameDLLIDRequest(id, version), -1);
  EXPECT_STREQ(id, "VEKname");
  EXPECT_EQ(version[0], 14);
  EXPECT_EQ(version[6], 1033);
}

// The same library name must lead both the name service and the virtual drives to one folder. The
// setting holds it in OEM bytes and the disk in UTF-8, so either side skipping the conversion
// would miss the folder.
TEST_F(ObjectNames, AModuleLibraryNamedInTheOemCodePageIsTheFolderTheVirtualDrivesGive) {
  ASSERT_EQ(vek::cp::oemCodePage(), 850u);
  // "Wärme" with the OEM byte of "ä" (0x84 in code page 850), on disk in UTF-8.
  fixture::writeFile(folder_ + "/Plain/Exists.Mod", "[Module]\r\nRegistersInLibrary=Yes\r\nModuleLibrary=W\x84rme\r\n");
  fixture::writeFile(folder_ + "/W\xC3\xA4rme/Load.Mdl", "{ Task\r\n  Heat /LN=3\r\n}\r\n");
  // Plain is not loaded yet: its settings are read at its first use, and its load list is the
  // library's.
  uint16_t number = 0xFFFF;
  const char* task = nullptr;
  // Plain's own load list has no tasks, so finding Heat shows that the library's list was read. No
  // Heat task file exists; the list alone is enough for the walk.
  ASSERT_EQ(VEKnameGetNextTask(client_, 8, 2, &number, &task, kQuiet, nullptr), -1);
  EXPECT_EQ(number, 3);
  EXPECT_STREQ(task, "Heat.tse");
  CNameController* plain = client_->Project()->FindControllerByName("Plain");
  ASSERT_NE(plain, nullptr);
  const std::string read = plain->loadListPath.c_str();
  EXPECT_EQ(vek::files::toHostPath(read), folder_ + "/W\xC3\xA4rme/Load.Mdl");
  // The module's virtual drives name the same folder.
  VEKVirtContext context = nullptr;
  int32_t error = 0;
  ASSERT_EQ(VEKSetVirtContextDomain(2, (folder_ + "/Plain").c_str(), &context, 0, &error), -1);
  // The drive is asked for load.mdl while the disk has Load.Mdl, so both paths are compared in
  // host form. The result is held as a string of its own, which outlives the context released
  // next.
  const std::string library = VEKTransContextVirtDrive(context, "MLib:load.mdl", 0, &error);
  VEKReleaseVirtContextDomain(context);
  EXPECT_EQ(vek::files::toHostPath(library), vek::files::toHostPath(read));
}
