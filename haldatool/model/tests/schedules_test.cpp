// Periods of the day, day plans and time groups: text forms and checks, the document sections,
// the property list with its item steps and remembered groups, commands, applicability and
// printout.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "haldamodel/schedules.h"
#include "schedule_fixture.h"
#include "vekglib/intp_api.h"

namespace halda_test {
namespace {

// Checks how periods, day plans and time groups keep their times in catalogue parameters and carry
// them to text, document, controller and paper. SetUp builds a set of three time groups. A text
// set on a period lands in its start and stop parameters, from which the other forms are read
// back. The TimegroupList tests drive the same objects through a property list: OnShow fills it,
// an edited text is checked and stored when the selection moves on or Validate runs, and commands
// act on the object tagged to an item.
class Schedules : public ScheduleTest {
 protected:
  void SetUp() override {
    ScheduleTest::SetUp();
    set = std::make_shared<TimegroupSet>();
    set->Init();
    for (int16_t id = 0; id < 3; ++id) {
      auto tg = std::make_shared<Timegroup>();
      // Group 2 has function 211 and the others 300, so functions.inactive = {211} puts just the
      // third group out of use.
      tg->Init(id, id == 2 ? 211 : 300);
      set->AddTimegroup(tg);
    }
  }
  std::shared_ptr<Timegroup> group(int t) { return set->GetTimegroups().at(size_t(t)); }
  std::shared_ptr<Dayperiod> period(int t, int d, int p) {
    // The plan index must be 0 to 7, as at() throws beyond it; the period is 0 or 1, and GetPeriod
    // gives null for 2.
    return group(t)->GetDayplans().at(size_t(d))->GetPeriod(int16_t(p));
  }
  /// The keys of the document text, "[section]" lines included, in order.
  static std::vector<std::string> keysOf(const std::string& text) {
    std::vector<std::string> keys;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      // Lines may end in CR LF, and getline takes off just the LF.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) continue;
      if (line[0] == '[') {
        keys.push_back(line);
        continue;
      }
      // Without an equals sign the whole line is the key, because find gives npos.
      std::string key = line.substr(0, line.find('='));
      // The document has a blank before the equals sign: "Dayplan4.Period0 = ..." becomes
      // "Dayplan4.Period0".
      key.erase(key.find_last_not_of(' ') + 1);
      keys.push_back(key);
    }
    return keys;
  }

  std::shared_ptr<TimegroupSet> set;
};

TEST_F(Schedules, ADisplayTextSetsBothTimesAndReadsBackInBothForms) {
  const auto p = period(0, 0, 0);
  ASSERT_TRUE(p->SetAsStr("08:00 - 16:30", kFmtDisplay));
  EXPECT_DOUBLE_EQ(*param(550)->Value.number(), 8.0);
  // The decimals are minutes, not fractions of an hour: 16:30 is stored as 16.3, not 16.5.
  EXPECT_DOUBLE_EQ(*param(551)->Value.number(), 16.3);
  EXPECT_EQ(p->GetAsStr(kFmtDisplay), "08:00 - 16:30");
  EXPECT_EQ(p->GetAsStr(kFmtPlain), "8 - 16.3");
  // The single digit counts as tens of minutes, so 7.3 is 07:30.
  ASSERT_TRUE(p->SetAsStr("7.3 - 17", kFmtPlain));
  EXPECT_EQ(p->GetAsStr(kFmtDisplay), "07:30 - 17:00");
}

TEST_F(Schedules, TypedTextsAreCheckedHalfByHalf) {
  const struct {
    const char* text;
    bool valid;
    std::vector<std::string> messages;
  } cases[] = {
      {"08:00 - 16:30", true, {}},
      {"", true, {}},
      {"-", true, {}},
      {"8:00 - 16:30", false, {"Invalid value, expected a time 00:00 to 24:00"}},
      {"08:00 - 12:00 - 13:00", false, {"Invalid value, expected a time 00:00 to 24:00"}},
      {"8:00 - 25:00",
       false,
       {"Invalid value, expected a time 00:00 to 24:00", "Invalid value, expected a time 00:00 to 24:00"}},
      {"08:00", false, {"Invalid value, expected text 347"}},
  };
  // Each bad half brings its own message, so "8:00 - 25:00" gives two, one for the missing leading
  // zero and one for the hour. A second dash gives one message, and a text without a dash one of
  // another wording. An empty text or a lone dash is valid and stands for the defaults.
  for (const auto& c : cases) {
    messages.shown.clear();
    EXPECT_EQ(period(1, 3, 0)->IsValid(c.text), c.valid) << c.text;
    EXPECT_EQ(messages.shown, c.messages) << c.text;
  }
}

TEST_F(Schedules, EmptyTextsAndEmptyHalvesResetToTheDefaults) {
  const auto p = period(0, 1, 1);
  // Day plan 1, period 1 of group 0 starts on 550 + 4 * 1 + 2 * 1 = 556 and stops on 557.
  param(556)->DefValue = Variant(6.0);
  param(557)->DefValue = Variant(18.0);
  for (const char* reset : {"", "-"}) {
    // Sets other times before each reset, so that the defaults read back must come from that
    // reset.
    ASSERT_TRUE(p->SetAsStr("08:00 - 16:30", kFmtDisplay));
    EXPECT_TRUE(p->SetAsStr(reset, kFmtDisplay)) << reset;
    EXPECT_EQ(p->GetAsStr(kFmtDisplay), "06:00 - 18:00") << reset;
  }
  // The halves are handled separately: the start is set, while the empty stop goes back to its
  // default of 18:00.
  ASSERT_TRUE(p->SetAsStr("08:00-", kFmtDisplay));
  EXPECT_EQ(p->GetAsStr(kFmtDisplay), "08:00 - 18:00");
  // Without a dash nothing changes.
  EXPECT_FALSE(p->SetAsStr("09:00", kFmtDisplay));
  EXPECT_EQ(p->GetAsStr(kFmtDisplay), "08:00 - 18:00");
}

TEST_F(Schedules, APeriodIsInactiveOnlyWhenItStartsAndStopsAtMidnight) {
  const struct {
    const char* text;
    bool active;
  } cases[] = {{"24:00 - 24:00", true}, {"00:00 - 00:00", false}, {"00:00 - 17:00", true}, {"08:00 - 08:00", true}};
  // 24:00 does not count as the midnight of 00:00, and equal times elsewhere in the day still make
  // an active period.
  for (const auto& c : cases) {
    ASSERT_TRUE(period(2, 7, 1)->SetAsStr(c.text, kFmtDisplay));
    EXPECT_EQ(period(2, 7, 1)->IsActive(), c.active) << c.text;
  }
}

TEST_F(Schedules, PeriodsLieOnTheirCatalogueNumbers) {
  // A group spans 32 parameters, a day plan 4 and a period 2, so this stop is 550 + 32 * 1 + 4 * 2
  // + 3 = 593. In the name the day plans count through all groups: 8 * 1 + 2 = 10.
  EXPECT_EQ(period(1, 2, 1)->GetStopParam(), param(593));
  EXPECT_EQ(period(1, 2, 1)->GetStopParam()->GetName(), "timedp.posts(10).T4");
  EXPECT_EQ(period(0, 0, 0)->GetStartParam(), param(550));
  EXPECT_EQ(period(2, 7, 1)->GetStopParam(), param(645));
  const auto plan = group(0)->GetDayplans().at(3);
  EXPECT_EQ(plan->Name, "Dayplan3");
  // Labels count on from a base: 121 + 3 for the day plan, 141 + 1 for the period and 106 + 2 for
  // the group.
  EXPECT_EQ(plan->Label, "text 124");
  EXPECT_EQ(plan->GetPeriod(1)->Label, "text 142");
  EXPECT_EQ(plan->GetPeriodCount(), 2);
  EXPECT_EQ(plan->GetPeriod(2), nullptr);
  EXPECT_EQ(group(2)->Name, "Timegroup2");
  EXPECT_EQ(group(2)->Label(""), "text 108");
  EXPECT_EQ(set->Label("SERVICE"), "text 105");
}

TEST_F(Schedules, EveryGroupWritesItsSixteenKeysWhetherItAppliesOrNot) {
  functions.inactive = {211};
  const std::vector<std::string> keys = keysOf(save(*set));
  std::vector<std::string> expected;
  for (int t = 0; t < 3; ++t) {
    expected.push_back("[Timegroup" + std::to_string(t) + "]");
    for (int d = 0; d < 8; ++d)
      for (int p = 0; p < 2; ++p) expected.push_back("Dayplan" + std::to_string(d) + ".Period" + std::to_string(p));
  }
  // Three sections of 16 keys each, group 2 among them although its function is out of use.
  EXPECT_EQ(keys, expected);
}

TEST_F(Schedules, AGroupNotInUseKeepsItsValuesThroughSaveAndRead) {
  functions.inactive = {211};
  ASSERT_TRUE(period(2, 4, 0)->SetAsStr("06:15 - 07:45", kFmtDisplay));
  const std::string text = save(*set);
  // The document holds the plain form, so 06:15 is written as 6.15.
  EXPECT_NE(text.find("Dayplan4.Period0 = \"6.15 - 7.45\""), std::string::npos) << text;
  // Clears the times, so that the values found after read can only come from the document.
  set->ClearConfig(true);
  EXPECT_EQ(period(2, 4, 0)->GetAsStr(kFmtDisplay), "00:00 - 00:00");
  read(*set, text);
  EXPECT_EQ(period(2, 4, 0)->GetAsStr(kFmtDisplay), "06:15 - 07:45");

  EXPECT_TRUE(group(0)->IsApplicable());
  EXPECT_FALSE(group(2)->IsApplicable());
  RecordingSynch job;
  set->SynchCfg(job, "");
  // Two applicable groups with 32 parameters each. They come in catalogue order from 550 to 613,
  // and none of group 2 is sent.
  EXPECT_EQ(job.added.size(), 2u * 32u);
  for (size_t i = 0; i < job.added.size(); ++i) EXPECT_EQ(job.added[i], param(550 + int(i)));
  RecordingPrintGroup print;
  set->PrintCfg(print, "TIME_SCHED");
  // One line for the set, then for each of the two groups its heading and eight day plans: 19
  // lines.
  EXPECT_EQ(print.lines().size(), 1u + 2u * 9u);
  for (const std::string& line : print.lines()) EXPECT_EQ(line.find("text 108"), std::string::npos) << line;
}

TEST_F(Schedules, AMissingKeyResetsItsPeriodAndAMissingSectionNothing) {
  ASSERT_TRUE(period(1, 5, 0)->SetAsStr("08:00 - 09:00", kFmtDisplay));
  ASSERT_TRUE(period(1, 5, 1)->SetAsStr("10:00 - 11:00", kFmtDisplay));
  ASSERT_TRUE(period(0, 0, 0)->SetAsStr("01:00 - 02:00", kFmtDisplay));
  // The text names Period0 of day plan 5 but not Period1, which therefore falls back to 00:00. It
  // has no section for group 0, whose times stay as they were.
  read(*set, "[Timegroup1]\r\nDayplan5.Period0=12 - 13\r\nDayplan6.Period0=bad\r\n");
  EXPECT_EQ(period(1, 5, 0)->GetAsStr(kFmtDisplay), "12:00 - 13:00");
  EXPECT_EQ(period(1, 5, 1)->GetAsStr(kFmtDisplay), "00:00 - 00:00");
  EXPECT_EQ(period(0, 0, 0)->GetAsStr(kFmtDisplay), "01:00 - 02:00");
}

TEST_F(Schedules, ThePrintoutHasAGroupPerApplicableTimegroupAndAnItemPerDayplan) {
  ASSERT_TRUE(period(0, 0, 0)->SetAsStr("07:30 - 17:00", kFmtDisplay));
  RecordingPrintGroup print;
  set->PrintCfg(print, "");
  ASSERT_GE(print.lines().size(), 3u);
  EXPECT_EQ(print.lines()[0], "group text 105");
  EXPECT_EQ(print.lines()[1], "  group text 106");
  // Both periods of a day plan share one item, separated by a comma.
  EXPECT_EQ(print.lines()[2], "    text 121 = 07:30 - 17:00, 00:00 - 00:00");
  EXPECT_EQ(print.lines().size(), 1u + 3u * 9u);
  RecordingPrintGroup other;
  // An empty name and "TIME_SCHED" print the schedules; another name such as "CONFIG" adds
  // nothing, not even the heading.
  set->PrintCfg(other, "CONFIG");
  EXPECT_TRUE(other.lines().empty());
}

class TimegroupList : public Schedules {
 protected:
  MemPropList list;
  Timegroup& tg() { return *group(0); }
};

TEST_F(TimegroupList, TheListHoldsAGroupItemPerDayplanFollowedByItsPeriods) {
  ASSERT_TRUE(period(0, 1, 0)->SetAsStr("08:00 - 16:30", kFmtDisplay));
  tg().OnShow("", &list);
  // Eight day plans, each with a group item and two period rows: 8 * 3 = 24.
  ASSERT_EQ(list.Items().Count(), 24);
  for (int d = 0; d < 8; ++d) {
    // Items count from 1: day plan 1 is at 4 and its periods are at 5 and 6.
    MemPropItem* g = list.At(1 + 3 * d);
    EXPECT_EQ(g->Kind(), kItemGroup);
    EXPECT_EQ(g->Key(), "Dayplan" + std::to_string(d));
    EXPECT_EQ(g->Caption(), "text " + std::to_string(121 + d));
    EXPECT_TRUE(g->Expanded());
    // The item carries the object itself as its tag, not a copy.
    EXPECT_EQ(g->TagAs<Dayplan>(), group(0)->GetDayplans()[size_t(d)]);
    for (int p = 0; p < 2; ++p) {
      MemPropItem* row = list.At(2 + 3 * d + p);
      EXPECT_EQ(row->Kind(), kItemText);
      EXPECT_EQ(row->Caption(), "text " + std::to_string(141 + p));
      EXPECT_EQ(row->Description(), row->Caption());
      EXPECT_EQ(row->TagAs<Dayperiod>(), period(0, d, p));
    }
  }
  EXPECT_EQ(list.At(5)->Value(), "08:00 - 16:30");
}

TEST_F(TimegroupList, ARefusedTextKeepsTheUserOnTheItem) {
  tg().OnShow("", &list);
  MemPropItem* row = list.At(2);
  list.Select(tg(), "", row);
  list.Edit(tg(), "", row, "7:00 - 17:00");
  // Moving to another row has the edited text checked. It is refused, so the selection stays and
  // the typed text remains visible for correction.
  list.Select(tg(), "", list.At(3));
  EXPECT_EQ(list.CurrentItem(), row);
  EXPECT_EQ(row->Value(), "7:00 - 17:00");
  EXPECT_EQ(messages.shown, std::vector<std::string>{"Invalid value, expected a time 00:00 to 24:00"});
  EXPECT_FALSE(tg().Validate("", &list));
  // The refused text did not reach the parameters.
  EXPECT_EQ(period(0, 0, 0)->GetAsStr(kFmtDisplay), "00:00 - 00:00");

  // The blanks around the dash are optional; an accepted text is shown again in the display form.
  list.Edit(tg(), "", row, "07:00 -17:00");
  EXPECT_TRUE(tg().Validate("", &list));
  EXPECT_EQ(row->Value(), "07:00 - 17:00");
  EXPECT_EQ(period(0, 0, 0)->GetAsStr(kFmtPlain), "7 - 17");
}

TEST_F(TimegroupList, AnEmptiedItemShowsAndStoresTheDefaultTimes) {
  param(556)->DefValue = Variant(6.0);
  param(557)->DefValue = Variant(22.0);
  ASSERT_TRUE(period(0, 1, 1)->SetAsStr("08:00 - 16:30", kFmtDisplay));
  tg().OnShow("", &list);
  // Row 6 is day plan 1, period 1 (1 + 3 * 1 + 2), whose defaults were set on 556 and 557 above.
  MemPropItem* row = list.At(6);
  list.Select(tg(), "", row);
  list.Edit(tg(), "", row, "");
  // Leaving the row stores the empty text as a reset and shows the resulting times in it.
  list.Select(tg(), "", list.At(1));
  EXPECT_EQ(row->Value(), "06:00 - 22:00");
  EXPECT_EQ(period(0, 1, 1)->GetAsStr(kFmtDisplay), "06:00 - 22:00");
  EXPECT_EQ(list.CurrentItem(), list.At(1));
}

TEST_F(TimegroupList, ACollapsedDayplanStaysCollapsed) {
  tg().OnShow("", &list);
  list.At(4)->SetExpanded(false);
  ASSERT_TRUE(tg().Validate("", &list));
  MemPropList again;
  // This list is a new object, so the collapsed state must have been kept by the time group.
  tg().OnShow("", &again);
  EXPECT_FALSE(again.At(4)->Expanded());
  EXPECT_TRUE(again.At(1)->Expanded());
  // Another time group keeps its own states.
  MemPropList other;
  group(1)->OnShow("", &other);
  EXPECT_TRUE(other.At(4)->Expanded());
}

TEST_F(TimegroupList, CommandsActOnTheDayplanOrPeriodOfTheItem) {
  tg().OnShow("", &list);
  // The user declines in the dialog, so the load ends there.
  jobView.goAhead = false;
  EXPECT_EQ(tg().OnCmd("", &list, list.At(1), kCmdLoad), 0);
  EXPECT_TRUE(jobView.saw("load dialog"));
  // The item is a day plan: two periods with a start and a stop each.
  EXPECT_EQ(jobView.listed, 4u);

  // Item 3 is the second period of day plan 0, so only its own pair, T3 and T4, is transferred.
  EXPECT_EQ(tg().OnCmd("", &list, list.At(3), kCmdSynch), 0);
  ASSERT_EQ(controller.entries.size(), 2u);
  EXPECT_NE(controller.entries[0].find("module01.timedp.posts(0).T3"), std::string::npos) << controller.entries[0];
  EXPECT_NE(controller.entries[1].find("module01.timedp.posts(0).T4"), std::string::npos) << controller.entries[1];

  ASSERT_TRUE(period(0, 0, 1)->SetAsStr("08:00 - 09:00", kFmtDisplay));
  EXPECT_EQ(tg().OnCmd("", &list, list.At(3), kCmdDefaults), 0);
  EXPECT_TRUE(jobView.saw("clear dialog"));
  EXPECT_EQ(jobView.listed, 2u);

  // Other commands, and items without an object, start no job.
  jobView.log.clear();
  EXPECT_EQ(tg().OnCmd("", &list, list.At(3), kCmdRefresh), 0);
  EXPECT_EQ(set->OnCmd("", &list, nullptr, kCmdLoad), 0);
  EXPECT_TRUE(jobView.log.empty());
}

TEST_F(TimegroupList, TheSetShowsAnEmptyListAndAcceptsIt) {
  // Fills the list first, so that the count of 0 shows that the set's OnShow empties it.
  tg().OnShow("", &list);
  set->OnShow("", &list);
  EXPECT_EQ(list.Items().Count(), 0);
  EXPECT_TRUE(set->Validate("", &list));
  EXPECT_EQ(set->Image(""), 1);
}

}  // namespace
}  // namespace halda_test
