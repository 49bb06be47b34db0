// What the start-up builds of the controller set, the time groups and the holidays: their parts in
// order on the catalogue's own parameters and metrics, their function codes, and their sections
// of a document saved and read again.
#include <fstream>
#include <sstream>

#include "haldamodel/controllers.h"
#include "haldamodel/holidays.h"
#include "haldamodel/schedules.h"
#include "haldamodel/user_locale.h"
#include "tables_fixture.h"
#include "vekglib/intp_api.h"

namespace halda_test {
namespace {

// Checks sets that are already in the tool when a test body starts. Many checks compare pointers
// with tool.GetParam or tables.GetMetric, so a separate object with the same name would fail. The
// helpers hand out shared pointers to the model's own entries, and the tests assert the counts
// before they index. The last test changes two entries, saves, clears, reads the file back and
// looks at the same objects again.
class ScheduleTables : public TablesTest {
 protected:
  // A set that is null or of another type gives an empty vector, so the size check fails instead
  // of a null pointer being followed.
  std::vector<std::shared_ptr<Timegroup>> groups() {
    const auto set = std::dynamic_pointer_cast<TimegroupSet>(tool.GetTimegroupSet());
    return set ? set->GetTimegroups() : std::vector<std::shared_ptr<Timegroup>>{};
  }
  std::vector<std::shared_ptr<Holiday>> holidays() {
    const auto set = std::dynamic_pointer_cast<HolidaySet>(tool.GetHolidaySet());
    return set ? set->GetHolidays() : std::vector<std::shared_ptr<Holiday>>{};
  }
};

std::vector<std::string> namesOf(const std::vector<std::shared_ptr<TesVar>>& metrics) {
  std::vector<std::string> names;
  // A null entry keeps its place as "(none)", so a missing metric shows in the comparison at its
  // own position.
  for (const auto& m : metrics) names.push_back(m ? m->GetName() : "(none)");
  return names;
}

TEST_F(ScheduleTables, TheControllerSetHoldsTheRoomControllerAndSeventeenSystemMetrics) {
  const auto set = std::dynamic_pointer_cast<ControllerSet>(tool.GetControllerSet());
  ASSERT_TRUE(set);
  EXPECT_EQ(
      namesOf(set->GetSysMetrics()),
      (std::vector<std::string>{"HaldaOutDoorTemp", "HaldaChangeOverState", "HaldaAIChangeOver", "HaldaCondense",
                                "HaldaDICondenseAlarm", "HaldaDIOpenWindow", "HaldaBypass", "HaldaPresence",
                                "HaldaForcedVentilation", "HaldaLighting", "HaldaJalusi", "HaldaRoomCO2", "HaldaRoomRH",
                                "AirflowTotal", "DamperOutput", "HaldaRoomFlow", "HaldaVoltInput"}));
  EXPECT_EQ(set->GetSysMetrics()[0], tables.GetMetric(2));
  EXPECT_TRUE(set->GetParams().empty());
  ASSERT_EQ(set->GetControllers().Count(), 1u);
  EXPECT_EQ(set->GetControllers().Key(0), "ROOM");
  const auto room = set->GetControllers().Item(0);
  EXPECT_EQ(room->Name, "ROOM");
  EXPECT_EQ(room->Label, "T300");
  EXPECT_EQ(namesOf(room->GetActuals()), (std::vector<std::string>{"HaldaUnitState", "HaldaFanSpeed", "HaldaRoomTemp",
                                                                   "HaldaPIDSetP", "HaldaSetPAdjustment"}));
  EXPECT_EQ(namesOf(room->GetOutputs()),
            (std::vector<std::string>{"HaldaPIDOutput", "HaldaHeatOutput", "HaldaCoolOutput"}));
  // The order counts and is not ascending: 488 and 509 stand between 112 and 114, while 113 and
  // 116 come last.
  const std::vector<int> user = {111, 112, 488, 509, 114, 115, 120, 121, 485, 484, 517, 518, 113, 116};
  ASSERT_EQ(room->GetUserParams().size(), user.size());
  for (size_t i = 0; i < user.size(); ++i) EXPECT_EQ(room->GetUserParams()[i], tool.GetParam(user[i])) << user[i];
  EXPECT_EQ(room->GetServiceParams(), (std::vector<std::shared_ptr<TesParam>>{tool.GetParam(410), tool.GetParam(411)}));
  EXPECT_TRUE(room->GetSetpoints().empty());
  EXPECT_FALSE(room->HasSetpointCurve());
}

TEST_F(ScheduleTables, TheSetsLieInTheModelCollectionInTheirOrder) {
  const auto& models = tool.GetModelCollection();
  ASSERT_GE(models.Count(), 3u);
  EXPECT_EQ(models.Key(0), "ControllerSet");
  EXPECT_EQ(models.Key(1), "TimegroupSet");
  EXPECT_EQ(models.Key(2), "HolidaySet");
  const auto timegroups = std::dynamic_pointer_cast<TimegroupSet>(tool.GetTimegroupSet());
  ASSERT_TRUE(timegroups);
  EXPECT_EQ(timegroups->Label(""), "T105");
  ASSERT_EQ(groups().size(), 3u);
  ASSERT_EQ(holidays().size(), 10u);
  EXPECT_EQ(holidays()[9]->Label, "T15110");
}

TEST_F(ScheduleTables, PeriodsAndHolidaysUseTheCataloguesParameters) {
  ASSERT_EQ(groups().size(), 3u);
  ASSERT_EQ(holidays().size(), 10u);
  // The numbers fit eight day plans a group and four parameters a plan, counted from 550: group 1,
  // plan 2 is record 1 * 8 + 2 = 10, and its second stop is 550 + 10 * 4 + 3 = 593. Group 2, plan
  // 7 gives record 23 and 645 in the same way.
  const auto stop = groups()[1]->GetDayplans()[2]->GetPeriod(1)->GetStopParam();
  EXPECT_EQ(stop, tool.GetParam(593));
  EXPECT_EQ(stop->GetName(), "timedp.posts(10).T4");
  EXPECT_EQ(groups()[2]->GetDayplans()[7]->GetPeriod(1)->GetStopParam(), tool.GetParam(645));
  const auto h = holidays()[3];
  // Holiday 3 fits two dates a holiday counted from 646 (646 + 3 * 2 = 652) and two times a
  // holiday from 666 (666 + 3 * 2 = 672).
  EXPECT_EQ(h->GetFromDate(), tool.GetParam(652));
  EXPECT_EQ(h->GetToDate()->GetName(), "timehp.posts(3).ToDate");
  EXPECT_EQ(h->GetFromTime(), tool.GetParam(672));
  EXPECT_EQ(h->GetToTime()->GetName(), "timehp.posts(3).ToTime");
}

TEST_F(ScheduleTables, TimegroupTwoFollowsFunction211AndTheRestFunction300) {
  // The local name hides the member function within its own initialiser, so the call needs this->.
  const auto groups = this->groups();
  const auto holidays = this->holidays();
  ASSERT_EQ(groups.size(), 3u);
  const struct {
    std::set<int16_t> inactive;
    bool first, last, holiday;
  } cases[] = {{{}, true, true, true}, {{211}, true, false, true}, {{300}, false, true, false}};
  for (const auto& c : cases) {
    // The objects fetched above are asked again after each change, without a rebuild. With 211
    // inactive just groups[2] goes off; with 300 inactive it stays on while the other two and the
    // holidays go off.
    functions.inactive = c.inactive;
    EXPECT_EQ(groups[0]->IsActive(), c.first);
    EXPECT_EQ(groups[1]->IsActive(), c.first);
    EXPECT_EQ(groups[2]->IsActive(), c.last);
    for (const auto& h : holidays) EXPECT_EQ(h->IsActive(), c.holiday);
  }
}

TEST_F(ScheduleTables, ADocumentKeepsTheScheduleSectionsRightAfterTheNote) {
  document(6804, V(1, 4));
  const auto groups = this->groups();
  const auto holidays = this->holidays();
  ASSERT_EQ(groups.size(), 3u);
  ASSERT_EQ(holidays.size(), 10u);
  ASSERT_TRUE(groups[2]->GetDayplans()[6]->GetPeriod(0)->SetAsStr("06:00 - 22:00", kFmtDisplay));
  holidays[4]->SetPeriod(DateSerial{dateSerial(2026, 12, 24)}, DateSerial{dateSerial(2026, 12, 26)});

  const std::string path = std::string(std::getenv("VEK_TEST_ROOT")) + "/saved.rtc";
  VEKINTPHANDLE out = VEKintpNewProfileIntpHandle("document", 0, 0, "");
  tool.SaveDocument(out);
  uint32_t status = 0;
  // The write reports success as -1, not as zero or one.
  ASSERT_EQ(VEKintpWriteToFile(out, path.c_str(), 0, &status, ""), -1);
  VEKintpDeleteIntpHandle(&out);
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> sections;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] == '[') sections.push_back(line.substr(0, line.find(']') + 1));
  const std::vector<std::string> expected = {"[General]",    "[Note]",       "[ControllerSet]", "[Controller_ROOM]",
                                             "[Timegroup0]", "[Timegroup1]", "[Timegroup2]",    "[HolidaySet]"};
  ASSERT_GE(sections.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(sections.begin(), sections.begin() + 8), expected);

  // Without clearing, the values set above would still be there and the comparison after reading
  // would prove nothing. Models without the interface give a null cast and are passed over.
  for (const auto& entry : tool.GetModelCollection())
    if (auto* c = dynamic_cast<ConfigurableIf*>(entry.item.get())) c->ClearConfig(true);
  EXPECT_EQ(groups[2]->GetDayplans()[6]->GetPeriod(0)->GetAsStr(kFmtDisplay), "00:00 - 00:00");
  EXPECT_FALSE(holidays[4]->IsEnabled());
  VEKINTPHANDLE doc = nullptr;
  VEKintpOpenReadProfileFile(path.c_str(), &doc, nullptr, 0, &status, "");
  ASSERT_NE(doc, nullptr);
  for (const auto& entry : tool.GetModelCollection())
    if (auto* s = dynamic_cast<StorableIf*>(entry.item.get())) s->ReadConfig(doc);
  VEKintpDeleteIntpHandle(&doc);
  // The document handle is already deleted, so the values must have been taken into the model. The
  // holiday's text shows day and month without the year it was set with.
  EXPECT_EQ(groups[2]->GetDayplans()[6]->GetPeriod(0)->GetAsStr(kFmtDisplay), "06:00 - 22:00");
  EXPECT_EQ(holidays[4]->GetAsStr(kFmtDisplay), "24 Dec - 26 Dec");
  EXPECT_TRUE(holidays[4]->IsEnabled());
}

}  // namespace
}  // namespace halda_test
