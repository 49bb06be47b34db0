// The controller's week schedules: periods of the day over pairs of catalogue time parameters,
// day plans of two periods, time groups of eight day plans shown as categories, and their set.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "haldamodel/model_if.h"
#include "haldamodel/prop_list.h"
#include "haldamodel/tes_param.h"

namespace vek::halda {

/// One period of a day: a start and a stop time, catalogue parameters `pid` and `pid` + 1.
class Dayperiod : public ConfigurableIf, public SynchableIf {
 public:
  std::string Label;

  /// `pid`: the start parameter's number; `sid`: the label's text number.
  void Init(int16_t pid, int sid);
  /// False exactly when the start is 0 and the stop equals it.
  bool IsActive();
  /// Both times back to their defaults.
  void ClearConfig(bool childrenFlg) override;
  /// Start, " - ", stop, each in the form `fmt`.
  std::string GetAsStr(int fmt);
  /// Splits at the first "-" and sets both times, the start first; an empty text resets both, a
  /// text without "-" changes nothing. True when both times took their part.
  bool SetAsStr(const std::string& text, int fmt);
  /// Checks a text the user typed; each time reports its own error.
  bool IsValid(const std::string& text);
  /// The start, then the stop parameter.
  void SynchCfg(SynchCfgMgr& mgr, const std::string& Filter) override;

  /// The catalogue's parameters, fetched at every use; null before `Init`.
  std::shared_ptr<TesParam> GetStartParam() const;
  std::shared_ptr<TesParam> GetStopParam() const;

 private:
  int16_t pid_ = -1;
};

/// A day's two periods; its keys are lines of its time group's section.
class Dayplan : public ConfigurableIf, public StorableIf, public SynchableIf, public PrintableIf {
 public:
  std::string Label;
  /// "Dayplan" and the index: its key in documents and in the settings file.
  std::string Name;

  /// Day plan `dpId` (0 to 7) of time group `tgId` (0 to 2).
  void Init(int16_t tgId, int16_t dpId);
  int16_t GetPeriodCount() const { return 2; }
  /// Period 0 or 1; null for any other index.
  std::shared_ptr<Dayperiod> GetPeriod(int16_t perIdx);

  void ClearConfig(bool childrenFlg) override;
  /// `hIntp` is the time group's section: a missing key resets its period.
  void ReadConfig(VEKINTPHANDLE hIntp) override;
  /// Appends "<Name>.Period0" and "<Name>.Period1" in plain form, whatever is supported.
  void SaveConfig(VEKINTPHANDLE hIntp) override;
  void SynchCfg(SynchCfgMgr& mgr, const std::string& Filter) override;
  /// One item: the label, and both periods in display form.
  void PrintCfg(PrintGroup& grp, const std::string& Aspect) override;

 private:
  std::string key(int16_t perIdx) const;

  std::array<std::shared_ptr<Dayperiod>, 2> periods_;
};

/// One week schedule: eight day plans in a section of their own, shown as a category.
class Timegroup : public ApplicIf,
                  public ConfigurableIf,
                  public StorableIf,
                  public SynchableIf,
                  public PrintableIf,
                  public CfgCatIf {
 public:
  /// "Timegroup" and the index: its document section and settings-file section.
  std::string Name;

  /// Time group `index` (0 to 2) with its eight day plans; `fc` decides whether it applies.
  void Init(int16_t index, int32_t fc);
  void SetApplicPolicy(std::shared_ptr<ApplicIf> ap);
  /// Its function in use.
  bool IsActive();
  /// Active, and the policy holds when one is set (both are asked).
  bool IsApplicable() override;
  const std::vector<std::shared_ptr<Dayplan>>& GetDayplans() const { return dayplans_; }

  void ClearConfig(bool childrenFlg) override;
  /// A missing section leaves every period as it is.
  void ReadConfig(VEKINTPHANDLE hIntp) override;
  /// Its section of 16 keys, whether it applies or not.
  void SaveConfig(VEKINTPHANDLE hIntp) override;
  /// Only when it applies.
  void SynchCfg(SynchCfgMgr& mgr, const std::string& Filter) override;
  /// Only when it applies: a group of one item per day plan.
  void PrintCfg(PrintGroup& grp, const std::string& Aspect) override;

  /// Its display name, for every aspect.
  std::string Label(const std::string& Aspect) override;
  int16_t Image(const std::string& Aspect) override;
  void OnShow(const std::string& Aspect, PropCtrl* propCtrl) override;
  /// Leaving a period item stores its text, or keeps the user on it.
  void OnSelect(const std::string& Aspect, PropCtrl* propCtrl, PropItem* newItem, PropItem* oldItem) override;
  void OnChange(const std::string& Aspect, PropCtrl* propCtrl, PropItem* propItem) override;
  void UndoChange(const std::string& Aspect, PropCtrl* propCtrl, PropItem* propItem) override;
  /// Remembers which day plans are expanded, then checks the current item.
  bool Validate(const std::string& Aspect, PropCtrl* propCtrl) override;
  /// A group item per day plan, each followed by its two period items.
  void OnUpdate(const std::string& Aspect, PropCtrl* propCtrl) override;
  /// Load, synchronise or reset the day plan or period of the item; always 0.
  int16_t OnCmd(const std::string& Aspect, PropCtrl* propCtrl, PropItem* propItem, int16_t Cmd) override;

  /// An emptied period item shows its period's default times, now stored.
  void ProcessPropItem(PropItem* item);
  /// The period accepts the item's text; a refused item becomes current.
  bool ValidatePropItem(PropItem* item);
  /// The period's text in display form.
  void UpdatePropItem(PropItem* item);
  /// Stores the item's text in its period.
  void UpdateDayperiod(PropItem* item);

 private:
  bool CheckCat() { return true; }
  /// The steps after leaving or validating an item; false when its text is refused.
  bool applyItem(PropItem* item);

  std::string label_;
  int32_t fc_ = 0;
  std::shared_ptr<ApplicIf> policy_;
  std::vector<std::shared_ptr<Dayplan>> dayplans_;
};

/// The three time groups, shown as a category with an empty list.
class TimegroupSet : public ConfigurableIf, public StorableIf, public SynchableIf, public PrintableIf, public CfgCatIf {
 public:
  void Init();
  void AddTimegroup(std::shared_ptr<Timegroup> tg);
  const std::vector<std::shared_ptr<Timegroup>>& GetTimegroups() const { return timegroups_; }

  void ClearConfig(bool childrenFlg) override;
  void ReadConfig(VEKINTPHANDLE hIntp) override;
  void SaveConfig(VEKINTPHANDLE hIntp) override;
  void SynchCfg(SynchCfgMgr& mgr, const std::string& Filter) override;
  /// For the aspect "TIME_SCHED" or an empty one: a group of every applicable time group's.
  void PrintCfg(PrintGroup& grp, const std::string& Aspect) override;

  std::string Label(const std::string& Aspect) override;
  int16_t Image(const std::string& Aspect) override;
  void OnShow(const std::string& Aspect, PropCtrl* propCtrl) override;
  void OnSelect(const std::string& Aspect, PropCtrl* propCtrl, PropItem* newItem, PropItem* oldItem) override;
  void OnChange(const std::string& Aspect, PropCtrl* propCtrl, PropItem* propItem) override;
  void UndoChange(const std::string& Aspect, PropCtrl* propCtrl, PropItem* propItem) override;
  bool Validate(const std::string& Aspect, PropCtrl* propCtrl) override;
  /// Clears the list; it stays empty.
  void OnUpdate(const std::string& Aspect, PropCtrl* propCtrl) override;
  /// As a time group's, with the filter "CONTEXT"; always 0.
  int16_t OnCmd(const std::string& Aspect, PropCtrl* propCtrl, PropItem* propItem, int16_t Cmd) override;

 private:
  bool CheckCat() { return true; }

  std::string label_;
  std::vector<std::shared_ptr<Timegroup>> timegroups_;
};

}  // namespace vek::halda
