// The model's control loops, I/O set, system category, category sets and run objects as the views
// reach them: each view takes its own small interface, and these give the model's classes that
// shape (objects that answer the interface already are passed through).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "haldamodel/alarms.h"
#include "haldamodel/model_if.h"
#include "haldaui/alarm_items.h"
#include "haldaui/config_views.h"
#include "haldaui/controller_if.h"
#include "haldaui/system_views.h"

namespace vek::halda::ViewModel {

/// The controller set (`ControllerSet`) as the controller view lists it; null for another object.
std::shared_ptr<ControllerSetIf> ControllerSetOf(const std::shared_ptr<ModelObject>& object);
/// The I/O set's metrics of inputs (AI, UAI, DI, UDI) and outputs (AO, UAO, DO, UDO).
std::shared_ptr<IoMetricsIf> IoMetricsOf(const std::shared_ptr<ModelObject>& object);
/// The system category's process picture; empty for another object.
std::string ProcPicPathOf(ModelObject* object);
/// The alarm set's groups, the time-group set's time groups, or what the object lists itself.
std::vector<std::shared_ptr<CfgCatIf>> SubCategoriesOf(const std::shared_ptr<ModelObject>& object);
/// A run object (`RunAnaObj`, `RunDigObj`) as the run-object view shows it; null otherwise.
std::shared_ptr<RunObjItemIf> RunObjOf(const std::shared_ptr<ModelObject>& object);

/// A model alarm point as the alarm view shows it.
class AlarmPoint final : public AlarmItem {
 public:
  explicit AlarmPoint(std::shared_ptr<Alarm> alarm) : alarm_(std::move(alarm)) {}
  std::string GetLabel() override { return alarm_->Label; }
  bool IsActive() override { return alarm_->IsActive(); }
  int16_t GetClass() override { return alarm_->GetClass(); }
  std::string GetClassAsStr() override { return alarm_->GetClassAsStr(); }
  std::string GetDelayAsStr() override { return alarm_->GetDelayAsStr(); }
  int16_t GetStatus() override { return alarm_->GetStatus(); }
  std::vector<std::shared_ptr<TesParam>> GetParams() override { return alarm_->GetParams(); }
  bool Ack() override { return alarm_->Ack(); }
  bool Block() override { return alarm_->Block(); }
  bool Unblock() override { return alarm_->Unblock(); }
  Alarm& Model() { return *alarm_; }

 private:
  std::shared_ptr<Alarm> alarm_;
};

/// A model alarm group with its points, made once, as the alarm view lists them.
class AlarmGroupOfPoints final : public AlarmGroupItem {
 public:
  explicit AlarmGroupOfPoints(std::shared_ptr<AlarmGroup> group);
  std::string GetLabel() override;
  bool IsActive() override;
  std::vector<std::shared_ptr<AlarmItem>> GetAlarms() override { return alarms_; }
  AlarmGroup& Model() { return *group_; }

 private:
  std::shared_ptr<AlarmGroup> group_;
  std::vector<std::shared_ptr<AlarmItem>> alarms_;
};

/// The alarm set's groups and their points as the alarm view lists them; none for another object.
std::vector<std::shared_ptr<AlarmGroupItem>> AlarmGroupsOf(const std::shared_ptr<ModelObject>& object);

}  // namespace vek::halda::ViewModel
