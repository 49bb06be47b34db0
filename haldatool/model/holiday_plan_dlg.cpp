// The maker of the holiday dialog.
#include "haldamodel/holiday_plan_dlg.h"

#include <utility>

namespace vek::halda {

namespace {

HolidayPlanDlgMaker g_maker;

}  // namespace

void SetHolidayPlanDlgMaker(HolidayPlanDlgMaker maker) { g_maker = std::move(maker); }

std::unique_ptr<HolidayPlanDlgIf> NewHolidayPlanDlg() { return g_maker ? g_maker() : nullptr; }

}  // namespace vek::halda
