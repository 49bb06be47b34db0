// The control loops of a room controller and the set that holds them: user and service
// parameters, live values, setpoints and an optional setpoint curve per loop, and the set's
// general parameters and metrics. The set is also the settings view's controller category.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "haldamodel/model_if.h"
#include "haldamodel/setp_curve.h"
#include "haldamodel/tes_param.h"
#include "haldamodel/tes_var.h"

namespace vek::halda {

using ParamVector = std::vector<std::shared_ptr<TesParam>>;
using MetricVector = std::vector<std::shared_ptr<TesVar>>;

class Controller : public ApplicIf,
                   public ConfigurableIf,
                   public StorableIf,
                   public SynchableIf,
                   public RefreshableIf,
                   public PrintableIf {
 public:
  /// The loop's key in the set and the tail of its document section's name ("Controller_" + Name).
  std::string Name;
  /// Display name: print heading, group row caption and prefix of the metrics' descriptions.
  std::string Label;

  /// Supported from here on.
  void Init(const std::string& name, const std::string& label, int16_t functionCode);
  void SetSupported(bool SupportedFlg) { supported_ = SupportedFlg; }
  bool IsSupported() const { return supported_; }
  void SetApplicPolicy(std::shared_ptr<ApplicIf> ap) { policy_ = std::move(ap); }
  /// Its function in use, and supported.
  bool IsActive();
  /// Active, and the policy holds when one is set.
  bool IsApplicable() override;

  void AddUserParam(const std::shared_ptr<TesParam>& p);
  void AddServiceParam(const std::shared_ptr<TesParam>& p);
  /// Appends the metric and gives it the description "<loop label>, <metric label>".
  void AddMetric(const std::shared_ptr<TesVar>& m);
  void AddActual(const std::shared_ptr<TesVar>& m);
  void AddOutput(const std::shared_ptr<TesVar>& m);
  /// A parameter setpoint also becomes a user parameter, a live one a metric.
  void AddSetpoint(const std::shared_ptr<ModelObject>& s);
  void AddSetpCurve(std::shared_ptr<SetpCurve> sc) { curve_ = std::move(sc); }

  const ParamVector& GetUserParams() const { return userParams_; }
  const ParamVector& GetServiceParams() const { return serviceParams_; }
  const MetricVector& GetMetrics() const { return metrics_; }
  const MetricVector& GetActuals() const { return actuals_; }
  const std::vector<std::shared_ptr<ModelObject>>& GetSetpoints() const { return setpoints_; }
  const MetricVector& GetOutputs() const { return outputs_; }
  const std::shared_ptr<SetpCurve>& GetSetpCurve() const { return curve_; }
  bool HasSetpointCurve() const { return curve_ != nullptr; }

  void ClearConfig(bool childrenFlg) override;
  /// `hIntp` is the document: the loop reads and writes its own section.
  void ReadConfig(VEKINTPHANDLE hIntp) override;
  void SaveConfig(VEKINTPHANDLE hIntp) override;
  /// "USER": user parameters and curve; "SERVICE": service parameters; empty: all of them.
  void SynchCfg(SynchCfgMgr& mgr, const std::string& Filter) override;
  void Refresh(RefreshMgr& mgr) override;
  void PrintCfg(PrintGroup& grp, const std::string& Aspect) override;

  std::string SectionName() const { return "Controller_" + Name; }

 private:
  int16_t func_ = 0;
  bool supported_ = false;
  std::shared_ptr<ApplicIf> policy_;
  ParamVector userParams_, serviceParams_;
  MetricVector metrics_, actuals_, outputs_;
  std::vector<std::shared_ptr<ModelObject>> setpoints_;
  std::shared_ptr<SetpCurve> curve_;
};

class ControllerSet : public ConfigurableIf,
                      public StorableIf,
                      public SynchableIf,
                      public RefreshableIf,
                      public PrintableIf,
                      public CfgCatIf {
 public:
  /// The settings file's section of the group rows' expanded states.
  static constexpr const char* kSettingsSection = "CtrlSettingsView";

  void Init() {}
  /// False, and nothing added, when a loop of that name is there already.
  bool AddController(const std::shared_ptr<Controller>& c);
  void AddParam(const std::shared_ptr<TesParam>& p);
  void AddMetric(const std::shared_ptr<TesVar>& m);
  /// A system metric is also one of the metrics.
  void AddSysMetric(const std::shared_ptr<TesVar>& m);
  /// The loop of that name; null and an assertion message when there is none.
  std::shared_ptr<Controller> GetController(const std::string& key) const;
  const KeyedCollection<Controller>& GetControllers() const { return controllers_; }
  const ParamVector& GetParams() const { return params_; }
  const MetricVector& GetMetrics() const { return metrics_; }
  const MetricVector& GetSysMetrics() const { return sysMetrics_; }

  /// The general parameters; the loops too when `childrenFlg`.
  void ClearConfig(bool childrenFlg) override;
  /// The section "ControllerSet", then every loop's own section, each whether or not the
  /// other is there.
  void ReadConfig(VEKINTPHANDLE hIntp) override;
  void SaveConfig(VEKINTPHANDLE hIntp) override;
  /// "USER": the general parameters; "SERVICE": every loop's service parameters; empty: all.
  void SynchCfg(SynchCfgMgr& mgr, const std::string& Filter) override;
  void Refresh(RefreshMgr& mgr) override;
  /// Only for the aspect "CONTROLLERS" or an empty one: a group, text 701, of the general
  /// parameters and the loops.
  void PrintCfg(PrintGroup& grp, const std::string& Aspect) override;

  std::string Label(const std::string& Aspect) override;
  int16_t Image(const std::string& Aspect) override { return 1; }
  void OnShow(const std::string& Aspect, PropCtrl* propCtrl) override { OnUpdate(Aspect, propCtrl); }
  void OnSelect(const std::string& Aspect, PropCtrl* propCtrl, PropItem* newItem, PropItem* oldItem) override;
  void OnChange(const std::string& Aspect, PropCtrl* propCtrl, PropItem* propItem) override {}
  void UndoChange(const std::string& Aspect, PropCtrl* propCtrl, PropItem* propItem) override;
  bool Validate(const std::string& Aspect, PropCtrl* propCtrl) override;
  /// A group row of service parameters for every applicable loop that has any.
  void OnUpdate(const std::string& Aspect, PropCtrl* propCtrl) override;
  /// 0 load, 1 synchronise, 2 back to defaults of the item's object with the aspect as filter;
  /// always 0.
  int16_t OnCmd(const std::string& Aspect, PropCtrl* propCtrl, PropItem* propItem, int16_t Cmd) override;

 private:
  void refreshEnabled(PropCtrl* propCtrl);
  /// Stores a valid item and refreshes the enabled states; false for an invalid one.
  bool takeItem(PropCtrl* propCtrl, PropItem* item);

  KeyedCollection<Controller> controllers_;
  ParamVector params_;
  MetricVector metrics_, sysMetrics_;
};

}  // namespace vek::halda
