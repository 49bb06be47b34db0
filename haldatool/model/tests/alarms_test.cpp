// The alarms: status codes, the commands with their read-backs and rights, what an unsupported
// alarm takes part in, synchronisation and printout by filter and aspect, the settings rows, and
// the alarm set and I/O configuration in a document written and read back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "haldamodel/alarms.h"
#include "haldamodel/io_set.h"
#include "io_fakes.h"
#include "job_fakes.h"
#include "vekglib/intp_api.h"

using namespace vek::halda;
using halda_test::IoTest;
using halda_test::RecordingPrintGroup;
using halda_test::RecordingSynch;
using halda_test::RecordingView;
using halda_test::VariableController;

namespace {

// Builds the alarm model bottom up for each test: parameters into alarms, alarms into groups,
// groups into the set. The scripted view and controller take the place of the window and the
// connection, and their logs show what an alarm command did and in which order.
class HaldaAlarms : public IoTest {
 protected:
  void SetUp() override {
    IoTest::SetUp();
    // The services are handed over as plain pointers to members of this fixture, so TearDown has
    // to take them back before the fixture goes.
    SetJobServices(&view, &controller);
    // As the start-up builds it: general parameters 375 and 380, alarms 0 to 8 in two groups.
    set = std::make_shared<AlarmSet>();
    set->Init();
    set->AddParam(model.param(375));
    set->AddParam(model.param(380));
    for (int16_t n = 0; n < 9; ++n) {
      auto a = std::make_shared<Alarm>();
      a->Init(n);
      // The class parameter goes in before the second one, and this order shows up again in
      // synchronisation, settings rows and document. Alarm 3 gets 707 and then 689.
      a->AddParam(model.param(704 + n));
      a->AddParam(model.param(686 + n));
      alarms.push_back(a);
    }
    auto group = [&](const std::string& label, std::initializer_list<int> members) {
      auto g = std::make_shared<AlarmGroup>();
      // 300 is the function code of both groups; a test below makes it inactive to switch off a
      // group whose alarms are active.
      g->Init(label, 300);
      for (int n : members) g->AddAlarm(alarms[size_t(n)]);
      set->AddAlarmGrp(g);
      return g;
    };
    // Rooms is added first, so the set walks its alarms as 3, 4, 5, 6, 0, 1, 2, 7, 8 and not by
    // number.
    rooms = group("Rooms", {3, 4, 5, 6});
    others = group("Others", {0, 1, 2, 7, 8});
    model.alarms = set;
  }
  void TearDown() override {
    SetJobServices(nullptr, nullptr);
    IoTest::TearDown();
  }
  // Gives the names of the parameters the set hands to a synchronisation job, in the order they
  // were added.
  std::vector<std::string> synchedNames(const std::string& filter) {
    RecordingSynch job;
    set->SynchCfg(job, filter);
    std::vector<std::string> n;
    for (const auto& p : job.added) n.push_back(p->GetName());
    return n;
  }

  RecordingView view;
  VariableController controller;
  std::shared_ptr<AlarmSet> set;
  // The index equals the alarm number, with or without a group.
  std::vector<std::shared_ptr<Alarm>> alarms;
  std::shared_ptr<AlarmGroup> rooms, others;
};

}  // namespace

TEST_F(HaldaAlarms, InitNamesTheStatusVariableAndRelabelsParameters) {
  // The variable's name counts from 1, the alarm from 0: alarm 0 has AlaPt1, alarm 8 has AlaPt9.
  EXPECT_EQ(alarms[0]->GetStatusVar()->GetName(), "AlaData.AlaPt1_Status");
  EXPECT_EQ(alarms[8]->GetStatusVar()->GetName(), "AlaData.AlaPt9_Status");
  EXPECT_EQ(alarms[3]->Label, "text 403");
  EXPECT_EQ(model.param(707)->GetLabel(0), "Label 707");
  // The argument selects the form: 0 gives the parameter's own label, 1 puts the alarm's label in
  // front, which tells apart the equally named parameters of different alarms.
  EXPECT_EQ(model.param(707)->GetLabel(1), "text 403, Label 707");
  EXPECT_EQ(rooms->GetAlarm(5), alarms[5]);
  // An alarm already in the group is refused and reported by false.
  EXPECT_FALSE(rooms->AddAlarm(alarms[5]));
  EXPECT_EQ(set->GetSumAlarmVar()->GetName(), "AlaModStat");
  EXPECT_EQ(set->Label({}), "text 702");
  EXPECT_EQ(rooms->Label({}), "Rooms");
}

TEST_F(HaldaAlarms, StatusCodes) {
  // Only 1, 2, 3, 5 and 7 pass through as a status. Other numbers, an empty value and a text give
  // 0.
  struct Case {
    Variant value;
    int16_t status;
  } cases[] = {
      {Variant(int16_t(1)), 1}, {Variant(int16_t(2)), 2}, {Variant(int16_t(3)), 3}, {Variant(int16_t(5)), 5},
      {Variant(int16_t(7)), 7}, {Variant(int16_t(4)), 0}, {Variant(int16_t(6)), 0}, {Variant(int16_t(8)), 0},
      {Variant(int16_t(0)), 0}, {Variant(), 0},           {Variant("x"), 0},
  };
  for (const Case& c : cases) {
    alarms[2]->GetStatusVar()->Value = c.value;
    EXPECT_EQ(alarms[2]->GetStatus(), c.status) << ordinaryText(c.value, Separator::Point);
  }
  // A status read as a real that single precision cannot hold is no status either.
  names.add("AlaData.AlaPt3_Status", kTypeReal);
  // 1e39 lies above the largest single, about 3.4e38. TesVar::IsValid checks the range only for a
  // variable that resolves to a real, so the name had to be registered with that type first.
  alarms[2]->GetStatusVar()->Value = Variant(1e39);
  EXPECT_EQ(alarms[2]->GetStatus(), 0);
}

TEST_F(HaldaAlarms, AckWritesTheAlarmNumberWithoutConnecting) {
  // The controller's point is the alarm number plus one, for the first alarm as for a later one.
  struct Case {
    size_t alarm;
    const char* written;
  } cases[] = {{0, "write AlarmS.AlaAcknow 1"}, {4, "write AlarmS.AlaAcknow 5"}, {8, "write AlarmS.AlaAcknow 9"}};
  // 255 read back is the controller's confirmation; here it comes with the first read.
  controller.answer = [](int) { return Variant(int16_t(255)); };
  for (const Case& c : cases) {
    controller.log.clear();
    view.log.clear();
    EXPECT_TRUE(alarms[c.alarm]->Ack()) << c.alarm;
    // The exact log shows that no connect precedes the write, unlike Block and Unblock below,
    // which begin with "connect 3 0".
    EXPECT_EQ(controller.log, (std::vector<std::string>{c.written, "read AlarmS.AlaAcknow"})) << c.alarm;
    // The busy state is taken back once the command is through.
    EXPECT_EQ(view.log, (std::vector<std::string>{"busy", "idle"})) << c.alarm;
  }
}

TEST_F(HaldaAlarms, ConfirmationWithinFiftyOneReads) {
  struct Case {
    int confirmedAt;  // 0: never
    bool result;
    int reads;
  } cases[] = {{1, true, 1}, {51, true, 51}, {52, false, 51}, {0, false, 51}};
  // The limits are tested on both sides: a confirmation in read 51 still counts, one in read 52
  // comes too late because the command has stopped after 51 reads.
  for (const Case& c : cases) {
    controller.log.clear();
    // The answer below depends on the number of the read, so the counter must start afresh for
    // each case.
    controller.reads = 0;
    const int at = c.confirmedAt;
    // Reads count from 1, so a case with 0 never meets its number and gets 1, no confirmation,
    // each time.
    controller.answer = [at](int read) { return Variant(int16_t(read == at ? 255 : 1)); };
    EXPECT_EQ(alarms[4]->Block(), c.result) << at;
    EXPECT_EQ(controller.count("read AlarmS.AlaBlock"), c.reads) << at;
    EXPECT_EQ(controller.log[0], "connect 3 0");
    EXPECT_EQ(controller.log[1], "write AlarmS.AlaBlock 5");
  }
}

TEST_F(HaldaAlarms, FailedWriteReadOrRightsGiveFalse) {
  controller.answer = [](int) { return Variant(int16_t(255)); };
  // The first read fails, and that ends the command: one read is logged and not 51, although the
  // answer would have confirmed.
  controller.failAt = 1;
  EXPECT_FALSE(alarms[1]->Unblock());
  EXPECT_EQ(controller.count("read AlarmS.AlaUnblock"), 1);

  controller.log.clear();
  controller.writable = false;
  EXPECT_FALSE(alarms[1]->Ack());
  // The write is tried and refused, and no read-back follows it.
  EXPECT_EQ(controller.log, std::vector<std::string>{"write AlarmS.AlaAcknow 2"});

  controller.log.clear();
  controller.writable = true;
  controller.connects = false;
  EXPECT_FALSE(alarms[1]->Block());
  EXPECT_FALSE(alarms[1]->Unblock());
  // Without a connection each command stops at once, with neither a write nor a read.
  EXPECT_EQ(controller.log, (std::vector<std::string>{"connect 3 0", "connect 3 0"}));
  // The failing path also has to leave the busy state.
  EXPECT_EQ(view.log.back(), "idle");
}

TEST_F(HaldaAlarms, NonEmptyFilterTakesOnlyTheGeneralParameters) {
  // The text of the filter does not matter here, just that it is not empty: the alarms' own
  // parameters drop out and the two general ones remain.
  for (const char* filter : {"USER", "SERVICE", "CONTEXT"})
    EXPECT_EQ(synchedNames(filter), (std::vector<std::string>{"HaldaP375", "HaldaP380"})) << filter;
  const std::vector<std::string> all = synchedNames("");
  // Two general parameters plus two for each of the nine alarms.
  ASSERT_EQ(all.size(), 20u);
  EXPECT_EQ(all[2], "HaldaP707");  // the first group's first alarm, class first
  EXPECT_EQ(all[3], "HaldaP689");
}

TEST_F(HaldaAlarms, UnsupportedAlarmTakesPartInNothing) {
  alarms[4]->SetSupported(false);
  model.set(708, 3);
  // The default differs from the value 3, so a reset that wrongly reached alarm 4 would show as 1.
  model.param(708)->DefValue = Variant(int16_t(1));
  set->ClearConfig(true);
  EXPECT_EQ(model.param(708)->Value, Variant(int16_t(3)));
  // Alarm 3 in the same group is still supported and is reset, which shows that the clearing did
  // run.
  EXPECT_EQ(model.param(707)->Value, model.param(707)->DefValue);
  const std::vector<std::string> synched = synchedNames("");
  EXPECT_EQ(std::count(synched.begin(), synched.end(), "HaldaP708"), 0);
  // The 20 parameters less the two of alarm 4, 708 and 690.
  EXPECT_EQ(synched.size(), 18u);
  RefreshMgr mgr;
  set->Refresh(mgr);
  for (const auto& m : mgr.GetMetrics()) EXPECT_NE(m->GetName(), "AlaData.AlaPt5_Status");
  // One status variable for each of the eight supported alarms; the sum alarm variable is not
  // among them.
  EXPECT_EQ(mgr.GetMetrics().size(), 8u);
  std::vector<std::string> lines;
  RecordingPrintGroup root(&lines);
  set->PrintCfg(root, "ALARMS");
  // Alarm n is labelled with text 400 + n, so text 404 would betray alarm 4 in the printout.
  for (const std::string& l : lines) EXPECT_EQ(l.find("text 404"), std::string::npos) << l;
}

TEST_F(HaldaAlarms, GroupWithoutActiveAlarmsIsInactiveButPrintsItsHeading) {
  // The alarms were never given a function of their own and so share code 0; this one entry makes
  // all nine inactive.
  functions.inactive.insert(0);  // every alarm's function
  EXPECT_FALSE(rooms->IsActive());
  RefreshMgr mgr;
  set->Refresh(mgr);
  EXPECT_TRUE(mgr.GetMetrics().empty());
  std::vector<std::string> lines;
  RecordingPrintGroup root(&lines);
  set->PrintCfg(root, "");
  EXPECT_EQ(lines.front(), "group text 702");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "  group Rooms"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "  group Others"), lines.end());
  // "text 40" is the common start of the labels 400 to 408, so one search covers all nine alarms.
  for (const std::string& l : lines) EXPECT_EQ(l.find("text 40"), std::string::npos) << l;
  // root keeps writing into the same vector, so it must be emptied before the next printout is
  // judged.
  lines.clear();
  set->PrintCfg(root, "CONFIG");
  // With this aspect even the headings are left out, unlike the printout with an empty one.
  EXPECT_TRUE(lines.empty());
  functions.inactive.clear();
  functions.inactive.insert(300);  // the groups' function
  // Now the alarms are active again, but a group also needs its own function.
  EXPECT_FALSE(others->IsActive());
}

TEST_F(HaldaAlarms, SettingsRowsOfAGroupAndOfTheSet) {
  // A parameter with an enumeration type gets a choice row; 689 below has none and gets a text row
  // that shows its unit.
  auto classes = std::make_shared<TesEnumType>();
  classes->Init("A\\B\\C", 0);
  model.param(707)->SetLogType(classes);
  model.param(689)->SetUnit("s");
  model.set(689, 30);
  functions.inactive.insert(5);
  // Alarm 5 gets a function code of its own, so that it can be inactive while its neighbours stay
  // active.
  alarms[5]->SetFunc(5);
  MemPropList list;
  rooms->OnShow({}, &list);
  std::vector<std::string> keys;
  for (int32_t i = 1; i <= list.Items().Count(); ++i) keys.push_back(list.At(i)->Key());
  // Each active alarm gives three rows: a group row with the key "Ala" and its number, then two
  // parameter rows without a key. Alarm 5 is inactive, so Ala6 follows Ala4.
  EXPECT_EQ(keys, (std::vector<std::string>{"Ala3", "", "", "Ala4", "", "", "Ala6", "", ""}));
  EXPECT_EQ(list.At(1)->Kind(), kItemGroup);
  EXPECT_EQ(list.At(1)->Caption(), "text 403");
  EXPECT_EQ(list.At(1)->Description(), "text 403");
  EXPECT_EQ(list.At(1)->Tag(), alarms[3]);
  EXPECT_EQ(list.At(2)->Kind(), kItemChoice);
  EXPECT_EQ(list.At(2)->Caption(), "Label 707");
  EXPECT_EQ(list.At(3)->Kind(), kItemText);
  EXPECT_EQ(list.At(3)->Value(), "30 s");

  MemPropList general;
  set->OnShow({}, &general);
  // The group row and the parameters 375 and 380; the alarms' rows appear in their groups' lists
  // and not here.
  ASSERT_EQ(general.Items().Count(), 3);
  EXPECT_EQ(general.At(1)->Key(), "GENERAL");
  EXPECT_EQ(general.At(1)->Caption(), "text 260");
  EXPECT_EQ(general.At(1)->TagAs<AlarmSet>(), set);
  EXPECT_EQ(general.At(2)->Kind(), kItemText);
  EXPECT_EQ(general.At(2)->Tag(), model.param(375));
}

TEST_F(HaldaAlarms, GeneralRowJobTakesOnlyTheGeneralParameters) {
  // 707 belongs to alarm 3 and gets a value too, so that the job of the general row could be
  // caught taking it along.
  for (int n : {375, 380, 707}) model.set(n, 2);
  MemPropList general;
  set->OnShow({}, &general);
  // Row 1 is the group row, which stands for all parameters below it.
  EXPECT_EQ(set->OnCmd({}, &general, general.At(1), kCmdDefaults), 0);
  EXPECT_TRUE(view.saw("clear dialog"));
  EXPECT_EQ(view.listed, 2u);
  MemPropList list;
  rooms->OnShow({}, &list);
  EXPECT_EQ(rooms->OnCmd({}, &list, list.At(1), kCmdDefaults), 0);
  EXPECT_EQ(view.listed, 1u);  // alarm 3 with its class
}

TEST_F(HaldaAlarms, ClosedAlarmGroupStaysClosed) {
  MemPropList list;
  rooms->OnShow({}, &list);
  list.Items().Item("Ala4")->SetExpanded(false);
  // Validate also stores which rows are open, so the second list can take the state up from there.
  EXPECT_TRUE(rooms->Validate({}, &list));
  MemPropList again;
  rooms->OnShow({}, &again);
  EXPECT_FALSE(again.Items().Item("Ala4")->Expanded());
  EXPECT_TRUE(again.Items().Item("Ala3")->Expanded());
  again.Items().Item("Ala4")->SetExpanded(true);
  // Stores the row as open again, so that the closed state is not left behind for later tests.
  rooms->Validate({}, &again);
}

// ---- the document

namespace {

// Adds a real profile file to the alarm fixture: save writes the I/O configuration and the alarm
// set, load opens the file for reading, and fileKeys looks at the raw text without the profile
// library.
class HaldaAlarmDocument : public HaldaAlarms {
 protected:
  void SetUp() override {
    HaldaAlarms::SetUp();
    // VEK_TEST_ROOT must be set in the environment, because a string cannot be built from a null
    // pointer.
    path_ = std::string(std::getenv("VEK_TEST_ROOT")) + "/alarms.rtc";
  }
  void TearDown() override {
    VEKintpDeleteIntpHandle(&written_);
    VEKintpDeleteIntpHandle(&read_);
    HaldaAlarms::TearDown();
  }
  void save() {
    written_ = VEKintpNewProfileIntpHandle("document", 0, 0, "");
    // The I/O configuration is saved before the alarm set, which fixes the order of the two
    // sections in the file.
    model.io->SaveConfig(written_);
    set->SaveConfig(written_);
    uint32_t status = 0;
    // The write reports success as -1. A failed assertion leaves only this function, not the
    // calling test.
    ASSERT_EQ(VEKintpWriteToFile(written_, path_.c_str(), 0, &status, ""), -1);
  }
  VEKINTPHANDLE load() {
    uint32_t status = 0;
    VEKintpOpenReadProfileFile(path_.c_str(), &read_, nullptr, 0, &status, "");
    // The handle stays with the fixture, which deletes it in TearDown; the caller must not do so.
    return read_;
  }
  /// The keys of the file in order, each as "[section]" or "key".
  std::vector<std::string> fileKeys() const {
    std::ifstream in(path_, std::ios::binary);
    std::vector<std::string> keys;
    std::string line;
    while (std::getline(in, line)) {
      // The file is opened in binary mode, so the carriage return of each line end is still there
      // and would spoil the comparison of a line.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) continue;
      if (line[0] == '[') {
        // Cuts behind the closing bracket, so "[IoCfg]" is kept with both brackets. A line with
        // neither a leading bracket nor an equals sign is left out.
        keys.push_back(line.substr(0, line.find(']') + 1));
      } else if (const size_t eq = line.find('='); eq != std::string::npos) {
        std::string k = line.substr(0, eq);
        while (!k.empty() && k.back() == ' ') k.pop_back();
        // Blanks before the equals sign are gone by now: "HaldaP375 = 12" gives "HaldaP375".
        keys.push_back(k);
      }
    }
    return keys;
  }

  std::string path_;
  VEKINTPHANDLE written_ = nullptr;
  VEKINTPHANDLE read_ = nullptr;
};

}  // namespace

TEST_F(HaldaAlarmDocument, SectionsKeepTheirKeysInOrder) {
  model.setModel(6801);  // no DO NC/NO group: 490 and 491 are written all the same
  // An unsupported alarm is not written either, so 711 and 693 must be missing from the file.
  alarms[7]->SetSupported(false);
  save();
  std::vector<std::string> expected = {"[IoCfg]"};
  for (int n : IoCfg::SectionParams()) expected.push_back("HaldaP" + std::to_string(n));
  expected.push_back("[AlarmSet]");
  expected.push_back("HaldaP375");
  expected.push_back("HaldaP380");
  // The alarms come in the order of the groups, Rooms before Others, with 7 left out; for each the
  // class is followed by its second parameter, such as 707 and 689.
  for (int n : {3, 4, 5, 6, 0, 1, 2, 8}) {
    expected.push_back("HaldaP" + std::to_string(704 + n));
    expected.push_back("HaldaP" + std::to_string(686 + n));
  }
  EXPECT_EQ(fileKeys(), expected);
  EXPECT_EQ(IoCfg::SectionParams().size(), 26u);
  EXPECT_EQ(IoCfg::SectionParams().back(), 491);
}

TEST_F(HaldaAlarmDocument, ValuesComeBackAndAMissingSectionChangesNothing) {
  model.set(3, 4);
  model.set(491, 1);
  model.set(375, 12);
  model.set(710, 2);
  save();
  // Overwrites the saved values with 9, so the numbers checked below can only have come from the
  // file.
  for (int n : {3, 491, 375, 710}) model.set(n, 9);
  VEKINTPHANDLE doc = load();
  ASSERT_NE(doc, nullptr);
  model.io->ReadConfig(doc);
  set->ReadConfig(doc);
  // Plain numbers come back as the numbers they read as.
  EXPECT_EQ(toInteger(model.param(3)->Value), 4);
  EXPECT_EQ(toInteger(model.param(491)->Value), 1);
  EXPECT_EQ(toInteger(model.param(375)->Value), 12);
  EXPECT_EQ(toInteger(model.param(710)->Value), 2);

  // A new document has neither of the two sections, and reading from it must not reset anything to
  // a default.
  VEKINTPHANDLE empty = VEKintpNewProfileIntpHandle("document", 0, 0, "");
  model.set(3, 9);
  model.set(375, 9);
  model.io->ReadConfig(empty);
  set->ReadConfig(empty);
  // Compares the whole variant with the int16_t set above, so neither the number nor its type may
  // have changed.
  EXPECT_EQ(model.param(3)->Value, Variant(int16_t(9)));
  EXPECT_EQ(model.param(375)->Value, Variant(int16_t(9)));
  VEKintpDeleteIntpHandle(&empty);
}
