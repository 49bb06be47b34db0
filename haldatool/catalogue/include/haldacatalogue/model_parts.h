// The objects of the configuration model that the category, I/O, alarm and run-object tables
// assemble: the system, I/O and analogue-input categories, the generic categories and their cross
// checks, the I/O set, the alarms with their groups and set, and the run objects. The model's
// classes answer it; the tables only say what to make and in which order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "haldamodel/containers.h"
#include "haldamodel/model_if.h"
#include "haldamodel/tes_param.h"
#include "haldamodel/tes_var.h"

namespace vek::halda {

class ModelParts {
 public:
  virtual ~ModelParts() = default;

  // ---- categories (each also answers clear, read and save, synchronisation and printout)
  /// `SysCfg.Init` (image, default process picture).
  virtual std::shared_ptr<CfgCatIf> NewSysCfg(int16_t image, const std::string& picture) = 0;
  /// `IoCfg.Init` (image).
  virtual std::shared_ptr<CfgCatIf> NewIoCfg(int16_t image) = 0;
  /// `AiCfg.Init` (image).
  virtual std::shared_ptr<CfgCatIf> NewAiCfg(int16_t image) = 0;
  /// The cross checks shared by the generic categories.
  virtual std::shared_ptr<ModelObject> NewGenCfgCatValidator() = 0;
  /// `GenCfgCat.Init` (name, label, image, validator), then `AddParamGroup` of each group in order.
  virtual std::shared_ptr<CfgCatIf> NewGenCfgCat(const std::string& name, const std::string& label, int16_t image,
                                                 const std::shared_ptr<ModelObject>& validator,
                                                 const std::vector<std::shared_ptr<ParamGroup>>& groups) = 0;

  // ---- live values of inputs and outputs
  /// `IoSet.Init`.
  virtual std::shared_ptr<ModelObject> NewIoSet() = 0;
  /// `IoSet.AddMetric` (metric, key).
  virtual void AddIoMetric(ModelObject& ioSet, const std::shared_ptr<TesVar>& metric, const std::string& key) = 0;

  // ---- alarms
  /// `AlarmSet.Init`, with the sum alarm.
  virtual std::shared_ptr<ModelObject> NewAlarmSet() = 0;
  virtual void AddAlarmSetParam(ModelObject& set, const std::shared_ptr<TesParam>& param) = 0;
  virtual void AddAlarmGroup(ModelObject& set, const std::shared_ptr<ModelObject>& group) = 0;
  /// A new alarm object, not yet initialised.
  virtual std::shared_ptr<ModelObject> NewAlarm() = 0;
  /// `Alarm.Init` (n): its label, status variable and function.
  virtual void InitAlarm(ModelObject& alarm, int16_t n) = 0;
  /// `Alarm.AddParam`: the parameter joins the alarm and takes the alarm's label before its own.
  virtual void AddAlarmParam(ModelObject& alarm, const std::shared_ptr<TesParam>& param) = 0;
  /// `AlarmGroup.Init` (label, function code).
  virtual std::shared_ptr<ModelObject> NewAlarmGroup(const std::string& label, int16_t function) = 0;
  /// `AlarmGroup.AddAlarm`, keyed by the alarm's number.
  virtual void AddGroupAlarm(ModelObject& group, const std::shared_ptr<ModelObject>& alarm) = 0;

  // ---- run objects (each answers what a `TesContainer` forwards to its children)
  /// `RunAnaObj.Init` (name, label, mode, output, manual setpoint, validator, activity, manual value).
  virtual std::shared_ptr<ModelObject> NewRunAnaObj(const std::string& name, const std::string& label,
                                                    const std::shared_ptr<TesVar>& mode,
                                                    const std::shared_ptr<TesVar>& output,
                                                    const std::shared_ptr<TesVar>& setpoint,
                                                    const std::shared_ptr<ValidatorIf>& validator, int16_t activity,
                                                    int16_t manualValue) = 0;
  /// `RunDigObj.Init` (name, label, mode, output, activity).
  virtual std::shared_ptr<ModelObject> NewRunDigObj(const std::string& name, const std::string& label,
                                                    const std::shared_ptr<TesVar>& mode,
                                                    const std::shared_ptr<TesVar>& output, int16_t activity) = 0;
};

/// The model's own classes: what the program's tables build.
ModelParts& ModelClasses();

class ModelAccess;
class TesTool;
/// The model's way to the tool's catalogue, I/O configuration and alarm set; the program installs
/// it with `SetModelAccess` once the tool is built.
std::unique_ptr<ModelAccess> NewToolModelAccess(TesTool& tool);

}  // namespace vek::halda
