// Run objects: the outputs whose operating mode the user sets from the tool. They hold live
// controller variables only, take no part in documents or configuration synchronisation, and
// write a chosen mode or manual setpoint straight into the controller.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "haldamodel/model_if.h"
#include "haldamodel/param_types.h"
#include "haldamodel/tes_var.h"

namespace vek::halda {

class RunObjIf : public virtual ModelObject {
 public:
  /// Writes the mode chosen by its display text into the controller.
  virtual bool ChangeMode(const std::string& Mode) = 0;
  /// The mode enumeration the view offers; null when the mode variable has none.
  virtual EnumIf* GetEnum() = 0;
};

/// Whether an output object with that function code is in use (`analogue`: an analogue output
/// object, else a digital one): by the model's numbers of outputs, the configuration of the
/// universal outputs or the function manager.
bool IsOutputFuncActive(int32_t fc, bool analogue);

/// What every run object shares: its name and label, its mode variable, its function code and
/// optional policy. It holds no parameters: clearing, documents and synchronisation pass it by.
class RunObjCls : public ApplicIf,
                  public ConfigurableIf,
                  public StorableIf,
                  public SynchableIf,
                  public RefreshableIf,
                  public RunObjIf {
 public:
  std::string Name;
  std::string Label;

  void SetApplicPolicy(std::shared_ptr<ApplicIf> ap);
  virtual bool IsActive() = 0;
  /// Active, and the policy holds when one is set.
  bool IsApplicable() override;
  const std::shared_ptr<TesVar>& GetModeVar() const { return mode_; }
  /// The mode variable valid, the controller connected with rights 3, the text one of the mode's
  /// choices (case ignored): the choice's value written into the mode variable.
  bool ChangeMode(const std::string& Mode) override;
  EnumIf* GetEnum() override;
  /// The mode variable's last read succeeded.
  bool IsValid();

  void ClearConfig(bool) override {}
  void ReadConfig(VEKINTPHANDLE) override {}
  void SaveConfig(VEKINTPHANDLE) override {}
  void SynchCfg(SynchCfgMgr&, const std::string&) override {}

 protected:
  void init(const std::string& name, const std::string& label, std::shared_ptr<TesVar> mode, int32_t fc);

  std::shared_ptr<TesVar> mode_;
  int32_t fc_ = 0;

 private:
  std::shared_ptr<ApplicIf> policy_;
};

/// An analogue output with a manual setpoint.
class RunAnaObj : public RunObjCls {
 public:
  void Init(const std::string& name, const std::string& label, std::shared_ptr<TesVar> ModeVar,
            std::shared_ptr<TesVar> OutputVar, std::shared_ptr<TesVar> ManSetVar, std::shared_ptr<ValidatorIf> vdator,
            int32_t fc, int16_t ManModeValue);
  bool IsActive() override;
  const std::shared_ptr<TesVar>& GetOutputVar() const { return output_; }
  const std::shared_ptr<TesVar>& GetSetpVar() const { return setpoint_; }
  /// The mode variable is valid and holds the manual-mode value.
  bool HasManualMode();
  /// A setpoint typed with or without its unit: a number the validator accepts.
  bool ValidateSetp(const std::string& setpStr, float& setpVal);
  /// Writes the manual setpoint into the controller.
  bool ChangeSetp(float setpVal);
  /// When active: the mode, the output and the manual setpoint.
  void Refresh(RefreshMgr& mgr) override;

 private:
  std::shared_ptr<TesVar> output_, setpoint_;
  std::shared_ptr<ValidatorIf> validator_;
  int16_t manualValue_ = 0;
};

/// A digital output: its mode and the resulting output as metrics keyed by variable name.
class RunDigObj : public RunObjCls {
 public:
  /// The mode, then the output (when there is one), join the metrics.
  void Init(const std::string& name, const std::string& label, std::shared_ptr<TesVar> ModeVar,
            std::shared_ptr<TesVar> OutputVar, int32_t fc);
  bool IsActive() override;
  void AddMetric(const std::shared_ptr<TesVar>& metric);
  const KeyedCollection<TesVar>& GetMetrics() const { return metrics_; }
  /// The metric of that variable name; null when there is none.
  std::shared_ptr<TesVar> GetMetric(const std::string& name) const;
  /// When active: every metric.
  void Refresh(RefreshMgr& mgr) override;

 private:
  KeyedCollection<TesVar> metrics_;
};

/// A fan over its mode alone, in use by the function manager's word for every code.
class RunFanObj : public RunDigObj {
 public:
  void Init(const std::string& name, const std::string& label, std::shared_ptr<TesVar> ModeVar, int32_t fc);
  bool IsActive() override;
};

}  // namespace vek::halda
