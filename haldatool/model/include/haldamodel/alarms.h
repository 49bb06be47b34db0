// The controller's alarm points: each alarm with its settings, its live status and the operator's
// commands (acknowledge, block, unblock), the groups of alarms, and the alarm set with the general
// alarm parameters and the controller's sum alarm.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "haldamodel/model_if.h"
#include "haldamodel/prop_list.h"
#include "haldamodel/tes_param.h"
#include "haldamodel/tes_var.h"

namespace vek::halda {

class Alarm : public ConfigurableIf, public StorableIf, public SynchableIf, public RefreshableIf, public PrintableIf {
 public:
  /// The command variables shared by every alarm point; the controller confirms with 255.
  static constexpr const char* kAckVariable = "AlarmS.AlaAcknow";
  static constexpr const char* kBlockVariable = "AlarmS.AlaBlock";
  static constexpr const char* kUnblockVariable = "AlarmS.AlaUnblock";
  /// Read-backs of a command before it counts as not confirmed.
  static constexpr int kConfirmReads = 51;
  /// The catalogue numbers of the class and the delay of alarm 0.
  enum : int { kFirstClassParam = 704, kFirstDelayParam = 686 };

  /// The alarm number, 0-based; the controller's point is `No` + 1.
  int16_t No = 0;
  /// Text 400 + `No`.
  std::string Label;

  /// Number, label, status variable "AlaData.AlaPt<No+1>_Status"; function 0, supported.
  void Init(int16_t no);
  void SetSupported(bool SupportedFlg) { supported_ = SupportedFlg; }
  bool IsSupported() const { return supported_; }
  void SetFunc(int16_t fc) { func_ = fc; }
  /// Its function in use, and supported.
  bool IsActive();
  /// The parameter takes the alarm's label before its own ("alarm\own"), then joins the alarm.
  void AddParam(const std::shared_ptr<TesParam>& param);
  const std::vector<std::shared_ptr<TesParam>>& GetParams() const { return params_; }
  /// The alarm class (catalogue 704 + `No`) as an integer, its display text; the delay (686 +
  /// `No`) in display form with its unit.
  int16_t GetClass();
  std::string GetClassAsStr();
  std::string GetDelayAsStr();
  /// 1, 2, 3, 5 or 7 as the controller shows it; 0 for nothing read or any other value.
  int16_t GetStatus();
  const std::shared_ptr<TesVar>& GetStatusVar() const { return status_; }
  /// Acknowledging needs no connection or rights; blocking and unblocking ask for level 3 first.
  /// True when the controller confirmed.
  bool Ack();
  bool Block();
  bool Unblock();

  void ClearConfig(bool childrenFlg) override;
  /// `hIntp` is the alarm set's section.
  void ReadConfig(VEKINTPHANDLE hIntp) override;
  void SaveConfig(VEKINTPHANDLE hIntp) override;
  void SynchCfg(SynchCfgMgr& mgr, const std::string& Filter) override;
  void Refresh(RefreshMgr& mgr) override;
  void PrintCfg(PrintGroup& grp, const std::string& Aspect) override;

 private:
  bool WriteCommand(const std::string& varName, bool checkFlg);
  std::shared_ptr<TesParam> param(int first) const;

  std::shared_ptr<TesVar> status_;
  int16_t func_ = 0;
  bool supported_ = false;
  std::vector<std::shared_ptr<TesParam>> params_;
};

/// What the alarm set and the alarm groups share as categories of the settings view: a row that
/// is left or validated keeps its value when valid, and the groups' open state is remembered in
/// section "AlaSettingsView".
class AlarmSettingsCat : public CfgCatIf {
 public:
  int16_t Image(const std::string& Aspect) override { return 1; }
  void OnShow(const std::string& Aspect, PropCtrl* propCtrl) override { OnUpdate(Aspect, propCtrl); }
  void OnSelect(const std::string& Aspect, PropCtrl* propCtrl, PropItem* newItem, PropItem* oldItem) override;
  void OnChange(const std::string& Aspect, PropCtrl* propCtrl, PropItem* propItem) override {}
  void UndoChange(const std::string& Aspect, PropCtrl* propCtrl, PropItem* propItem) override;
  bool Validate(const std::string& Aspect, PropCtrl* propCtrl) override;
};

class AlarmGroup : public ConfigurableIf,
                   public StorableIf,
                   public SynchableIf,
                   public RefreshableIf,
                   public PrintableIf,
                   public AlarmSettingsCat {
 public:
  void Init(const std::string& label, int16_t fc);
  /// Its function in use and at least one alarm active.
  bool IsActive();
  /// Appended under the decimal text of its number; false for a number already there.
  bool AddAlarm(const std::shared_ptr<Alarm>& ala);
  /// The alarm of that number; null (and an assertion message) when it is not in the group.
  std::shared_ptr<Alarm> GetAlarm(int16_t no) const;
  const KeyedCollection<Alarm>& GetAlarms() const { return alarms_; }

  void ClearConfig(bool childrenFlg) override;
  void ReadConfig(VEKINTPHANDLE hIntp) override;
  void SaveConfig(VEKINTPHANDLE hIntp) override;
  void SynchCfg(SynchCfgMgr& mgr, const std::string& Filter) override;
  void Refresh(RefreshMgr& mgr) override;
  void PrintCfg(PrintGroup& grp, const std::string& Aspect) override;

  /// The category's name and print heading, for every aspect.
  std::string Label(const std::string& Aspect = {}) override { return label_; }
  void OnUpdate(const std::string& Aspect, PropCtrl* propCtrl) override;
  /// The row's bound object to the view's load (0), synchronise (1) or defaults (2) with an
  /// empty filter; always false.
  int16_t OnCmd(const std::string& Aspect, PropCtrl* propCtrl, PropItem* propItem, int16_t Cmd) override;

 private:
  std::string label_;
  int16_t func_ = 0;
  KeyedCollection<Alarm> alarms_;
};

class AlarmSet : public ConfigurableIf,
                 public StorableIf,
                 public SynchableIf,
                 public RefreshableIf,
                 public PrintableIf,
                 public AlarmSettingsCat,
                 public std::enable_shared_from_this<AlarmSet> {
 public:
  /// The document's section, and the settings file's section for the open groups.
  static constexpr const char* kSection = "AlarmSet";
  static constexpr const char* kViewSection = "AlaSettingsView";
  /// The controller's sum alarm.
  static constexpr const char* kSumAlarmVariable = "AlaModStat";

  /// Makes the sum alarm variable with its enumeration of the five status codes (text 212).
  void Init();
  void AddAlarmGrp(const std::shared_ptr<AlarmGroup>& alaGrp);
  const std::vector<std::shared_ptr<AlarmGroup>>& GetAlarmGrps() const { return groups_; }
  void AddParam(const std::shared_ptr<TesParam>& param);
  const std::vector<std::shared_ptr<TesParam>>& GetParams() const { return params_; }
  /// Empty while the sum alarm holds no value, else its status text.
  std::string GetSumAlarmStatusText();
  const std::shared_ptr<TesVar>& GetSumAlarmVar() const { return sumAlarm_; }

  void ClearConfig(bool childrenFlg) override;
  /// `hIntp` is the document.
  void ReadConfig(VEKINTPHANDLE hIntp) override;
  void SaveConfig(VEKINTPHANDLE hIntp) override;
  /// The general parameters always; the groups only with an empty filter.
  void SynchCfg(SynchCfgMgr& mgr, const std::string& Filter) override;
  void Refresh(RefreshMgr& mgr) override;
  /// Only for the aspect "ALARMS" or an empty one.
  void PrintCfg(PrintGroup& grp, const std::string& Aspect) override;

  std::string Label(const std::string& Aspect) override;
  void OnUpdate(const std::string& Aspect, PropCtrl* propCtrl) override;
  /// As the group's, with the filter "CONTEXT": the general row takes only the general
  /// parameters.
  int16_t OnCmd(const std::string& Aspect, PropCtrl* propCtrl, PropItem* propItem, int16_t Cmd) override;

 private:
  std::vector<std::shared_ptr<AlarmGroup>> groups_;
  std::vector<std::shared_ptr<TesParam>> params_;
  std::shared_ptr<TesVar> sumAlarm_;
};

}  // namespace vek::halda
