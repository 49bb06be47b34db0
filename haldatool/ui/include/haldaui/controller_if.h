// What the controller view asks of the model's control loops: the controller set, each
// controller and its setpoint curve. The model's `ControllerSet`, `Controller` and `SetpCurve`
// answer these.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "haldamodel/model_if.h"
#include "haldamodel/tes_param.h"

namespace vek::halda {

/// A live value as the views show it: the model's `TesVar` answers these (see `LiveValueOf`).
class LiveValueIf : public ApplicIf {
 public:
  virtual std::string GetName() = 0;
  virtual std::string GetLabel() = 0;
  virtual std::string GetUnit() = 0;
  /// The help text, with the unit's line.
  virtual std::string GetDescr() = 0;
  /// The value in display form with its unit; empty before the first read.
  virtual std::string GetValAsStr() = 0;
};

/// Any live variable with those members as a `LiveValueIf`.
template <class Var>
class LiveValueOf : public LiveValueIf {
 public:
  explicit LiveValueOf(std::shared_ptr<Var> var) : var_(std::move(var)) {}
  bool IsApplicable() override { return var_->IsApplicable(); }
  std::string GetName() override { return var_->GetName(); }
  std::string GetLabel() override { return var_->GetLabel(); }
  std::string GetUnit() override { return var_->GetUnit(); }
  std::string GetDescr() override { return var_->GetDescr(); }
  std::string GetValAsStr() override { return var_->GetValAsStr(); }
  const std::shared_ptr<Var>& Var_() const { return var_; }

 private:
  std::shared_ptr<Var> var_;
};

/// A controller's setpoint curve: eight points (x, y) between the Y limits.
class SetpCurveIf : public ApplicIf {
 public:
  virtual std::string Label() = 0;
  virtual std::string GetDescr() = 0;
  virtual float MaxY() = 0;
  virtual float MinY() = 0;
  virtual bool IsFloat() = 0;
  virtual void GetPoint(int index, float& x, float& y) = 0;
  virtual void SetPoint(int index, float x, float y) = 0;
};

/// One control loop.
class ControllerIf : public ApplicIf {
 public:
  virtual std::string Name() = 0;
  virtual std::vector<std::shared_ptr<LiveValueIf>> GetMetrics() = 0;
  virtual std::vector<std::shared_ptr<TesParam>> GetUserParams() = 0;
  virtual bool HasSetpointCurve() = 0;
  virtual std::shared_ptr<SetpCurveIf> GetSetpCurve() = 0;
  /// The chartable actual values, setpoints and outputs, in order.
  virtual std::vector<std::shared_ptr<LiveValueIf>> GetActuals() = 0;
  virtual std::vector<std::shared_ptr<LiveValueIf>> GetSetpoints() = 0;
  virtual std::vector<std::shared_ptr<LiveValueIf>> GetOutputs() = 0;
};

/// The controllers of the room controller with their general live values and parameters.
class ControllerSetIf : public virtual ModelObject {
 public:
  virtual std::vector<std::shared_ptr<LiveValueIf>> GetMetrics() = 0;
  virtual std::vector<std::shared_ptr<TesParam>> GetParams() = 0;
  virtual std::vector<std::shared_ptr<ControllerIf>> GetControllers() = 0;
};

}  // namespace vek::halda
