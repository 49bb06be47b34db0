// Holidays and their category: enabled by their hours, rows and the add row, the dialog, deleting,
// the DELETE command, the document section, synchronisation and printout.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "haldamodel/holidays.h"
#include "schedule_fixture.h"
#include "vekglib/intp_api.h"

namespace halda_test {
namespace {

// Exercises a HolidaySet of ten holidays through its property list, a scripted date dialog and
// recording fakes for the job view and the controller. A holiday counts as enabled when its two
// hours differ, and the list shows the enabled ones followed by an add row while a free one is
// left. Pressing a row's button asks the dialog for a range and stores it, so tests must set the
// dialog's answer first. Every test starts with all ten disabled. Holidays count from 0 but rows
// from 1, and a row's position need not match its holiday's number.
class Holidays : public ScheduleTest {
 protected:
  void SetUp() override {
    ScheduleTest::SetUp();
    set = std::make_shared<HolidaySet>();
    set->Init();
    for (int16_t n = 0; n < 10; ++n) {
      auto h = std::make_shared<Holiday>();
      // All ten share function code 300, so switching off that one code makes the whole set
      // inapplicable.
      h->Init(n, 300);
      set->AddHoliday(h);
    }
    for (int n = 0; n < 10; ++n) holiday(n).Disable();
  }
  Holiday& holiday(int n) { return *set->GetHolidays().at(size_t(n)); }
  /// Holiday n from day/month to day/month, whole days.
  void enable(int n, int d1, int m1, int d2, int m2) { holiday(n).SetPeriod(dayOf(2026, m1, d1), dayOf(2026, m2, d2)); }
  // Joins caption and value with a bar and adds "|add" to an emphasised row. The add row has an
  // empty value, which is why it reads "text 154||add" with two bars.
  std::vector<std::string> rows() {
    std::vector<std::string> r;
    for (int32_t i = 1; i <= list.Items().Count(); ++i)
      r.push_back(list.At(i)->Caption() + "|" + list.At(i)->Value() + (list.At(i)->Emphasised() ? "|add" : ""));
    return r;
  }

  std::shared_ptr<HolidaySet> set;
  MemPropList list;
};

TEST_F(Holidays, WithAllDisabledTheListHoldsOnlyTheAddRow) {
  set->OnShow("", &list);
  EXPECT_EQ(rows(), std::vector<std::string>{"text 154||add"});
  EXPECT_EQ(list.RightClick(*set, "", list.At(1)), 1);
  // The add row stands for no holiday, so there is nothing to delete and the command is switched
  // off.
  EXPECT_TRUE(jobView.saw("EDIT.DELETE off"));
}

TEST_F(Holidays, ChoosingARangeForTheAddRowEnablesTheFirstFreeHoliday) {
  set->OnShow("", &list);
  dialog.start = dayOf(2026, 12, 24);
  dialog.end = dayOf(2026, 12, 26);
  list.PressButton(*set, "", list.At(1));
  // The title number is 1511 plus the holiday's number: holiday 0 gives 1511 and holiday 3 gives
  // 1514.
  EXPECT_EQ(dialog.asked, std::vector<std::string>{"text 1511"});
  const CalendarDate t = today();
  // A free holiday has no range worth offering, so the dialog opens with today as both start and
  // end.
  EXPECT_EQ(dialog.proposedStart, dayOf(t.year, t.month, t.day));
  EXPECT_EQ(dialog.proposedEnd, dialog.proposedStart);
  EXPECT_TRUE(holiday(0).IsEnabled());
  EXPECT_EQ(holiday(0).GetAsStr(kFmtDisplay), "24 Dec - 26 Dec");
  // The plain form is month, point, two-digit day, whereas the display form puts the day first and
  // names the month.
  EXPECT_EQ(holiday(0).GetAsStr(kFmtPlain), "12.24 - 12.26");
  EXPECT_EQ(rows(), (std::vector<std::string>{"text 1511|24 Dec - 26 Dec", "text 154||add"}));
  // The row's tag is the very object held by the set, so editing through the row changes the set
  // itself.
  EXPECT_EQ(list.At(1)->TagAs<Holiday>().get(), &holiday(0));
  EXPECT_TRUE(jobView.saw("modified"));
}

TEST_F(Holidays, ACancelledDialogChangesNothing) {
  set->OnShow("", &list);
  dialog.confirm = false;
  list.PressButton(*set, "", list.At(1));
  EXPECT_FALSE(holiday(0).IsEnabled());
  EXPECT_FALSE(jobView.saw("modified"));
}

TEST_F(Holidays, TenEnabledLeaveNoAddRowAndDeletingOneBringsItBack) {
  // Holiday n runs from day n+1 to day n+2 of March, for example 4 to 5 March for holiday 3.
  for (int n = 0; n < 10; ++n) enable(n, n + 1, 3, n + 2, 3);
  set->OnShow("", &list);
  ASSERT_EQ(list.Items().Count(), 10);
  for (int32_t i = 1; i <= 10; ++i) EXPECT_FALSE(list.At(i)->Emphasised());
  // With all ten enabled, row 4 is holiday 3.
  list.Select(*set, "", list.At(4));
  EXPECT_EQ(jobView.log.back(), "EDIT.DELETE on");
  EXPECT_EQ(set->OnCmd("", &list, list.At(4), kCmdDelete), 0);
  EXPECT_FALSE(holiday(3).IsEnabled());
  // Disabling sets both dates to 1 January, and equal dates collapse to a single one in the text.
  EXPECT_EQ(holiday(3).GetAsStr(kFmtPlain), "1.01");
  // The count stays at ten: nine holidays are left and the add row has returned at the end.
  ASSERT_EQ(list.Items().Count(), 10);
  EXPECT_EQ(rows().back(), "text 154||add");
  EXPECT_TRUE(jobView.saw("modified"));
  // The freed holiday is the one the add row fills next.
  dialog.start = dialog.end = dayOf(2026, 5, 1);
  list.PressButton(*set, "", list.At(10));
  EXPECT_EQ(dialog.asked.back(), "text 1514");
  EXPECT_EQ(holiday(3).GetAsStr(kFmtDisplay), "1 May");
}

TEST_F(Holidays, AOneDayHolidayShowsAndSavesOneDate) {
  enable(2, 1, 5, 1, 5);
  set->OnShow("", &list);
  EXPECT_EQ(rows().front(), "text 1513|1 May");
  const std::string text = save(*set);
  // Both dates are saved even when they are equal; the short form is for display and printing. The
  // day is padded to two digits, since 5.1 would be read as 10 May.
  EXPECT_NE(text.find("timehp.posts(2).FromDate = \"5.01\""), std::string::npos) << text;
  EXPECT_NE(text.find("timehp.posts(2).ToDate = \"5.01\""), std::string::npos) << text;
  RecordingPrintGroup print;
  set->PrintCfg(print, "HOLIDAY_SCHED");
  EXPECT_EQ(print.lines(), (std::vector<std::string>{"group text 150", "  text 1513 = 1 May"}));
}

TEST_F(Holidays, HoursThatDifferEnableAndEditingMakesThemWholeDays) {
  // Dates are decimal numbers whose first two decimals are the day, so 6.1 is 10 June and 6.3 is
  // 30 June. The second holiday has dates too, but its hours run from 8 to 8 and equal hours mean
  // disabled.
  read(*set,
       "[HolidaySet]\r\ntimehp.posts(0).FromDate=6.1\r\ntimehp.posts(0).ToDate=6.3\r\n"
       "timehp.posts(0).FromTime=6\r\ntimehp.posts(0).ToTime=18\r\n"
       "timehp.posts(1).FromDate=7.1\r\ntimehp.posts(1).ToDate=7.2\r\n"
       "timehp.posts(1).FromTime=8\r\ntimehp.posts(1).ToTime=8\r\n");
  EXPECT_TRUE(holiday(0).IsEnabled());
  EXPECT_FALSE(holiday(1).IsEnabled());
  set->OnShow("", &list);
  EXPECT_EQ(rows(), (std::vector<std::string>{"text 1511|10 Jun - 30 Jun", "text 154||add"}));
  RecordingPrintGroup print;
  set->PrintCfg(print, "");
  EXPECT_EQ(print.lines(), (std::vector<std::string>{"group text 150", "  text 1511 = 10 Jun - 30 Jun"}));

  dialog.start = dayOf(2026, 6, 11);
  dialog.end = dayOf(2026, 6, 12);
  list.PressButton(*set, "", list.At(1));
  // Editing an enabled holiday proposes its own dates, placed in the current year because only day
  // and month are stored.
  EXPECT_EQ(dialog.proposedStart, dayOf(currentYear(), 6, 10));
  EXPECT_EQ(dialog.proposedEnd, dayOf(currentYear(), 6, 30));
  // The hours 6 to 18 that were read are replaced by 0 to 24 once a range is chosen.
  EXPECT_EQ(holiday(0).GetFromTime()->Value, Variant(0.0f));
  EXPECT_EQ(holiday(0).GetToTime()->Value, Variant(24.0f));
  EXPECT_EQ(holiday(0).GetAsStr(kFmtDisplay), "11 Jun - 12 Jun");
}

TEST_F(Holidays, DatesKeepDayAndMonthInADayFirstLocale) {
  setLocale("en_GB.UTF-8");
  // Days 3 and 12 are also valid months, so swapping day and month would yield other valid dates
  // instead of an error. The expected texts expose such a swap.
  enable(0, 3, 4, 12, 5);
  EXPECT_EQ(holiday(0).GetAsStr(kFmtPlain), "4.03 - 5.12");
  EXPECT_EQ(holiday(0).GetAsStr(kFmtDisplay), "3 Apr - 12 May");
}

TEST_F(Holidays, CommandsOnTheAddRowDoNothing) {
  // Holiday 1 is the one enabled, so it takes row 1 and the add row is row 2.
  enable(1, 1, 1, 2, 1);
  set->OnShow("", &list);
  jobView.goAhead = false;
  for (int16_t cmd : {kCmdLoad, kCmdSynch, kCmdDefaults}) EXPECT_EQ(set->OnCmd("", &list, list.At(2), cmd), 0);
  set->OnCmd("", &list, list.At(2), kCmdDelete);
  EXPECT_FALSE(jobView.saw("load dialog"));
  EXPECT_TRUE(controller.entries.empty());
  EXPECT_EQ(set->OnCmd("", &list, list.At(1), kCmdWhichMenu), 0);
  EXPECT_TRUE(holiday(1).IsEnabled());

  EXPECT_EQ(set->OnCmd("", &list, list.At(1), kCmdLoad), 0);
  EXPECT_TRUE(jobView.saw("load dialog"));
  // One holiday brings four parameters: two dates and two hours.
  EXPECT_EQ(jobView.listed, 4u);
  EXPECT_EQ(set->OnCmd("", &list, list.At(1), kCmdSynch), 0);
  // Stops the test on a wrong count, because the next check reads the first entry.
  ASSERT_EQ(controller.entries.size(), 4u);
  EXPECT_NE(controller.entries[0].find("timehp.posts(1).FromDate"), std::string::npos) << controller.entries[0];
}

TEST_F(Holidays, ApplicableHolidaysSynchroniseAllFourParametersEnabledOrNot) {
  RecordingSynch job;
  set->SynchCfg(job, "USER");
  // All holidays are disabled here, yet ten times four parameters are added: applicability
  // decides, not being enabled.
  ASSERT_EQ(job.added.size(), 40u);
  // One holiday's parameters are not consecutive: the first pair starts at 646 and the second at
  // 666.
  EXPECT_EQ(job.added[0], param(646));
  EXPECT_EQ(job.added[1], param(647));
  EXPECT_EQ(job.added[2], param(666));
  EXPECT_EQ(job.added[3], param(667));
  functions.inactive = {300};
  RecordingSynch none;
  set->SynchCfg(none, "");
  EXPECT_TRUE(none.added.empty());
}

TEST_F(Holidays, TheSectionIsWrittenEvenWithoutSupportedParameters) {
  // Covers 646 to 685, the forty parameters of the ten holidays.
  for (int n = 646; n < 686; ++n) param(n)->SetSupported(false);
  EXPECT_EQ(save(*set), "[HolidaySet]\r\n\r\n");
}

TEST_F(Holidays, AMissingSectionLeavesTheHolidays) {
  enable(5, 1, 8, 2, 8);
  // Without its own section the read leaves the set as it was; it does not reset to defaults
  // first.
  read(*set, "[Other]\r\nkey=1\r\n");
  EXPECT_EQ(holiday(5).GetAsStr(kFmtDisplay), "1 Aug - 2 Aug");
}

}  // namespace
}  // namespace halda_test
