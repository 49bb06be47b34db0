// The controller's ten holiday periods: ranges of days over four catalogue parameters each, and
// their set, shown as a category with a row per holiday in use and a row for adding one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "haldamodel/model_if.h"
#include "haldamodel/prop_list.h"
#include "haldamodel/tes_param.h"

namespace vek::halda {

/// Holiday n: from date 646 + 2n, to date 647 + 2n, from time 666 + 2n, to time 667 + 2n.
class Holiday : public ApplicIf, public ConfigurableIf, public StorableIf, public SynchableIf, public PrintableIf {
 public:
  std::string Label;

  /// Holiday `n` (0 to 9); `fc` decides whether it applies.
  void Init(int16_t n, int32_t fc);
  void SetApplicPolicy(std::shared_ptr<ApplicIf> ap);
  bool IsActive();
  /// Active, and the policy holds when one is set (both are asked).
  bool IsApplicable() override;
  /// The from time differs from the to time, whatever the dates.
  bool IsEnabled();
  /// 1 January to 1 January, times 0 and 0.
  void Disable();
  void ClearConfig(bool childrenFlg) override;
  void ReadConfig(VEKINTPHANDLE hIntp) override;
  /// The four parameters that are supported, enabled or not.
  void SaveConfig(VEKINTPHANDLE hIntp) override;
  /// The from date alone for one day, else from date " - " to date, in the form `fmt`.
  std::string GetAsStr(int fmt);
  /// That day and month in the current year.
  DateSerial GetStartDate();
  DateSerial GetStopDate();
  /// Whole days from the day and month of `StartDate` to those of `StopDate`: times 0 and 24.
  void SetPeriod(DateSerial StartDate, DateSerial StopDate);
  /// Only when it applies: from date, to date, from time, to time.
  void SynchCfg(SynchCfgMgr& mgr, const std::string& Filter) override;
  /// Only when enabled: its label and its dates.
  void PrintCfg(PrintGroup& grp, const std::string& Aspect) override;

  /// The catalogue's parameters, fetched at every use; null before `Init`.
  std::shared_ptr<TesParam> GetFromDate() const;
  std::shared_ptr<TesParam> GetToDate() const;
  std::shared_ptr<TesParam> GetFromTime() const;
  std::shared_ptr<TesParam> GetToTime() const;

 private:
  /// From date, to date, from time, to time; empty when the catalogue lacks one of them.
  std::vector<std::shared_ptr<TesParam>> params() const;

  int16_t n_ = -1;
  int32_t fc_ = 0;
  std::shared_ptr<ApplicIf> policy_;
};

class HolidaySet : public ConfigurableIf, public StorableIf, public SynchableIf, public PrintableIf, public CfgCatIf {
 public:
  static constexpr int kMaxHolidays = 10;

  void Init();
  void AddHoliday(std::shared_ptr<Holiday> h);
  const std::vector<std::shared_ptr<Holiday>>& GetHolidays() const { return holidays_; }

  void ClearConfig(bool childrenFlg) override;
  /// A missing section "HolidaySet" leaves every holiday as it is.
  void ReadConfig(VEKINTPHANDLE hIntp) override;
  /// The section "HolidaySet", even when it has no keys.
  void SaveConfig(VEKINTPHANDLE hIntp) override;
  void SynchCfg(SynchCfgMgr& mgr, const std::string& Filter) override;
  /// For the aspect "HOLIDAY_SCHED" or an empty one: a group of every enabled holiday's.
  void PrintCfg(PrintGroup& grp, const std::string& Aspect) override;

  /// Its display name, for every aspect.
  std::string Label(const std::string& Aspect) override;
  int16_t Image(const std::string& Aspect) override;
  void OnShow(const std::string& Aspect, PropCtrl* propCtrl) override;
  /// DELETE is offered for a holiday row.
  void OnSelect(const std::string& Aspect, PropCtrl* propCtrl, PropItem* newItem, PropItem* oldItem) override;
  void OnChange(const std::string& Aspect, PropCtrl* propCtrl, PropItem* propItem) override;
  void UndoChange(const std::string& Aspect, PropCtrl* propCtrl, PropItem* propItem) override;
  bool Validate(const std::string& Aspect, PropCtrl* propCtrl) override;
  /// A row per enabled holiday, then the add row while there are fewer than ten.
  void OnUpdate(const std::string& Aspect, PropCtrl* propCtrl) override;
  /// 0 to 2 on the row's holiday, 4 which menu (1 for the add row, else 0), 8 the dialog, 10
  /// delete.
  int16_t OnCmd(const std::string& Aspect, PropCtrl* propCtrl, PropItem* propItem, int16_t Cmd) override;

 private:
  bool isAddRow(const PropItem* item) const { return item && item == addRow_; }
  void UpdateEditCmds(PropCtrl* propCtrl);
  bool CheckCat() { return true; }
  /// The first holiday not enabled; null when all are.
  std::shared_ptr<Holiday> GetFreeHoliday();
  void EditHoliday(const std::string& Aspect, PropCtrl* propCtrl, PropItem* item);
  void DeleteHoliday(const std::string& Aspect, PropCtrl* propCtrl, PropItem* item);

  std::string label_;
  std::vector<std::shared_ptr<Holiday>> holidays_;
  /// The list's add row while it is shown.
  PropItem* addRow_ = nullptr;
};

}  // namespace vek::halda
