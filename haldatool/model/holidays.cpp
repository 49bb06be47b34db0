// Holiday periods and their set.
#include "haldamodel/holidays.h"

#include "haldamodel/holiday_plan_dlg.h"
#include "haldamodel/job_services.h"
#include "haldamodel/model_access.h"
#include "haldamodel/param_cls.h"
#include "haldamodel/param_types.h"
#include "haldamodel/services.h"
#include "haldamodel/user_locale.h"
#include "haldamodel/view_jobs.h"

namespace vek::halda {

namespace {

// Each period owns two neighbouring date numbers and two time numbers. Period n = 3 has its dates
// in 652 and 653 and its times in 672 and 673. The dates reach the first time number at n = 10, so
// there is room for ten periods.
constexpr int kFirstDateParam = 646;
constexpr int kFirstTimeParam = 666;
constexpr int kTextHolidaySet = 150;
constexpr int kTextHoliday = 151;
constexpr int kTextAddHoliday = 154;
constexpr const char* kSection = "HolidaySet";
constexpr const char* kAspectHolidaySched = "HOLIDAY_SCHED";
constexpr float kFirstOfJanuary = 1.01f;
// Positions in the list that params() returns; the order there must stay the same as here.
enum : size_t { kFromDate, kToDate, kFromTime, kToTime };

}  // namespace

// ---- Holiday

void Holiday::Init(int16_t n, int32_t fc) {
  // The number is 0-based but shown from 1, so period 0 carries a 1 in its label.
  Label = Texts().GetText(kTextHoliday) + std::to_string(n + 1);
  fc_ = fc;
  n_ = n;
}

std::shared_ptr<TesParam> Holiday::GetFromDate() const {
  return n_ < 0 ? nullptr : TheModel().GetParam(kFirstDateParam + 2 * n_);
}
std::shared_ptr<TesParam> Holiday::GetToDate() const {
  return n_ < 0 ? nullptr : TheModel().GetParam(kFirstDateParam + 2 * n_ + 1);
}
std::shared_ptr<TesParam> Holiday::GetFromTime() const {
  return n_ < 0 ? nullptr : TheModel().GetParam(kFirstTimeParam + 2 * n_);
}
std::shared_ptr<TesParam> Holiday::GetToTime() const {
  return n_ < 0 ? nullptr : TheModel().GetParam(kFirstTimeParam + 2 * n_ + 1);
}

// All four parameters or none: if one is missing the list is empty. Callers therefore test only
// for empty before indexing with kFromDate to kToTime.
std::vector<std::shared_ptr<TesParam>> Holiday::params() const {
  std::vector<std::shared_ptr<TesParam>> all = {GetFromDate(), GetToDate(), GetFromTime(), GetToTime()};
  for (const auto& p : all)
    if (!p) return {};
  return all;
}

void Holiday::SetApplicPolicy(std::shared_ptr<ApplicIf> ap) { policy_ = std::move(ap); }

bool Holiday::IsActive() { return Functions().IsFuncActive(int16_t(fc_)); }

bool Holiday::IsApplicable() {
  const bool active = IsActive();
  // Without a policy the function code alone decides.
  const bool policyHolds = !policy_ || policy_->IsApplicable();
  return active && policyHolds;
}

// There is no separate flag: a period is in use when its two times differ. Disable writes 0 and 0,
// SetPeriod writes 0 and 24. The dates play no part, so a one-day period counts as in use.
bool Holiday::IsEnabled() {
  const auto p = params();
  return !p.empty() && compareAsVariants(p[kFromTime]->Value, p[kToTime]->Value) != 0;
}

// Equal times are what mark the period as free; the dates are set back to one common value as
// well.
void Holiday::Disable() {
  const auto p = params();
  if (p.empty()) return;
  p[kFromDate]->Value = Variant(kFirstOfJanuary);
  p[kFromTime]->Value = Variant(0.0f);
  p[kToDate]->Value = Variant(kFirstOfJanuary);
  p[kToTime]->Value = Variant(0.0f);
}

void Holiday::ClearConfig(bool) {
  for (const auto& p : params()) p->ClearConfig(true);
}

void Holiday::ReadConfig(VEKINTPHANDLE hIntp) { TesSub::ReadParams(hIntp, params()); }

void Holiday::SaveConfig(VEKINTPHANDLE hIntp) { TesSub::SaveParams(hIntp, params()); }

std::string Holiday::GetAsStr(int fmt) {
  const auto p = params();
  if (p.empty()) return {};
  const std::string from = p[kFromDate]->GetValAsStr(fmt);
  // A period that starts and ends on the same date is shown as that single date.
  if (compareAsVariants(p[kFromDate]->Value, p[kToDate]->Value) == 0) return from;
  return from + " - " + p[kToDate]->GetValAsStr(fmt);
}

DateSerial Holiday::GetStartDate() {
  const auto p = GetFromDate();
  return p ? TesDateType::ValToDate(p->Value) : DateSerial{};
}

DateSerial Holiday::GetStopDate() {
  const auto p = GetToDate();
  return p ? TesDateType::ValToDate(p->Value) : DateSerial{};
}

// Covers whole days, from hour 0 of the first date to hour 24 of the last. The times also differ
// when both dates are the same, which is what makes IsEnabled true.
void Holiday::SetPeriod(DateSerial StartDate, DateSerial StopDate) {
  const auto p = params();
  if (p.empty()) return;
  // The day and month come from the dates themselves: a short date text read back would swap
  // them in a locale whose order differs from the parser's.
  p[kFromDate]->Value = Variant(TesDateType::DateToVal(StartDate));
  p[kFromTime]->Value = Variant(0.0f);
  p[kToDate]->Value = Variant(TesDateType::DateToVal(StopDate));
  p[kToTime]->Value = Variant(24.0f);
}

void Holiday::SynchCfg(SynchCfgMgr& mgr, const std::string&) {
  // Only applicability is asked, not IsEnabled, so a disabled period's parameters join the job
  // too.
  if (!IsApplicable()) return;
  for (const auto& p : params()) mgr.Add(p);
}

void Holiday::PrintCfg(PrintGroup& grp, const std::string&) {
  if (IsEnabled()) grp.AddItem(Label, GetAsStr(kFmtDisplay));
}

// ---- HolidaySet

void HolidaySet::Init() { label_ = Texts().GetText(kTextHolidaySet); }

// Null entries are dropped here, so the loops over the set can use each holiday directly.
void HolidaySet::AddHoliday(std::shared_ptr<Holiday> h) {
  if (h) holidays_.push_back(std::move(h));
}

void HolidaySet::ClearConfig(bool childrenFlg) {
  for (const auto& h : holidays_) h->ClearConfig(childrenFlg);
}

void HolidaySet::ReadConfig(VEKINTPHANDLE hIntp) {
  TesSub::ReadOwnSection(hIntp, kSection, {}, {holidays_.begin(), holidays_.end()});
}

void HolidaySet::SaveConfig(VEKINTPHANDLE hIntp) {
  TesSub::SaveOwnSection(hIntp, kSection, {}, {holidays_.begin(), holidays_.end()});
}

void HolidaySet::SynchCfg(SynchCfgMgr& mgr, const std::string& Filter) {
  for (const auto& h : holidays_) h->SynchCfg(mgr, Filter);
}

void HolidaySet::PrintCfg(PrintGroup& grp, const std::string& Aspect) {
  // Prints for its own aspect and for an empty one; other aspects get no heading either.
  if (!Aspect.empty() && Aspect != kAspectHolidaySched) return;
  const std::shared_ptr<PrintGroup> sub = grp.AddGroup(label_);
  for (const auto& h : holidays_) h->PrintCfg(*sub, Aspect);
}

std::string HolidaySet::Label(const std::string&) { return label_; }
int16_t HolidaySet::Image(const std::string&) { return 1; }
void HolidaySet::OnShow(const std::string& Aspect, PropCtrl* propCtrl) { OnUpdate(Aspect, propCtrl); }

void HolidaySet::OnSelect(const std::string&, PropCtrl*, PropItem* newItem, PropItem*) {
  // Delete is offered only for a row that stands for a holiday, not for the add row or an empty
  // selection.
  JobView().EnableMenuItem("EDIT", "DELETE", newItem && !isAddRow(newItem));
}

void HolidaySet::OnChange(const std::string&, PropCtrl*, PropItem*) {}
void HolidaySet::UndoChange(const std::string&, PropCtrl*, PropItem*) {}
bool HolidaySet::Validate(const std::string&, PropCtrl*) { return CheckCat(); }

void HolidaySet::OnUpdate(const std::string&, PropCtrl* propCtrl) {
  // Forgotten before the rows are cleared, since it points to a row of the list and would
  // otherwise dangle.
  addRow_ = nullptr;
  if (!propCtrl) return;
  PropItems& items = propCtrl->Items();
  items.Clear();
  for (const auto& h : holidays_) {
    // Free periods get no row. The tag set below is how the edit and delete commands find the
    // holiday behind a row.
    if (!h->IsEnabled()) continue;
    PropItem* row = items.Add(0, {}, h->Label, kItemButton);
    row->SetValue(h->GetAsStr(kFmtDisplay));
    row->SetDescription(h->Label);
    row->SetTag(h);
  }
  // At this point the count is the number of periods in use, so the add row disappears once
  // kMaxHolidays of them are listed.
  if (items.Count() < kMaxHolidays) {
    addRow_ = items.Add(0, {}, Texts().GetText(kTextAddHoliday), kItemButton);
    addRow_->SetEmphasised(true);
  }
  UpdateEditCmds(propCtrl);
}

// Used after a rebuild, where the current row is taken from the list itself; without a list or a
// current row Delete is switched off.
void HolidaySet::UpdateEditCmds(PropCtrl* propCtrl) {
  PropItem* current = propCtrl ? propCtrl->CurrentItem() : nullptr;
  JobView().EnableMenuItem("EDIT", "DELETE", current && !isAddRow(current));
}

// The first unused period in the set's order, or null when all are in use.
std::shared_ptr<Holiday> HolidaySet::GetFreeHoliday() {
  for (const auto& h : holidays_)
    if (!h->IsEnabled()) return h;
  return nullptr;
}

// Only kCmdWhichMenu gives a meaningful result: 1 for the add row, 0 for a holiday row. The other
// commands return 0 whatever happened.
int16_t HolidaySet::OnCmd(const std::string& Aspect, PropCtrl* propCtrl, PropItem* propItem, int16_t Cmd) {
  switch (Cmd) {
    case kCmdLoad:
    case kCmdSynch:
    case kCmdDefaults:
      // The add row stands for no holiday: nothing to load, synchronise or reset.
      if (!isAddRow(propItem)) RunRowCommand(Cmd, propItem, "");
      return 0;
    case kCmdWhichMenu: return isAddRow(propItem) ? 1 : 0;
    case kCmdItemButton: EditHoliday(Aspect, propCtrl, propItem); return 0;
    case kCmdDelete: DeleteHoliday(Aspect, propCtrl, propItem); return 0;
    default: return 0;
  }
}

// The add row takes a free period and proposes today for both dates; a holiday row opens with its
// own dates. Nothing is written until the dialog is confirmed, so after a cancel the free period
// is still free.
void HolidaySet::EditHoliday(const std::string& Aspect, PropCtrl* propCtrl, PropItem* item) {
  if (!item) return;
  std::shared_ptr<Holiday> holiday;
  DateSerial start, stop;
  if (isAddRow(item)) {
    holiday = GetFreeHoliday();
    const CalendarDate d = today();
    start = stop = DateSerial{dateSerial(d.year, d.month, d.day)};
  } else if ((holiday = item->TagAs<Holiday>())) {
    start = holiday->GetStartDate();
    stop = holiday->GetStopDate();
  }
  // Reached when no period is free or the row has no holiday bound to it.
  if (!holiday) return;
  const std::unique_ptr<HolidayPlanDlgIf> dlg = NewHolidayPlanDlg();
  if (!dlg) return;
  dlg->Init(holiday->Label, start, stop);
  if (!dlg->ShowDlg()) return;
  holiday->SetPeriod(dlg->StartDate(), dlg->EndDate());
  // The list is rebuilt here, so item must not be used after this call.
  OnUpdate(Aspect, propCtrl);
  JobView().SetModified();
}

// The holiday stays in the set and is only disabled. Its row vanishes with the rebuild, and
// GetFreeHoliday can hand the same period out again.
void HolidaySet::DeleteHoliday(const std::string& Aspect, PropCtrl* propCtrl, PropItem* item) {
  const std::shared_ptr<Holiday> holiday = item && !isAddRow(item) ? item->TagAs<Holiday>() : nullptr;
  if (!holiday) return;
  holiday->Disable();
  OnUpdate(Aspect, propCtrl);
  JobView().SetModified();
}

}  // namespace vek::halda
