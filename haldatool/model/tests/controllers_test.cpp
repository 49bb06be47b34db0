// The control loops and their set: document sections, filters of the synchronisation, refresh,
// printout and the controller settings category; and the setpoint curve over its parameters.
#include <gtest/gtest.h>

#include "category_fakes.h"
#include "haldamodel/controllers.h"
#include "haldamodel/setp_curve.h"
#include "testkit/scripted_message_box.h"

using namespace vek::halda;
using halda_test::CategoryTest;
using halda_test::RecordingPrintGroup;
using halda_test::RecordingRefresh;
using halda_test::RecordingSynch;

namespace {

// Builds a ControllerSet with two loops, ROOM and FLOOR, and follows their parameters through
// documents, synchronisation, refresh, printing and the settings rows; a second fixture adds a
// SetpCurve to ROOM. The set passes each walk to its loops, and a loop passes it on to its curve.
// Expected lists are written in walk order: the set's general parameter first, then the loops as
// they were added. This number ties ROOM to a function that a test can switch off.
constexpr int16_t kRoomFunction = 40;

// The set with the general parameter QGen and the loops ROOM (user QUser, service QServ, metric
// QAct) and FLOOR (service QFloor).
class HaldaControllers : public CategoryTest {
 protected:
  // The base fixture goes first, as the catalogue used here belongs to it. Init gives a loop the
  // key by which the set finds it, so it precedes AddController.
  void SetUp() override {
    CategoryTest::SetUp();
    general = catalogueParam(600, "QGen");
    user = catalogueParam(601, "QUser");
    service = catalogueParam(602, "QServ");
    floorService = catalogueParam(603, "QFloor");
    set->Init();
    set->AddParam(general);
    set->AddSysMetric(metric("QSys", "System"));
    room->Init("ROOM", "Room", kRoomFunction);
    room->AddUserParam(user);
    room->AddServiceParam(service);
    room->AddActual(metric("QAct", "Actual"));
    floor->Init("FLOOR", "Floor", 41);
    floor->AddServiceParam(floorService);
    ASSERT_TRUE(set->AddController(room));
    ASSERT_TRUE(set->AddController(floor));
  }
  // Reduces parameters to their names in the same order, so that a failed comparison prints
  // something readable.
  static std::vector<std::string> names(const std::vector<std::shared_ptr<TesParam>>& params) {
    std::vector<std::string> n;
    for (const auto& p : params) n.push_back(p->GetName());
    return n;
  }

  std::shared_ptr<TesParam> general, user, service, floorService;
  std::shared_ptr<ControllerSet> set = std::make_shared<ControllerSet>();
  std::shared_ptr<Controller> room = std::make_shared<Controller>();
  std::shared_ptr<Controller> floor = std::make_shared<Controller>();
};

}  // namespace

TEST_F(HaldaControllers, DocumentWithoutTheSetSectionStillReadsTheLoops) {
  // The document has no ControllerSet section, so the general parameter must keep its 1 while ROOM
  // is still read.
  VEKINTPHANDLE doc = document("[Controller_ROOM]\r\nQUser = \"7\"\r\nQServ = \"8\"\r\n");
  general->Value = Variant(int16_t(1));
  set->ReadConfig(doc);
  EXPECT_EQ(user->Value, Variant(7.0));
  EXPECT_EQ(service->Value, Variant(8.0));
  EXPECT_EQ(general->Value, Variant(int16_t(1)));
}

TEST_F(HaldaControllers, SectionsInOrderAndAnUnsupportedLoopTakesNoPart) {
  // This takes the loop out of all the walks below, whereas an inactive function is tested for the
  // printout alone.
  floor->SetSupported(false);
  floorService->Value = Variant(int16_t(5));
  const std::string text = saved([&](VEKINTPHANDLE doc) { set->SaveConfig(doc); });
  // A text that is not found gives npos, the largest size_t, so a missing left-hand text fails the
  // comparison as well.
  EXPECT_LT(text.find("[ControllerSet]"), text.find("QGen"));
  EXPECT_LT(text.find("QGen"), text.find("[Controller_ROOM]"));
  EXPECT_LT(text.find("QUser"), text.find("QServ"));
  EXPECT_EQ(text.find("Controller_FLOOR"), std::string::npos);
  EXPECT_EQ(text.find("QFloor"), std::string::npos);

  // Not read, cleared, synchronised, refreshed, printed or listed either.
  set->ReadConfig(document("[Controller_FLOOR]\r\nQFloor = \"9\"\r\n"));
  // The document offers 9 for this parameter; the 5 shows that the section was passed over.
  EXPECT_EQ(floorService->Value, Variant(int16_t(5)));
  set->ClearConfig(true);
  EXPECT_EQ(floorService->Value, Variant(int16_t(5)));
  // Shows that the clearing did take place for the supported loop.
  EXPECT_EQ(user->Value, user->DefValue);
  RecordingSynch job;
  set->SynchCfg(job, "");
  EXPECT_EQ(names(job.added), (std::vector<std::string>{"QGen", "QUser", "QServ"}));
  RecordingRefresh refresh;
  set->Refresh(refresh);
  // The system metric of the set comes before the actual values of the loops.
  EXPECT_EQ(refresh.names, (std::vector<std::string>{"QSys", "QAct"}));
  RecordingPrintGroup print;
  set->PrintCfg(print, "");
  EXPECT_EQ(print.lines(), (std::vector<std::string>{"group text 701", "  QGen = 0", "  group Room", "    QUser = 0",
                                                     "    QServ = 0"}));
  vek::halda::MemPropList list;
  set->OnShow("SERVICE", &list);
  EXPECT_EQ(rows(list), (std::vector<std::string>{"ROOM", "QServ"}));
}

TEST_F(HaldaControllers, FiltersTakeTheirParameters) {
  const struct {
    const char* filter;
    // Asked with USER, the set gives its own general parameter and leaves out the loops' user
    // parameters. Filters are compared with case, so the lower-case user matches nothing.
    std::vector<std::string> added;
  } cases[] = {
      {"", {"QGen", "QUser", "QServ", "QFloor"}},
      {"USER", {"QGen"}},
      {"SERVICE", {"QServ", "QFloor"}},
      {"CONTEXT", {}},
      {"user", {}},
  };
  for (const auto& c : cases) {
    RecordingSynch job;
    set->SynchCfg(job, c.filter);
    EXPECT_EQ(names(job.added), c.added) << c.filter;
  }
  // A loop asked with "USER" itself gives its user parameters.
  RecordingSynch job;
  // The same filter means something else one level down: the loop answers with QUser, which the
  // set left out.
  room->SynchCfg(job, "USER");
  EXPECT_EQ(names(job.added), (std::vector<std::string>{"QUser"}));
}

TEST_F(HaldaControllers, PrintoutOnlyForItsAspectAndApplicableLoops) {
  // The lower-case name is refused too, so the aspect is compared with case.
  for (const char* aspect : {"CONFIG", "ALARMS", "controllers"}) {
    RecordingPrintGroup print;
    set->PrintCfg(print, aspect);
    EXPECT_TRUE(print.lines().empty()) << aspect;
  }
  // ROOM was initialised with this function number and drops out of the printout; FLOOR has 41 and
  // stays, as does the general parameter.
  functions.inactive.insert(kRoomFunction);
  RecordingPrintGroup print;
  set->PrintCfg(print, "CONTROLLERS");
  EXPECT_EQ(print.lines(),
            (std::vector<std::string>{"group text 701", "  QGen = 0", "  group Floor", "    QFloor = 0"}));
}

TEST_F(HaldaControllers, MetricsSetpointsAndDescriptions) {
  auto out = metric("QOut", "Output");
  // Adding the metric changes its description: the loop's label is put in front, so Output becomes
  // Room, Output.
  room->AddOutput(out);
  auto liveSetpoint = metric("QSetLive", "Setpoint");
  auto paramSetpoint = catalogueParam(604, "QSetParam");
  room->AddSetpoint(liveSetpoint);
  // A setpoint that is a parameter joins the user parameters; a live one joins the metrics. That
  // makes three metrics, QAct, QOut and QSetLive, and two setpoints.
  room->AddSetpoint(paramSetpoint);
  EXPECT_EQ(out->GetDescr(), "Room, Output");
  EXPECT_EQ(room->GetMetrics().size(), 3u);
  EXPECT_EQ(room->GetMetrics().back(), liveSetpoint);
  EXPECT_EQ(room->GetOutputs().front(), out);
  EXPECT_EQ(room->GetSetpoints().size(), 2u);
  EXPECT_EQ(room->GetUserParams().back(), paramSetpoint);
  EXPECT_EQ(set->GetSysMetrics().size(), 1u);
  // The set's own list holds QSys alone; the metrics of the loops stay with the loops.
  EXPECT_EQ(set->GetMetrics().size(), 1u);
  EXPECT_EQ(set->GetController("room"), room);
  // The loop was added in SetUp, so its key is taken.
  EXPECT_FALSE(set->AddController(room));
}

TEST_F(HaldaControllers, SettingsCategoryKeepsTheExpandedStateAndRunsCommandsWithItsAspect) {
  auto bare = std::make_shared<Controller>();
  bare->Init("BARE", "Bare", 42);
  set->AddController(bare);
  vek::halda::MemPropList list;
  set->OnShow("SERVICE", &list);
  // A loop without service parameters has no group.
  EXPECT_EQ(rows(list), (std::vector<std::string>{"ROOM", "QServ", "FLOOR", "QFloor"}));
  // Rows count from 1 here: 1 is ROOM, 2 QServ, 3 FLOOR and 4 QFloor.
  EXPECT_TRUE(list.At(1)->Expanded());
  EXPECT_EQ(list.At(1)->Description(), "Room");
  list.At(1)->SetExpanded(false);
  // After Validate the collapsed state is in the profile, as 0 under the loop's key. The next
  // OnShow takes it from there: ROOM comes back collapsed, and FLOOR, left as it was, expanded.
  EXPECT_TRUE(set->Validate("SERVICE", &list));
  EXPECT_EQ(VEKintpGetProfileLogic("Halda tool.Ini", "CtrlSettingsView", "ROOM_Expanded", -1), 0);
  set->OnShow("SERVICE", &list);
  EXPECT_FALSE(list.At(1)->Expanded());
  EXPECT_TRUE(list.At(3)->Expanded());

  // The loop's group row loads what the aspect takes of the loop; a row its parameter.
  user->Value = Variant(int16_t(4));
  EXPECT_EQ(set->OnCmd("SERVICE", &list, list.At(1), kCmdLoad), 0);
  // The aspect of the command decides, not the one the rows were shown for: the same group row now
  // loads QUser instead of QServ.
  EXPECT_EQ(set->OnCmd("USER", &list, list.At(1), kCmdLoad), 0);
  set->OnCmd("SERVICE", &list, list.At(4), kCmdLoad);
  floorService->Value = Variant(int16_t(4));
  set->OnCmd("SERVICE", &list, list.At(4), kCmdDefaults);
  EXPECT_EQ(jobs.jobs, (std::vector<std::string>{"load QServ", "load QUser", "load QFloor", "reset QFloor"}));
  // A refresh returns 0 and starts no job, so the count stays at four.
  EXPECT_EQ(set->OnCmd("SERVICE", &list, list.At(4), kCmdRefresh), 0);
  EXPECT_EQ(jobs.jobs.size(), 4u);
}

TEST_F(HaldaControllers, InvalidRowStaysCurrentAndStoresNothing) {
  vek::testkit::ScriptedMessageBox box;
  vek::halda::MemPropList list;
  set->OnShow("SERVICE", &list);
  vek::halda::MemPropItem* row = list.At(2);
  list.Select(*set, "SERVICE", row);
  row->SetValue("abc");
  // Moving on first checks the row that is left. The text abc is no number for this parameter, so
  // the selection does not move and the value stays 0.
  list.Select(*set, "SERVICE", list.At(4));
  EXPECT_EQ(list.CurrentItem(), row);
  EXPECT_FALSE(set->Validate("SERVICE", &list));
  EXPECT_EQ(service->Value, Variant(int16_t(0)));
  row->SetValue("12");
  // Validate stores as well as checks: the text 12 becomes the int16 value 12.
  EXPECT_TRUE(set->Validate("SERVICE", &list));
  EXPECT_EQ(service->Value, Variant(int16_t(12)));
  // Without a current item there is nothing to check.
  vek::halda::MemPropList empty;
  EXPECT_TRUE(set->Validate("SERVICE", &empty));
}

// ---- the setpoint curve

namespace {

// A curve of two points: X in 610 and 611, Y in 620 and 621, attached to ROOM.
class HaldaSetpCurve : public HaldaControllers {
 protected:
  // The X parameters are reals and the Y parameters integers, which the IsFloat test relies on.
  // Number 612 lies right behind the X range and would show a write past the last point.
  void SetUp() override {
    HaldaControllers::SetUp();
    x0 = catalogueParam(610, "QX0", kTypeReal);
    x1 = catalogueParam(611, "QX1", kTypeReal);
    y0 = catalogueParam(620, "QY0", kTypeInteger);
    y1 = catalogueParam(621, "QY1", kTypeInteger);
    neighbour = catalogueParam(612, "QNext", kTypeReal);
    curve->Init("Curve", 2, 610, 620);
    room->AddSetpCurve(curve);
  }
  std::shared_ptr<TesParam> x0, x1, y0, y1, neighbour;
  std::shared_ptr<SetpCurve> curve = std::make_shared<SetpCurve>();
};

}  // namespace

TEST_F(HaldaSetpCurve, KeysFollowTheLoopsOtherKeysPointByPoint) {
  // Init is given no limits, so 10 and 90 are the curve's own starting values.
  EXPECT_EQ(curve->MinY, 10);
  EXPECT_EQ(curve->MaxY, 90);
  EXPECT_EQ(curve->GetDescr(), "Curve");
  // The index is added to both first numbers: point 1 is parameter 611 for X and 621 for Y.
  EXPECT_TRUE(curve->SetPoint(1, 2.5f, 40.0f));
  const std::string text = saved([&](VEKINTPHANDLE doc) { room->SaveConfig(doc); });
  size_t at = 0;
  for (const char* key : {"QUser", "QServ", "QX0", "QY0", "QX1", "QY1"}) {
    const size_t next = text.find(key, at);
    ASSERT_NE(next, std::string::npos) << key;
    at = next;
  }
  // Emptied so that the 2.5 found afterwards can come from the document alone.
  x1->Value = Variant();
  room->ReadConfig(document(text));
  float x = 0, y = 0;
  EXPECT_TRUE(curve->GetPoint(1, x, y));
  EXPECT_FLOAT_EQ(x, 2.5f);
  EXPECT_FLOAT_EQ(y, 40.0f);

  RecordingSynch job;
  room->SynchCfg(job, "USER");
  // The curve's parameters go with the loop's user parameters, after them and with X and Y in
  // turn.
  EXPECT_EQ(names(job.added), (std::vector<std::string>{"QUser", "QX0", "QY0", "QX1", "QY1"}));
  RecordingPrintGroup print;
  room->PrintCfg(print, "");
  EXPECT_EQ(print.lines().at(3), "  group Curve");
  // The headings Room and Curve, the parameters QUser and QServ, and four curve values make eight
  // lines. The curve's heading is the fourth, at index 3.
  EXPECT_EQ(print.lines().size(), 8u);
  room->ClearConfig(false);
  EXPECT_EQ(x1->Value, x1->DefValue);
}

TEST_F(HaldaSetpCurve, PointCountZeroHandlesNoParameter) {
  // A second Init replaces the point count. With none left, the curve touches no parameter
  // although 610 and 620 still exist, and its printout is the bare heading.
  curve->Init("Empty", 0, 610, 620);
  x0->Value = Variant(1.5);
  const std::string text = saved([&](VEKINTPHANDLE doc) { room->SaveConfig(doc); });
  EXPECT_EQ(text.find("QX0"), std::string::npos);
  // The key stands in the right section but belongs to no point, so the 1.5 set above survives.
  room->ReadConfig(document("[Controller_ROOM]\r\nQX0 = \"3\"\r\n"));
  EXPECT_EQ(x0->Value, Variant(1.5));
  curve->ClearConfig(true);
  EXPECT_EQ(x0->Value, Variant(1.5));
  RecordingSynch job;
  curve->SynchCfg(job, "");
  EXPECT_TRUE(job.added.empty());
  RecordingPrintGroup print;
  curve->PrintCfg(print, "");
  EXPECT_EQ(print.lines(), (std::vector<std::string>{"group Empty"}));
}

TEST_F(HaldaSetpCurve, IsFloatFollowsPointZerosX) {
  EXPECT_TRUE(curve->IsFloat());  // the Y parameters are integers
  // The ranges change places: point 0 now takes its X from the integer 620, and that alone turns
  // the answer.
  curve->Init("Curve", 2, 620, 610);
  EXPECT_FALSE(curve->IsFloat());  // though the Y parameters are reals now
}

TEST_F(HaldaSetpCurve, PolicyDecidesApplicability) {
  class Fixed : public ApplicIf {
   public:
    bool IsApplicable() override { return applies; }
    bool applies = false;
  };
  // A curve without a policy applies.
  EXPECT_TRUE(curve->IsApplicable());
  auto policy = std::make_shared<Fixed>();
  curve->SetApplicPolicy(policy);
  EXPECT_FALSE(curve->IsApplicable());
  RecordingPrintGroup print;
  curve->PrintCfg(print, "");
  EXPECT_TRUE(print.lines().empty());
  // The curve asks the policy at the time of the call, so a changed flag counts without setting
  // the policy again.
  policy->applies = true;
  EXPECT_TRUE(curve->IsApplicable());
}

TEST_F(HaldaSetpCurve, PointsOutsideTheCurveAreRefused) {
  vek::testkit::ScriptedMessageBox box;
  neighbour->Value = Variant(7.0);
  // The curve has the points 0 and 1, so -1 and 2 are the nearest indexes outside it and 100 is
  // one far away.
  for (int16_t index : {int16_t(-1), int16_t(2), int16_t(100)}) {
    EXPECT_FALSE(curve->SetPoint(index, 1.0f, 2.0f)) << index;
    // Starts at 9 to show that a refused read sets the output to zero and does not leave it as it
    // was.
    float x = 9, y = 9;
    EXPECT_FALSE(curve->GetPoint(index, x, y)) << index;
    EXPECT_EQ(x, 0.0f);
  }
  // Index 2 would have meant 610 + 2 = 612, this neighbour's number.
  EXPECT_EQ(neighbour->Value, Variant(7.0));
  EXPECT_EQ(y0->Value, Variant(int16_t(0)));
}
